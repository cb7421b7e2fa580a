// Slot and session gestures: loading, writing, reading the edit buffer again, dropping the
// project's preset, the factory reset. Answer nothing until their concern lands.
#include "session/device_session.h"

namespace orvel6 {

void DeviceSession::gestureLoadSlot(const JsonReader&) {}
void DeviceSession::gestureWrite(const JsonReader&) {}
void DeviceSession::gestureSync(const JsonReader&) {}
void DeviceSession::gestureDiscardSession(const JsonReader&) {}
void DeviceSession::gestureFactoryReset(const JsonReader&) {}

}  // namespace orvel6
