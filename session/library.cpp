// Preset library operations: the library gestures and the copy made by reading and writing again.
#include "session/device_session.h"

namespace orvel6 {

bool DeviceSession::gestureLibrary(const std::string&, const nlohmann::json&) { return false; }

void DeviceSession::queueCopyUpload(Slot, Slot, std::vector<uint8_t>) {}

}  // namespace orvel6
