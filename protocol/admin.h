// The service page's password check. The system holds only a salt and the expected PBKDF2
// result, both settings of the build; a build without them unlocks nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "protocol/sha256.h"

namespace orvel6::admin {

inline constexpr int iterations = 200000;
using Salt = std::array<uint8_t, 16>;

// True when the password is the service password of this build; always false when the build
// was configured without a salt and digest.
bool checkPassword(const std::string& password);

// The same check against a given salt and expected digest.
bool checkPassword(const std::string& password, const Salt& salt, const sha256::Digest& expected);

// Whether this build was given a salt and digest at all.
bool serviceSecretSet();

}  // namespace orvel6::admin
