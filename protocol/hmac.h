// HMAC-SHA256 (RFC 2104).
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/sha256.h"

namespace orvel6::sha256 {

Digest hmac(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength);

// One key, many messages: the states after the inner and outer pad blocks are computed once,
// which halves the work of each short message. The key's traces are wiped on destruction.
class HmacKey {
public:
    HmacKey(const uint8_t* key, size_t keyLength);
    ~HmacKey();
    HmacKey(const HmacKey&) = delete;
    HmacKey& operator=(const HmacKey&) = delete;

    Digest sign(const uint8_t* data, size_t length) const;
    // A 32-byte message, such as a previous digest: one compression for each pad state.
    void signDigest(const uint8_t* message, uint8_t* out) const;

private:
    State inner_;
    State outer_;
};

}  // namespace orvel6::sha256
