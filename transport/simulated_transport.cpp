#include "transport/simulated_transport.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "transport/simulated_detail.h"

namespace orvel6 {

namespace {

constexpr const char* presetNames[12] = {
    "The BBD Orchestra", "Plook",      "Pulse Weight", "Glass Harp", "Tape Choir", "Cold Brass",
    "Sub Anchor",        "Rain on Zinc", "Slow Bells", "Fizz Lead",  "Wire Pad",   "Rust Pluck"};

constexpr const char* presetDescriptions[12] = {
    "Six voices of bowed BBD strings, slow attack",
    "Short plucked resonator, velocity opens the filter",
    "Looping envelope pulses on a low drone",
    "Bell-like resonances with a long release",
    "Wobbly choir pad, LFO 2 on fine tune",
    "Brassy swell, the modwheel on feedback",
    "Deep mono bass in voice group 1",
    "Noise-excited texture, random LFO on the input filter",
    "Struck bells, key follow on decay",
    "Bright lead, aftertouch drives the feedback",
    "Metallic pad with inverted feedback",
    "Dark pluck with a short onset delay"};

constexpr const char* presetAuthors[3] = {"Mara Ellison", "Tobias Renn", "Ines Halvorsen"};

constexpr const char* initialSettings =
    "{\"preset_midi_channel\": 0, \"led_brightness_index\": 2, \"simulated\": true}";

constexpr size_t manifestHeadBytes = 8;

// Copies a text into a fixed zero-padded field, cut at the field's size.
void putField(std::vector<uint8_t>& out, size_t offset, const std::string& text, size_t size) {
    std::memcpy(out.data() + offset, text.data(), std::min(text.size(), size));
}

}  // namespace

SimulatedTransport::SimulatedTransport(Host& hostRef) : host(hostRef) {
    resetLibrary();
    const char* text = initialSettings;
    settingsJson.assign(text, text + std::strlen(text));
}

SimulatedTransport::~SimulatedTransport() { ++generation; }

void SimulatedTransport::setImage(const std::vector<uint8_t>& presetFile) {
    std::string error;
    editBuffer = PresetImage::parse(presetFile.data(), presetFile.size(), error);
    if (editBuffer) {
        editBuffer->header[0] = editBuffer->header[1] = editBuffer->header[2] = 0;
        editBuffer->name = library[0].name;
    }
    templateImage = editBuffer;
}

// --- timing primitives ---

void SimulatedTransport::later(int ms, std::function<void()> fn) {
    std::weak_ptr<bool> token = alive;
    host.callAfter(ms, [this, token = std::move(token), stamp = generation, fn = std::move(fn)] {
        if (token.expired() || generation != stamp) return;
        fn();
    });
}

void SimulatedTransport::reply(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c, Payload payload, int ms) {
    later(ms, [this, frame = sysex::Frame{cmd, a, b, c, std::move(payload)}] {
        if (!connected) return;
        notifyListeners([&frame](Listener& l) { l.sysExReceived(frame); });
    });
}

void SimulatedTransport::replyStream(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c, const Payload& image) {
    std::vector<Payload> chunks = sysex::chunkImage(image);
    for (size_t k = 0; k < chunks.size(); ++k)
        reply(cmd, a, b, c, std::move(chunks[k]), 6 + 3 * int(k));
}

void SimulatedTransport::notify(int type, int b, int c, int value) {
    const int v = std::clamp(value, 0, 16383);
    reply(41, uint8_t(type), uint8_t(b), uint8_t(c), {uint8_t(v >> 7), uint8_t(v & 0x7F)}, 3);
}

void SimulatedTransport::setConnected(bool on) {
    if (on == connected) return;
    connected = on;
    const std::string name = on ? simulatedPortName : "";
    notifyListeners([on, &name](Listener& l) { l.portChanged(on, name); });
}

void SimulatedTransport::touched() {
    if (edited) return;
    edited = true;
    notify(11, 127, 0, 1);
}

void SimulatedTransport::manifestChanged() { reply(25, 0, 0, 0, {}, 30); }

std::vector<int> SimulatedTransport::editGroups(int a) const {
    if (a <= 5) return {a};
    std::vector<int> groups;
    if (!editBuffer) return groups;
    for (int g = 0; g < 6 && g < int(editBuffer->groups.size()); ++g)
        if (!editBuffer->groups[size_t(g)].voices.empty()) groups.push_back(g);
    return groups;
}

// --- connection ---

void SimulatedTransport::rescan() {
    if (!connected) later(300, [this] { setConnected(true); });
}

std::string SimulatedTransport::portName() const { return connected ? simulatedPortName : ""; }

void SimulatedTransport::sendSystemReset() {
    // Listeners are never called from inside a send: the close comes from a timer too.
    if (connected) restart(0, 1500);
}

void SimulatedTransport::restart(int closeMs, int reopenMs) {
    later(closeMs, [this] { setConnected(false); });
    later(reopenMs, [this] { setConnected(true); });
}

// --- preset list ---

void SimulatedTransport::resetLibrary() {
    library.assign(slotCount, manifest::Entry{});
    storedImages.clear();
    for (int i = 0; i < slotCount; ++i) {
        manifest::Entry& e = library[size_t(i)];
        e.bank = uint8_t(i / 36);
        e.sub = uint8_t((i / 6) % 6);
        e.num = uint8_t(i % 6);
        if (i >= 36 && i % 5 != 0) {
            simulated::clearEntry(e);
            continue;
        }
        e.name = presetNames[i % 12];
        if (i >= 12) e.name += " " + std::to_string(i);
        e.category = uint8_t((7 * i) % 23);
        e.description = presetDescriptions[i % 12];
        e.author = presetAuthors[i % 3];
        e.empty = false;
    }
}

std::vector<uint8_t> SimulatedTransport::manifestBytes() const {
    std::vector<uint8_t> out(manifestHeadBytes + manifest::entryBytes * slotCount, 0);
    std::memcpy(out.data(), "PROM", 4);
    simulated::putLe32(out, 4, 1);
    for (size_t i = 0; i < library.size() && i < size_t(slotCount); ++i) {
        const manifest::Entry& e = library[i];
        const size_t at = manifestHeadBytes + manifest::entryBytes * i;
        out[at] = e.bank;
        out[at + 1] = e.sub;
        out[at + 2] = e.num;
        if (e.empty) continue;
        putField(out, at + 3, e.name, PresetImage::nameBytes);
        out[at + 35] = e.category;
        putField(out, at + 36, e.description, PresetImage::descriptionBytes);
        putField(out, at + 132, e.author, PresetImage::authorBytes);
    }
    return out;
}

std::optional<PresetImage> SimulatedTransport::slotImage(int bank, int sub, int num) const {
    const int s = bank * 36 + sub * 6 + num;
    if (s < 0 || s >= slotCount || library[size_t(s)].empty) return std::nullopt;
    if (auto stored = storedImages.find(s); stored != storedImages.end()) {
        std::string error;
        if (auto image = PresetImage::parse(stored->second.data(), stored->second.size(), error)) return image;
    }
    if (!templateImage) return std::nullopt;
    PresetImage image = *templateImage;
    const manifest::Entry& e = library[size_t(s)];
    image.header[0] = uint8_t(bank);
    image.header[1] = uint8_t(sub);
    image.header[2] = uint8_t(num);
    image.name = e.name;
    image.category = e.category;
    image.description = e.description;
    image.author = e.author;
    return image;
}

// --- channel messages ---

int SimulatedTransport::groupOfChannel(int channel) const {
    // Several groups on one channel: the highest one answers.
    for (int k = 5; k >= 0; --k)
        if (groupChannels[size_t(k)] == channel - 1) return k;
    return -1;
}

void SimulatedTransport::sendControlChange(int channel, int cc, int value) {
    if (!connected) return;
    cc &= 0x7F;  // as the wire carries them
    value &= 0x7F;
    if (cc == 114) {
        selectedGroup = std::clamp(value, 0, 5);
        notify(4, selectedGroup, 0, selectedGroup);
        return;
    }
    if (!editBuffer) return;
    if (cc == 126 || cc == 127) {
        setUnisonByControl(channel, cc == 126);
    } else if (cc == 117 || cc == 118) {
        moveVoiceByControl(channel, cc, value);
    }
}

void SimulatedTransport::setUnisonByControl(int channel, bool on) {
    const int k = groupOfChannel(channel);
    if (k < 0 && presetChannel == channel - 1) {
        editBuffer->header[5] = on ? 1 : 0;
        notify(6, 127, 0, on ? 1 : 0);
    } else if (k >= 0 && size_t(k) < editBuffer->groups.size()) {
        editBuffer->groups[size_t(k)].header[3] = on ? 1 : 0;
        notify(6, k, 0, on ? 1 : 0);
    }
    touched();
}

void SimulatedTransport::moveVoiceByControl(int channel, int cc, int voice) {
    int group = groupOfChannel(channel);
    if (group < 0 && presetChannel == channel - 1) group = selectedGroup;
    if (group < 0 || voice > 5 || size_t(group) >= editBuffer->groups.size()) return;
    std::vector<uint8_t>& voices = editBuffer->groups[size_t(group)].voices;
    voices.erase(std::remove(voices.begin(), voices.end(), uint8_t(voice)), voices.end());
    if (cc == 118) {
        voices.push_back(uint8_t(voice));
        std::sort(voices.begin(), voices.end());
    }
    notify(9, group, 0, simulated::voiceMask(voices));
    touched();
}

void SimulatedTransport::sendProgramChange(int channel, int bank, int sub, int program) {
    if (!connected || !editBuffer) return;
    bank = std::clamp(bank, 0, 5);
    sub = std::clamp(sub, 0, 5);
    program = std::clamp(program, 0, 5);
    if (auto image = slotImage(bank, sub, program)) {
        editBuffer = std::move(image);
    } else {
        editBuffer->header[0] = uint8_t(bank);
        editBuffer->header[1] = uint8_t(sub);
        editBuffer->header[2] = uint8_t(program);
        editBuffer->name.clear();
    }
    edited = false;
    later(40, [this] { notify(10, 127, 0, 0); });
}

void SimulatedTransport::sendNote(int channel, int note, int velocity, bool on) {
    if (connected) notify(13, 127, 0, on ? 1 : 0);
}

}  // namespace orvel6
