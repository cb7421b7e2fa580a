// The model's part of a host project's saved state: the page's group selection, whether host
// MIDI is passed on, and the preset the project was using. Saved state is outside input: a
// text of any shape restores what it can and never replaces the instrument's preset by itself.
#include "model/device_model.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "model/base64.h"
#include "model/json_out.h"
#include "model/json_read.h"

namespace orvel6 {

namespace {

using json = nlohmann::json;

constexpr int stateVersion = 2;

// A JSON number as a 32-bit int: integers keep their low 32 bits, fractions are cut toward
// zero and saturate at the ends of the range.
int32_t toInt32(const json& number) {
    if (number.is_number_float())
        return clampToInt(saturatedInteger(number), std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max());
    const uint64_t bits = number.is_number_unsigned() ? number.get<uint64_t>()
                                                      : static_cast<uint64_t>(number.get<int64_t>());
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

std::set<int> selectionFrom(const JsonReader& state) {
    std::set<int> groups;
    if (const json* selected = state.findArray("uiSelected")) {
        for (const json& element : *selected) {
            if (element.is_number()) groups.insert(std::clamp<int>(toInt32(element), 0, DeviceModel::groupCount - 1));
        }
    }
    if (groups.empty()) groups.insert(0);
    return groups;
}

}  // namespace

std::string DeviceModel::toStateJson() const {
    json state = {
        {"stateVersion", stateVersion},
        {"uiSelected", selectedGroups},
        {"hostMidiIn", hostMidiIn},
    };
    const PresetImage* keep = sessionPending && session ? &*session : editBuffer ? &*editBuffer : nullptr;
    if (keep != nullptr) {
        // An image that cannot be written is left out rather than saved as nothing.
        if (const std::vector<uint8_t> deflated = keep->toDeflated(); !deflated.empty())
            state["image"] = toBase64(deflated);
    }
    return dumpJson(state);
}

void DeviceModel::restoreFromStateJson(const std::string& text) {
    const json parsed = json::parse(text, nullptr, false);
    const JsonReader state(parsed);
    if (!state.isObject()) return;
    selectedGroups = selectionFrom(state);
    hostMidiIn = state.boolean("hostMidiIn", false);

    const std::string encoded = state.string("image");
    if (encoded.empty()) return;
    const std::vector<uint8_t> bytes = fromBase64(encoded);
    std::string error;  // a damaged image is simply not offered
    std::optional<PresetImage> image = PresetImage::parse(bytes.data(), bytes.size(), error);
    if (!image) return;
    session = std::move(*image);
    if (synced && editBuffer) {
        compareSession();
    } else {
        // Shown until the instrument's own edit buffer has been read, which then decides
        // whether the project's preset differs.
        applyImage(*session);
        synced = false;
    }
}

}  // namespace orvel6
