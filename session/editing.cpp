// Live parameter and modulation editing.
#include "session/device_session.h"

namespace orvel6 {

void DeviceSession::mirrorPanelEdit(int, int, int) {}

}  // namespace orvel6
