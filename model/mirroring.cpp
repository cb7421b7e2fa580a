// Folding the instrument's panel reports (control changes and SysEx notifications) into the model.
#include <algorithm>

#include "model/device_model.h"
#include "model/parameter_location.h"
#include "model/scaling.h"

namespace orvel6 {

namespace {

constexpr int presetTarget = 127;
constexpr int lfoButton = 1;

bool ignoredOnPresetChannel(int cc) {
    return (cc >= 0 && cc <= 3) || (cc >= 11 && cc <= 13) || cc == 32 || cc == 64 || cc == 74 ||
           (cc >= 120 && cc <= 123);
}

bool isVoice(int v) { return v >= 0 && v < DeviceModel::groupCount; }

}  // namespace

void DeviceModel::deviceSelectedGroup(int group) {
    int previous = deviceGroup;
    deviceGroup = group;
    selectedGroup = group;
    // The echo of the editor's own selection, or a repeated report, keeps a multiple selection.
    if (group != previous && group != lastSentGroup) selectedGroups = {group};
}

bool DeviceModel::applyControlChange(int channel, int cc, int value) {
    if (channel == presetChannel) {
        if (ignoredOnPresetChannel(cc)) return false;
        if (cc == 114) {
            if (!isVoice(value)) return false;
            deviceSelectedGroup(value);
            return true;
        }
        if (cc == 126 || cc == 127) {
            unison = cc == 126;
            return true;
        }
    }

    std::vector<int> targets = groupsForChannel(channel);
    if (targets.empty()) return false;
    const size_t k = size_t(std::clamp(channel, 1, channelCount) - 1);

    switch (cc) {
    case 110:
        rxDestination[k] = isModulationDestination(value) ? value : -1;
        return false;
    case 109:
        if (!isModulationSource(value)) return false;
        rxSource[k] = value;
        for (int g : targets) selectedSource[size_t(g)] = value;
        return true;
    case 111:
    case 112:
    case 113: {
        int source = rxSource[k], destination = rxDestination[k];
        if (!editBuffer || !isModulationSource(source) || !isModulationDestination(destination)) return false;
        for (int g : targets) {
            VoiceGroupImage* group = editGroup(g);
            if (group == nullptr) continue;
            float depth = group->depth(destination, source);
            float polarity = group->polarity(destination, source);
            bool enabled = group->enabled(destination, source);
            if (cc == 111) depth = float(value) / 127.0f;
            if (cc == 112) polarity = value >= 64 ? 1.0f : -1.0f;
            if (cc == 113) enabled = value >= 64;
            group->setModulation(destination, source, depth, polarity, enabled);
        }
        return true;
    }
    case 9: {
        const protocol::DetachZone zone = protocol::detachZoneForValue(value);
        bool written = false;
        for (int g : targets) {
            int source = zone.button == lfoButton ? selectedLfo[size_t(g)] + 1
                                                  : protocol::detachButtons[size_t(zone.button)].source;
            VoiceGroupImage* group = editGroup(g);
            if (group == nullptr || !isModulationSource(source)) continue;
            group->setDetached(source, zone.detached);
            dirty = true;
            written = true;
        }
        return written;
    }
    case 117:
    case 118:
        if (!isVoice(value)) return false;
        for (int g : targets) {
            if (cc == 118) groupVoices[size_t(g)] |= 1 << value;
            else groupVoices[size_t(g)] &= ~(1 << value);
        }
        return true;
    case 126:
    case 127:
        for (int g : targets) groupUnison[size_t(g)] = cc == 126;
        return true;
    default: break;
    }

    const protocol::Parameter* row = protocol::parameterForCc(cc);
    if (row == nullptr) return false;
    float f = sevenBitToFloat(value);
    bool changed = false;
    for (int g : targets) changed = setParameter(g, *row, f, value) || changed;
    return changed;
}

bool DeviceModel::setCcFlag(int target, int group, bool in, bool on) {
    if (!editBuffer) return false;
    uint8_t flag = on ? 1 : 0;
    if (target == presetTarget) {
        editBuffer->header[in ? 3 : 4] = flag;
        return true;
    }
    VoiceGroupImage* g = editGroup(group);
    if (g == nullptr) return false;
    g->header[in ? 1 : 2] = flag;
    return true;
}

namespace {

// The slot fields of a notification, or false when one lies outside the 6 x 6 x 6 slots.
bool slotOf(int value, uint8_t (&slot)[3]) {
    int fields[3] = {(value >> 6) & 7, (value >> 3) & 7, value & 7};
    for (int f : fields)
        if (f >= DeviceModel::groupCount) return false;
    for (int i = 0; i < 3; ++i) slot[i] = uint8_t(fields[i]);
    return true;
}

}  // namespace

bool DeviceModel::applyNotify(int type, int target, int extra, int value) {
    const size_t i = size_t(std::clamp(target, 0, groupCount - 1));
    const bool on = value != 0;
    switch (type) {
    case 4: deviceSelectedGroup(std::clamp(value, 0, groupCount - 1)); return true;
    case 5: mode = on ? 1 : 0; return true;
    case 6:
        if (target == presetTarget) unison = on;
        else groupUnison[i] = on;
        return true;
    case 7:
        link = on;
        if (editBuffer) {
            editBuffer->link = on;
            editBuffer->hasLink = true;
        }
        return true;
    case 8: mpe = on; return true;
    case 9: groupVoices[i] = value & 63; return true;
    case 10: {
        uint8_t slot[3];
        if (editBuffer && slotOf(value, slot))
            for (size_t b = 0; b < 3; ++b) editBuffer->header[b] = slot[b];
        return true;
    }
    case 11:
        if (target == presetTarget) {
            dirty = on;
        } else {
            groupDirty[i] = on;
            groupDirtyKnown = true;
        }
        return true;
    case 12: extInJack = on; return true;
    case 13: playingVoices = value & 63; return true;
    case 14:
        keyIndex = value >> 1;
        keyPressed = (value & 1) != 0;
        ++keySeq;
        return true;
    case 16: return setCcFlag(target, int(i), true, on);
    case 17: return setCcFlag(target, int(i), false, on);
    case 18:
        if (target == presetTarget) presetChannel = (value & 15) + 1;
        else groupChannels[i] = (value & 15) + 1;
        return true;
    default: return false;
    }
}

}  // namespace orvel6
