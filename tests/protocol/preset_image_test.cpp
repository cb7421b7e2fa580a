/*
 * Checks the preset container and its deflate wrapping from both sides: hand-assembled bytes go
 * through the parser, and images built in memory go through the writer and are compared with those
 * bytes. Compression comes first, with plain zlib as a second opinion and a hand-coded stream that
 * expands about a thousandfold to test the output cap. Containers are then built from the inside
 * out, payload into record into container, and damaged one way at a time to pin the error text and
 * the order of checks. The last tests cover whole files and the helpers on the image itself.
 */
#include "protocol/preset_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "tests/support/protocol_fixtures.h"


namespace orvel6 {
namespace {

// Raw inflate with the given window bits, for checking streams independently of PresetImage.
std::optional<std::vector<uint8_t>> rawInflate(const std::vector<uint8_t>& in, int windowBits) {
    z_stream zs{};
    // A negative windowBits makes zlib expect bare deflate data without header or checksum; its
    // magnitude is the base-2 logarithm of the window, so -9 means 512 bytes. The zeroed z_stream
    // selects zlib's default allocators.
    if (inflateInit2(&zs, windowBits) != Z_OK) return std::nullopt;
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = uInt(in.size());
    std::vector<uint8_t> out;
    uint8_t buf[4096];
    int rc = Z_OK;
    // A stream that stops early ends the loop with Z_BUF_ERROR once no progress is possible. It is
    // then reported as nullopt, which keeps it apart from a valid stream that holds no bytes.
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
    // Bits taken in the last byte. Starting at 8 means that no byte has room, so the first bit()
    // appends one.
    int used = 8;
    void bit(unsigned b) {
        if (used == 8) { bytes.push_back(0); used = 0; }
        bytes.back() |= uint8_t((b & 1) << used++);
    }
    void field(unsigned value, int count) { for (int i = 0; i < count; ++i) bit(value >> i); }
    void code(unsigned value, int length) { for (int i = length - 1; i >= 0; --i) bit(value >> i); }
    // Fills the open byte, appends whole zero bytes at once, then writes the rest bit by bit. With
    // 3 bits used, 20 zeros go as 5 + 8 + 7. used may stay 8 after the middle step because the
    // appended bytes are full.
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
    // The counts are stored less their minimum: 286 - 257 = 29, 1 - 1 = 0 and 18 - 4 = 14.
    w.field(29, 5);       // 286 literal/length codes
    w.field(0, 5);        // 1 distance code
    w.field(14, 4);       // 18 code-length codes
    // Code lengths in their stored order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1: 18 -> 1, 2 -> 2, 1 -> 2.
    const int lengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for (int l : lengths) w.field(unsigned(l), 3);
    // Code-length codes: 18 is "0", 1 is "10", 2 is "11".
    auto zeros = [&](unsigned n) { w.code(0, 1); w.field(n - 11, 7); };
    w.code(3, 2);                 // literal 0: length 2
    // Symbol 18 repeats a zero length 11 to 138 times and stores the count less 11 in seven bits,
    // so the 255 unused literals take two runs: 138 + 117.
    zeros(138);                   // literals 1..138
    zeros(117);                   // literals 139..255
    w.code(3, 2);                 // end of block: length 2
    zeros(28);                    // lengths 257..284
    w.code(2, 2);                 // length 258 (code 285): length 1
    w.code(2, 2);                 // distance 1: length 1
    // Literal/length codes now: 285 is "0", literal 0 is "10", end of block "11"; distance 1 is "0".
    const size_t total = size_t(1) << 30;
    // The division is exact: 1 + 4,161,790 * 258 + 3 = 2^30. The literal must come first because
    // distance 1 copies the byte before it. Each pair after it is two zero bits, which makes the
    // run a little over 1.04 million bytes.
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

// i * 7 alone repeats every 256 bytes; adding i / 251 shifts the pattern, so v[0] is 0 but v[256]
// is 1. Bytes copied from a wrong distance therefore tend to show.
std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + i / 251);
    return v;
}

// The sizes include 4,096 and one past it, the step in which inflated output grows. Each stream is
// inflated by the class and by zlib alone, so matching mistakes in deflate and inflate cannot
// cancel out.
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

// The cap is inclusive: 10,000 bytes pass a cap of 10,000, while 9,999 gives an empty result and
// not the first 9,999 bytes.
TEST(PresetInflate, CapsItsOutput) {
    const std::vector<uint8_t> data(10000, 0x55);
    const std::vector<uint8_t> packed = PresetImage::deflate(data);
    EXPECT_EQ(PresetImage::inflate(packed.data(), packed.size(), 10000), data);
    EXPECT_TRUE(PresetImage::inflate(packed.data(), packed.size(), 9999).empty());
    EXPECT_TRUE(PresetImage::inflate(packed.data(), packed.size(), 0).empty());
}

TEST(PresetInflate, RefusesWhatIsNotAStream) {
    // The low three bits of 0xFF read as a final block of type 3, which deflate reserves, so
    // decoding fails at the first block header.
    const std::vector<uint8_t> junk{0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(PresetImage::inflate(junk.data(), junk.size()).empty());
    EXPECT_TRUE(PresetImage::inflate(nullptr, 0).empty());
    EXPECT_TRUE(PresetImage::inflate(nullptr, 5).empty());
    // zlib's input counter is 32 bits; a longer input is refused before anything is read.
    EXPECT_TRUE(PresetImage::inflate(junk.data(), size_t(1) << 32).empty());
}

// Running out of input differs from exceeding the cap: what was decoded before the cut is
// returned. The result must be a non-empty prefix, shorter than the data.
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
    // Inflating the bomb with plain zlib first proves that it is a valid stream, so the refusals
    // below come from the cap and not from a slip in the hand-made bits.
    ASSERT_EQ(inflatedSize(bomb), size_t(1) << 30);
    for (size_t cap : {PresetImage::maxContainerBytes, size_t(35432 + 4096)}) {
        SCOPED_TRACE(cap);
        std::vector<uint8_t> out;
        EXPECT_FALSE(PresetImage::inflate(bomb.data(), bomb.size(), cap, out));
        EXPECT_TRUE(out.empty());
        // Everything the output ever held stays within the cap and one step of 4,096 bytes.
        EXPECT_LE(out.capacity(), cap + 4096);
        // Clearing a vector keeps its capacity, so the capacity tells how far the output grew. The
        // lower bound shows that inflation really ran up to the cap: for 35,432 + 4,096 = 39,528
        // it must lie between 39,529 and 43,624.
        EXPECT_GT(out.capacity(), cap);
    }
    EXPECT_TRUE(PresetImage::inflate(bomb.data(), bomb.size()).empty());
}

// Containers assembled byte by byte, independently of toContainer.
void put16(std::vector<uint8_t>& out, size_t v) {
    // Low byte first: 3,884 is 0x0F2C and goes out as 0x2C, 0x0F. Bits above the sixteenth are
    // dropped, so callers have to stay within 65,535.
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t(v >> 8));
}

