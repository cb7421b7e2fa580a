// Voice assignment and unison. Voice moves are control changes on the groups' channels; unison
// is SET_UNISON where the firmware has it, else a control change. The edit buffer's image
// follows the model, so a later write, upload or saved state keeps the change.
#include <algorithm>

#include "protocol/controls.h"
#include "session/device_session.h"

namespace orvel6 {

using protocol::Cmd;

namespace {

void removeVoice(VoiceGroupImage& group, int voice) {
    auto& v = group.voices;
    v.erase(std::remove(v.begin(), v.end(), uint8_t(voice)), v.end());
}

void addVoice(VoiceGroupImage& group, int voice) {
    auto& v = group.voices;
    if (std::find(v.begin(), v.end(), uint8_t(voice)) == v.end()) v.insert(std::upper_bound(v.begin(), v.end(), uint8_t(voice)), uint8_t(voice));
}

}  // namespace

bool DeviceSession::hasSetUnison() const { return protocol::hasSetUnison(model.firmware); }

int DeviceSession::voiceOwner(int voice) const {
    for (int g = DeviceModel::groupCount - 1; g >= 0; --g)
        if (model.groupVoices[size_t(g)] & (1 << voice)) return g;
    return -1;
}

void DeviceSession::gestureAssignVoice(const JsonReader& g) {
    const int voice = g.integer("voice", 0, 0, DeviceModel::groupCount - 1);
    const int target = g.integer("group", -1, -1, DeviceModel::groupCount - 1);
    const int owner = voiceOwner(voice);
    if (owner == target) return;
    // A move is the old group letting go (117) and the new one taking it (118), each on that
    // group's channel; in MPE mode every group is on the preset channel, so CC 114 picks it.
    const auto move = [&](int group, uint8_t cc) {
        if (!transport.isOpen()) return;
        if (model.mpe) selectGroupOnPresetChannel(group);
        transport.sendControlChange(channelForGroup(group), cc, voice);
    };
    if (owner >= 0) move(owner, protocol::cc::voiceOut);
    if (target >= 0) move(target, protocol::cc::voiceIn);
    liveEdit("v:" + std::to_string(voice), [this, voice, target] { assignVoiceInModel(voice, target); });
    changed();
}

void DeviceSession::assignVoiceInModel(int voice, int target) {
    if (const int owner = voiceOwner(voice); owner >= 0) {
        model.groupVoices[size_t(owner)] &= ~(1 << voice);
        if (VoiceGroupImage* image = model.editGroup(owner)) removeVoice(*image, voice);
    }
    if (target >= 0) {
        model.groupVoices[size_t(target)] |= 1 << voice;
        if (VoiceGroupImage* image = model.editGroup(target)) addVoice(*image, voice);
    }
}

void DeviceSession::gestureUnison(const JsonReader& g) {
    const bool on = g.boolean("on", false);
    liveEdit("u:all", [this, on] {
        model.unison = on;
        if (model.editBuffer) model.editBuffer->header[presetHeader::unison] = on ? 1 : 0;
    });
    if (transport.isOpen()) sendUnison(protocol::allGroups, on);
    changed();
}

void DeviceSession::gestureGroupUnison(const JsonReader& g) {
    const int group = g.integer("group", 0, 0, DeviceModel::groupCount - 1);
    const bool on = g.boolean("on", false);
    if (!hasSetUnison() && !model.mpe && model.groupChannels[size_t(group)] == model.presetChannel) {
        const std::string number = std::to_string(group + 1);
        host.log("DeviceSession: voice group " + number +
                 " shares the preset's MIDI channel: its unison can only be set on ORVEL 6");
        model.libraryStatus = "voice group " + number + " shares the preset's MIDI channel: set its unison on ORVEL 6";
        changed();
        return;
    }
    liveEdit("u:" + std::to_string(group), [this, group, on] {
        model.groupUnison[size_t(group)] = on;
        if (VoiceGroupImage* image = model.editGroup(group)) image->header[groupHeader::unison] = on ? 1 : 0;
    });
    if (transport.isOpen()) sendUnison(group, on);
    changed();
}

void DeviceSession::sendUnison(int target, bool on) {
    if (hasSetUnison()) {
        transport.sendSysEx(protocol::number(Cmd::SET_UNISON), uint8_t(target), 0, 0, {uint8_t(on ? 1 : 0)});
        return;
    }
    const uint8_t cc = on ? protocol::cc::unisonOn : protocol::cc::unisonOff;
    int channel = model.presetChannel;
    if (target != protocol::allGroups) {
        if (model.mpe) selectGroupOnPresetChannel(target);
        else channel = model.groupChannels[size_t(std::clamp(target, 0, DeviceModel::groupCount - 1))];
    }
    transport.sendControlChange(channel, cc, 0);
}

}  // namespace orvel6
