// Playing from the page: its keyboard and wheels, and the six voice keys with their stored
// note, velocity, aftertouch and modwheel values. A release always goes to the channel and note
// that its press used, so no later change of channels or voices leaves a note hanging.
#include <algorithm>

#include "protocol/controls.h"
#include "session/device_session.h"

namespace orvel6 {

using protocol::Cmd;

namespace {

constexpr int auditionMs = 700;
constexpr int mpeKeyboardChannel = 2;
constexpr int mpeKeyboardChannelAlt = 3;  // when the preset itself is on channel 2
// Control changes of a voice key edit: which voice (voice x 21), then the row's value.
constexpr int selectVoiceKeyCc = 11;
constexpr int voiceKeySelectStep = 21;

struct VoiceKeyField {
    const char* name;
    int row;  // of PresetImage::voiceKeys
    int cc;
    int lo, hi, fallback;
    bool auditions;
};

constexpr VoiceKeyField voiceKeyFields[] = {
    {"note", 0, 12, 12, 108, 60, true},
    {"velocity", 1, 13, 0, 127, 0, true},
    {"aftertouch", 2, 3, 0, 127, 0, false},
    {"modwheel", 3, 2, 0, 127, 0, false},
};

constexpr int noteRow = 0;
constexpr int velocityRow = 1;

}  // namespace

void DeviceSession::gestureNote(const JsonReader& g) {
    const int note = g.integer("note", 60, 0, 127);
    const bool on = g.boolean("on", true);
    const int velocity = on ? g.integer("velocity", 100, 1, 127) : 0;
    if (!transport.isOpen()) return;
    int& sounding = keyboardChannels[size_t(note)];
    int channel = model.presetChannel;
    if (model.mpe) channel = model.presetChannel == mpeKeyboardChannel ? mpeKeyboardChannelAlt : mpeKeyboardChannel;
    if (!on && sounding != 0) channel = sounding;
    sounding = on ? channel : 0;
    transport.sendNote(channel, note, velocity, on);
}

void DeviceSession::gestureWheel(const JsonReader& g) {
    const int value = g.integer("value", 0, 0, 127);
    if (transport.isOpen()) transport.sendControlChange(model.presetChannel, protocol::cc::modWheel, value);
}

void DeviceSession::gestureBend(const JsonReader& g) {
    const int value = g.integer("value", 8192, 0, 16383);
    if (transport.isOpen()) transport.sendPitchBend(model.presetChannel, value);
}

void DeviceSession::gestureVoiceKey(const JsonReader& g) {
    const int voice = g.integer("voice", 0, 0, DeviceModel::groupCount - 1);
    const bool on = g.boolean("on", false);
    if (!transport.isOpen() || !model.editBuffer) return;
    if (newProtocol()) {
        transport.sendSysEx(protocol::number(Cmd::VOICE_KEY), uint8_t(voice), on ? 1 : 0, 0, {});
        return;
    }
    SoundingNote& sounding = voiceKeyNotes[size_t(voice)];
    if (!on) {
        if (sounding.channel > 0) transport.sendNote(sounding.channel, sounding.note, 0, false);
        sounding = {};
        return;
    }
    const int owner = voiceOwner(voice);
    const auto& keys = model.editBuffer->voiceKeys;
    const int note = keys[noteRow][size_t(voice)];
    if (owner < 0 || note >= 128) return;
    const int velocity = std::clamp<int>(keys[velocityRow][size_t(voice)], 1, 127);
    sounding = {channelForGroup(owner), note};
    transport.sendNote(sounding.channel, note, velocity, true);
}

void DeviceSession::gestureSetVoiceKey(const JsonReader& g) {
    const int voice = g.integer("voice", 0, 0, DeviceModel::groupCount - 1);
    const std::string field = g.string("field");
    const auto f = std::find_if(std::begin(voiceKeyFields), std::end(voiceKeyFields),
                                [&](const VoiceKeyField& k) { return field == k.name; });
    if (f == std::end(voiceKeyFields)) return;
    const int value = g.integer("value", f->fallback, f->lo, f->hi);
    if (!model.editBuffer) return;
    const int row = f->row;
    liveEdit("k:" + std::to_string(row) + ":" + std::to_string(voice), [this, row, voice, value] {
        if (!model.editBuffer) return;
        // The container keeps only the rows it counts: the edit must not be dropped on the next write.
        model.editBuffer->keepVoiceKeyRows(row + 1);
        model.editBuffer->voiceKeys[size_t(row)][size_t(voice)] = uint8_t(value);
    });
    const PresetImage& image = *model.editBuffer;
    if (transport.isOpen()) {
        transport.sendControlChange(model.presetChannel, selectVoiceKeyCc, voice * voiceKeySelectStep);
        transport.sendControlChange(model.presetChannel, f->cc, value);
        if (f->auditions) {
            // The release ends the note the instrument now plays for this key, where it plays it.
            const int owner = voiceOwner(voice);
            const int note = image.voiceKeys[noteRow][size_t(voice)];
            auditionNotes[size_t(voice)] =
                owner >= 0 && note <= 127 ? SoundingNote{channelForGroup(owner), note} : SoundingNote{};
            const int seq = ++auditionSeq[size_t(voice)];
            later(auditionMs, [this, seq, voice] {
                if (seq == auditionSeq[size_t(voice)]) voiceKeyRelease(voice);
            });
        }
    }
    model.dirty = true;
    changed();
}

void DeviceSession::voiceKeyRelease(int voice) {
    if (!transport.isOpen()) return;
    if (newProtocol()) {
        transport.sendSysEx(protocol::number(Cmd::VOICE_KEY), uint8_t(voice), 0, 0, {});
    } else if (SoundingNote& sounding = auditionNotes[size_t(voice)]; sounding.channel > 0) {
        transport.sendNote(sounding.channel, sounding.note, 0, false);
    }
    auditionNotes[size_t(voice)] = {};
}

}  // namespace orvel6
