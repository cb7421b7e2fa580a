// The service page.
#include "session/device_session.h"

namespace orvel6 {

bool DeviceSession::gestureAdmin(const std::string&, const nlohmann::json&) { return false; }

}  // namespace orvel6
