// Firmware and bootloader images made in code, shared by the tests of the installer and of the
// session's firmware panel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel6::fixtures {

// An image that passes the installer's image check for its region: a vector table whose stack
// pointer lies in RAM and whose reset vector is a Thumb address just past the region's start,
// then bytes that never repeat a neighbour, so a byte moved or lost shows; seed makes images differ.
inline std::vector<uint8_t> firmwareImage(size_t size, bool bootloader = false, unsigned seed = 0) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i) image[i] = uint8_t(1 + (i * 7 + i / 251 + seed * 13) % 250);
    if (size < 8) return image;
    const uint32_t reset = (bootloader ? 0x08000000u : 0x08020000u) + 0x101;
    image[0] = 0x00, image[1] = 0x00, image[2] = 0x02, image[3] = 0x20;
    for (int b = 0; b < 4; ++b) image[size_t(4 + b)] = uint8_t(reset >> (8 * b));
    return image;
}

}  // namespace orvel6::fixtures
