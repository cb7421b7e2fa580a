// Small helpers shared by the simulated instrument's source files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <optional>

#include "protocol/manifest.h"
#include "protocol/slots.h"

namespace orvel6::simulated {

// A destination slot given in the first three payload bytes; none when there are fewer or
// they name no slot.
inline std::optional<int> payloadSlot(const std::vector<uint8_t>& p) {
    if (p.size() < 3) return std::nullopt;
    return protocol::slotIndex(p[0], p[1], p[2]);
}

// The payload's 14-bit value, high 7 bits first; 0 when it has fewer than two bytes.
inline int value14(const std::vector<uint8_t>& p) {
    return p.size() < 2 ? 0 : (p[0] & 0x7F) * 128 + (p[1] & 0x7F);
}

// A 14-bit answer: the value clamped to 0..16383, high 7 bits first.
inline std::vector<uint8_t> answer14(int value) {
    const int v = value < 0 ? 0 : value > 16383 ? 16383 : value;
    return {uint8_t(v >> 7), uint8_t(v & 0x7F)};
}

// An empty slot: no texts, category 0.
inline void clearEntry(manifest::Entry& e) {
    e.name.clear();
    e.description.clear();
    e.author.clear();
    e.category = 0;
    e.empty = true;
}

// Writes v little-endian into four bytes already there.
inline void putLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The six-bit mask of a voice list; voice numbers outside 0..5 own no bit.
inline int voiceMask(const std::vector<uint8_t>& voices) {
    int mask = 0;
    for (uint8_t v : voices)
        if (v <= 5) mask |= 1 << v;
    return mask;
}

// The clock in milliseconds as the instrument's 32-bit counter: through a 64-bit unsigned
// number (negative and NaN count as 0, too large as the largest), then modulo 2^32.
inline uint32_t clockMs32(double nowMs) {
    if (!(nowMs > 0)) return 0;
    const uint64_t wide = nowMs >= 18446744073709551616.0 ? UINT64_MAX : uint64_t(nowMs);
    return uint32_t(wide & 0xFFFFFFFFu);
}

}  // namespace orvel6::simulated
