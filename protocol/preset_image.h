// One preset as the instrument stores and exchanges it, its record container, and the raw
// deflate form in which presets travel and rest (.orv6 files, slot images, the plug-in state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel6 {

struct PresetImage {
    // The largest container the format can describe: its 6-byte head and 255 records of
    // 65,535 bytes, each with its 3-byte record head. The default cap of inflate.
    static constexpr size_t maxContainerBytes = 6 + 255 * (3 + 65535);

    // Raw inflate of a whole stream; empty on failure. The output never grows past maxOutput:
    // a stream that would inflate to more is refused, however it is built.
    static std::vector<uint8_t> inflate(const void* data, size_t length,
                                        size_t maxOutput = maxContainerBytes);
    // The same into a caller's buffer, which keeps its storage between calls; false (and out
    // empty) on failure. Its capacity never exceeds maxOutput + 1.
    static bool inflate(const void* data, size_t length, size_t maxOutput, std::vector<uint8_t>& out);
    // Raw deflate with the instrument's parameters (level 9, 512-byte window); empty on failure.
    static std::vector<uint8_t> deflate(const std::vector<uint8_t>& data);
};

}  // namespace orvel6
