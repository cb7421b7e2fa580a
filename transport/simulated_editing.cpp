// The simulated instrument's edits of its edit buffer and panel: controls, modulation, keys,
// preset flags and unison.
#include <algorithm>
#include <cmath>
#include <utility>

#include "model/device_model.h"
#include "protocol/commands.h"
#include "protocol/parameters.h"
#include "transport/simulated_detail.h"
#include "transport/simulated_transport.h"

namespace orvel6 {

using protocol::Cmd;
using protocol::Notify;
using protocol::number;
using protocol::presetTarget;

namespace {

// Highest modulation source number; sources run from 0 to 8, and values from the wire are held to
// this range before use.
constexpr int lastSource = 8;

// Notification codes of panel keys 0..11; higher keys report 0.
constexpr int panelKeyCodes[12] = {20, 19, 18, 17, 16, 15, 13, 12, 11, 10, 9, 8};

// The float and 7-bit value of a parameter from its 14-bit SET_CONTROL value.
std::pair<float, int> controlValue(const protocol::Parameter& row, int v) {
    if (row.kind == protocol::kindContinuous) {
        // Two straight lines meet at the centre, so 8192 gives exactly 0.5 and 16383 exactly 1.0.
        // A single division could not hit both.
        const float x = v <= 8192 ? float(v) / 16384.0f : float(v - 8192) / 8191.0f * 0.5f + 0.5f;
        // The 7-bit value bends at the same place: 0.25 gives 32, 0.5 gives 64 and 1.0 gives 127.
        const long w = std::lround(x > 0.5f ? (x - 0.5f) * 126.0f + 64.0f : x * 128.0f);
        return {x, int(std::clamp(w, 0L, 127L))};
    }
    // Other kinds use only the high seven bits. The scale again has its middle at 64, so 64
    // becomes 0.5 and 127 becomes 1.0.
    const int w = v >> 7;
    const float x = w <= 64 ? float(w) / 64.0f * 0.5f : float(w - 64) / 63.0f * 0.5f + 0.5f;
    return {x, w};
}

}  // namespace

// Returns true for each command it knows, even when a short payload or a missing edit buffer makes
// it do nothing, so that applySetting() does not see it.
bool SimulatedTransport::applyEditCommand(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c, const Payload& p) {
    const int l = p.empty() ? 0 : p[0];
    switch (Cmd(cmd)) {
        case Cmd::SET_CONTROL:
            // setControl() and setModulationCell() use editBuffer without testing it, so it must
            // be tested here. The cell also needs four bytes because it reads p[2] and p[3].
            if (p.size() >= 2 && editBuffer) setControl(a, b, p);
            return true;
        case Cmd::SET_MODULATION:
            if (p.size() >= 4 && editBuffer) setModulationCell(a, b, c, p);
            return true;
        case Cmd::VOICE_KEY:
            // A voice outside 0..5 owns no bit of the mask: the key is ignored.
            if (a <= 5) notify(Notify::PLAYING_VOICES, presetTarget, 0, b != 0 ? 1 << a : 0);
            return true;
        case Cmd::SET_MODE:
            mode = a != 0 ? 1 : 0;
            notify(Notify::MODE, presetTarget, 0, mode);
            return true;
        case Cmd::PANEL_KEY:
            panelKey(a, b != 0);
            return true;
        case Cmd::SET_PRESET_FLAGS:
            setPresetFlags(a, l);
            return true;
        case Cmd::SET_UNISON:
            setUnison(a, l);
            return true;
        default:
            return false;
    }
}

// The detach and source-selection controls are handled before the parameter table is searched.
// Both use only the high seven bits: payload 5, 0 is 640, and 640 >> 7 gives 5. Selecting a source
// returns without calling touched(), unlike the other two paths.
void SimulatedTransport::setControl(uint8_t a, uint8_t b, const Payload& p) {
    const int v = simulated::value14(p);
    if (b == protocol::detachControl) {
        setDetachButton(a, v >> 7);
        touched();
        return;
    }
    if (b == protocol::modulationSourceControl) {
        for (int g : editGroups(a))
            if (size_t(g) < editBuffer->groups.size())
                editBuffer->groups[size_t(g)].header[groupHeader::selectedSource] = uint8_t(std::min(v >> 7, lastSource));
        return;
    }
    const protocol::Parameter* row = protocol::parameterForCc(b);
    if (!row) return;
    const auto [x, w] = controlValue(*row, v);
    const std::vector<int> groups = editGroups(a);
    // The model's own setter keeps the couplings between switches that the instrument keeps.
    DeviceModel scratch;
    // The buffer is lent to a temporary model and taken back after the loop. In between, the
    // member holds moved-from contents, which is why the group list is fetched beforehand; an
    // early return here would lose the preset.
    scratch.editBuffer = std::move(editBuffer);
    for (int g : groups) scratch.setParameter(g, *row, x, w);
    editBuffer = std::move(scratch.editBuffer);
    touched();
}

void SimulatedTransport::setDetachButton(uint8_t a, int w) {
    for (size_t r = 0; r < protocol::detachButtons.size(); ++r) {
        const protocol::DetachButton& button = protocol::detachButtons[r];
        const bool detached = button.detached.contains(w);
        // A value in neither of the row's sets says nothing about that button, so the row is
        // skipped.
        if (!detached && !button.attached.contains(w)) continue;
        for (int g : editGroups(a)) {
            if (size_t(g) >= editBuffer->groups.size()) continue;
            VoiceGroupImage& group = editBuffer->groups[size_t(g)];
            // The LFO button acts on the LFO selected in each group, so its source is worked out
            // per group: selectedLfo 2 means source 3.
            const int source = int(r) == protocol::lfoDetachButton ? group.header[groupHeader::selectedLfo] + 1 : button.source;
            // A selected LFO past the fourth names no source: nothing is written.
            if (source < 0 || source > lastSource) continue;
            group.setDetached(source, detached);
        }
    }
}

void SimulatedTransport::setModulationCell(uint8_t a, uint8_t source, uint8_t destination, const Payload& p) {
    // Full scale, 127, 127, is 16383 and gives depth 1.0. The two bytes after it are on/off
    // switches in which any nonzero value means on.
    const float depth = float(simulated::value14(p)) / 16383.0f;
    const std::vector<int> groups = editGroups(a);
    DeviceModel scratch;
    scratch.editBuffer = std::move(editBuffer);
    for (int g : groups) scratch.setModulation(g, source, destination, depth, p[2] != 0, p[3] != 0);
    editBuffer = std::move(scratch.editBuffer);
    touched();
}

void SimulatedTransport::panelKey(int key, bool pressed) {
    const int code = key < 12 ? panelKeyCodes[key] : 0;
    // The lowest bit tells press from release: key 0 has code 20 and reports 41 when pressed, 40
    // when released.
    notify(Notify::PANEL_KEY, presetTarget, 0, code * 2 + (pressed ? 1 : 0));
    if (pressed && (key == 2 || key == 3)) {
        // Keys 2 and 3 select modes 0 and 1. Pressing the key of the current mode sends no mode
        // notification, whereas SET_MODE sends one every time.
        const int next = key == 3 ? 1 : 0;
        if (next != mode) {
            mode = next;
            notify(Notify::MODE, presetTarget, 0, mode);
        }
    }
    if (!pressed && key == 1 && editBuffer) {
        // Revert: back to the stored preset of the edit buffer's own slot.
        const protocol::Slot own = editBuffer->slot();
        // If the slot yields no image the buffer keeps its contents, but the edited mark is still
        // cleared and both notifications follow.
        if (auto stored = slotImage(own.bank, own.sub, own.num))
            editBuffer = std::move(stored);
        edited = false;
        later(40, [this] {
            notify(Notify::DIRTY, presetTarget, 0, 0);
            notify(Notify::EDIT_BUFFER_SLOT, presetTarget, 0, 0);
        });
    }
}

void SimulatedTransport::setPresetFlags(uint8_t a, int l) {
    if (!editBuffer) {
        reply(number(Cmd::SET_PRESET_FLAGS), 0, 0, 0, {0}, answerMs);
        return;
    }
    // The mask picks which flags l may change; the rest keep their old value. With all flags off,
    // mask 2 and l = 7 turn on only ccOut, and the answer is 2.
    const int mask = a & 7;
    const bool oldIn = editBuffer->header[presetHeader::ccIn] != 0;
    const bool oldOut = editBuffer->header[presetHeader::ccOut] != 0;
    const bool oldLink = editBuffer->link;
    const bool ccIn = mask & 1 ? (l & 1) != 0 : oldIn;
    const bool ccOut = mask & 2 ? (l & 2) != 0 : oldOut;
    const bool link = mask & 4 ? (l & 4) != 0 : oldLink;
    editBuffer->header[presetHeader::ccIn] = ccIn ? 1 : 0;
    editBuffer->header[presetHeader::ccOut] = ccOut ? 1 : 0;
    editBuffer->link = link;
    if (mask & 4) editBuffer->hasLink = true;
    const uint8_t flags = uint8_t((ccIn ? 1 : 0) + (ccOut ? 2 : 0) + (link ? 4 : 0));
    reply(number(Cmd::SET_PRESET_FLAGS), 1, 0, 0, {flags}, answerMs);
    // Notifications follow the answer and go out only for flags that really changed, which is why
    // the old values were read before writing.
    if (ccIn != oldIn) notify(Notify::CC_IN, presetTarget, 0, ccIn ? 1 : 0);
    if (ccOut != oldOut) notify(Notify::CC_OUT, presetTarget, 0, ccOut ? 1 : 0);
    if (link != oldLink) notify(Notify::LINK, presetTarget, 0, link ? 1 : 0);
}

void SimulatedTransport::setUnison(uint8_t a, int l) {
    const uint8_t on = uint8_t(l & 1);
    bool done = false;
    // allGroups writes the preset's own unison flag and leaves the group flags alone; other
    // numbers must name an existing group or the answer is a refusal.
    if (editBuffer && a == protocol::allGroups) {
        editBuffer->header[presetHeader::unison] = on;
        done = true;
    } else if (editBuffer && a < editBuffer->groups.size()) {
        editBuffer->groups[a].header[groupHeader::unison] = on;
        done = true;
    }
    if (!done) {
        reply(number(Cmd::SET_UNISON), 0, a, 0, {0}, answerMs);
        return;
    }
    reply(number(Cmd::SET_UNISON), 1, a, 0, {on}, answerMs);
    // Sent after each successful command, even if the flag already had this value.
    notify(Notify::UNISON, a, 0, on);
}

}  // namespace orvel6
