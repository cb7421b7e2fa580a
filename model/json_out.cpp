#include "model/json_out.h"

#include <cmath>

namespace orvel6 {

std::string dumpJson(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

double jsonNumber(double value) {
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace orvel6
