/*
 * Derives one digest-sized key block from a password and salt by chaining HMACs and XORing their
 * results together.
 */
#include "protocol/pbkdf2.h"

#include <vector>

#include "protocol/hmac.h"

namespace orvel6::sha256 {

Digest pbkdf2(const std::string& password, const uint8_t* salt, size_t saltLength, int iterations) {
    const HmacKey key(reinterpret_cast<const uint8_t*>(password.data()), password.size());
    std::vector<uint8_t> firstMessage(salt, salt + saltLength);
    // PBKDF2 appends the block number to the salt as four big-endian bytes; this is block 1.
    firstMessage.insert(firstMessage.end(), {0, 0, 0, 1});
    Digest u = key.sign(firstMessage.data(), firstMessage.size());
    Digest result = u;
    for (int j = 2; j <= iterations; ++j) {
        // Overwrites u with the next link of the chain, so result has to be a separate copy.
        key.signDigest(u.data(), u.data());
        for (size_t i = 0; i < result.size(); ++i) result[i] ^= u[i];
    }
    wipe(u.data(), u.size());
    return result;
}

}  // namespace orvel6::sha256
