// One voice group exactly as the instrument stores it: its settings bytes, its voices and the
// sound block with every parameter value and the modulation matrix, kept byte for byte.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel6 {

static_assert(std::endian::native == std::endian::little,
              "the sound block is held in the instrument's little-endian layout");

// Places in VoiceGroupImage::header.
namespace groupHeader {
inline constexpr size_t number = 0;  // the group's own number, 0..5
inline constexpr size_t ccIn = 1;
inline constexpr size_t ccOut = 2;
inline constexpr size_t unison = 3;
inline constexpr size_t hold = 4;
inline constexpr size_t extIn = 5;
inline constexpr size_t notePriority = 6;
inline constexpr size_t selectedSource = 7;  // modulation source selected on the panel, 0..8
inline constexpr size_t selectedLfo = 8;     // LFO selected on the panel, 0..3
}  // namespace groupHeader

struct VoiceGroupImage {
    static constexpr int modulationSources = 9;
    static constexpr int valueBlockCount = 32;
    static constexpr int nonModulatedCount = 29;
    static constexpr int switchCount = 31;
    static constexpr int lfoCount = 4;
    static constexpr int lfoSwitchCount = 6;
    static constexpr int firstLfoSwitch = 7;
    static constexpr uint16_t soundBlockBytes = 3868;
    // "VG", version, header, voice count, the sound block's length and the sound block.
    static constexpr size_t fixedBlockBytes = 15 + soundBlockBytes;

    // One modulation destination.
    struct ValueBlock {
        float reserved;  // never read or written here, kept
        float value;
        float depth[modulationSources];
        float polarity[modulationSources];
        float enabled[modulationSources];
    };

    struct SoundBlock {
        ValueBlock valueBlocks[valueBlockCount];
        float nonModulatedValues[nonModulatedCount];
        uint8_t switchBytes[switchCount];
        uint8_t detachedFlags[modulationSources];

        // Byte for byte, so that stored NaNs and signed zeros compare as the instrument sees them.
        friend bool operator==(const SoundBlock& a, const SoundBlock& b);
    };

    // Indexed by the names of groupHeader.
    std::array<uint8_t, 9> header{0, 1, 1, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> voices;
    SoundBlock sound{};

    // Indices come from files and the instrument unchecked: out of range reads 0 or false,
    // and writes nothing.
    float value(int index) const;
    float depth(int index, int source) const;
    float polarity(int index, int source) const;
    bool enabled(int index, int source) const;
    float nonModulated(int index) const;
    uint8_t switchByte(int index) const;
    uint8_t lfoSwitch(int lfo, int index) const;
    bool detached(int source) const;

    void setValue(int index, float v);
    void setModulation(int index, int source, float depthValue, float polarityValue, bool on);
    void setNonModulated(int index, float v);
    void setSwitchByte(int index, uint8_t v);
    void setLfoSwitch(int lfo, int index, uint8_t v);
    void setDetached(int source, bool on);

    int activeModulations() const;

    // The "VG" block; empty when the voice list is longer than its one-byte count.
    std::vector<uint8_t> toBytes() const;
    // Reads a "VG" block of a preset payload; group is its 1-based place in the list, for the
    // error text.
    static std::optional<VoiceGroupImage> fromBytes(const uint8_t* data, size_t length, int group,
                                                    std::string& error);

    friend bool operator==(const VoiceGroupImage&, const VoiceGroupImage&) = default;
};

static_assert(sizeof(VoiceGroupImage::ValueBlock) == 116);
static_assert(sizeof(VoiceGroupImage::SoundBlock) == VoiceGroupImage::soundBlockBytes);

}  // namespace orvel6
