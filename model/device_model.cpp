// Construction, the edit targets and the taking in of whole preset images.
#include "model/device_model.h"

#include <algorithm>
#include <utility>

#include "model/parameter_location.h"

namespace orvel6 {

namespace {

// A group header's panel source, or -1 when the byte names no source.
int headerSource(const VoiceGroupImage& g) {
    const uint8_t source = g.header[groupHeader::selectedSource];
    return isModulationSource(source) ? int(source) : -1;
}

// Voices {0, 1, 2} give 7. Numbers outside the range are skipped, which also bounds the shift, and
// duplicates set the same bit again.
int voiceMask(const VoiceGroupImage& g) {
    int mask = 0;
    for (uint8_t v : g.voices)
        if (v < DeviceModel::groupCount) mask |= 1 << v;
    return mask;
}

// Channels count from 1, so this must hold before channel - 1 is used as an index.
bool isChannel(int channel) { return channel >= 1 && channel <= DeviceModel::channelCount; }

}  // namespace

DeviceModel::DeviceModel() { resetRxSelection(); }

// The arrays need filling because their zero default would read as source or destination 0, not as
// none.
void DeviceModel::resetRxSelection() {
    lastSentGroup = -1;
    unechoedGroups.clear();
    deviceGroup = -1;
    rxSource.fill(-1);
    rxDestination.fill(-1);
}

const char* connectionText(int connection) {
    switch (connection) {
    case 1: return "connecting";
    case 2: return "connected";
    case 3: return "no response";
    default: return "no port";
    }
}

namespace {

std::vector<int> groupsWithVoices(const std::array<int, DeviceModel::groupCount>& voices) {
    std::vector<int> groups;
    for (int g = 0; g < DeviceModel::groupCount; ++g)
        if (voices[size_t(g)] != 0) groups.push_back(g);
    return groups;
}

}  // namespace

// Linked groups that have voices come first, then the page's selection, then the single selected
// group, so the result is never empty.
std::vector<int> DeviceModel::editTargets() const {
    if (link) {
        if (std::vector<int> linked = groupsWithVoices(groupVoices); !linked.empty()) return linked;
    }
    if (!selectedGroups.empty()) return {selectedGroups.begin(), selectedGroups.end()};
    return {selectedGroup};
}

// Without MPE, groups set to the channel win over the preset channel, and a channel matching
// neither gives an empty list. With MPE the channel is not looked at.
std::vector<int> DeviceModel::groupsForChannel(int channel) const {
    if (!mpe) {
        std::vector<int> groups;
        for (int g = 0; g < groupCount; ++g)
            if (groupChannels[size_t(g)] == channel) groups.push_back(g);
        if (!groups.empty()) return groups;
    }
    if (channel != presetChannel && !mpe) return {};
    if (link) {
        if (std::vector<int> linked = groupsWithVoices(groupVoices); !linked.empty()) return linked;
    }
    return {selectedGroup};
}

void DeviceModel::applyImage(PresetImage image) {
    editBuffer = std::move(image);
    // Read from the stored copy, since the argument has been moved from.
    const PresetImage& im = *editBuffer;
    unison = im.header[presetHeader::unison] != 0;
    selectedGroup = std::min(int(im.header[presetHeader::selectedGroup]), groupCount - 1);
    synced = true;
    link = im.link;
    // Groups the image lacks keep their former values in the per-group arrays.
    size_t held = std::min(im.groups.size(), size_t(groupCount));
    for (size_t g = 0; g < held; ++g) {
        const VoiceGroupImage& group = im.groups[g];
        groupUnison[g] = group.header[groupHeader::unison] != 0;
        groupVoices[g] = voiceMask(group);
        selectedLfo[g] = group.header[groupHeader::selectedLfo];
        selectedSource[g] = headerSource(group);
        if (int c = groupChannels[g]; isChannel(c)) rxSource[size_t(c - 1)] = headerSource(group);
    }
    // Runs after the loop so that the selected group's source wins when a group shares the preset
    // channel. The size test is needed because the selection is clamped to groupCount, not to the
    // groups held.
    if (isChannel(presetChannel) && size_t(selectedGroup) < im.groups.size())
        rxSource[size_t(presetChannel - 1)] = headerSource(im.groups[size_t(selectedGroup)]);
}

// A session is kept only while it differs in sound from the edit buffer; if either is absent or
// they match, it is dropped. Call this after the edit buffer is replaced, or the pending flag
// describes the old one.
void DeviceModel::compareSession() {
    if (!session || !editBuffer) {
        sessionPending = false;
        session.reset();
        return;
    }
    sessionPending = !session->sameSound(*editBuffer);
    if (!sessionPending) session.reset();
}

}  // namespace orvel6
