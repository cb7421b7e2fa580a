// Everything the instrument sends: readings, answers to the running operation, notifications,
// list changes, and the streams of the edit buffer, slot dumps and the global settings.
#include "session/device_session.h"

namespace orvel6 {

void DeviceSession::controlChange(int, int, int) {}
void DeviceSession::programChange(int, int) {}
void DeviceSession::sysExReceived(const sysex::Frame&) {}

}  // namespace orvel6
