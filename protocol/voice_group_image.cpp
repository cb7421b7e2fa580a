/*
 * Converts a voice group between its stored "VG" block and the struct, and gives bounds-checked
 * access to the values inside. fromBytes and toBytes share one layout: magic and version in bytes
 * 0 to 2, nine header bytes, the voice count at 12, the voices from 13, a 16-bit length and the
 * sound block copied raw. The accessors go through inRange or inCell first, so an index that is
 * out of range never reaches the arrays.
 */
#include "protocol/voice_group_image.h"

#include <cstring>

#include "protocol/little_endian.h"

namespace orvel6 {
namespace {

bool inRange(int i, int count) { return i >= 0 && i < count; }

bool inCell(int index, int source) {
    return inRange(index, VoiceGroupImage::valueBlockCount) &&
           inRange(source, VoiceGroupImage::modulationSources);
}

// The switch byte of an LFO's own row, or -1 when either index is out of range.
int lfoSwitchIndex(int lfo, int index) {
    // Both indices need their own check: index 6 of LFO 0 would otherwise land on LFO 1's first
    // switch. The -1 is turned away by the range check in switchByte and setSwitchByte.
    if (!inRange(lfo, VoiceGroupImage::lfoCount) || !inRange(index, VoiceGroupImage::lfoSwitchCount))
        return -1;
    // The last one, LFO 3 and index 5, is 7 + 6 * 3 + 5 = 30, the end of the 31 switch bytes.
    return VoiceGroupImage::firstLfoSwitch + VoiceGroupImage::lfoSwitchCount * lfo + index;
}

}  // namespace

// memcmp is exact only while the struct has no padding: 32 * 116 + 29 * 4 + 31 + 9 = 3868 bytes,
// the size the header asserts.
bool operator==(const VoiceGroupImage::SoundBlock& a, const VoiceGroupImage::SoundBlock& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

float VoiceGroupImage::value(int index) const {
    return inRange(index, valueBlockCount) ? sound.valueBlocks[index].value : 0.0f;
}

float VoiceGroupImage::depth(int index, int source) const {
    return inCell(index, source) ? sound.valueBlocks[index].depth[source] : 0.0f;
}

float VoiceGroupImage::polarity(int index, int source) const {
    return inCell(index, source) ? sound.valueBlocks[index].polarity[source] : 0.0f;
}

// The flag is stored as a float; a value above 0.5 means on, so NaN reads as off.
bool VoiceGroupImage::enabled(int index, int source) const {
    return inCell(index, source) && sound.valueBlocks[index].enabled[source] > 0.5f;
}

float VoiceGroupImage::nonModulated(int index) const {
    return inRange(index, nonModulatedCount) ? sound.nonModulatedValues[index] : 0.0f;
}

uint8_t VoiceGroupImage::switchByte(int index) const {
    return inRange(index, switchCount) ? sound.switchBytes[index] : 0;
}

uint8_t VoiceGroupImage::lfoSwitch(int lfo, int index) const {
    return switchByte(lfoSwitchIndex(lfo, index));
}

bool VoiceGroupImage::detached(int source) const {
    return inRange(source, modulationSources) && sound.detachedFlags[source] != 0;
}

void VoiceGroupImage::setValue(int index, float v) {
    if (inRange(index, valueBlockCount)) sound.valueBlocks[index].value = v;
}

void VoiceGroupImage::setModulation(int index, int source, float depthValue, float polarityValue,
                                    bool on) {
    if (!inCell(index, source)) return;
    ValueBlock& block = sound.valueBlocks[index];
    block.depth[source] = depthValue;
    // Only the sign survives: 0.3 is stored as 1, -0.3 as -1, and 0 counts as positive.
    block.polarity[source] = polarityValue < 0.0f ? -1.0f : 1.0f;
    block.enabled[source] = on ? 1.0f : 0.0f;
}

void VoiceGroupImage::setNonModulated(int index, float v) {
    if (inRange(index, nonModulatedCount)) sound.nonModulatedValues[index] = v;
}

void VoiceGroupImage::setSwitchByte(int index, uint8_t v) {
    if (inRange(index, switchCount)) sound.switchBytes[index] = v;
}

void VoiceGroupImage::setLfoSwitch(int lfo, int index, uint8_t v) {
    setSwitchByte(lfoSwitchIndex(lfo, index), v);
}

void VoiceGroupImage::setDetached(int source, bool on) {
    if (inRange(source, modulationSources)) sound.detachedFlags[source] = on ? 1 : 0;
}

// An enabled cell with depth 0 or below is not counted.
int VoiceGroupImage::activeModulations() const {
    int count = 0;
    for (const ValueBlock& block : sound.valueBlocks)
        for (int s = 0; s < modulationSources; ++s)
            if (block.enabled[s] > 0.5f && block.depth[s] > 0.0f) ++count;
    return count;
}

std::vector<uint8_t> VoiceGroupImage::toBytes() const {
    // With 256 voices the count byte would wrap to 0 and the reader would look for the length in
    // the wrong place.
    if (voices.size() > 0xFF) return {};
    std::vector<uint8_t> out{'V', 'G', 1};
    out.reserve(fixedBlockBytes + voices.size());
    out.insert(out.end(), header.begin(), header.end());
    out.push_back(uint8_t(voices.size()));
    out.insert(out.end(), voices.begin(), voices.end());
    le::put16(out, soundBlockBytes);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&sound);
    out.insert(out.end(), bytes, bytes + sizeof sound);
    return out;
}

std::optional<VoiceGroupImage> VoiceGroupImage::fromBytes(const uint8_t* data, size_t length,
                                                          int group, std::string& error) {
    const std::string name = "voice group " + std::to_string(group);
    if (length < 15 || data[0] != 'V' || data[1] != 'G') {
        error = name + ": bad magic";
        return std::nullopt;
    }
    if (data[2] != 1) {
        error = "voice group block version " + std::to_string(data[2]) + " unsupported";
        return std::nullopt;
    }
    const size_t n = data[12];
    // With 4 voices the length field sits at 17 and 18, so 19 bytes must be there before it is
    // read.
    if (length < n + 15) {
        error = name + ": truncated";
        return std::nullopt;
    }
    const unsigned soundLength = le::read16(data + 13 + n);
    if (soundLength != soundBlockBytes) {
        error = "sound block length " + std::to_string(soundLength) + ", expected " +
                std::to_string(soundBlockBytes);
        return std::nullopt;
    }
    // Bytes beyond the sound block are accepted and ignored; error is set only on failure.
    if (length < n + fixedBlockBytes) {
        error = name + ": truncated sound block";
        return std::nullopt;
    }
    VoiceGroupImage g;
    std::memcpy(g.header.data(), data + 3, g.header.size());
    g.voices.assign(data + 13, data + 13 + n);
    std::memcpy(&g.sound, data + 15 + n, sizeof g.sound);
    return g;
}

}  // namespace orvel6
