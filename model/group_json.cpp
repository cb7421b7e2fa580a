// The page's view of one voice group: its channel, voices and selections, and, when the edit
// buffer holds the group, every parameter, the active modulation cells and the detach flags.
#include "model/device_model.h"

#include <nlohmann/json.hpp>

#include "model/json_out.h"
#include "model/parameter_location.h"

namespace orvel6 {

namespace {

using json = nlohmann::json;

constexpr int voiceCount = 6;

json voiceList(int mask) {
    json voices = json::array();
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

json modulationCells(const VoiceGroupImage& group) {
    json mods = json::array();
    for (int d = 0; d < VoiceGroupImage::valueBlockCount; ++d) {
        for (int s = 0; s < VoiceGroupImage::modulationSources; ++s) {
            const float depth = group.depth(d, s);
            if (!(depth > 0.0f)) continue;
            mods.push_back({{"s", s},
                            {"d", d},
                            {"depth", jsonNumber(depth)},
                            {"pos", group.polarity(d, s) > 0.0f},
                            {"on", group.enabled(d, s)}});
        }
    }
    return mods;
}

json detachedFlags(const VoiceGroupImage& group) {
    json flags = json::array();
    for (int s = 0; s < VoiceGroupImage::modulationSources; ++s) flags.push_back(group.detached(s));
    return flags;
}

}  // namespace

json DeviceModel::groupToJson(int g) const {
    if (g < 0 || g >= groupCount) return json::object();
    const size_t i = size_t(g);
    json out = {
        {"index", g},
        {"channel", groupChannels[i]},
        {"voices", voiceList(groupVoices[i])},
        {"unison", groupUnison[i]},
        {"selectedLfo", selectedLfo[i]},
        {"selectedSource", selectedSource[i]},
    };
    const VoiceGroupImage* group = editGroup(g);
    if (group == nullptr) {
        out["params"] = json::object();
        out["mods"] = json::array();
        out["detached"] = json::array();
        return out;
    }
    out["hold"] = group->header[4];
    out["ccIn"] = group->header[1];
    out["ccOut"] = group->header[2];
    out["extIn"] = group->header[5];
    json params = json::object();
    for (const protocol::Parameter& p : protocol::parameters) {
        if (shownAsFloat(p)) {
            params[p.id] = {{"v", parameterValue(g, p)},
                            {"f", jsonNumber(parameterFloat(g, p))},
                            {"o", originalValue(g, p)}};
        } else {
            params[p.id] = parameterValue(g, p);
        }
    }
    out["params"] = std::move(params);
    out["mods"] = modulationCells(*group);
    out["detached"] = detachedFlags(*group);
    return out;
}

}  // namespace orvel6
