// The page's view of one voice group: its channel, voices and selections, and, when the edit
// buffer holds the group, every parameter, the active modulation cells and the detach flags.
#include "model/device_model.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <nlohmann/json.hpp>

#include "model/json_build.h"
#include "model/json_out.h"
#include "model/parameter_location.h"

namespace orvel6 {

namespace {

using json = nlohmann::json;

constexpr int voiceCount = 6;

json voiceList(int mask) {
    json voices = json::array();
    voices.get_ref<json::array_t&>().reserve(voiceCount);
    for (int v = 0; v < voiceCount; ++v)
        if (mask & (1 << v)) voices.push_back(v);
    return voices;
}

// Floats of the sound block are shown with their 7-bit value, their float and the value the
// preset was loaded with; switches, choices and header bytes as their plain number.
bool shownAsFloat(const protocol::Parameter& p) {
    const ParameterLocation::Kind kind = locate(p).kind;
    return kind == ParameterLocation::Kind::Value || kind == ParameterLocation::Kind::NonModulated;
}

// A cell is listed when its depth is above 0, whether it is enabled or not.
bool listedCell(const VoiceGroupImage& group, int d, int s) { return group.depth(d, s) > 0.0f; }

size_t listedCellCount(const VoiceGroupImage& group) {
    size_t count = 0;
    for (int d = 0; d < VoiceGroupImage::valueBlockCount; ++d)
        for (int s = 0; s < VoiceGroupImage::modulationSources; ++s) count += listedCell(group, d, s) ? 1 : 0;
    return count;
}

json modulationCells(const VoiceGroupImage& group) {
    json mods = json::array();
    auto& cells = mods.get_ref<json::array_t&>();
    // Sized once: growing a long array moves every cell already in it.
    cells.reserve(listedCellCount(group));
    for (int d = 0; d < VoiceGroupImage::valueBlockCount; ++d) {
        for (int s = 0; s < VoiceGroupImage::modulationSources; ++s) {
            if (!listedCell(group, d, s)) continue;
            const float depth = group.depth(d, s);
            cells.push_back(JsonObject()
                                .add("d", d)
                                .add("depth", jsonNumber(depth))
                                .add("on", group.enabled(d, s))
                                .add("pos", group.polarity(d, s) > 0.0f)
                                .add("s", s)
                                .take());
        }
    }
    return mods;
}

json detachedFlags(const VoiceGroupImage& group) {
    json flags = json::array();
    flags.get_ref<json::array_t&>().reserve(VoiceGroupImage::modulationSources);
    for (int s = 0; s < VoiceGroupImage::modulationSources; ++s) flags.push_back(group.detached(s));
    return flags;
}

// The rows in the order of their ids, so that "params" is filled in key order.
const std::array<const protocol::Parameter*, protocol::parameters.size()>& rowsById() {
    static const auto rows = [] {
        std::array<const protocol::Parameter*, protocol::parameters.size()> r{};
        for (size_t i = 0; i < r.size(); ++i) r[i] = &protocol::parameters[i];
        std::sort(r.begin(), r.end(), [](const auto* a, const auto* b) { return std::strcmp(a->id, b->id) < 0; });
        return r;
    }();
    return rows;
}

json parameterValues(const DeviceModel& m, int g) {
    JsonObject params;
    for (const protocol::Parameter* row : rowsById()) {
        const protocol::Parameter& p = *row;
        if (shownAsFloat(p)) {
            params.add(p.id, JsonObject()
                                 .add("f", jsonNumber(m.parameterFloat(g, p)))
                                 .add("o", m.originalValue(g, p))
                                 .add("v", m.parameterValue(g, p))
                                 .take());
        } else {
            params.add(p.id, m.parameterValue(g, p));
        }
    }
    return params.take();
}

}  // namespace

json DeviceModel::groupToJson(int g) const {
    if (g < 0 || g >= groupCount) return json::object();
    const size_t i = size_t(g);
    JsonObject out;
    out.add("index", g)
        .add("channel", groupChannels[i])
        .add("voices", voiceList(groupVoices[i]))
        .add("unison", groupUnison[i])
        .add("selectedLfo", selectedLfo[i])
        .add("selectedSource", selectedSource[i]);
    const VoiceGroupImage* group = editGroup(g);
    if (group == nullptr) {
        return out.add("params", json::object()).add("mods", json::array()).add("detached", json::array()).take();
    }
    return out.add("hold", group->header[groupHeader::hold])
        .add("ccIn", group->header[groupHeader::ccIn])
        .add("ccOut", group->header[groupHeader::ccOut])
        .add("extIn", group->header[groupHeader::extIn])
        .add("params", parameterValues(*this, g))
        .add("mods", modulationCells(*group))
        .add("detached", detachedFlags(*group))
        .take();
}

}  // namespace orvel6
