/*
 * Derives a PBKDF2 digest from the given password and compares it with an expected one; the
 * one-argument form supplies the build's own salt and digest, and refuses before deriving anything
 * when the build has none.
 */
#include "protocol/admin.h"

#include "orvel6/service_secret.h"
#include "protocol/pbkdf2.h"

namespace orvel6::admin {

bool checkPassword(const std::string& password, const Salt& salt, const sha256::Digest& expected) {
    // An empty password is refused before any iterations are spent on it.
    if (password.empty()) return false;
    sha256::Digest derived = sha256::pbkdf2(password, salt.data(), salt.size(), iterations);
    // Every byte is compared, whatever the first difference, so the time tells nothing.
    uint8_t difference = 0;
    for (size_t i = 0; i < derived.size(); ++i) difference |= uint8_t(derived[i] ^ expected[i]);
    sha256::wipe(derived.data(), derived.size());
    return difference == 0;
}

bool checkPassword(const std::string& password) {
    if (!serviceSecretSet()) return false;
    return checkPassword(password, Salt ORVEL6_SERVICE_SALT_BYTES,
                         sha256::Digest ORVEL6_SERVICE_DIGEST_BYTES);
}

bool serviceSecretSet() { return ORVEL6_SERVICE_SECRET_SET != 0; }

}  // namespace orvel6::admin
