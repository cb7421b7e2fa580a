// Slot and session gestures: loading, writing, reading the edit buffer again, dropping the
// project's preset, the factory reset. Empty until their concern lands; a slot load, being
// another preset, must call editBufferReplaced() so that nothing pending for the old edit
// buffer (the preset-flags watch, a re-send) overwrites it, and a write must take its slot
// from storedSlot().
#include "session/device_session.h"

namespace orvel6 {

void DeviceSession::gestureLoadSlot(const JsonReader&) {}
void DeviceSession::gestureWrite(const JsonReader&) {}
void DeviceSession::gestureSync(const JsonReader&) {}
void DeviceSession::gestureDiscardSession(const JsonReader&) {}
void DeviceSession::gestureFactoryReset(const JsonReader&) {}

}  // namespace orvel6
