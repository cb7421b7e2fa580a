/*
 * Plays the instrument's side of the link in memory: a send usually changes state at once, and the
 * answer or notice about it reaches the listeners later from a host timer. Delayed effects pass
 * through later, with reply and notify layered on top, so one lifetime check covers them. Control
 * and program changes act on the edit buffer, while the library entries, stored files and template
 * together decide what slotImage returns. Until setImage or an upload fills the edit buffer,
 * program changes and controls other than group selection do nothing.
 */
#include "transport/simulated_transport.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "protocol/controls.h"
#include "transport/simulated_detail.h"

namespace orvel6 {

using protocol::Notify;
using protocol::presetTarget;
namespace cc = protocol::cc;

namespace {

// Names and descriptions are both indexed by i % 12 in resetLibrary, so a new length must change
// both arrays and that divisor.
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

}  // namespace

SimulatedTransport::SimulatedTransport(Host& hostRef) : host(hostRef) {
    resetLibrary();
    // Stored as plain bytes, without the terminating zero.
    const char* text = initialSettings;
    settingsJson.assign(text, text + std::strlen(text));
}

// Closures scheduled earlier carry the old stamp, so they are stale even before the alive token is
// released.
SimulatedTransport::~SimulatedTransport() { ++generation; }

void SimulatedTransport::setImage(const std::vector<uint8_t>& presetFile) {
    std::string error;
    editBuffer = PresetImage::parse(presetFile.data(), presetFile.size(), error);
    if (editBuffer) {
        editBuffer->setSlot({0, 0, 0});
        editBuffer->name = library[0].name;
    }
    // Copied after the slot and name are set, which does no harm: slotImage overwrites both for
    // the slot it builds. With no template, only slots with an uploaded file yield a preset.
    templateImage = editBuffer;
}

// --- timing primitives ---

void SimulatedTransport::later(int ms, std::function<void()> fn) {
    std::weak_ptr<bool> token = alive;
    host.callAfter(ms, [this, token = std::move(token), stamp = generation, fn = std::move(fn)] {
        // The token must be tested first: generation is a member, and reading it through this
        // after destruction would be invalid.
        if (token.expired() || generation != stamp) return;
        fn();
    });
}

void SimulatedTransport::reply(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c, Payload payload, int ms) {
    later(ms, [this, frame = sysex::Frame{cmd, a, b, c, std::move(payload)}] {
        // The link is checked on delivery, not when the reply is scheduled, so an answer whose
        // time comes while the port is closed is lost.
        if (!connected) return;
        notifyListeners([&frame](Listener& l) { l.sysExReceived(frame); });
    });
}

void SimulatedTransport::replyStream(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c, const Payload& image) {
    std::vector<Payload> chunks = sysex::chunkImage(image);
    // Delays all count from this call: chunks 0, 1 and 2 arrive after 6, 9 and 12 ms, which keeps
    // them in order.
    for (size_t k = 0; k < chunks.size(); ++k)
        reply(cmd, a, b, c, std::move(chunks[k]), streamFirstMs + streamEachMs * int(k));
}

void SimulatedTransport::notify(Notify type, int b, int c, int value) {
    reply(protocol::number(protocol::Cmd::NOTIFY), protocol::number(type), uint8_t(b), uint8_t(c),
          simulated::answer14(value), notifyMs);
}

void SimulatedTransport::setConnected(bool on) {
    // Listeners hear only of real changes, which lets overlapping rescans or restarts call this
    // repeatedly.
    if (on == connected) return;
    // Set before the listeners run, so isOpen and portName already agree with the event inside a
    // callback.
    connected = on;
    const std::string name = on ? simulatedPortName : "";
    notifyListeners([on, &name](Listener& l) { l.portChanged(on, name); });
}

void SimulatedTransport::touched() {
    // One notice per run of edits; sendProgramChange clears the flag, so the next edit is
    // announced again.
    if (edited) return;
    edited = true;
    notify(Notify::DIRTY, presetTarget, 0, 1);
}

void SimulatedTransport::manifestChanged() {
    reply(protocol::number(protocol::Cmd::PRESET_LIST_CHANGED), 0, 0, 0, {}, listChangedMs);
}

std::vector<int> SimulatedTransport::editGroups(int a) const {
    // A value above 5 addresses the whole preset and expands to the groups that hold voices. A
    // single group is returned as given, even without an edit buffer.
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
    // Both delays count from this call, so reopenMs must be the larger; otherwise the reopening
    // would find the port still open, do nothing, and the later close would stand.
    later(closeMs, [this] { setConnected(false); });
    later(reopenMs, [this] { setConnected(true); });
}

// --- preset list ---

void SimulatedTransport::resetLibrary() {
    library.assign(slotCount, manifest::Entry{});
    // Uploaded files take precedence in slotImage, so any left here would hide the rebuilt
    // entries.
    storedImages.clear();
    for (int i = 0; i < slotCount; ++i) {
        manifest::Entry& e = library[size_t(i)];
        const protocol::Slot slot = *protocol::slotAt(i);
        e.bank = slot.bank;
        e.sub = slot.sub;
        e.num = slot.num;
        // Every preset of the first bank, a fifth of the others.
        if (slot.bank > 0 && i % 5 != 0) {
            simulated::clearEntry(e);
            continue;
        }
        // The index is appended once the twelve names start repeating: entry 40 is "Tape Choir
        // 40", with category 280 % 23 = 4.
        e.name = presetNames[i % 12];
        if (i >= 12) e.name += " " + std::to_string(i);
        e.category = uint8_t((7 * i) % 23);
        e.description = presetDescriptions[i % 12];
        e.author = presetAuthors[i % 3];
        e.empty = false;
    }
}

std::vector<uint8_t> SimulatedTransport::manifestBytes() const { return manifest::write(library); }

std::optional<PresetImage> SimulatedTransport::slotImage(int bank, int sub, int num) const {
    const std::optional<int> index = protocol::slotIndex(bank, sub, num);
    // The entry's empty flag decides first, even if a file is still stored for the slot.
    if (!index || library[size_t(*index)].empty) return std::nullopt;
    const int s = *index;
    if (auto stored = storedImages.find(s); stored != storedImages.end()) {
        std::string error;
        // A stored file that does not parse falls through to the built-in sound.
        if (auto image = PresetImage::parse(stored->second.data(), stored->second.size(), error)) return image;
    }
    if (!templateImage) return std::nullopt;
    PresetImage image = *templateImage;
    const manifest::Entry& e = library[size_t(s)];
    image.setSlot(*protocol::slotAt(s));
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
    // No group matched, and callers then try presetChannel. Stored channels are zero-based: by
    // default channel 1 (stored as 0) ends here, while channel 7 finds group 5.
    return -1;
}

void SimulatedTransport::sendControlChange(int channel, int cc, int value) {
    if (!connected) return;
    cc &= 0x7F;  // as the wire carries them
    value &= 0x7F;
    // Handled before the edit buffer check, since selecting a group needs no preset and does not
    // count as an edit.
    if (cc == cc::selectGroup) {
        selectedGroup = std::clamp(value, 0, 5);
        notify(Notify::SELECTED_GROUP, selectedGroup, 0, selectedGroup);
        return;
    }
    // The two helpers below dereference the edit buffer without testing it and rely on this check.
    if (!editBuffer) return;
    if (cc == cc::unisonOn || cc == cc::unisonOff) {
        setUnisonByControl(channel, cc == cc::unisonOn);
    } else if (cc == cc::voiceOut || cc == cc::voiceIn) {
        moveVoiceByControl(channel, cc, value);
    }
}

void SimulatedTransport::setUnisonByControl(int channel, bool on) {
    const int k = groupOfChannel(channel);
    // The preset channel counts only when no group claims the channel; a group sharing it takes
    // the message instead.
    if (k < 0 && presetChannel == channel - 1) {
        editBuffer->header[presetHeader::unison] = on ? 1 : 0;
        notify(Notify::UNISON, presetTarget, 0, on ? 1 : 0);
    } else if (k >= 0 && size_t(k) < editBuffer->groups.size()) {
        editBuffer->groups[size_t(k)].header[groupHeader::unison] = on ? 1 : 0;
        notify(Notify::UNISON, k, 0, on ? 1 : 0);
    }
    touched();
}

void SimulatedTransport::moveVoiceByControl(int channel, int cc, int voice) {
    int group = groupOfChannel(channel);
    // On the preset channel the message names no group, so the one last chosen by selectGroup is
    // used.
    if (group < 0 && presetChannel == channel - 1) group = selectedGroup;
    if (group < 0 || voice > 5 || size_t(group) >= editBuffer->groups.size()) return;
    std::vector<uint8_t>& voices = editBuffer->groups[size_t(group)].voices;
    // Removing first serves both directions and prevents duplicates: adding voice 2 to {0, 2}
    // gives {0}, then {0, 2} again.
    voices.erase(std::remove(voices.begin(), voices.end(), uint8_t(voice)), voices.end());
    if (cc == cc::voiceIn) {
        voices.push_back(uint8_t(voice));
        std::sort(voices.begin(), voices.end());
    }
    notify(Notify::GROUP_VOICES, group, 0, simulated::voiceMask(voices));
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
        // With no preset to load, the current sound stays and only its address and name change.
        editBuffer->setSlot({uint8_t(bank), uint8_t(sub), uint8_t(program)});
        editBuffer->name.clear();
    }
    edited = false;
    // The notice arrives after about 43 ms, as notify adds 3 ms to these 40.
    later(40, [this] { notify(Notify::EDIT_BUFFER_SLOT, presetTarget, 0, 0); });
}

void SimulatedTransport::sendNote(int channel, int note, int velocity, bool on) {
    if (connected) notify(Notify::PLAYING_VOICES, presetTarget, 0, on ? 1 : 0);
}

}  // namespace orvel6
