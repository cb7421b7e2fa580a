// Gesture dispatch: the page's and the host's gestures by type.
#include "session/device_session.h"

namespace orvel6 {

void DeviceSession::handleGesture(const nlohmann::json& gesture) {
    try {
        handleGestureChecked(gesture);
    } catch (const nlohmann::json::exception& e) {
        host.log(std::string("DeviceSession: bad gesture: ") + e.what());
    }
}

void DeviceSession::handleGestureChecked(const nlohmann::json& gesture) {
    if (!gesture.is_object()) return;
    auto type = gesture.value("type", std::string());
    if (gestureLibrary(type, gesture) || gestureFirmware(type, gesture)) return;
    if (gestureBackup(type, gesture) || gestureAdmin(type, gesture)) return;
}

}  // namespace orvel6
