// Control-change numbers of the instrument's channel protocol besides the parameters' own
// (those come from the parameter table): the ones the panel sends and the configurator mirrors,
// and the ones the configurator sends.
#pragma once

#include <cstdint>

namespace orvel6::protocol::cc {

inline constexpr uint8_t bankSelect = 0;     // the bank of the next program change
inline constexpr uint8_t modWheel = 1;
inline constexpr uint8_t detach = 9;         // a detach button; the value's zone names it
inline constexpr uint8_t bankSelectLow = 32; // the sub-bank of the next program change
// A modulation edit: choose the source and the destination, then set a cell's depth,
// polarity or enabled flag.
inline constexpr uint8_t modulationSource = 109;
inline constexpr uint8_t modulationDestination = 110;
inline constexpr uint8_t modulationDepth = 111;
inline constexpr uint8_t modulationPolarity = 112;
inline constexpr uint8_t modulationEnabled = 113;
// Which voice group the next control change on the preset channel addresses.
inline constexpr uint8_t selectGroup = 114;
// Take a voice (the value) out of a group, and into one.
inline constexpr uint8_t voiceOut = 117;
inline constexpr uint8_t voiceIn = 118;
inline constexpr uint8_t unisonOn = 126;
inline constexpr uint8_t unisonOff = 127;

}  // namespace orvel6::protocol::cc
