// The simulated instrument's global and service values, and the chunked uploads it takes.
#include <algorithm>
#include <iterator>
#include <optional>

#include "protocol/commands.h"
#include "transport/simulated_detail.h"
#include "transport/simulated_transport.h"

namespace orvel6 {

using protocol::Cmd;
using protocol::Notify;
using protocol::number;

namespace {


// How applySetting turns a payload into the stored int. Out-of-range input is limited, not
// refused: a first byte of 9 is stored as 1 under Flag, 4 under UpTo4 and 9 under UpTo15.
enum class Rule { Flag, UpTo4, UpTo15, Value14 };

// The one unnamed setter; its reader is 107.
constexpr uint8_t spareServiceSetter = 59;

}  // namespace

// Each value's setter, its member, how the setter stores it and the notification it sends, if any.
// Readers are setter + 48 and answer the member: one byte, or a 14-bit answer for Value14.
struct SimulatedTransport::SettingRow {
    uint8_t setter;
    // A pointer to member rather than an address, so one static table serves whichever instance
    // applies or answers the setting.
    int SimulatedTransport::*member;
    Rule rule;
    std::optional<Notify> notification;
};

const SimulatedTransport::SettingRow* SimulatedTransport::settingRow(uint8_t setter) {
    using S = SimulatedTransport;
    // Built on the first call and kept for the rest of the program, so the row pointers handed out
    // stay valid.
    static const SettingRow rows[] = {
        {number(Cmd::SET_PRESET_CHANNEL), &S::presetChannel, Rule::UpTo15, Notify::MIDI_CHANNEL},
        {number(Cmd::SET_LOCAL_CONTROL), &S::localControl, Rule::Flag, {}},
        {number(Cmd::SET_PGM_IN), &S::pgmIn, Rule::Flag, {}},
        {number(Cmd::SET_PGM_OUT), &S::pgmOut, Rule::Flag, {}},
        {number(Cmd::SET_POT_CATCHUP), &S::potCatchup, Rule::Flag, {}},
        {number(Cmd::SET_LED_BRIGHTNESS), &S::ledBrightness, Rule::UpTo4, {}},
        {number(Cmd::SET_CATCHUP_DELTA), &S::catchupDelta, Rule::Value14, {}},
        {number(Cmd::SET_MOVE_DETECT_DELTA), &S::moveDetectDelta, Rule::Value14, {}},
        {number(Cmd::SET_MOVE_THRESHOLD), &S::moveThreshold, Rule::Value14, {}},
        {number(Cmd::SET_MOVE_HYSTERESIS), &S::moveHysteresis, Rule::Value14, {}},
        {spareServiceSetter, &S::spareServiceFlag, Rule::Flag, {}},
        {number(Cmd::SET_THD_LEVEL), &S::thdLevel, Rule::UpTo4, {}},
        {number(Cmd::SET_EXT_IN_CONSUMER_LEVEL), &S::extInConsumerLevel, Rule::Flag, {}},
        {number(Cmd::SET_VOICE_LEVEL_EXPONENT), &S::voiceLevelExponent, Rule::Value14, {}},
        {number(Cmd::SET_MPE), &S::mpe, Rule::Flag, Notify::MPE},
    };
    for (const SettingRow& row : rows)
        if (row.setter == setter) return &row;
    // Null means the number is not in the table; applySetting and answerSetting then return false
    // so the caller can tell the command was not handled here.
    return nullptr;
}

bool SimulatedTransport::applySetting(uint8_t cmd, const Payload& p) {
    if (cmd == number(Cmd::SET_GROUP_CHANNELS)) {
        // A short payload changes only the groups it reaches, and bytes past the sixth are
        // ignored.
        for (size_t k = 0; k < 6 && k < p.size(); ++k) {
            // The mask wraps where UpTo15 caps: 17 becomes channel 1 here but 15 for the preset
            // channel.
            const int v = p[k] & 0x0F;
            // Only real changes are announced. From the default channels, a payload of {1, 9}
            // leaves group 0 alone and sends one notice, for group 1 with value 9.
            if (groupChannels[k] == v) continue;
            groupChannels[k] = v;
            notify(Notify::MIDI_CHANNEL, int(k), 0, v);
        }
        return true;
    }
    const SettingRow* row = settingRow(cmd);
    if (!row) return false;
    const int l = p.empty() ? 0 : p[0];
    // A reference into this instance, so the notice below reports the value as limited by the
    // rule, not the byte received.
    int& value = this->*(row->member);
    switch (row->rule) {
        case Rule::Flag: value = l != 0 ? 1 : 0; break;
        case Rule::UpTo4: value = std::min(l, 4); break;
        case Rule::UpTo15: value = std::min(l, 15); break;
        case Rule::Value14: value = simulated::value14(p); break;
    }
    // Unlike the group channels, this notice goes out even when the stored value did not change.
    if (row->notification) notify(*row->notification, protocol::presetTarget, 0, value);
    return true;
}

bool SimulatedTransport::answerSetting(uint8_t cmd) {
    if (cmd == number(Cmd::GET_GROUP_CHANNELS)) {
        Payload channels;
        for (int channel : groupChannels) channels.push_back(uint8_t(channel));
        reply(cmd, 0, 0, 0, std::move(channels), answerMs);
        return true;
    }
    // Without this test the subtraction would wrap in uint8_t and could hit an unrelated setter.
    // Reader 107 gives 107 - 48 = 59.
    if (cmd < protocol::readerOffset) return false;
    const SettingRow* row = settingRow(uint8_t(cmd - protocol::readerOffset));
    if (!row) return false;
    const int value = this->*(row->member);
    reply(cmd, 0, 0, 0, row->rule == Rule::Value14 ? simulated::answer14(value) : Payload{uint8_t(value)},
          answerMs);
    return true;
}

void SimulatedTransport::sendPaced(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c,
                                   const std::vector<Payload>& payloads) {
    if (!connected) return;
    // Only seven bits of every byte travel on the wire.
    std::vector<Payload> masked = payloads;
    // Masking works on a copy because the caller's payloads are const.
    for (Payload& p : masked)
        for (uint8_t& byte : p) byte &= 0x7F;
    cmd &= 0x7F;
    if (cmd == number(Cmd::SET_SETTINGS)) {
        uploadSettings(masked);
    } else {
        uploadImage(cmd, a & 0x7F, b & 0x7F, c & 0x7F, masked);
    }
}

void SimulatedTransport::uploadSettings(const std::vector<Payload>& payloads) {
    Payload packed;
    // The first four bytes of each payload are left out and the rest joined before decoding, so a
    // packed 7-bit group may straddle two payloads. A payload of four bytes or fewer adds nothing.
    for (const Payload& p : payloads)
        if (p.size() > 4) packed.insert(packed.end(), p.begin() + 4, p.end());
    settingsJson = sysex::decode7bit(packed.data(), packed.size());
}

void SimulatedTransport::uploadImage(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c,
                                     const std::vector<Payload>& payloads) {
    sysex::ChunkAssembler chunks{};
    for (const Payload& p : payloads) chunks.add(sysex::Frame{cmd, a, b, c, p});
    // An incomplete upload ends here, with no state changed and no answer sent.
    if (chunks.total <= 0 || chunks.received != chunks.total) return;
    const Payload bytes = chunks.image();
    std::string error;
    std::optional<PresetImage> image = PresetImage::parse(bytes.data(), bytes.size(), error);
    const int n = int(payloads.size());
    // Delays grow with the frame count: three frames settle after 10 * 3 + 60 = 90 ms and count as
    // loaded after 110 ms, to which notify adds its own 3 ms.
    const int settleMs = storedMs(n);
    const int loadedMs = storedMs(n) + 20;
    if (cmd == number(Cmd::SET_EDIT_BUFFER)) {
        const bool loaded = image.has_value();
        // A file that does not parse leaves the current edit buffer in place and is answered with
        // 0.
        if (loaded) editBuffer = std::move(image);
        reply(cmd, 0, 0, 0, {uint8_t(loaded ? 1 : 0)}, settleMs);
        later(loadedMs, [this] { notify(Notify::EDIT_BUFFER_SLOT, protocol::presetTarget, 0, 0); });
        return;
    }
    if (cmd != number(Cmd::WRITE_SLOT) && cmd != number(Cmd::SET_EDIT_BUFFER_LEGACY)) return;
    const std::optional<int> slot = protocol::slotIndex(a, b, c);
    if (image && slot) {
        // The list entry and the stored file change together. Clearing the empty flag matters,
        // since slotImage tests it before looking for a stored file.
        manifest::Entry& e = library[size_t(*slot)];
        e.name = image->name;
        e.category = image->category;
        e.description = image->description;
        e.author = image->author;
        e.empty = false;
        storedImages[*slot] = bytes;
    }
    // The legacy command both stores and loads. This has to follow the block above, which still
    // reads the texts from image before it is moved away.
    if (image && cmd == number(Cmd::SET_EDIT_BUFFER_LEGACY)) {
        editBuffer = std::move(image);
        later(loadedMs, [this] { notify(Notify::EDIT_BUFFER_SLOT, protocol::presetTarget, 0, 0); });
    }
    later(settleMs, [this] { manifestChanged(); });
}

}  // namespace orvel6
