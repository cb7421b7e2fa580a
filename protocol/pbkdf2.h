// PBKDF2 with HMAC-SHA256 (RFC 8018), first output block only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/sha256.h"

namespace orvel6::sha256 {

// The password's bytes are the HMAC key. An iteration count of 1 or less gives U1.
Digest pbkdf2(const std::string& password, const uint8_t* salt, size_t saltLength, int iterations);

}  // namespace orvel6::sha256
