// Undo of sound edits: a whole copy of the edit buffer before each parameter or modulation
// edit, continuous edits of one control folded into one step, and a window in which a burst of
// edits counts as one. Undo sends only what differs from the copy.
#include <algorithm>
#include <cmath>

#include "model/scaling.h"
#include "session/device_session.h"

namespace orvel6 {

namespace {

constexpr double coalesceMs = 800;
constexpr int maxGroupWindowMs = 60000;
// Restoring more values than this reads the whole edit buffer back, to be sure of it.
constexpr int readBackAbove = 16;
constexpr float same = 0.000001f;

bool sameSign(float a, float b) { return (a > 0) == (b > 0); }

}  // namespace

void DeviceSession::undoPush(const std::string& key) {
    if (!model.editBuffer) return;
    const double now = host.nowMs();
    if (now < undoGroupUntilMs) {
        if (undoGroupPushed) return;
        undoGroupPushed = true;
    } else if (key == undoLastKey && now - undoLastPushMs < coalesceMs) {
        undoLastPushMs = now;
        return;
    }
    undoLastKey = key;
    undoLastPushMs = now;
    undoStack.push_back(*model.editBuffer);
    while (undoStack.size() > size_t(DeviceModel::maxUndoDepth)) undoStack.pop_front();
    model.undoDepth = int(undoStack.size());
}

void DeviceSession::undoClear() {
    undoStack.clear();
    undoLastKey.clear();
    undoGroupUntilMs = 0;
    model.undoDepth = 0;
}

void DeviceSession::gestureUndoGroup(const JsonReader& g) {
    undoGroupUntilMs = host.nowMs() + g.integer("ms", 600, 0, maxGroupWindowMs);
    undoGroupPushed = false;
}

void DeviceSession::gestureUndo(const JsonReader&) {
    if (undoStack.empty() || !model.editBuffer) return;
    const PresetImage snapshot = std::move(undoStack.back());
    undoStack.pop_back();
    undoLastKey.clear();
    // An edit after the undo is a step of its own, even inside a window opened before.
    undoGroupUntilMs = 0;
    const size_t n = std::min(model.editBuffer->groups.size(), snapshot.groups.size());
    int count = 0;
    for (size_t i = 0; i < n; ++i) count += restoreGroup(int(i), snapshot.groups[i]);
    model.undoDepth = int(undoStack.size());
    if (count > readBackAbove && canSendEdits()) {
        model.busy = "undoing";
        requestFreshSync();
    }
    changed();
}

int DeviceSession::restoreGroup(int group, const VoiceGroupImage& snapshot) {
    int count = 0;
    for (const protocol::Parameter& p : protocol::parameters) {
        float f = 0.0f;
        int value7 = 0;
        if (p.kind == protocol::kindContinuous) {
            f = DeviceModel::floatOf(snapshot, p);
            if (std::fabs(f - model.parameterFloat(group, p)) < same) continue;
            f = clampUnit(f);
            value7 = floatTo7bit(f);
        } else {
            const int stored = DeviceModel::valueOf(snapshot, p);
            if (stored == model.parameterValue(group, p)) continue;
            value7 = p.kind == protocol::kindSwitch ? (stored != 0 ? 127 : 0)
                                                    : protocol::choiceSendValue(p, std::clamp(stored, 0, p.choiceCount - 1));
            f = sevenBitToFloat(value7);
        }
        editParameter(group, p, f, value7);
        sendParameter(group, p, f, value7, true);
        ++count;
    }
    const VoiceGroupImage& now = *model.editGroup(group);
    for (int d = 0; d < VoiceGroupImage::valueBlockCount; ++d) {
        for (int s = 0; s < VoiceGroupImage::modulationSources; ++s) {
            const float depth = snapshot.depth(d, s);
            const float polarity = snapshot.polarity(d, s);
            const bool enabled = snapshot.enabled(d, s);
            if (std::fabs(depth - now.depth(d, s)) < same &&
                (depth <= 0 || (sameSign(polarity, now.polarity(d, s)) && enabled == now.enabled(d, s))))
                continue;
            editModulation(group, s, d, depth, polarity > 0, enabled);
            sendModulation(group, s, d, depth, polarity > 0, enabled, true);
            ++count;
        }
    }
    return count;
}

}  // namespace orvel6
