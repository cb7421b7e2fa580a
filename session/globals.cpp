// The instrument's global settings: the setter goes out and at once its reader; the model
// changes only when the reader's answer arrives.
#include <algorithm>
#include <cstring>

#include "session/device_session.h"

namespace orvel6 {

using protocol::Cmd;

namespace {

enum class Form { Channel, Switch, Brightness };

// One row ties the page's id to the command that sets it and to the rule that turns the page's
// number into the single data byte sent.
struct GlobalSetting {
    const char* id;
    Cmd setter;
    Form form;
};

// Only settings that fit in one byte belong here; groupChannels carries a list of channels and has
// its own branch in gestureSetGlobal.
constexpr GlobalSetting globalSettings[] = {
    {"presetChannel", Cmd::SET_PRESET_CHANNEL, Form::Channel},
    {"localControl", Cmd::SET_LOCAL_CONTROL, Form::Switch},
    {"pgmIn", Cmd::SET_PGM_IN, Form::Switch},
    {"pgmOut", Cmd::SET_PGM_OUT, Form::Switch},
    {"potCatchup", Cmd::SET_POT_CATCHUP, Form::Switch},
    {"ledBrightness", Cmd::SET_LED_BRIGHTNESS, Form::Brightness},
    {"mpe", Cmd::SET_MPE, Form::Switch},
};

constexpr int maxBrightness = 4;

// A channel 1..16 as the instrument takes it, 0..15.
uint8_t wireChannel(int64_t channel) { return uint8_t(clampToInt(channel, 1, DeviceModel::channelCount) - 1); }

// Out-of-range input is pulled into range, not refused: channel 16 gives 15 and channel 0 gives 0,
// a switch value of -3 gives 1, and brightness 9 gives 4.
int wireValue(Form form, int64_t value) {
    switch (form) {
    case Form::Channel: return wireChannel(value);
    case Form::Switch: return value != 0 ? 1 : 0;
    case Form::Brightness: return clampToInt(value, 0, maxBrightness);
    }
    return 0;
}

}  // namespace

// The mask keeps the value to seven bits, as a SysEx data byte requires.
void DeviceSession::sendGlobalSetting(Cmd setter, int value) {
    send(setter, {uint8_t(value & 0x7F)});
    send(protocol::readerOf(setter));
}

void DeviceSession::gestureSetGlobal(const JsonReader& g) {
    if (!transport.isOpen()) return;
    const std::string id = g.string("id");
    if (id == "groupChannels") {
        const nlohmann::json* values = g.findArray("values");
        if (values == nullptr) return;
        std::vector<uint8_t> channels;
        for (const nlohmann::json& element : *values) {
            // An element that yields no integer is skipped, which leaves the list short, so the
            // count check below then refuses the whole gesture.
            const std::optional<int64_t> channel = g.integerElement(element);
            if (channel) channels.push_back(wireChannel(*channel));
        }
        if (channels.size() != size_t(DeviceModel::groupCount)) return;
        send(Cmd::SET_GROUP_CHANNELS, channels);
        send(Cmd::GET_GROUP_CHANNELS);
        return;
    }
    const auto setting = std::find_if(std::begin(globalSettings), std::end(globalSettings),
                                      [&](const GlobalSetting& s) { return id == s.id; });
    if (setting == std::end(globalSettings)) return;
    // A gesture without a value falls back to 0, which means the first channel, off, or the
    // darkest step.
    sendGlobalSetting(setting->setter, wireValue(setting->form, g.integer("value", int64_t(0))));
}

}  // namespace orvel6
