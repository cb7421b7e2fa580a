// Firmware list, download and installation.
#include "session/device_session.h"

namespace orvel6 {

bool DeviceSession::gestureFirmware(const std::string&, const nlohmann::json&) { return false; }

}  // namespace orvel6
