/*
 * Computes HMAC-SHA256 from two saved hash states. The constructor brings the key to one 64-byte
 * block and compresses it once with each pad; sign and signDigest start from those states without
 * changing them, so one HmacKey serves many messages. sign takes data of any length, while
 * signDigest lays out the single block of a 32-byte message itself.
 */
#include "protocol/hmac.h"

#include <cstring>

#include "protocol/sha256_engine.h"

namespace orvel6::sha256 {
namespace {

constexpr uint8_t innerPad = 0x36;
constexpr uint8_t outerPad = 0x5C;

State padState(const uint8_t* keyBlock, uint8_t pad) {
    uint8_t block[blockBytes];
    for (size_t i = 0; i < blockBytes; ++i) block[i] = keyBlock[i] ^ pad;
    State state = initialState;
    activeCompress()(state, block, 1);
    wipe(block, sizeof block);
    return state;
}

// The last block of a hash over one pad block and a 32-byte message: 96 bytes in total.
void setDigestTail(uint8_t* block) {
    std::memset(block + 32, 0, blockBytes - 32);
    block[32] = 0x80;
    // The length includes the pad block that was compressed earlier: (64 + 32) * 8 = 768 bits,
    // stored big-endian, so the block ends in 03 00.
    const uint64_t bits = (blockBytes + 32) * 8;
    for (int i = 0; i < 8; ++i) block[56 + i] = uint8_t(bits >> (56 - 8 * i));
}

}  // namespace

HmacKey::HmacKey(const uint8_t* key, size_t keyLength) {
    uint8_t keyBlock[blockBytes] = {};
    // A key longer than a block is replaced by its digest; a shorter one keeps the zeros of
    // keyBlock behind it.
    if (keyLength > blockBytes) {
        Digest shortened = hash(key, keyLength);
        std::memcpy(keyBlock, shortened.data(), shortened.size());
        wipe(shortened.data(), shortened.size());
    } else if (keyLength > 0) {
        std::memcpy(keyBlock, key, keyLength);
    }
    inner_ = padState(keyBlock, innerPad);
    outer_ = padState(keyBlock, outerPad);
    wipe(keyBlock, sizeof keyBlock);
}

HmacKey::~HmacKey() {
    wipe(inner_.data(), sizeof inner_);
    wipe(outer_.data(), sizeof outer_);
}

Digest HmacKey::sign(const uint8_t* data, size_t length) const {
    Context inner(inner_, blockBytes);
    inner.update(data, length);
    Digest innerDigest = inner.finish();
    Context outer(outer_, blockBytes);
    outer.update(innerDigest.data(), innerDigest.size());
    return outer.finish();
}

void HmacKey::signDigest(const uint8_t* message, uint8_t* out) const {
    CompressFunction compress = activeCompress();
    uint8_t block[blockBytes];
    setDigestTail(block);
    std::memcpy(block, message, 32);
    State state = inner_;
    compress(state, block, 1);
    // The inner digest replaces the message in the first 32 bytes; the tail behind it stays valid,
    // because the outer hash also covers 96 bytes.
    storeState(state, block);
    state = outer_;
    compress(state, block, 1);
    storeState(state, out);
}

Digest hmac(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength) {
    return HmacKey(key, keyLength).sign(data, dataLength);
}

}  // namespace orvel6::sha256
