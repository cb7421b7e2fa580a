// Live editing of the sound: parameters, modulation cells and detach buttons, applied to the
// model and sent at once. Firmware 1.2 or later takes SysEx addressed to a voice group (or to
// all under Voice Group Link); older firmware takes control changes on the group's channel, or
// on the preset channel after CC 114 with the group's number where that is the group's road.
#include <algorithm>
#include <cmath>
#include <string>

#include "model/scaling.h"
#include "protocol/controls.h"
#include "session/device_session.h"

namespace orvel6 {

using protocol::Cmd;

namespace {

constexpr int destinationCount = VoiceGroupImage::valueBlockCount;
constexpr int sourceCount = VoiceGroupImage::modulationSources;
constexpr int lfoButton = 1;
// The editor's own group selections whose echo may still come.
constexpr size_t unechoedGroupsKept = 16;

// The pointer leads into the parameter table, not to a copy; editParameter keeps it in recorded
// edits, so the table must outlive them.
const protocol::Parameter* parameterById(const std::string& id) {
    const auto it = std::find_if(protocol::parameters.begin(), protocol::parameters.end(),
                                 [&](const protocol::Parameter& p) { return id == p.id; });
    return it == protocol::parameters.end() ? nullptr : &*it;
}

// Rounded, not cut off: a depth of 0.5 gives 8191.5 and so 8192, and in the 7-bit form 63.5 and so
// 64.
int depthTo14bit(float depth) { return std::clamp(int(std::lround(clampUnit(depth) * 16383.0f)), 0, 16383); }
int depthTo7bit(float depth) { return std::clamp(int(std::lround(clampUnit(depth) * 127.0f)), 0, 127); }

// Splits a value for the wire, high part first: 8192 becomes 64 and 0.
uint8_t high7(int value14) { return uint8_t((value14 >> 7) & 0x7F); }
uint8_t low7(int value14) { return uint8_t(value14 & 0x7F); }

// The groups a parameter or modulation gesture edits: the one it names, else the edit targets.
struct EditGroups {
    std::vector<int> groups;
    bool ownGroup = false;
};

}  // namespace

// Under MPE the groups have no channels of their own here, so everything goes over the preset
// channel.
int DeviceSession::channelForGroup(int group) const {
    if (model.mpe) return model.presetChannel;
    return model.groupChannels[size_t(std::clamp(group, 0, DeviceModel::groupCount - 1))];
}

// The firmware must be known, because it decides whether an edit goes out as SysEx or as control
// changes.
bool DeviceSession::canSendEdits() const { return transport.isOpen() && model.firmware.has_value(); }

// The selection is noted before it is sent, so that its echo can be recognised. Beyond 16 waiting
// entries the oldest is dropped, which keeps lost echoes from piling up.
void DeviceSession::selectGroupOnPresetChannel(int group) {
    model.lastSentGroup = group;
    model.unechoedGroups.push_back(group);
    if (model.unechoedGroups.size() > unechoedGroupsKept) model.unechoedGroups.pop_front();
    transport.sendControlChange(model.presetChannel, protocol::cc::selectGroup, group);
}

// This does more than look up a channel: when the group shares the preset channel, it first sends
// the message that selects the group. Call it right before the value it is meant for, or the value
// may land in another group. A spread edit needs no selection.
int DeviceSession::legacyChannel(int group, bool spread) {
    if (spread) return model.presetChannel;
    const int channel = channelForGroup(group);
    if (channel == model.presetChannel) selectGroupOnPresetChannel(std::clamp(group, 0, DeviceModel::groupCount - 1));
    return channel;
}

namespace {

// Reads "group" and decides the groups before anything is changed. None when the gesture
// names a group that the edit buffer does not hold.
std::optional<EditGroups> editGroupsOf(const JsonReader& g, const DeviceModel& model) {
    const std::optional<int64_t> named = g.findInteger("group");
    // Without a named group the edit targets apply, and ownGroup stays false, which lets Voice
    // Group Link spread the edit.
    if (!named) return EditGroups{model.editTargets(), false};
    const int group = clampToInt(*named, 0, DeviceModel::groupCount - 1);
    if (model.editGroup(group) == nullptr) return std::nullopt;
    return EditGroups{{group}, true};
}

}  // namespace

// Takes the value either as a fraction "f" or as an integer "v", with "f" winning when both are
// present. Both forms end up as a float and a 7-bit value, because the model takes the two
// together and the send picks the one its road needs.
void DeviceSession::gestureSetParam(const JsonReader& g) {
    const std::string id = g.string("id");
    const std::optional<double> f = g.findNumber("f");
    const int64_t keyGroup = g.integer("group", int64_t(-1));
    const std::optional<EditGroups> targets = editGroupsOf(g, model);
    const protocol::Parameter* p = parameterById(id);
    // Leaves before the undo entry is made, so a gesture that edits nothing adds no step to the
    // history.
    if (p == nullptr || !targets) return;

    int value7 = 0;
    float value = 0.0f;
    if (f) {
        value = clampUnit(float(clampToRange(*f, 0.0, 1.0)));
        value7 = floatTo7bit(value);
    } else {
        const int64_t v = g.integer("v", int64_t(0));
        // A switch has two positions on the wire, so any nonzero value is sent as 127.
        if (p->kind == protocol::kindSwitch) value7 = v != 0 ? 127 : 0;
        else if (p->kind == protocol::kindChoice) value7 = protocol::choiceSendValue(*p, clampToInt(v, 0, p->choiceCount - 1));
        else value7 = clampToInt(v, 0, 127);
        value = sevenBitToFloat(value7);
    }

    // The image being read still carries the old selection and would set the choice back;
    // applyEditBuffer checks this flag.
    if (id == "lfoSelect" && model.readingScratchpad) keepSelection = true;
    // Pushed before the model changes, so the entry can hold the state to return to. The key names
    // the parameter and the group of the gesture, with -1 standing for the edit targets.
    undoPush("p:" + id + ":" + std::to_string(keyGroup));
    for (int group : targets->groups) {
        editParameter(group, *p, value, value7);
        sendParameter(group, *p, value, value7, targets->ownGroup);
    }
    changed();
}

void DeviceSession::gestureSetMod(const JsonReader& g) {
    const int64_t s = g.integer("s", int64_t(-1));
    const int64_t d = g.integer("d", int64_t(-1));
    const float depth = float(clampToRange(g.number("depth", 0.0), 0.0, 1.0));
    const bool positive = g.boolean("pos", true);
    const bool enabled = g.boolean("on", true);
    const int64_t keyGroup = g.integer("group", int64_t(-1));
    const std::optional<EditGroups> targets = editGroupsOf(g, model);
    // Checked while still 64 bits wide, since narrowing to int first could bring a huge number
    // back into range.
    if (s < 0 || s >= sourceCount || d < 0 || d >= destinationCount || !targets) return;

    undoPush("m:" + std::to_string(s) + ":" + std::to_string(d) + ":" + std::to_string(keyGroup));
    for (int group : targets->groups) {
        editModulation(group, int(s), int(d), depth, positive, enabled);
        sendModulation(group, int(s), int(d), depth, positive, enabled, targets->ownGroup);
    }
    changed();
}

void DeviceSession::gestureDetach(const JsonReader& g) {
    const int button = g.integer("button", 0, 0, int(protocol::detachButtons.size()) - 1);
    const bool detached = g.boolean("detached", false);
    const protocol::DetachButton& row = protocol::detachButtons[size_t(button)];
    const int value = detached ? row.detached.low : row.attached.low;
    for (int group : model.editTargets()) {
        // The LFO button acts on whichever LFO the group has selected, so the source can differ
        // between groups: selectedLfo 0 means source 1. Other buttons take the source from their
        // table row.
        const int source =
            button == lfoButton && group >= 0 && group < DeviceModel::groupCount ? model.selectedLfo[size_t(group)] + 1
                                                                                 : row.source;
        liveEdit("d:" + std::to_string(source) + ":" + std::to_string(group),
                 [this, group, source, detached] { model.setDetached(group, source, detached); });
        // The model has been edited already, so without a connection the change is still visible
        // in the editor; just the sending is skipped.
        if (!canSendEdits()) continue;
        if (newProtocol()) {
            transport.sendSysEx(protocol::number(Cmd::SET_CONTROL), uint8_t(group), protocol::cc::detach, 0,
                                {uint8_t(value), 0});
        } else {
            transport.sendControlChange(legacyChannel(group, false), protocol::cc::detach, value);
        }
    }
    changed();
}

// Applies an edit at once and, while a read is under way, records it too: the image on its way may
// predate the edit and would wipe it out. Since the function may run a second time, it must
// capture its values by copy and set them outright instead of adding to what is there.
void DeviceSession::liveEdit(std::string key, std::function<void()> apply) {
    apply();
    if (!model.readingScratchpad) return;
    // Only the latest of each, in the order the instrument received them.
    std::erase_if(editsDuringRead, [&](const LiveEdit& e) { return e.key == key; });
    editsDuringRead.push_back({std::move(key), std::move(apply)});
}

// Calls the functions directly and not through liveEdit, which would alter the list during the
// loop.
void DeviceSession::replayLiveEdits() {
    for (const LiveEdit& e : editsDuringRead) e.apply();
    editsDuringRead.clear();
}

void DeviceSession::editParameter(int group, const protocol::Parameter& p, float f, int value7) {
    // The group is part of the key, so edits of one parameter in two groups are both kept, while
    // repeated moves in one group leave just the last.
    liveEdit(std::string("p:") + p.id + ":" + std::to_string(group),
             [this, group, row = &p, f, value7] { model.setParameter(group, *row, f, value7); });
}

void DeviceSession::editModulation(int group, int source, int destination, float depth, bool positive,
                                   bool enabled) {
    liveEdit("m:" + std::to_string(source) + ":" + std::to_string(destination) + ":" + std::to_string(group),
             [=, this] { model.setModulation(group, source, destination, depth, positive, enabled); });
}

void DeviceSession::sendParameter(int group, const protocol::Parameter& p, float f, int value7, bool ownGroup) {
    if (!canSendEdits()) return;
    // Under link one message can reach all groups, but not for parameters marked as outside the
    // link or bound to a group, nor when the gesture named its group.
    const bool spread = model.link && !p.linkSkip && !p.groupOnly && !ownGroup;
    if (newProtocol()) {
        // A continuous parameter is sent from the float to keep its 14-bit resolution; switches
        // and choices are derived from the 7-bit value, which is already one of their positions.
        const int value14 = p.kind == protocol::kindContinuous ? floatTo14bit(f) : choiceTo14bit(value7);
        transport.sendSysEx(protocol::number(Cmd::SET_CONTROL), spread ? protocol::allGroups : uint8_t(group),
                            uint8_t(p.cc), 0, {high7(value14), low7(value14)});
        return;
    }
    transport.sendControlChange(legacyChannel(group, spread), p.cc, value7);
}

void DeviceSession::sendModulation(int group, int source, int destination, float depth, bool positive,
                                   bool enabled, bool ownGroup) {
    if (!canSendEdits()) return;
    const bool spread = model.link && !ownGroup;
    if (newProtocol()) {
        const int value14 = depthTo14bit(depth);
        transport.sendSysEx(protocol::number(Cmd::SET_MODULATION), spread ? protocol::allGroups : uint8_t(group),
                            uint8_t(source), uint8_t(destination),
                            {high7(value14), low7(value14), uint8_t(positive ? 1 : 0), uint8_t(enabled ? 1 : 0)});
        return;
    }
    // Source and destination pick the cell, and depth, polarity and enabled then apply to it, so
    // the order of the five messages must hold. The channel is fetched once, which puts the group
    // selection, where needed, ahead of them.
    const int channel = legacyChannel(group, spread);
    transport.sendControlChange(channel, protocol::cc::modulationSource, source);
    transport.sendControlChange(channel, protocol::cc::modulationDestination, destination);
    transport.sendControlChange(channel, protocol::cc::modulationDepth, depthTo7bit(depth));
    transport.sendControlChange(channel, protocol::cc::modulationPolarity, positive ? 127 : 0);
    transport.sendControlChange(channel, protocol::cc::modulationEnabled, enabled ? 127 : 0);
}

// Carries an edit made on the panel over to the other selected groups. With link on this is left
// out, and it also needs at least two selected groups, one of which must be the first group
// listening on the channel.
void DeviceSession::mirrorPanelEdit(int channel, int cc, int value) {
    if (model.link || model.selectedGroups.size() < 2 || !model.editBuffer) return;
    const std::vector<int> sources = model.groupsForChannel(channel);
    if (sources.empty() || model.selectedGroups.count(sources.front()) == 0) return;
    std::vector<int> others;
    for (int group : model.selectedGroups) {
        // Groups the preset does not have get nothing: the instrument has nowhere to put it.
        if (std::find(sources.begin(), sources.end(), group) == sources.end() && model.editGroup(group) != nullptr)
            others.push_back(group);
    }
    if (others.empty()) return;

    if (const protocol::Parameter* p = protocol::parameterForCc(cc)) {
        const float f = sevenBitToFloat(value);
        for (int group : others) {
            editParameter(group, *p, f, value);
            // The last argument marks the group as named, so the edit goes to that group alone.
            sendParameter(group, *p, f, value, true);
        }
        return;
    }
    // A message that merely picks a source or destination changes no sound, so there is nothing to
    // carry over.
    if (cc != protocol::cc::modulationDepth && cc != protocol::cc::modulationPolarity &&
        cc != protocol::cc::modulationEnabled)
        return;
    const size_t k = size_t(std::clamp(channel, 1, DeviceModel::channelCount) - 1);
    // The cell last picked on this channel; a negative index means none is known, and the depth
    // that arrived cannot be placed.
    const int s = model.rxSource[k], d = model.rxDestination[k];
    const VoiceGroupImage* from = model.editGroup(sources.front());
    if (s < 0 || d < 0 || from == nullptr) return;
    // Read from the model instead of the raw message, which carries one of the three properties.
    // The other groups receive the whole cell, so they match even where their polarity or enabled
    // state differed before.
    const float depth = from->depth(d, s);
    const bool positive = from->polarity(d, s) > 0;
    const bool enabled = from->enabled(d, s);
    for (int group : others) {
        editModulation(group, s, d, depth, positive, enabled);
        sendModulation(group, s, d, depth, positive, enabled, true);
    }
}

}  // namespace orvel6
