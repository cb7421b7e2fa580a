/*
 * Computes SHA-256 digests, in one call or piece by piece, and writes them as hexadecimal text.
 * Context::update gathers input in a 64-byte buffer and passes whole blocks to the compression
 * function held in one process-wide slot; that slot is filled on first use and useEngine replaces
 * it. Context::finish pads through update itself, so it changes the context and belongs after the
 * last update, once per message.
 */
#include "protocol/sha256.h"

#include <algorithm>
#include <cstring>

#include "protocol/sha256_engine.h"

namespace orvel6::sha256 {
namespace {

uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

uint32_t loadBigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

CompressFunction chosenAtStart() {
    return cpuHasShaExtensions() ? compressCpu : compressPortable;
}

CompressFunction& engineSlot() {
    static CompressFunction active = chosenAtStart();
    return active;
}

}  // namespace

void compressPortable(State& state, const uint8_t* blocks, size_t count) {
    for (size_t b = 0; b < count; ++b, blocks += blockBytes) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) w[i] = loadBigEndian(blocks + 4 * i);
        // Each later word mixes four earlier ones: w[16] comes from w[0], w[1], w[9] and w[14].
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state[0], bb = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                          roundConstants[i] + w[i];
            uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & bb) ^ (a & c) ^ (bb & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = bb;
            bb = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += bb;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

CompressFunction activeCompress() { return engineSlot(); }

bool cpuExtensionsAvailable() { return cpuHasShaExtensions(); }

Engine activeEngine() {
    return engineSlot() == compressCpu ? Engine::cpuExtensions : Engine::portable;
}

bool useEngine(Engine engine) {
    if (engine == Engine::cpuExtensions && !cpuHasShaExtensions()) return false;
    engineSlot() = engine == Engine::cpuExtensions ? compressCpu : compressPortable;
    return true;
}

void wipe(void* data, size_t length) {
    // Volatile stores must be carried out even when nothing reads the memory afterwards, as in the
    // destructor.
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) p[i] = 0;
}

Context::Context() : state_(initialState) {}

// buffered_ stays 0, so finish works out its padding as if bytesSoFar ended on a block boundary.
Context::Context(const State& state, uint64_t bytesSoFar) : state_(state), bytes_(bytesSoFar) {}

// A context may have absorbed a key (HMAC), so it leaves nothing behind.
Context::~Context() {
    wipe(state_.data(), sizeof state_);
    wipe(buffer_.data(), buffer_.size());
}

void Context::update(const uint8_t* data, size_t length) {
    // Leaving here also keeps a null pointer with length 0 away from memcpy.
    if (length == 0) return;
    bytes_ += length;
    CompressFunction compress = activeCompress();
    if (buffered_ > 0) {
        // With 60 bytes waiting and 10 arriving, 4 complete the block, which is compressed, and
        // the other 6 end up in the buffer below.
        size_t take = std::min(length, blockBytes - buffered_);
        std::memcpy(buffer_.data() + buffered_, data, take);
        buffered_ += take;
        data += take;
        length -= take;
        if (buffered_ < blockBytes) return;
        compress(state_, buffer_.data(), 1);
        buffered_ = 0;
    }
    size_t whole = length / blockBytes;
    if (whole > 0) compress(state_, data, whole);
    data += whole * blockBytes;
    length -= whole * blockBytes;
    if (length > 0) std::memcpy(buffer_.data(), data, length);
    buffered_ = length;
}

Digest Context::finish() {
    // Taken before the padding goes through update, which adds to bytes_ as well.
    uint64_t bits = bytes_ * 8;
    uint8_t pad[2 * blockBytes] = {0x80};
    // Padding must end 8 bytes short of a block boundary, leaving room for the bit count. With 3
    // bytes waiting it is 53 long (3 + 53 + 8 = 64); with 60 waiting it is 60, spilling into a
    // second block (60 + 60 + 8 = 128).
    size_t padLength = (buffered_ < 56 ? 56 : 120) - buffered_;
    for (int i = 0; i < 8; ++i) pad[padLength + i] = uint8_t(bits >> (56 - 8 * i));
    update(pad, padLength + 8);
    Digest out;
    storeState(state_, out.data());
    return out;
}

Digest hash(const uint8_t* data, size_t length) {
    Context context;
    context.update(data, length);
    return context.finish();
}

std::string hex(const Digest& digest) { return hex(digest.data(), digest.size()); }

std::string hex(const uint8_t* data, size_t length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

}  // namespace orvel6::sha256
