// The model's part of a host project's saved state: the page's group selection, whether host
// MIDI is passed on, and the preset the project was using. Saved state is outside input: a
// text of any shape restores what it can and never replaces the instrument's preset by itself.
#include "model/device_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "model/base64.h"
#include "model/json_out.h"

namespace orvel6 {

namespace {

using json = nlohmann::json;

constexpr int stateVersion = 2;

// A JSON number as a 32-bit int: integers keep their low 32 bits, fractions are cut toward
// zero and saturate at the ends of the range.
int32_t toInt32(const json& number) {
    if (number.is_number_float()) {
        const double d = number.get<double>();
        if (std::isnan(d)) return 0;
        if (d <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
        if (d >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
        return static_cast<int32_t>(d);
    }
    const uint64_t bits = number.is_number_unsigned() ? number.get<uint64_t>()
                                                      : static_cast<uint64_t>(number.get<int64_t>());
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

std::set<int> selectionFrom(const json& state) {
    std::set<int> groups;
    if (const auto it = state.find("uiSelected"); it != state.end() && it->is_array()) {
        for (const json& element : *it) {
            if (element.is_number()) groups.insert(std::clamp<int>(toInt32(element), 0, DeviceModel::groupCount - 1));
        }
    }
    if (groups.empty()) groups.insert(0);
    return groups;
}

bool flagFrom(const json& state, const char* key) {
    const auto it = state.find(key);
    return it != state.end() && it->is_boolean() && it->get<bool>();
}

std::string textFrom(const json& state, const char* key) {
    const auto it = state.find(key);
    return it != state.end() && it->is_string() ? it->get<std::string>() : std::string();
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
    const json state = json::parse(text, nullptr, false);
    if (!state.is_object()) return;
    selectedGroups = selectionFrom(state);
    hostMidiIn = flagFrom(state, "hostMidiIn");

    const std::string encoded = textFrom(state, "image");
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
