/*
 * Tests the service password check with digests made independently by OpenSSL, then with the
 * output of the command line tool that makes the settings. The first tests pass a salt and digest
 * explicitly; the one-argument form uses what the build was configured with, so its test is
 * skipped when a service password is set. The last test runs the tool in a shell, cuts the two hex
 * settings out of the line it prints and feeds them back to the check.
 */
#include "protocol/admin.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <charconv>
#include <cstdio>
#include <string>

namespace orvel6::admin {
namespace {

const Salt testSalt{0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                    0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

// The expected digest comes from OpenSSL, so the check is not compared with itself.
sha256::Digest oracleDigest(const std::string& password, const Salt& salt) {
    sha256::Digest out{};
    // Uses the iteration count of the code under test, so the digests agree only if password,
    // salt, count and hash function all do.
    PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()), iterations,
                      EVP_sha256(), int(out.size()), out.data());
    return out;
}

TEST(CheckPassword, OnlyTheExactPasswordUnlocks) {
    const std::string service = "Kiln Ember 42";
    const sha256::Digest expected = oracleDigest(service, testSalt);
    struct Case {
        std::string typed;
        // The trailing space and the lower-case spelling must fail: the typed text is neither
        // trimmed nor case-folded before it is hashed.
        bool unlocks;
    } cases[] = {{service, true}, {service + " ", false}, {"kiln ember 42", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(checkPassword(c.typed, testSalt, expected), c.unlocks) << '"' << c.typed << '"';
}

TEST(CheckPassword, EmptyPasswordIsRefusedEvenWhenItWouldMatch) {
    // The digest really is that of the empty password, so only an explicit refusal can make this
    // false.
    EXPECT_FALSE(checkPassword("", testSalt, oracleDigest("", testSalt)));
}

TEST(CheckPassword, ABuildWithoutSaltAndDigestUnlocksNothing) {
    if (serviceSecretSet()) GTEST_SKIP() << "this build was configured with a service password";
    for (const char* typed : {"", "password", "Kiln Ember 42"}) EXPECT_FALSE(checkPassword(typed)) << typed;
}

bool parseHex(std::string_view text, uint8_t* out, size_t length) {
    if (text.size() != length * 2) return false;
    for (size_t i = 0; i < length; ++i) {
        auto [end, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, out[i], 16);
        // A pair such as "1g" parses as 1 but stops one character early, which the end check
        // refuses. Bytes before a bad pair have already been written to out.
        if (ec != std::errc() || end != text.data() + 2 * i + 2) return false;
    }
    return true;
}

std::string valueOf(const std::string& line, const std::string& setting) {
    const std::string key = "-D" + setting + "=";
    size_t at = line.find(key);
    if (at == std::string::npos) return {};
    size_t end = line.find_first_of(" \n", at);
    // For "-DX=ab -DY=cd" and setting X, at is 0, the key has 4 characters and end is 6, which
    // leaves 2 characters, "ab". With no space or newline after the value, the count is huge and
    // substr stops at the end of the line.
    return line.substr(at + key.size(), end - at - key.size());
}

// The maintainer's command prints settings that the check accepts for the password it was fed.
TEST(ServiceSecretCommand, PrintsASaltAndDigestThatUnlockWithThePassword) {
    const std::string command =
        "printf 'Kiln Ember 42\\n' | '" ORVEL6_BINARY_DIR "/tools/orvel6-service-secret'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[256] = {};
    // Only the first line is read, so both settings must stand on it; no output gives an empty
    // line, which parseHex then refuses by its length.
    std::string line = std::fgets(buffer, sizeof buffer, pipe) ? buffer : "";
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(line.find("Kiln"), std::string::npos) << "the password is never printed";

    Salt salt;
    sha256::Digest digest;
    ASSERT_TRUE(parseHex(valueOf(line, "ORVEL6_SERVICE_SALT"), salt.data(), salt.size())) << line;
    ASSERT_TRUE(parseHex(valueOf(line, "ORVEL6_SERVICE_DIGEST"), digest.data(), digest.size())) << line;
    EXPECT_TRUE(checkPassword("Kiln Ember 42", salt, digest));
    EXPECT_FALSE(checkPassword("Kiln Ember 43", salt, digest));
}

}  // namespace
}  // namespace orvel6::admin
