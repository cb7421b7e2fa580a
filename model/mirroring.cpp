// Folding the instrument's panel reports (control changes and SysEx notifications) into the model.
#include <algorithm>

#include "model/device_model.h"
#include "model/parameter_location.h"
#include "model/scaling.h"
#include "protocol/controls.h"
#include "protocol/notifications.h"

namespace orvel6 {

namespace cc = protocol::cc;
using protocol::Notify;
using protocol::number;
using protocol::presetTarget;

namespace {

// Applies only to the preset channel. The same control numbers arriving on another channel go on
// to the group handling in applyControlChange.
bool ignoredOnPresetChannel(int cc) {
    return (cc >= 0 && cc <= 3) || (cc >= 11 && cc <= 13) || cc == 32 || cc == 64 || cc == 74 ||
           (cc >= 120 && cc <= 123);
}

// The same range serves for voice numbers and for the group number in a selection report.
bool isVoice(int v) { return v >= 0 && v < DeviceModel::groupCount; }

}  // namespace

void DeviceModel::deviceSelectedGroup(int group) {
    // Kept before the overwrite, because the last test needs to know whether the selection really
    // moved.
    int previous = deviceGroup;
    deviceGroup = group;
    selectedGroup = group;
    // The echo of one of the editor's own selections, or a repeated report, keeps a multiple
    // selection.
    const auto sent = std::find(unechoedGroups.begin(), unechoedGroups.end(), group);
    const bool echo = group == lastSentGroup || sent != unechoedGroups.end();
    // A match also drops the older entries before it: with 2, 4, 1 waiting, a report of 4 leaves
    // only 1. The echo test has to come first, since the erase invalidates the iterator.
    if (sent != unechoedGroups.end()) unechoedGroups.erase(unechoedGroups.begin(), sent + 1);
    if (group != previous && !echo) selectedGroups = {group};
}

// Returns false for a report that is dropped or only held for later, and true for one that was
// folded in, even if it repeats the present value.
bool DeviceModel::applyControlChange(int channel, int control, int value) {
    // Whatever does not return in this block falls through, so a controller on the preset channel
    // can still reach the groups found for that channel.
    if (channel == presetChannel) {
        if (ignoredOnPresetChannel(control)) return false;
        if (control == cc::selectGroup) {
            if (!isVoice(value)) return false;
            deviceSelectedGroup(value);
            return true;
        }
        if (control == cc::unisonOn || control == cc::unisonOff) {
            unison = control == cc::unisonOn;
            return true;
        }
    }

    // Every group found for the channel receives the same change.
    std::vector<int> targets = groupsForChannel(channel);
    if (targets.empty()) return false;
    const size_t k = size_t(std::clamp(channel, 1, channelCount) - 1);

    switch (control) {
    case cc::modulationDestination:
        // An invalid destination replaces the held one with -1, so that later cell reports do not
        // land on the previous destination. Nothing but this held address changes, hence false.
        rxDestination[k] = isModulationDestination(value) ? value : -1;
        return false;
    case cc::modulationSource:
        // Unlike the destination, an invalid source leaves the held one in place.
        if (!isModulationSource(value)) return false;
        rxSource[k] = value;
        for (int g : targets) selectedSource[size_t(g)] = value;
        return true;
    case cc::modulationDepth:
    case cc::modulationPolarity:
    case cc::modulationEnabled: {
        // A matrix cell is addressed over several messages: destination and source are remembered
        // per channel, then depth, polarity and enabled arrive one at a time. Without a valid pair
        // there is no cell to write.
        int source = rxSource[k], destination = rxDestination[k];
        if (!editBuffer || !isModulationSource(source) || !isModulationDestination(destination)) return false;
        for (int g : targets) {
            VoiceGroupImage* group = editGroup(g);
            if (group == nullptr) continue;
            // setModulation writes all three properties together, so the two that this report does
            // not carry are read back first.
            float depth = group->depth(destination, source);
            float polarity = group->polarity(destination, source);
            bool enabled = group->enabled(destination, source);
            // 127 gives 1.0 and 64 about 0.504. Polarity and enabled instead split at 64: 63 is
            // negative or off, 64 positive or on.
            if (control == cc::modulationDepth) depth = float(value) / 127.0f;
            if (control == cc::modulationPolarity) polarity = value >= 64 ? 1.0f : -1.0f;
            if (control == cc::modulationEnabled) enabled = value >= 64;
            group->setModulation(destination, source, depth, polarity, enabled);
        }
        return true;
    }
    case cc::detach: {
        const protocol::DetachZone zone = protocol::detachZoneForValue(value);
        bool written = false;
        for (int g : targets) {
            // The LFO button acts on the LFO each group has selected, so one report can hit
            // different sources in different groups. Selected LFO 0 is source 1.
            int source = zone.button == protocol::lfoDetachButton ? selectedLfo[size_t(g)] + 1
                                                  : protocol::detachButtons[size_t(zone.button)].source;
            VoiceGroupImage* group = editGroup(g);
            if (group == nullptr || !isModulationSource(source)) continue;
            group->setDetached(source, zone.detached);
            dirty = true;
            written = true;
        }
        return written;
    }
    case cc::voiceOut:
    case cc::voiceIn:
        if (!isVoice(value)) return false;
        for (int g : targets) {
            // One bit per voice: adding voice 2 to mask 3 gives 7, and removing it gives 3 again.
            if (control == cc::voiceIn) groupVoices[size_t(g)] |= 1 << value;
            else groupVoices[size_t(g)] &= ~(1 << value);
        }
        return true;
    case cc::unisonOn:
    case cc::unisonOff:
        // Reports on the preset channel were handled above and set the preset's unison; only other
        // channels get here.
        for (int g : targets) groupUnison[size_t(g)] = control == cc::unisonOn;
        return true;
    default: break;
    }

    const protocol::Parameter* row = protocol::parameterForCc(control);
    if (row == nullptr) return false;
    // setParameter gets both forms of the value: the float for continuous parameters, the 7-bit
    // number for switches and choices.
    float f = sevenBitToFloat(value);
    bool changed = false;
    // The call stands before the || on purpose: the other way round, the first success would skip
    // the remaining groups.
    for (int g : targets) changed = setParameter(g, *row, f, value) || changed;
    return changed;
}

// With the preset as target the group number is not used.
bool DeviceModel::setCcFlag(int target, int group, bool in, bool on) {
    if (!editBuffer) return false;
    uint8_t flag = on ? 1 : 0;
    if (target == presetTarget) {
        editBuffer->header[in ? presetHeader::ccIn : presetHeader::ccOut] = flag;
        return true;
    }
    VoiceGroupImage* g = editGroup(group);
    if (g == nullptr) return false;
    g->header[in ? groupHeader::ccIn : groupHeader::ccOut] = flag;
    return true;
}

bool DeviceModel::applyNotify(int type, int target, int extra, int value) {
    // Clamped so that the per-group arrays are indexed in range whatever the target. Cases that
    // also accept the preset compare the raw target first.
    const size_t i = size_t(std::clamp(target, 0, groupCount - 1));
    const bool on = value != 0;
    switch (type) {
    case number(Notify::SELECTED_GROUP): deviceSelectedGroup(std::clamp(value, 0, groupCount - 1)); return true;
    case number(Notify::MODE): mode = on ? 1 : 0; return true;
    case number(Notify::UNISON):
        if (target == presetTarget) unison = on;
        else groupUnison[i] = on;
        return true;
    case number(Notify::LINK):
        link = on;
        if (editBuffer) {
            // The link state is held both in the model and in the edit buffer, so both are updated
            // to agree.
            editBuffer->link = on;
            editBuffer->hasLink = true;
        }
        return true;
    case number(Notify::MPE): mpe = on; return true;
    // Replaces the whole six-bit voice set, where the voice-in and voice-out controllers change
    // one bit.
    case number(Notify::GROUP_VOICES): groupVoices[i] = value & 63; return true;
    case number(Notify::EDIT_BUFFER_SLOT): {
        // A slot outside the 6 x 6 x 6 leaves the edit buffer where it was.
        const std::optional<protocol::Slot> slot = protocol::notifiedSlot(value);
        if (editBuffer && slot) editBuffer->setSlot(*slot);
        return true;
    }
    case number(Notify::DIRTY):
        if (target == presetTarget) {
            dirty = on;
        } else {
            groupDirty[i] = on;
            // From the first group report on, presetJson includes the groupDirty key.
            groupDirtyKnown = true;
        }
        return true;
    case number(Notify::EXT_IN_JACK): extInJack = on; return true;
    case number(Notify::PLAYING_VOICES): playingVoices = value & 63; return true;
    case number(Notify::PANEL_KEY):
        // The key number sits above a pressed bit: 7 is key 3 pressed, 6 is key 3 released.
        keyIndex = value >> 1;
        keyPressed = (value & 1) != 0;
        // Counts every report, so that two identical ones in a row can be told apart.
        ++keySeq;
        return true;
    case number(Notify::CC_IN): return setCcFlag(target, int(i), true, on);
    case number(Notify::CC_OUT): return setCcFlag(target, int(i), false, on);
    case number(Notify::MIDI_CHANNEL):
        // The low four bits 0..15 become channels 1..16. applyControlChange compares incoming
        // channels with this number, so the report also changes how later controllers are routed.
        if (target == presetTarget) presetChannel = (value & 15) + 1;
        else groupChannels[i] = (value & 15) + 1;
        return true;
    default: return false;
    }
}

}  // namespace orvel6
