/*
 * Checks SHA-256, HMAC and PBKDF2 against published vectors and against OpenSSL, with the whole
 * set run once per compression engine. The fixture selects the engine before a test and puts the
 * former one back afterwards; the test bodies only call the library functions. The cases build on
 * one another: digests, then padding and buffering around block edges, then HMAC, then PBKDF2 on
 * top of it. An engine that cannot be selected leads to a skipped test, not a failed one.
 */
#include "protocol/sha256.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "protocol/hmac.h"
#include "protocol/pbkdf2.h"

namespace orvel6::sha256 {
namespace {

// A view into the string's own storage, valid only while the string lives unchanged.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string oracleHex(const std::vector<uint8_t>& data) {
    Digest d;
    SHA256(data.data(), data.size(), d.data());
    return hex(d);
}

// Every vector runs once per compression engine the processor offers.
class Sha256Engines : public testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        // Saved before the switch is tried, because GoogleTest calls TearDown even when SetUp
        // skips. The choice of engine outlives a test, so without the restore later code would run
        // on the last one selected.
        previous_ = activeEngine();
        if (!useEngine(GetParam())) GTEST_SKIP() << "this processor has no SHA extensions";
    }
    void TearDown() override { useEngine(previous_); }

private:
    Engine previous_ = Engine::portable;
};

INSTANTIATE_TEST_SUITE_P(, Sha256Engines, testing::Values(Engine::portable, Engine::cpuExtensions),
                         [](const auto& engine) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must differ between parameters.
                             return engine.param == Engine::portable ? "portable" : "cpuExtensions";
                         });

// The 56-byte message leaves no room for the padding in its own block, and a million bytes are
// exactly 15,625 blocks, so there the padding fills a block by itself.
TEST_P(Sha256Engines, PublishedDigests) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(hash(bytes(c.input), c.input.size())), c.digest) << c.input.size() << " bytes";
}

TEST_P(Sha256Engines, PaddingBoundariesMatchOpenSsl) {
    // Padding takes at least nine bytes, a marker and an eight-byte length. 55 + 9 = 64 still fits
    // one block and 56 needs a second; 119 and 120 are the same edge one block later.
    for (size_t length : {55, 56, 63, 64, 65, 119, 120, 128}) {
        std::vector<uint8_t> data(length);
        for (size_t i = 0; i < length; ++i) data[i] = uint8_t(i * 7 + 3);
        EXPECT_EQ(hex(hash(data.data(), data.size())), oracleHex(data)) << length << " bytes";
    }
}

TEST_P(Sha256Engines, PiecewiseUpdatesEqualOneUpdate) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i ^ (i >> 3));
    Context context;
    size_t at = 0;
    // 1 + 62 leaves 63 bytes pending, 64 more complete a block and leave 63 again, an empty piece
    // must change nothing, and 65 then ends exactly on 192 = 3 * 64. The pieces total 523, so the
    // last update adds 477.
    for (size_t piece : {1, 62, 64, 0, 65, 3, 128, 200}) {
        context.update(data.data() + at, piece);
        at += piece;
    }
    context.update(data.data() + at, data.size() - at);
    EXPECT_EQ(hex(context.finish()), oracleHex(data));
}

TEST_P(Sha256Engines, HmacRfc4231Cases) {
    struct Case {
        std::string key;
        std::string data;
        const char* mac;  // case 5 is checked on its first 16 bytes, as published
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
         "\x18\x19",
         std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. The "
         "key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    int number = 1;
    for (const Case& c : cases) {
        std::string mac = hex(hmac(bytes(c.key), c.key.size(), bytes(c.data), c.data.size()));
        // Cuts the result to the length of the expected text, which is 32 hex digits in case 5 and
        // 64 in the others.
        EXPECT_EQ(mac.substr(0, std::char_traits<char>::length(c.mac)), c.mac) << "case " << number;
        ++number;
    }
}

TEST_P(Sha256Engines, HmacOfADigestEqualsTheGeneralPath) {
    const std::string key = "a key of some length";
    HmacKey prepared(bytes(key), key.size());
    Digest message = hash(bytes(key), key.size());
    Digest fast;
    // signDigest takes no length because its input is one digest; it must agree with the general
    // function over the same key and bytes.
    prepared.signDigest(message.data(), fast.data());
    EXPECT_EQ(fast, hmac(bytes(key), key.size(), message.data(), message.size()));
}

TEST_P(Sha256Engines, Pbkdf2Vectors) {
    struct Case {
        std::string password;
        std::string salt;
        int iterations;
        const char* key;
    } cases[] = {
        {"password", "salt", 0, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
        {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(pbkdf2(c.password, bytes(c.salt), c.salt.size(), c.iterations)), c.key)
            << c.password << " x" << c.iterations;
}

TEST_P(Sha256Engines, Pbkdf2WithAKeyLongerThanABlockMatchesOpenSsl) {
    // 100 bytes exceed the 64-byte block, so HMAC has to hash the password before using it as a
    // key.
    const std::string password(100, 'p');
    const std::string salt = "pepper";
    Digest expected;
    // OpenSSL returns 1 on success. Any other result stops the test, since expected would hold no
    // reference to compare with.
    ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), bytes(salt), int(salt.size()), 3,
                                EVP_sha256(), int(expected.size()), expected.data()),
              1);
    EXPECT_EQ(pbkdf2(password, bytes(salt), salt.size(), 3), expected);
}

}  // namespace
}  // namespace orvel6::sha256
