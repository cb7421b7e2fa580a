/*
 * Checks the preset list in both directions, and the packet that changes one preset's texts. The
 * reader takes a hand-built fixture, which tests damage byte by byte to reach each error; the
 * writer must then reproduce that fixture exactly. Metadata packets are compared in their unpacked
 * form after the 7-bit coding is undone. Both formats cut long texts, but with different limits,
 * and the packet tests also check that no UTF-8 character is split.
 */
#include "protocol/manifest.h"

#include <gtest/gtest.h>

#include "protocol/sysex.h"
#include "tests/support/protocol_fixtures.h"

namespace orvel6::manifest {
namespace {

using Bytes = std::vector<uint8_t>;

std::optional<std::vector<Entry>> read(const Bytes& bytes, std::string& error) {
    return parse(bytes, error);
}

TEST(Manifest, RefusesBadListsInCheckOrder) {
    Bytes shortList = fixtures::fullManifest();
    shortList.pop_back();
    Bytes badMagic = fixtures::fullManifest();
    badMagic[3] = 'N';
    Bytes version0 = fixtures::fullManifest();
    // Byte 4 is the low byte of the four-byte version that follows the magic.
    version0[4] = 0;
    Bytes version2 = fixtures::fullManifest();
    version2[4] = 2;
    Bytes hugeVersion = fixtures::fullManifest();
    // Four 0xFF bytes must read as 4294967295; a signed reading would report -1.
    std::fill(hugeVersion.begin() + 4, hugeVersion.begin() + 8, 0xFF);
    // Has two faults at once, which shows that the length is checked before the magic.
    Bytes shortAndBad = shortList;
    shortAndBad[0] = 'X';
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"nothing", {}, "manifest too short (0 bytes)"},
        {"one byte short", shortList, "manifest too short (35431 bytes)"},
        {"short and bad magic", shortAndBad, "manifest too short (35431 bytes)"},
        {"bad magic", badMagic, "bad manifest magic"},
        {"version 0", version0, "unsupported manifest version 0"},
        {"version 2", version2, "unsupported manifest version 2"},
        {"version read unsigned", hugeVersion, "unsupported manifest version 4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh string for each case, so a message left by the previous one cannot satisfy the
        // comparison.
        std::string error;
        EXPECT_FALSE(read(c.bytes, error));
        EXPECT_EQ(error, c.message);
    }
}

TEST(Manifest, ReadsEverySlotAndIgnoresBytesAfterTheTable) {
    Bytes bytes = fixtures::fullManifest();
    // 8 header bytes and 216 entries of 164 bytes: 8 + 35424 = 35432.
    ASSERT_EQ(bytes.size(), 35432u);
    std::string error;
    auto entries = read(bytes, error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 216u);
    // Slots count in base six as bank, sub and num: 37 = 1 * 36 + 0 * 6 + 1.
    const Entry& e = (*entries)[37];
    EXPECT_EQ(e.bank, 1);
    EXPECT_EQ(e.sub, 0);
    EXPECT_EQ(e.num, 1);
    EXPECT_EQ(e.name, "Preset 37");
    EXPECT_EQ(e.description, "Description of slot 37");
    EXPECT_EQ(e.author, "Author 2");
    EXPECT_EQ(e.category, 4);
    EXPECT_FALSE(e.empty);
    EXPECT_TRUE((*entries)[38].empty);
    const Entry& last = (*entries)[215];
    // 215 = 5 * 36 + 5 * 6 + 5, so the three digits read 555.
    EXPECT_EQ(last.bank * 100 + last.sub * 10 + last.num, 555);

    // Adds 68 bytes of 'A', which must change neither the number of entries nor their contents.
    bytes.resize(35500, 0x41);
    auto longer = read(bytes, error);
    ASSERT_TRUE(longer) << error;
    EXPECT_EQ(*longer, *entries);
}

TEST(Manifest, TextsAndEmptySlots) {
    Bytes bytes = fixtures::fullManifest();
    // Offsets inside an entry: the slot address at 0 to 2, the name at 3, the category at 35, the
    // description at 36 and the author at 132.
    const size_t slot = 8 + 164 * 2;  // an empty slot of the fixture
    std::string error;
    EXPECT_TRUE((*read(bytes, error))[2].empty);
    // A category other than zero is enough to make a slot count as filled, even with no texts.
    bytes[slot + 35] = 3;
    EXPECT_FALSE((*read(bytes, error))[2].empty);
    const char name[] = {'P', 'a', 'd', 0, 'X'};
    std::copy(name, name + 5, bytes.begin() + slot + 3);
    std::fill(bytes.begin() + slot + 132, bytes.begin() + slot + 164, 'a');  // author fills its field
    auto entries = read(bytes, error);
    // The zero inside the name is kept and only the zero padding after it is dropped, so the name
    // has 5 characters and not 3.
    EXPECT_EQ((*entries)[2].name, std::string(name, 5));
    // With no terminator in the field, the reader must stop at the field's width, or it would run
    // on into the next entry.
    EXPECT_EQ((*entries)[2].author, std::string(32, 'a'));
}

TEST(ManifestWriter, WritesTheListTheReaderReads) {
    // The fixture is laid out by hand, so the writer is checked against the layout, not itself.
    const Bytes fixture = fixtures::fullManifest();
    std::string error;
    const auto entries = read(fixture, error);
    ASSERT_TRUE(entries) << error;
    EXPECT_EQ(write(*entries), fixture);
    const auto again = read(write(*entries), error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(*again, *entries);
}

TEST(ManifestWriter, CutsTextsAndLeavesEmptyAndMissingSlotsBlank) {
    std::vector<Entry> entries(3);
    // Each text is longer than its field of 32, 96 and 32 bytes, so the writer has to cut all
    // three.
    entries[0] = {0, 0, 0, std::string(40, 'n'), std::string(100, 'd'), std::string(33, 'a'), 9, false};
    // An empty entry's leftover texts are not written.
    entries[1] = {0, 0, 1, "stale", "", "", 5, true};
    entries[2] = {0, 0, 2, "", "", "", 7, false};  // a category alone is a preset
    const Bytes list = write(entries);
    // Three entries still give a list of full size; the writer fills up the remaining slots
    // itself.
    ASSERT_EQ(list.size(), listBytes);
    std::string error;
    const auto back = read(list, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ((*back)[0].name, std::string(32, 'n'));
    EXPECT_EQ((*back)[0].description, std::string(96, 'd'));
    EXPECT_EQ((*back)[0].author, std::string(32, 'a'));
    EXPECT_EQ((*back)[0].category, 9);
    EXPECT_TRUE((*back)[1].empty);
    // The category 5 given with the empty entry is dropped like its texts; otherwise the slot
    // would read back as filled.
    EXPECT_EQ((*back)[1].category, 0);
    EXPECT_FALSE((*back)[2].empty);
    EXPECT_EQ((*back)[2].category, 7);
    // Slots past the given entries are empty, and every entry carries its own slot.
    for (int i = 3; i < slotCount; ++i) ASSERT_TRUE((*back)[size_t(i)].empty) << i;
    const size_t last = entryAt(215);
    EXPECT_EQ(Bytes(list.begin() + std::ptrdiff_t(last), list.begin() + std::ptrdiff_t(last + 3)), (Bytes{5, 5, 5}));
    // An empty slot is its address followed by zeros, here up to the end of the list.
    EXPECT_TRUE(std::all_of(list.begin() + std::ptrdiff_t(last + 3), list.end(), [](uint8_t b) { return b == 0; }));
}

TEST(MetadataPacket, Vectors) {
    struct Case {
        const char* what;
        Bytes packet;
        Bytes unpacked;
    };
    // An unpacked packet starts with a byte of flags for the fields given and the lengths of name,
    // description and author. The name, one category byte, the description and the author follow,
    // each only if given. An empty name still sets its flag, which tells it apart from no name. Of
    // the category 0x1FF only the low byte 0xFF is sent.
    const Case cases[] = {
        {"name only", buildMetadataPacket("Pad", std::nullopt, std::nullopt, std::nullopt),
         {0x01, 3, 0, 0, 'P', 'a', 'd'}},
        {"category only", buildMetadataPacket(std::nullopt, 3, std::nullopt, std::nullopt),
         {0x02, 0, 0, 0, 3}},
        {"nothing", buildMetadataPacket(std::nullopt, std::nullopt, std::nullopt, std::nullopt),
         {0, 0, 0, 0}},
        {"empty name given", buildMetadataPacket("", std::nullopt, std::nullopt, std::nullopt),
         {0x01, 0, 0, 0}},
        {"everything", buildMetadataPacket("N", 0x1FF, "Dd", "A"),
         {0x0F, 1, 2, 1, 'N', 0xFF, 'D', 'd', 'A'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.packet, sysex::encode7bit(c.unpacked.data(), c.unpacked.size()));
        EXPECT_EQ(sysex::decode7bit(c.packet.data(), c.packet.size()), c.unpacked);
    }
    // The coding adds one byte for each group of up to seven: 7 bytes become 8, and the 4 bytes of
    // the empty packet become 5.
    EXPECT_EQ(cases[0].packet.size(), 8u);
    EXPECT_EQ(cases[2].packet.size(), 5u);
}

// The texts a packet carries: name, description, author.
std::array<std::string, 3> packetTexts(const Bytes& packet) {
    const Bytes b = sysex::decode7bit(packet.data(), packet.size());
    // p walks over the fields. For the packet with everything above, the name ends at 5, the
    // category byte moves p to 6, the description takes 6 and 7, and the author starts at 8. The
    // lengths are used as they come, so this suits only well-formed packets.
    size_t p = 4 + b[1];
    const std::string name(b.begin() + 4, b.begin() + long(p));
    if (b[0] & 2) ++p;
    const std::string description(b.begin() + long(p), b.begin() + long(p + b[2]));
    p += b[2];
    const std::string author(b.begin() + long(p), b.begin() + long(p + b[3]));
    return {name, description, author};
}

std::string packetText(int field, const std::string& text) {
    // A named empty optional, because a conditional expression cannot combine a string with
    // std::nullopt directly.
    const std::optional<std::string> none;
    // The category is given each time, so its byte lies between the name and the description and
    // packetTexts has to step over it.
    const Bytes packet = buildMetadataPacket(field == 0 ? text : none, 1, field == 1 ? text : none,
                                             field == 2 ? text : none);
    return packetTexts(packet)[size_t(field)];
}

TEST(MetadataPacket, CutsTextsWithoutSplittingUtf8) {
    // Name, description and author in a packet. The last two are shorter than in the list, which
    // holds 96 and 32 bytes.
    const size_t limits[3] = {32, 64, 16};
    // Characters of two, three and four bytes.
    const std::string characters[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"};
    for (int field = 0; field < 3; ++field) {
        const size_t limit = limits[field];
        for (const std::string& ch : characters) {
            // The character starts k bytes before the limit, k = 0 (just past it) to its width.
            for (size_t k = 0; k <= ch.size(); ++k) {
                SCOPED_TRACE(testing::Message() << "field " << field << ", width " << ch.size()
                                                << ", starts " << k << " before the limit");
                const std::string prefix(limit - k, 'x');
                // The character survives only if all its bytes fit. With limit 32, a width of 3
                // and k = 2, the prefix has 30 bytes and two of the three would fit, so the result
                // is those 30 alone.
                const std::string expected = k == ch.size() ? prefix + ch : prefix;
                EXPECT_EQ(packetText(field, prefix + ch + "yz"), expected);
                // Without the tail, k equal to the width gives a text of exactly the limit, which
                // must not be cut at all.
                EXPECT_EQ(packetText(field, prefix + ch), expected);
            }
        }
        SCOPED_TRACE(field);
        EXPECT_EQ(packetText(field, std::string(limit + 1, 'a')), std::string(limit, 'a'));
        EXPECT_EQ(packetText(field, std::string(limit, 'a')), std::string(limit, 'a'));
        // Nothing but continuation bytes: a plain cut.
        EXPECT_EQ(packetText(field, std::string(limit + 5, '\x80')), std::string(limit, '\x80'));
        // A broken sequence inside the limit is not the cutter's business.
        EXPECT_EQ(packetText(field, "ab\xE2"), "ab\xE2");
    }
}

}  // namespace
}  // namespace orvel6::manifest
