// The little-endian numbers of the binary formats (preset container, "VG" block, manifest, ZIP).
// Readers take a position the caller has already checked against its buffer.
#pragma once

#include <cstdint>
#include <vector>

namespace orvel6::le {

inline uint16_t read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

inline uint32_t read32(const uint8_t* p) { return read16(p) | uint32_t(read16(p + 2)) << 16; }

inline void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, uint16_t(v));
    put16(out, uint16_t(v >> 16));
}

}  // namespace orvel6::le
