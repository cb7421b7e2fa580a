// The instrument's SysEx frame, 7-bit packing, and chunked transfer of images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/manufacturer.h"

namespace orvel6::sysex {

// The model byte, the fourth byte of every frame.
inline constexpr uint8_t modelByte = 1;

// Chunk index and count are 14-bit numbers: a chunked image has at most this many chunks,
// so at most maxChunkedImageBytes bytes. chunkImage refuses larger images.
inline constexpr int chunkDataBytes = 70;
inline constexpr int maxChunks = 16383;
inline constexpr size_t maxChunkedImageBytes = size_t(maxChunks) * chunkDataBytes;
// A chunk's payload: index and count (two 7-bit bytes each), then its piece 7-bit packed.
inline constexpr size_t chunkPrefixBytes = 4;
inline constexpr size_t maxChunkPayloadBytes = chunkPrefixBytes + chunkDataBytes + (chunkDataBytes + 6) / 7;
// The largest image packed as a whole (the settings text travels so, cut into pieces).
inline constexpr size_t maxPackedImageBytes = maxChunkedImageBytes + (maxChunkedImageBytes + 6) / 7;

struct Frame {
    uint8_t cmd = 0;
    uint8_t a = 0;
    uint8_t b = 0;
    uint8_t c = 0;
    std::vector<uint8_t> payload;
};

// The frame body (without 0xF0 and 0xF7); every header and payload byte goes out with bit 7 cleared.
std::vector<uint8_t> buildFrame(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c,
                                const std::vector<uint8_t>& payload);

// Parses the bytes between 0xF0 and 0xF7. Empty for a short frame, a foreign identifier,
// a model byte other than 1, or a checksum mismatch.
std::optional<Frame> parseFrame(const uint8_t* bytes, int length);

std::vector<uint8_t> encode7bit(const uint8_t* data, size_t length);
std::vector<uint8_t> decode7bit(const uint8_t* data, size_t length);

// The chunk payloads of an image, in order; empty when the image needs more than maxChunks chunks.
std::vector<std::vector<uint8_t>> chunkImage(const std::vector<uint8_t>& image);

// True for the first chunk of a transfer that announces more chunks than a transfer can have
// (the payload's bytes are taken as they came, so the count can pass 14 bits).
bool announcesTooManyChunks(const Frame& frame);

// Gathers the chunks of one transfer. Callers compare received with total after each add.
// The members start at zero even when a collector is default-initialised as a class member.
struct ChunkAssembler {
    uint8_t a = 0, b = 0, c = 0;
    int total = 0;
    int received = 0;
    std::vector<std::optional<std::vector<uint8_t>>> chunks;

    void reset();
    // False when the frame does not belong to the transfer in progress, is longer than a chunk,
    // or starts a transfer of more than maxChunks chunks; the state is then unchanged.
    bool add(const Frame& frame);
    std::vector<uint8_t> image() const;
};

}  // namespace orvel6::sysex
