// Page messages as the web view hands them over: any text. Whatever it holds, reading it never
// crashes, and whatever is accepted nests no deeper than the limit and prints again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_seeds.h"
#include "model/json_read.h"
#include "protocol/app_limits.h"

namespace {

orvel6::fuzz::Seeds seeds() {
    const std::string texts[] = {
        R"({"msg":"ORVEL6","id":7,"name":"requestModel"})",
        R"({"msg":"ORVEL6","id":3,"name":"gesture","args":[{"type":"slotImportBatch","files":[{"data":"eA==","bank":0}]}]})",
        R"({"msg":"SPVFUI","paramIdx":1,"value":0.5})",
        R"({"msg":"ORVEL6","args":[")" + std::string(40, '[') + R"(\"x"]})",
        std::string(40, '[') + std::string(40, ']'),
        R"({"msg":"ORVEL6","id":1e300,"name":5,"args":{"a":[[[[{"b":null}]]]]}})",
    };
    orvel6::fuzz::Seeds out;
    for (const std::string& t : texts) out.emplace_back(t.begin(), t.end());
    return out;
}

void check(bool ok) {
    if (!ok) std::abort();
}

// The deepest nesting of arrays and objects, walked without recursion.
int depthOf(const nlohmann::json& root) {
    int deepest = 0;
    std::vector<std::pair<const nlohmann::json*, int>> todo{{&root, 0}};
    while (!todo.empty()) {
        auto [value, depth] = todo.back();
        todo.pop_back();
        if (!value->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const auto& child : *value) todo.push_back({&child, depth + 1});
    }
    return deepest;
}

}  // namespace

ORVEL6_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const nlohmann::json message = orvel6::parseWithinDepth(text, orvel6::limits::maxPageMessageDepth);
    if (message.is_discarded()) return 0;
    check(depthOf(message) <= orvel6::limits::maxPageMessageDepth);
    const orvel6::JsonReader envelope(message);
    (void)envelope.string("msg");
    (void)envelope.integer("id", 0, -1000, 1000);
    check(!message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).empty());
    return 0;
}
