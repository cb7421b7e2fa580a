// The tests' own service secret, made the way the maintainers' command makes one: a password,
// a salt, and the digest derived from them.
#pragma once

#include <string>

#include "protocol/admin.h"
#include "protocol/pbkdf2.h"

namespace orvel6::fixtures {

inline const admin::Salt serviceSalt{0x5e, 0x11, 0x0c, 0x7a, 0x01, 0x02, 0x03, 0x04,
                                     0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c};
inline const std::string servicePassword = "Orvel service 6";

inline const sha256::Digest& serviceDigest() {
    static const sha256::Digest d =
        sha256::pbkdf2(servicePassword, serviceSalt.data(), serviceSalt.size(), admin::iterations);
    return d;
}

// The check a build with this secret makes.
inline bool checkServicePassword(const std::string& password) {
    return admin::checkPassword(password, serviceSalt, serviceDigest());
}

}  // namespace orvel6::fixtures