std::vector<uint8_t> record(uint8_t type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out{type};
    put16(out, data.size());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The count is passed apart from the records so that a test can make the two disagree. The version
// sits at offset 4 and the count at offset 5, which tests below patch directly.
std::vector<uint8_t> container(uint8_t count, const std::vector<std::vector<uint8_t>>& records) {
    std::vector<uint8_t> out{'O', '6', 'P', 'R', 1, count};
    for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

// The 170 fixed bytes of a payload: header, texts padded to 32, 96 and 32 bytes, category.
std::vector<uint8_t> payloadHead(uint8_t groupCount, const std::string& name = "Reed") {
    std::vector<uint8_t> out{1, 2, 3, 1, 1, 0, 7, 2};
    out.resize(170, 0);
    // The offsets follow from the widths: name at 8, category at 8 + 32 = 40, description at 41,
    // author at 41 + 96 = 137, group count at 137 + 32 = 169. The resize has to come before these
    // copies, which write beyond the eight header bytes.
    std::memcpy(&out[8], name.data(), std::min<size_t>(name.size(), 32));
    out[40] = 5;
    std::memcpy(&out[41], "Desc", 4);
    std::memcpy(&out[137], "Me", 2);
    out[169] = groupCount;
    return out;
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

std::vector<uint8_t> groupEntry(const VoiceGroupImage& g) {
    const std::vector<uint8_t> block = g.toBytes();
    std::vector<uint8_t> out;
    put16(out, block.size());
    append(out, block);
    return out;
}

// Spells out the container expected for the shared fixture. Its texts are copied without a clamp,
// so they have to fit 32, 96 and 32 bytes, and the literal group count 6 must match its group
// list. Group blocks come from toBytes, so their inner layout is not checked independently here.
std::vector<uint8_t> fixtureContainerByHand() {
    const PresetImage p = fixtures::sixGroupPreset();
    std::vector<uint8_t> payload(p.header.begin(), p.header.end());
    payload.resize(170, 0);
    std::memcpy(&payload[8], p.name.data(), p.name.size());
    payload[40] = p.category;
    std::memcpy(&payload[41], p.description.data(), p.description.size());
    std::memcpy(&payload[137], p.author.data(), p.author.size());
    payload[169] = 6;
    for (const VoiceGroupImage& g : p.groups) append(payload, groupEntry(g));
    for (const auto& row : p.voiceKeys) {
        // Each row is a 0x06 mark and its keys. The link mark and value follow the rows because
        // the reader looks for a link only after four of them.
        payload.push_back(0x06);
        payload.insert(payload.end(), row.begin(), row.end());
    }
    append(payload, {0x01, 0x01});
    append(payload, p.tail);
    // The empty second record of type 1 must not replace the first as payload, and it has to be
    // written back like the record of type 7.
    return container(3, {record(1, payload), record(7, {1, 2, 3}), record(1, {})});
}

std::optional<PresetImage> readContainer(const std::vector<uint8_t>& bytes, std::string& error) {
    return PresetImage::parseContainer(bytes, error);
}

// Reader and writer are checked apart as well as together. A field that both of them dropped would
// survive a plain round trip but fails against the fixture and the hand-made bytes.
TEST(PresetContainer, FixtureRoundTripsByteForByte) {
    const std::vector<uint8_t> bytes = fixtureContainerByHand();
    std::string error;
    auto image = readContainer(bytes, error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(*image, fixtures::sixGroupPreset());
    EXPECT_EQ(image->toContainer(), bytes);
    EXPECT_EQ(fixtures::sixGroupPreset().toContainer(), bytes);
}

TEST(PresetContainer, RefusesDamagedContainersInCheckOrder) {
    const std::vector<uint8_t> payload = payloadHead(0);
    std::vector<uint8_t> version2 = container(1, {record(1, payload)});
    // With both the version and the count wrong, the version message must win, which fixes the
    // order of those two checks.
    version2[4] = 2;
    std::vector<uint8_t> version2NoRecords = version2;
    version2NoRecords[5] = 0;
    std::vector<uint8_t> runsPast = container(1, {record(1, payload)});
    runsPast.pop_back();
    const std::vector<uint8_t> shortPayload(payload.begin(), payload.begin() + 169);
    std::vector<uint8_t> twoGroupsOneHeld = payloadHead(2);
    append(twoGroupsOneHeld, groupEntry(fixtures::patternedGroup(0, {0}, 1)));
    std::vector<uint8_t> groupRunsPast = payloadHead(1);
    put16(groupRunsPast, 3884);
    append(groupRunsPast, VoiceGroupImage().toBytes());
    std::vector<uint8_t> secondGroupBad = payloadHead(2);
    // The first group is intact, so the error has to name the second, counted from 1: a four-byte
    // block whose magic reads VX.
    append(secondGroupBad, groupEntry(VoiceGroupImage()));
    append(secondGroupBad, {4, 0, 'V', 'X', 1, 0});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Five bytes are one short of the container header. In the row without records a good payload
    // still follows, so the count decides what is read, not the bytes present. A payload of 169
    // bytes, one short of its fixed part, gets the same message as a container with none.
    const Case cases[] = {
        {"five bytes", {'O', '6', 'P', 'R', 1}, "not an O6PR container"},
        {"wrong magic", {'O', '6', 'P', 'Q', 1, 1, 1, 0, 0}, "not an O6PR container"},
        {"version 2", version2, "container version 2 unsupported"},
        {"version 2 and no records", version2NoRecords, "container version 2 unsupported"},
        {"no records", container(0, {record(1, payload)}), "no preset payload"},
        {"three records counted, two held", container(3, {record(7, {}), record(1, payload)}),
         "malformed container"},
        {"record runs past the end", runsPast, "malformed container length"},
        {"only other types", container(2, {record(2, payload), record(7, {})}), "no preset payload"},
        {"payload of 169 bytes", container(1, {record(1, shortPayload)}), "no preset payload"},
        {"two groups, one held", container(1, {record(1, twoGroupsOneHeld)}),
         "truncated voice group list"},
        {"group runs past the payload", container(1, {record(1, groupRunsPast)}),
         "truncated voice group"},
        {"second group damaged", container(1, {record(1, secondGroupBad)}),
         "voice group 2: bad magic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(readContainer(c.bytes, error));
        EXPECT_EQ(error, c.message);
    }
}

TEST(PresetContainer, ReadsTheSmallestPayload) {
    std::string error;
    auto image = readContainer(container(1, {record(1, payloadHead(0))}), error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->name, "Reed");
    EXPECT_EQ(image->description, "Desc");
    EXPECT_EQ(image->author, "Me");
    EXPECT_EQ(image->category, 5);
    EXPECT_EQ(image->header[6], 7);
    EXPECT_TRUE(image->groups.empty());
    EXPECT_EQ(image->voiceKeyRows, 0);
    // Rows missing from the payload get one default per row, not zeros throughout, while
    // voiceKeyRows stays 0 to record that none were present.
    const uint8_t defaults[4] = {60, 127, 0, 0};
    for (int r = 0; r < 4; ++r)
        for (uint8_t key : image->voiceKeys[r]) EXPECT_EQ(key, defaults[r]);
    EXPECT_FALSE(image->hasLink);
    EXPECT_TRUE(image->tail.empty());
}

TEST(PresetContainer, VoiceKeyRowsLinkAndTail) {
    const std::vector<uint8_t> row{0x06, 1, 2, 3, 4, 5, 6};
    struct Case {
        const char* what;
        int rows;
        std::vector<uint8_t> after;
        bool hasLink;
        std::vector<uint8_t> tail;
        bool writesBack;  // the link byte is written as 0 or 1
    };
    // Rows are read while a 0x06 mark has six bytes after it, up to four. Only then does 0x01 with
    // a byte after it count as the link, and what fits neither goes to the tail unchanged. {0x06,
    // 1, 2, 3, 4, 5} lacks one key, so all six bytes are tail. A link byte of 3 reads as true and
    // is written as 1, so that row cannot reproduce its input.
    const Case cases[] = {
        {"three rows, then what looks like a link", 3, {0x01, 0x01}, false, {0x01, 0x01}, true},
        {"a row mark with five bytes after it", 1, {0x06, 1, 2, 3, 4, 5}, false,
         {0x06, 1, 2, 3, 4, 5}, true},
        {"four rows and the link", 4, {0x01, 0x03, 0xEE}, true, {0xEE}, false},
        {"four rows, a link mark at the very end", 4, {0x01}, false, {0x01}, true},
        {"a fifth row is tail", 4, row, false, row, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> payload = payloadHead(0);
        for (int r = 0; r < c.rows; ++r) append(payload, row);
        append(payload, c.after);
        const std::vector<uint8_t> bytes = container(1, {record(1, payload)});
        std::string error;
        auto image = readContainer(bytes, error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->voiceKeyRows, c.rows);
        EXPECT_EQ(image->hasLink, c.hasLink);
        EXPECT_EQ(image->link, c.hasLink);
        EXPECT_EQ(image->tail, c.tail);
        if (c.rows < 4) {
            EXPECT_EQ(image->voiceKeys[3][0], 0);
        }
        if (c.writesBack) {
            EXPECT_EQ(image->toContainer(), bytes);
        }
    }
}

// Overlong texts are cut to their field, 40 to 32 and 100 to 96, whereas oversized lists make the
// writer refuse the whole image.
TEST(PresetContainer, WritesTextsAtTheirWidth) {
    PresetImage p;
    p.name = std::string(40, 'n');
    p.description = std::string(100, 'd');
    p.author = std::string(32, 'a');
    std::string error;
    auto back = readContainer(p.toContainer(), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->name, std::string(32, 'n'));
    EXPECT_EQ(back->description, std::string(96, 'd'));
    EXPECT_EQ(back->author, std::string(32, 'a'));  // a full field has no terminating zero
}

TEST(PresetContainer, PayloadIsWrittenFirst) {
    const std::vector<uint8_t> payload = payloadHead(0);
    std::string error;
    auto image = readContainer(container(2, {record(7, {9, 8}), record(1, payload)}), error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->extraRecords.size(), 1u);
    EXPECT_EQ(image->extraRecords[0].type, 7);
    // The extra record stood before the payload in the input, so this image is not written back
    // byte for byte: the payload moves to the front.
    EXPECT_EQ(image->toContainer(), container(2, {record(1, payload), record(7, {9, 8})}));
}

TEST(PresetContainer, RefusesToWriteWhatDoesNotFitItsFields) {
    auto with = [](auto change) {
        PresetImage p;
        change(p);
        return p;
    };
    // Counts are stored in one byte and lengths in two. 255 extra records plus the payload make
    // 256, one too many, while 254 make 255 and fit. The writer returns nothing rather than a
    // shortened container, and toDeflated has to pass that on instead of deflating an empty
    // container.
    const PresetImage cases[] = {
        with([](PresetImage& p) { p.groups.resize(256); }),
        with([](PresetImage& p) { p.groups.resize(17); }),  // payload past 65,535 bytes
        with([](PresetImage& p) { p.groups.resize(1); p.groups[0].voices.resize(256); }),
        with([](PresetImage& p) { p.extraRecords.resize(255); }),
        with([](PresetImage& p) { p.extraRecords.push_back({2, std::vector<uint8_t>(65536)}); }),
        with([](PresetImage& p) { p.tail.resize(65536); }),
    };
    for (const PresetImage& p : cases) {
        EXPECT_TRUE(p.toContainer().empty());
        EXPECT_TRUE(p.toDeflated().empty());
    }
    // Just inside the limits.
    EXPECT_FALSE(with([](PresetImage& p) { p.extraRecords.resize(254); }).toContainer().empty());
    EXPECT_FALSE(with([](PresetImage& p) { p.groups.resize(16); }).toContainer().empty());
}

TEST(PresetFile, ParseOfToDeflatedGivesTheImageBack) {
    const PresetImage p = fixtures::sixGroupPreset();
    const std::vector<uint8_t> file = p.toDeflated();
    ASSERT_FALSE(file.empty());
    std::string error;
    auto back = PresetImage::parse(file.data(), file.size(), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, p);
    // The instrument inflates with a 512-byte window; compare after inflating, never the stream.
    EXPECT_EQ(rawInflate(file, -9), p.toContainer());
}

TEST(PresetFile, ParseFailures) {
    const std::vector<uint8_t> notAStream{0xFF, 0xFF, 0xFF};
    // Six bytes are as many as the container header has, so the magic fails here and not the
    // length.
    const std::vector<uint8_t> notAContainer = PresetImage::deflate({'h', 'e', 'l', 'l', 'o', '!'});
    std::string error;
    EXPECT_FALSE(PresetImage::parse(notAStream.data(), notAStream.size(), error));
    EXPECT_EQ(error, "image does not inflate");
    EXPECT_FALSE(PresetImage::parse(notAContainer.data(), notAContainer.size(), error));
    EXPECT_EQ(error, "not an O6PR container");
    // The bomb gets the same message as damaged data. error still holds the text of the previous
    // call, so this also shows that it is replaced.
    const std::vector<uint8_t> bomb = gigabyteBomb();
    EXPECT_FALSE(PresetImage::parse(bomb.data(), bomb.size(), error));
    EXPECT_EQ(error, "image does not inflate");
}

TEST(PresetImage, SameSound) {
    const PresetImage base = fixtures::sixGroupPreset();
    struct Case {
        const char* what;
        void (*change)(PresetImage&);
        bool same;
    };
    // Header bytes 5 and 6, the link and the groups count as sound; slot, name, category, voice
    // keys, tail and extras do not. Rows that expect a difference after assigning a constant need
    // the fixture to hold another value there, while the ^= 1 rows change their byte whatever it
    // is.
    const Case cases[] = {
        {"name", [](PresetImage& p) { p.name = "Other"; }, true},
        {"slot", [](PresetImage& p) { p.header[0] = 5; p.header[2] = 0; }, true},
        {"category", [](PresetImage& p) { p.category = 9; }, true},
        {"CC in and out", [](PresetImage& p) { p.header[3] = 0; p.header[4] = 1; }, true},
        {"selected group", [](PresetImage& p) { p.header[7] = 0; }, true},
        {"voice keys", [](PresetImage& p) { p.voiceKeys[0][0] = 1; p.voiceKeyRows = 2; }, true},
        {"tail and extras", [](PresetImage& p) { p.tail.clear(); p.extraRecords.clear(); }, true},
        {"group number and panel bytes",
         [](PresetImage& p) { p.groups[1].header[0] = 4; p.groups[1].header[7] = 0; }, true},
        {"unison", [](PresetImage& p) { p.header[5] = 0; }, false},
        {"uninterpreted byte 6", [](PresetImage& p) { p.header[6] = 0; }, false},
        {"link", [](PresetImage& p) { p.link = false; }, false},
        {"group count", [](PresetImage& p) { p.groups.pop_back(); }, false},
        {"voice list", [](PresetImage& p) { p.groups[2].voices.push_back(5); }, false},
        {"group hold", [](PresetImage& p) { p.groups[3].header[4] ^= 1; }, false},
        {"one sound byte", [](PresetImage& p) { p.groups[5].sound.detachedFlags[8] ^= 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PresetImage other = base;
        c.change(other);
        // Asked both ways because the answer must not depend on which image has the longer list.
        EXPECT_EQ(base.sameSound(other), c.same);
        EXPECT_EQ(other.sameSound(base), c.same);
    }
}

TEST(PresetImage, SlotNameAndModulations) {
    PresetImage p;
    p.header[0] = 2;
    p.header[2] = 5;
    // Each part is shown counted from 1, so 2, 0, 5 reads 3.1.6.
    EXPECT_EQ(p.slotName(), "3.1.6");
    p.groups.resize(2);
    p.groups[0].setModulation(0, 0, 0.5f, 1.0f, true);
    p.groups[1].setModulation(1, 2, 0.5f, -1.0f, true);
    p.groups[1].setModulation(2, 2, 0.5f, -1.0f, false);
    EXPECT_EQ(p.activeModulations(), 2);
}

// A row the container does not count is not written; raising the count keeps an edit, and the
// rows it adds play as a container without them would.
TEST(PresetImage, KeepVoiceKeyRows) {
    const struct {
        int rows, keep, after;
    } cases[] = {{0, 1, 1}, {0, 3, 3}, {2, 1, 2}, {1, 9, 4}, {4, 4, 4}, {3, -1, 3}};
    // The count never falls and stops at 4: 9 asked from 1 gives 4, 1 asked from 2 leaves 2, and
    // -1 changes nothing. Going from 1 to 4, row 0 keeps its 9 and rows 1 to 3 become 127, 0 and
    // 0. Rows still beyond the count are left alone.
    for (const auto& c : cases) {
        PresetImage p;
        p.voiceKeyRows = c.rows;
        for (auto& row : p.voiceKeys) row.fill(9);
        p.keepVoiceKeyRows(c.keep);
        EXPECT_EQ(p.voiceKeyRows, c.after) << c.rows << " " << c.keep;
        const uint8_t defaults[4] = {60, 127, 0, 0};
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(p.voiceKeys[size_t(r)][5], r >= c.rows && r < c.after ? defaults[r] : 9) << c.rows << " " << c.keep << " row " << r;
    }
}

}  // namespace
}  // namespace orvel6
