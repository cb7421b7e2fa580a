#include "protocol/preset_image.h"

#include <gtest/gtest.h>
#include <zlib.h>


namespace orvel6 {
namespace {

// Raw inflate with the given window bits, for checking streams independently of PresetImage.
std::optional<std::vector<uint8_t>> rawInflate(const std::vector<uint8_t>& in, int windowBits) {
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK) return std::nullopt;
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = uInt(in.size());
    std::vector<uint8_t> out;
    uint8_t buf[4096];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = buf;
        zs.avail_out = sizeof buf;
        rc = ::inflate(&zs, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - zs.avail_out));
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

// Bits of a deflate stream: fields least significant bit first, Huffman codes most significant first.
struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 8;
    void bit(unsigned b) {
        if (used == 8) { bytes.push_back(0); used = 0; }
        bytes.back() |= uint8_t((b & 1) << used++);
    }
    void field(unsigned value, int count) { for (int i = 0; i < count; ++i) bit(value >> i); }
    void code(unsigned value, int length) { for (int i = length - 1; i >= 0; --i) bit(value >> i); }
    void zeroBits(size_t n) {
        for (; n > 0 && used != 8; --n) bit(0);
        bytes.resize(bytes.size() + n / 8);
        for (n %= 8; n > 0; --n) bit(0);
    }
};

// A deflate bomb of about 1 MB that inflates to exactly 1 GiB of zero bytes: one dynamic block
// whose length 258 / distance 1 pair costs two bits (both codes are the one-bit code 0).
std::vector<uint8_t> gigabyteBomb() {
    BitWriter w;
    w.field(1, 1);        // final block
    w.field(2, 2);        // dynamic Huffman codes
    w.field(29, 5);       // 286 literal/length codes
    w.field(0, 5);        // 1 distance code
    w.field(14, 4);       // 18 code-length codes
    // Code lengths in their stored order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1: 18 -> 1, 2 -> 2, 1 -> 2.
    const int lengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for (int l : lengths) w.field(unsigned(l), 3);
    // Code-length codes: 18 is "0", 1 is "10", 2 is "11".
    auto zeros = [&](unsigned n) { w.code(0, 1); w.field(n - 11, 7); };
    w.code(3, 2);                 // literal 0: length 2
    zeros(138);                   // literals 1..138
    zeros(117);                   // literals 139..255
    w.code(3, 2);                 // end of block: length 2
    zeros(28);                    // lengths 257..284
    w.code(2, 2);                 // length 258 (code 285): length 1
    w.code(2, 2);                 // distance 1: length 1
    // Literal/length codes now: 285 is "0", literal 0 is "10", end of block "11"; distance 1 is "0".
    const size_t total = size_t(1) << 30;
    const size_t repeats = (total - 4) / 258;  // one literal before them, three after
    w.code(2, 2);
    w.zeroBits(2 * repeats);
    for (int i = 0; i < 3; ++i) w.code(2, 2);
    w.code(3, 2);
    return w.bytes;
}

// Counts what a stream inflates to without holding it.
std::optional<size_t> inflatedSize(const std::vector<uint8_t>& in) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return std::nullopt;
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = uInt(in.size());
    static uint8_t buf[1 << 20];
    size_t total = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = buf;
        zs.avail_out = sizeof buf;
        rc = ::inflate(&zs, Z_NO_FLUSH);
        total += sizeof buf - zs.avail_out;
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) return std::nullopt;
    return total;
}

std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + i / 251);
    return v;
}

TEST(PresetDeflate, RoundTripsAndFitsTheInstrumentsWindow) {
    for (size_t n : {size_t(1), size_t(4096), size_t(4097), size_t(70000)}) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> data = counting(n);
        const std::vector<uint8_t> packed = PresetImage::deflate(data);
        ASSERT_FALSE(packed.empty());
        EXPECT_EQ(PresetImage::inflate(packed.data(), packed.size()), data);
        // The instrument inflates with a 512-byte window.
        EXPECT_EQ(rawInflate(packed, -9), data);
    }
}

TEST(PresetInflate, CapsItsOutput) {
    const std::vector<uint8_t> data(10000, 0x55);
    const std::vector<uint8_t> packed = PresetImage::deflate(data);
    EXPECT_EQ(PresetImage::inflate(packed.data(), packed.size(), 10000), data);
    EXPECT_TRUE(PresetImage::inflate(packed.data(), packed.size(), 9999).empty());
    EXPECT_TRUE(PresetImage::inflate(packed.data(), packed.size(), 0).empty());
}

TEST(PresetInflate, RefusesWhatIsNotAStream) {
    const std::vector<uint8_t> junk{0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(PresetImage::inflate(junk.data(), junk.size()).empty());
    EXPECT_TRUE(PresetImage::inflate(nullptr, 0).empty());
    EXPECT_TRUE(PresetImage::inflate(nullptr, 5).empty());
    // zlib's input counter is 32 bits; a longer input is refused before anything is read.
    EXPECT_TRUE(PresetImage::inflate(junk.data(), size_t(1) << 32).empty());
}

TEST(PresetInflate, StreamCutShortGivesWhatCameBeforeTheCut) {
    for (size_t n : {size_t(3000), size_t(8192), size_t(20000)}) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> data = counting(n);
        std::vector<uint8_t> packed = PresetImage::deflate(data);
        packed.resize(packed.size() * 3 / 4);
        const std::vector<uint8_t> got = PresetImage::inflate(packed.data(), packed.size());
        ASSERT_FALSE(got.empty());
        EXPECT_LT(got.size(), data.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
    }
}

TEST(PresetInflate, GigabyteBombIsRefusedWithinItsCap) {
    const std::vector<uint8_t> bomb = gigabyteBomb();
    ASSERT_LT(bomb.size(), size_t(1100000));
    ASSERT_EQ(inflatedSize(bomb), size_t(1) << 30);
    for (size_t cap : {PresetImage::maxContainerBytes, size_t(35432 + 4096)}) {
        SCOPED_TRACE(cap);
        std::vector<uint8_t> out;
        EXPECT_FALSE(PresetImage::inflate(bomb.data(), bomb.size(), cap, out));
        EXPECT_TRUE(out.empty());
        // Everything the output ever held stays within the cap and one step of 4,096 bytes.
        EXPECT_LE(out.capacity(), cap + 4096);
        EXPECT_GT(out.capacity(), cap);
    }
    EXPECT_TRUE(PresetImage::inflate(bomb.data(), bomb.size()).empty());
}

}  // namespace
}  // namespace orvel6
