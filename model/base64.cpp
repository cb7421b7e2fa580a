/*
 * Converts bytes to base64 text and back. Encoding looks six-bit values up in the alphabet, and
 * decoding uses the inverse table, built from that alphabet at compile time so the two cannot
 * disagree. Neither direction keeps state between calls.
 */
#include "model/base64.h"

#include <array>

namespace orvel6 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int8_t notInAlphabet = -1;

constexpr std::array<int8_t, 256> makeDecodeTable() {
    std::array<int8_t, 256> table{};
    for (auto& entry : table) entry = notInAlphabet;
    for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr std::array<int8_t, 256> decodeTable = makeDecodeTable();

}  // namespace

std::string toBase64(const std::vector<uint8_t>& bytes) {
    const size_t n = bytes.size();
    // Length rounds up to whole groups, so 4 bytes take 8 characters. Prefilling with "=" leaves
    // the padding in place where the tail writes nothing.
    std::string out((n + 2) / 3 * 4, '=');
    char* o = out.data();
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = alphabet[(v >> 6) & 63];
        *o++ = alphabet[v & 63];
    }
    if (i < n) {
        const bool two = i + 1 < n;
        // Absent bytes count as zero bits: a lone 0xFF becomes "/w==".
        const uint32_t v = uint32_t(bytes[i]) << 16 | (two ? uint32_t(bytes[i + 1]) << 8 : 0);
        o[0] = alphabet[v >> 18];
        o[1] = alphabet[(v >> 12) & 63];
        if (two) o[2] = alphabet[(v >> 6) & 63];
    }
    return out;
}

std::vector<uint8_t> fromBase64(const std::string& text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    int held = 0;
    for (const char ch : text) {
        if (ch == '=' || ch == '\0') break;
        const int8_t six = decodeTable[static_cast<uint8_t>(ch)];
        if (six == notInAlphabet) continue;
        // At most 12 bits are waiting here, so the mask drops only bits already written out.
        bits = (bits << 6 | uint32_t(six)) & 0xFFFFFF;
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<uint8_t>(bits >> held));
        }
    }
    return out;
}

}  // namespace orvel6
