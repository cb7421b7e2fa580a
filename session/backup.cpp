// Backup and restore of every stored preset and the global settings.
#include "session/device_session.h"

namespace orvel6 {

bool DeviceSession::gestureBackup(const std::string&, const nlohmann::json&) { return false; }

}  // namespace orvel6
