// The maker's three-byte MIDI manufacturer identifier. It opens every SysEx frame in both
// directions; this is the only place it is defined.
#pragma once

#include <array>
#include <cstdint>

namespace orvel6::protocol {

inline constexpr std::array<uint8_t, 3> manufacturerId{0x00, 0x4F, 0x36};

static_assert(manufacturerId[0] == 0x00, "three-byte identifiers start with 0x00");
static_assert(manufacturerId[1] < 0x80 && manufacturerId[2] < 0x80, "SysEx data bytes are 7-bit");

}  // namespace orvel6::protocol
