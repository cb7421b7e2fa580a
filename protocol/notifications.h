// The types of the instrument's panel notifications (command NOTIFY): its `a` byte names what
// changed, `b` the voice group or presetTarget, and the payload carries a 14-bit value.
#pragma once

#include <cstdint>
#include <optional>

#include "protocol/commands.h"
#include "protocol/slots.h"

namespace orvel6::protocol {

enum class Notify : uint8_t {
    SELECTED_GROUP = 4,    // the voice group selected on the panel
    MODE = 5,              // 0, or non-zero for the other mode
    UNISON = 6,            // of the preset (presetTarget) or of one group
    LINK = 7,              // Voice Group Link
    MPE = 8,
    GROUP_VOICES = 9,      // the six-bit voice mask of a group
    EDIT_BUFFER_SLOT = 10, // a preset was loaded: bank << 6 | sub << 3 | number
    DIRTY = 11,            // of the preset (presetTarget) or of one group
    EXT_IN_JACK = 12,      // something is plugged into the external input
    PLAYING_VOICES = 13,   // the six-bit mask of sounding voices
    PANEL_KEY = 14,        // key code << 1 | pressed
    SCRATCHPAD = 15,       // the instrument rewrote its edit buffer
    CC_IN = 16,            // CC-receive flag of the preset or of one group
    CC_OUT = 17,           // CC-send flag of the preset or of one group
    MIDI_CHANNEL = 18,     // channel - 1 of the preset or of one group
};

constexpr uint8_t number(Notify type) { return static_cast<uint8_t>(type); }

// A notification addressed to 127 is about the preset as a whole, not one voice group.
inline constexpr uint8_t presetTarget = allGroups;

// The PANEL_KEY code of the panel's key 1, which reloads the preset from its slot.
inline constexpr int reloadKeyCode = 19;

// The slot fields packed into an EDIT_BUFFER_SLOT value, three bits each.
inline constexpr int notifySlotBits = 3;

// The slot an EDIT_BUFFER_SLOT value names; none when a field lies outside 0..5.
constexpr std::optional<Slot> notifiedSlot(int value) {
    constexpr int mask = (1 << notifySlotBits) - 1;
    const auto index = slotIndex(value >> 2 * notifySlotBits & mask, value >> notifySlotBits & mask, value & mask);
    return index ? slotAt(*index) : std::nullopt;
}

}  // namespace orvel6::protocol
