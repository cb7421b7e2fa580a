// Undo of edits.
#include "session/device_session.h"

namespace orvel6 {

void DeviceSession::undoClear() {
    undoStack.clear();
    undoLastKey.clear();
    undoGroupUntilMs = 0;
    model.undoDepth = 0;
}

}  // namespace orvel6
