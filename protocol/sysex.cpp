/*
 * Builds and checks SysEx frames, packs 8-bit data into 7-bit bytes, and carries images as
 * numbered chunks. On the way out chunkImage cuts an image, packs each piece with encode7bit and
 * puts index and count in front, giving payloads for buildFrame. On the way in parseFrame yields
 * frames that ChunkAssembler::add unpacks and files by index; image joins the pieces once received
 * equals total.
 */
#include "protocol/sysex.h"

#include <algorithm>

namespace orvel6::sysex {

std::vector<uint8_t> buildFrame(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c,
                                const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out(payload.size() + 9);
    std::copy(protocol::manufacturerId.begin(), protocol::manufacturerId.end(), out.begin());
    out[3] = modelByte;
    size_t at = 4;
    for (uint8_t h : {cmd, a, b, c}) out[at++] = h & 0x7F;
    for (uint8_t p : payload) out[at++] = p & 0x7F;
    uint8_t sum = 0;
    for (size_t i = 0; i < at; ++i) sum ^= out[i];
    out[at] = sum & 0x7F;
    return out;
}

std::optional<Frame> parseFrame(const uint8_t* bytes, int length) {
    // Nine bytes is the shortest frame: three identifier bytes, model, four header bytes and
    // checksum, with an empty payload.
    if (bytes == nullptr || length <= 8) return std::nullopt;
    if (!std::equal(protocol::manufacturerId.begin(), protocol::manufacturerId.end(), bytes))
        return std::nullopt;
    if ((bytes[3] & 0x7F) != modelByte) return std::nullopt;
    uint8_t sum = 0;
    for (int i = 0; i < length - 1; ++i) sum ^= bytes[i];
    if (((sum ^ bytes[length - 1]) & 0x7F) != 0) return std::nullopt;
    Frame f;
    f.cmd = bytes[4] & 0x7F;
    f.a = bytes[5] & 0x7F;
    f.b = bytes[6] & 0x7F;
    f.c = bytes[7] & 0x7F;
    f.payload.assign(bytes + 8, bytes + length - 1);
    return f;
}

std::vector<uint8_t> encode7bit(const uint8_t* data, size_t length) {
    std::vector<uint8_t> out;
    if (length == 0) return out;
    out.reserve(length + (length + 6) / 7);
    for (size_t start = 0; start < length; start += 7) {
        size_t n = std::min<size_t>(7, length - start);
        uint8_t prefix = 0;
        // Bit k of the prefix keeps the top bit of byte k: 80 01 FF (hex) becomes prefix 05, then
        // 00 01 7F.
        for (size_t k = 0; k < n; ++k) prefix |= uint8_t((data[start + k] >> 7) << k);
        out.push_back(prefix);
        for (size_t k = 0; k < n; ++k) out.push_back(data[start + k] & 0x7F);
    }
    return out;
}

std::vector<uint8_t> decode7bit(const uint8_t* data, size_t length) {
    std::vector<uint8_t> out;
    if (length == 0) return out;
    out.reserve(length / 8 * 7 + 7);
    for (size_t start = 0; start < length; start += 8) {
        uint8_t prefix = data[start];
        size_t n = std::min<size_t>(7, length - start - 1);
        for (size_t k = 0; k < n; ++k)
            out.push_back(uint8_t(data[start + 1 + k] | (((prefix >> k) & 1) << 7)));
    }
    return out;
}

std::vector<std::vector<uint8_t>> chunkImage(const std::vector<uint8_t>& image) {
    // An empty image still makes one chunk, carrying only its prefix; 71 bytes make two.
    size_t count = std::max<size_t>(1, (image.size() + chunkDataBytes - 1) / chunkDataBytes);
    if (count > size_t(maxChunks)) return {};
    std::vector<std::vector<uint8_t>> chunks;
    chunks.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        size_t begin = i * chunkDataBytes;
        size_t n = std::min<size_t>(chunkDataBytes, image.size() - std::min(begin, image.size()));
        std::vector<uint8_t> payload{uint8_t(i & 0x7F), uint8_t((i >> 7) & 0x7F),
                                     uint8_t(count & 0x7F), uint8_t((count >> 7) & 0x7F)};
        std::vector<uint8_t> packed = encode7bit(image.data() + std::min(begin, image.size()), n);
        payload.insert(payload.end(), packed.begin(), packed.end());
        chunks.push_back(std::move(payload));
    }
    return chunks;
}

void ChunkAssembler::reset() {
    total = 0;
    received = 0;
    chunks.clear();
}

namespace {

struct ChunkPrefix {
    int index;
    int count;
};

// The caller must have checked for four bytes. The low byte comes first: 44, 2 reads as 2 * 128 +
// 44 = 300. A count of 0 is taken as 1, so chunk 0 always fits its own count.
ChunkPrefix prefixOf(const std::vector<uint8_t>& p) {
    const int count = p[3] * 128 + p[2];
    return {p[1] * 128 + p[0], count == 0 ? 1 : count};
}

}  // namespace

bool announcesTooManyChunks(const Frame& frame) {
    if (frame.payload.size() < chunkPrefixBytes) return false;
    const ChunkPrefix prefix = prefixOf(frame.payload);
    return prefix.index == 0 && prefix.count > maxChunks;
}

bool ChunkAssembler::add(const Frame& frame) {
    const auto& p = frame.payload;
    if (p.size() < chunkPrefixBytes || p.size() > maxChunkPayloadBytes || announcesTooManyChunks(frame)) return false;
    const auto [index, count] = prefixOf(p);
    // Chunk 0 after a stored chunk starts over, even as a repeat. The refusals above come first,
    // so a refused frame does not discard the transfer in progress.
    if (index == 0 && received >= 1) reset();
    // Without its chunk 0 a transfer is ignored but not refused; received stays put.
    if (index != 0 && total == 0) return true;
    if (total == 0) {
        total = count;
        chunks.assign(size_t(count), std::nullopt);
        a = frame.a;
        b = frame.b;
        c = frame.c;
    }
    if (count != total || index >= total) return false;
    auto& slot = chunks[size_t(index)];
    // A repeat keeps the first copy and is not counted, so received reaches total only when every
    // slot is filled.
    if (slot) return true;
    slot = decode7bit(p.data() + chunkPrefixBytes, p.size() - chunkPrefixBytes);
    ++received;
    return true;
}

// Joins pieces by index, not arrival order. Gaps are skipped without a mark, so an incomplete
// transfer gives a closed-up image.
std::vector<uint8_t> ChunkAssembler::image() const {
    std::vector<uint8_t> out;
    for (const auto& c : chunks)
        if (c) out.insert(out.end(), c->begin(), c->end());
    return out;
}

}  // namespace orvel6::sysex
