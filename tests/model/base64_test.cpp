/*
 * Pins toBase64 and fromBase64 to known vectors, then to each other over many lengths and byte
 * values. The encoder is held to the standard alphabet with "=" padding and no line breaks. The
 * decoder is more lenient: it passes over characters outside the alphabet, ends at the first "="
 * or NUL, and drops leftover bits that do not fill a byte.
 */
#include "model/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel6 {
namespace {

std::vector<uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(Base64, Rfc4648VectorsBothWays) {
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toBase64(bytesOf(c.plain)), c.encoded) << c.plain;
        EXPECT_EQ(fromBase64(c.encoded), bytesOf(c.plain)) << c.encoded;
    }
}

// The 48 bytes are the six-bit values 0 to 63 packed in order: 00 10 83 splits into 0, 1, 2, 3,
// which gives "ABCD".
TEST(Base64, EveryBitPatternUsesTheWholeAlphabet) {
    EXPECT_EQ(toBase64({0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8B, 0x30, 0xD3, 0x8F,
                        0x41, 0x14, 0x93, 0x51, 0x55, 0x97, 0x61, 0x96, 0x9B, 0x71, 0xD7, 0x9F,
                        0x82, 0x18, 0xA3, 0x92, 0x59, 0xA7, 0xA2, 0x9A, 0xAB, 0xB2, 0xDB, 0xAF,
                        0xC3, 0x1C, 0xB3, 0xD3, 0x5D, 0xB7, 0xE3, 0x9E, 0xBB, 0xF3, 0xDF, 0xBF}),
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

TEST(Base64, DecodingSkipsForeignCharactersAndStopsAtPaddingOrNul) {
    // The texts are std::string, since a plain C string would end at the embedded NUL.
    const struct {
        std::string encoded;
        std::string plain;
    } cases[] = {
        {"Zm9v\r\nYmFy", "foobar"},
        {" Z m 9 v ", "foo"},
        {"Zm-9_v", "foo"},               // the URL-safe letters are not in the alphabet
        {"Zm\xC3\xA9""9v", "foo"},       // nor are bytes above 0x7F
        {"Zg==Zm9v", "f"},               // text after the first "=" is ignored
        {"Zm8=Zm9v", "fo"},
        {std::string("Zm9v\0Zm9v", 9), "foo"},
        {"Zm", "f"},                     // two characters of a group give one byte
        {"Zm9", "fo"},
        {"Z", ""},                       // six bits are not a byte
        {"====", ""},
        {"!!!", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fromBase64(c.encoded), bytesOf(c.plain)) << c.encoded;
}

TEST(Base64, LinesOf76CharactersDecodeAsTheUnbrokenText) {
    std::vector<uint8_t> bytes(1000);
    // 37 is odd, so the pattern runs through all 256 byte values before it repeats.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::string unbroken = toBase64(bytes);
    std::string broken;
    for (size_t i = 0; i < unbroken.size(); i += 76) broken += unbroken.substr(i, 76) + "\r\n";
    ASSERT_GT(broken.size(), unbroken.size() + 20);
    EXPECT_EQ(fromBase64(broken), bytes);
}

TEST(Base64, RoundTripOfEveryLengthAndByte) {
    std::vector<uint8_t> bytes;
    // In round n the vector holds n bytes; 4 bytes, for example, need (4 + 2) / 3 * 4 = 8
    // characters.
    for (int n = 0; n <= 300; ++n) {
        const std::string text = toBase64(bytes);
        ASSERT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
        ASSERT_EQ(text.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        ASSERT_EQ(fromBase64(text), bytes) << n;
        bytes.push_back(static_cast<uint8_t>(255 - n));
    }
}

TEST(Base64, PaddingByLengthOfTheLastGroup) {
    // One 0xFF splits into 63 and, with four zero bits added, 48: "/" and "w".
    EXPECT_EQ(toBase64({0xFF}), "/w==");
    EXPECT_EQ(toBase64({0xFF, 0xFF}), "//8=");
    EXPECT_EQ(toBase64({0xFF, 0xFF, 0xFF}), "////");
}

}  // namespace
}  // namespace orvel6
