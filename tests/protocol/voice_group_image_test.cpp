/*
 * Pins down the byte form of a voice group and the way its accessors treat unusual arguments.
 * toBytes() and fromBytes() are tested against each other and against offsets written out as
 * numbers, so a mistake made alike in both still shows. Several tests start from patternedBlock(),
 * which overwrites the sound part of a real block with a known pattern. That part is 32 blocks of
 * 116 bytes, 29 floats from 3712, 31 switch bytes from 3828 and 9 flags from 3859, 3868 bytes in
 * all.
 */
#include "protocol/voice_group_image.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orvel6 {
namespace {

// Twelve fixed bytes, one for the number of voices and two for the sound length make 15. Each
// voice adds a byte ahead of the length, so with voices {0, 3} the sound starts at 17.
constexpr size_t soundAt = 15;  // where the sound block starts in a block without voices

// A block whose sound bytes are all different from each other and from zero.
std::vector<uint8_t> patternedBlock(const std::vector<uint8_t>& voices) {
    VoiceGroupImage g;
    g.voices = voices;
    std::vector<uint8_t> bytes = g.toBytes();
    const size_t start = soundAt + voices.size();
    // i * 13 takes all 256 byte values before it repeats, and i / 256 raises each later run by
    // one: byte 0 is 1, byte 1 is 14, byte 256 is 2. Data shifted by one place or by 256 therefore
    // no longer matches.
    for (size_t i = 0; i < VoiceGroupImage::soundBlockBytes; ++i)
        bytes[start + i] = uint8_t(i * 13 + i / 256 + 1);
    return bytes;
}

std::optional<VoiceGroupImage> read(const std::vector<uint8_t>& bytes, int group, std::string& error) {
    return VoiceGroupImage::fromBytes(bytes.data(), bytes.size(), group, error);
}

// Copied with memcpy because the floats sit at 15 plus a multiple of 4 in a block without voices,
// so a float pointer could be misaligned. The caller must keep offset + 4 within the block.
float floatAt(const std::vector<uint8_t>& bytes, size_t offset) {
    float f;
    std::memcpy(&f, bytes.data() + offset, sizeof f);
    return f;
}

TEST(VoiceGroupBlock, WritesItsLayout) {
    VoiceGroupImage g;
    g.voices = {0, 3};
    const std::vector<uint8_t> bytes = g.toBytes();
    ASSERT_EQ(bytes.size(), 3885u);
    // Two voices put the sound length at bytes 15 and 16, low byte first: 0x0F1C is 3868, and 17 +
    // 3868 gives the 3885 above.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 17),
              (std::vector<uint8_t>{'V', 'G', 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 2, 0, 3, 0x1C, 0x0F}));
    EXPECT_EQ(VoiceGroupImage().toBytes().size(), 3883u);

    // Each field lands at its place in the sound block.
    VoiceGroupImage h;
    h.setValue(5, 0.25f);
    // Block 31 and source 8 are the last valid pair. Its enabled float ends at 3712, exactly where
    // the non-modulated values begin, so an array of the wrong size would move one of the fields
    // checked below.
    h.setModulation(31, 8, 0.5f, -1.0f, true);
    h.setNonModulated(28, 0.75f);
    h.setSwitchByte(30, 7);
    h.setDetached(8, true);
    const std::vector<uint8_t> b = h.toBytes();
    EXPECT_EQ(floatAt(b, soundAt + 116 * 5 + 4), 0.25f);
    EXPECT_EQ(floatAt(b, soundAt + 116 * 31 + 8 + 4 * 8), 0.5f);
    EXPECT_EQ(floatAt(b, soundAt + 116 * 31 + 44 + 4 * 8), -1.0f);
    EXPECT_EQ(floatAt(b, soundAt + 116 * 31 + 80 + 4 * 8), 1.0f);
    EXPECT_EQ(floatAt(b, soundAt + 3712 + 4 * 28), 0.75f);
    EXPECT_EQ(b[soundAt + 3828 + 30], 7);
    EXPECT_EQ(b[soundAt + 3859 + 8], 1);
}

TEST(VoiceGroupBlock, ReadsBackWhatItWrote) {
    // These lists start the sound block at 15, 17 and 22. The last one is unsorted, which shows
    // that the order of the voices is kept.
    for (const std::vector<uint8_t>& voices : {std::vector<uint8_t>{}, std::vector<uint8_t>{0, 3},
                                               std::vector<uint8_t>{5, 4, 3, 2, 1, 0, 9}}) {
        const std::vector<uint8_t> bytes = patternedBlock(voices);
        std::string error;
        auto g = read(bytes, 1, error);
        ASSERT_TRUE(g) << error;
        EXPECT_EQ(g->voices, voices);
        EXPECT_EQ(g->toBytes(), bytes);
    }
}

TEST(VoiceGroupBlock, ExtraBytesAfterTheSoundBlockAreDropped) {
    std::vector<uint8_t> bytes = patternedBlock({1});
    const std::vector<uint8_t> exact = bytes;
    bytes.insert(bytes.end(), {9, 9, 9});
    std::string error;
    auto g = read(bytes, 1, error);
    ASSERT_TRUE(g) << error;
    EXPECT_EQ(g->toBytes(), exact);
}

TEST(VoiceGroupBlock, RefusesDamagedBlocksInCheckOrder) {
    const std::vector<uint8_t> good = patternedBlock({0, 3});
    // Cuts a copy of the good block to size, then applies the edits. An edit beyond the cut is
    // skipped, so the copy never grows.
    auto edited = [&](size_t size, std::initializer_list<std::pair<size_t, uint8_t>> changes) {
        std::vector<uint8_t> b(good.begin(), good.begin() + std::min(size, good.size()));
        for (auto [at, v] : changes)
            if (at < b.size()) b[at] = v;
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int group;
        const char* message;
    };
    // Checks run in the order magic, version, voices, declared sound length, actual sound length.
    // A voice count of 5 needs 13 + 5 + 2 = 20 bytes before the sound, one more than the 19 given,
    // yet version 2 is reported first. Writing 0x1B at byte 15 makes the length 0x0F1B, 3867,
    // which is refused even when the block is also cut to 100 bytes. Fourteen bytes are one short
    // of the smallest header and count as bad magic.
    const Case cases[] = {
        {"empty", {}, 1, "voice group 1: bad magic"},
        {"14 bytes that begin with VG", edited(14, {}), 2, "voice group 2: bad magic"},
        {"wrong magic", edited(good.size(), {{1, 'H'}}), 3, "voice group 3: bad magic"},
        {"version 2", edited(good.size(), {{2, 2}}), 1, "voice group block version 2 unsupported"},
        {"version 2 and truncated", edited(19, {{2, 2}, {12, 5}}), 1,
         "voice group block version 2 unsupported"},
        {"voices run past the block", edited(19, {{12, 5}}), 4, "voice group 4: truncated"},
        {"sound block of 3867 bytes", edited(good.size(), {{15, 0x1B}}), 1,
         "sound block length 3867, expected 3868"},
        {"short sound block declared short", edited(100, {{15, 0x1B}}), 1,
         "sound block length 3867, expected 3868"},
        {"one byte short", edited(good.size() - 1, {}), 6, "voice group 6: truncated sound block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(read(c.bytes, c.group, error));
        EXPECT_EQ(error, c.message);
    }
}

TEST(VoiceGroupAccessors, StoreWhatTheInstrumentExpects) {
    VoiceGroupImage g;
    // Polarity is stored as a sign only: 0 becomes 1 and -0.25 becomes -1. Depth is kept even when
    // the modulation is switched off.
    g.setModulation(2, 1, 0.3f, 0.0f, true);
    EXPECT_EQ(g.polarity(2, 1), 1.0f);
    g.setModulation(2, 1, 0.3f, -0.25f, false);
    EXPECT_EQ(g.polarity(2, 1), -1.0f);
    EXPECT_FALSE(g.enabled(2, 1));
    EXPECT_EQ(g.depth(2, 1), 0.3f);

    // Enabled is a float that counts as on only above 0.5. activeModulations() also wants a depth
    // other than zero, so neither the switched-off (2, 1) nor the later (7, 3) is counted.
    g.sound.valueBlocks[4].enabled[0] = 0.5f;
    g.sound.valueBlocks[4].depth[0] = 1.0f;
    EXPECT_FALSE(g.enabled(4, 0));
    EXPECT_EQ(g.activeModulations(), 0);
    g.sound.valueBlocks[4].enabled[0] = 0.51f;
    EXPECT_TRUE(g.enabled(4, 0));
    EXPECT_EQ(g.activeModulations(), 1);
    g.setModulation(7, 3, 0.0f, 1.0f, true);  // on, but with no depth
    EXPECT_EQ(g.activeModulations(), 1);

    // LFO switches share the switch bytes from 7 on, six to an LFO: 7 + 6 * 3 + 5 = 30, the last
    // one.
    g.setLfoSwitch(3, 5, 42);
    EXPECT_EQ(g.switchByte(30), 42);
    EXPECT_EQ(g.lfoSwitch(3, 5), 42);
    g.setLfoSwitch(0, 0, 9);
    EXPECT_EQ(g.switchByte(7), 9);
    g.setDetached(4, true);
    EXPECT_TRUE(g.detached(4));
    EXPECT_EQ(g.sound.detachedFlags[4], 1);
}

TEST(VoiceGroupAccessors, OutOfRangeIndicesReadZeroAndWriteNothing) {
    std::string error;
    VoiceGroupImage g = *read(patternedBlock({}), 1, error);
    const VoiceGroupImage before = g;
    // 4, 6, 9, 29, 31 and 32 are each the first index past one of the ranges. 1 << 30 times 4 or
    // 116 wraps to 0 in 32 bits, so an unchecked offset could land on entry 0.
    const int bad[] = {-1, 9, 31, 32, 29, 4, 6, 1 << 30, -(1 << 30)};
    for (int i : bad) {
        SCOPED_TRACE(i);
        const bool badBlock = i < 0 || i >= 32;
        const bool badSource = i < 0 || i >= 9;
        if (badBlock) {
            EXPECT_EQ(g.value(i), 0.0f);
            EXPECT_EQ(g.depth(i, 0), 0.0f);
            EXPECT_EQ(g.polarity(i, 0), 0.0f);
            g.setValue(i, 1.0f);
            g.setModulation(i, 0, 1.0f, 1.0f, true);
        }
        if (badSource) {
            EXPECT_EQ(g.depth(0, i), 0.0f);
            EXPECT_FALSE(g.enabled(0, i));
            EXPECT_FALSE(g.detached(i));
            g.setModulation(0, i, 1.0f, 1.0f, true);
            g.setDetached(i, true);
        }
        if (i < 0 || i >= 29) {
            EXPECT_EQ(g.nonModulated(i), 0.0f);
            g.setNonModulated(i, 1.0f);
        }
        if (i < 0 || i >= 31) {
            EXPECT_EQ(g.switchByte(i), 0);
            g.setSwitchByte(i, 1);
        }
        if (i < 0 || i >= 4) {
            EXPECT_EQ(g.lfoSwitch(i, 0), 0);
            g.setLfoSwitch(i, 0, 1);
        }
        // Index 6 of LFO 0 would be byte 13, a valid byte that belongs to LFO 1. Each index
        // therefore needs its own range check, not just the resulting byte.
        if (i < 0 || i >= 6) {
            EXPECT_EQ(g.lfoSwitch(0, i), 0);
            g.setLfoSwitch(0, i, 1);
        }
    }
    EXPECT_EQ(g, before);
}

TEST(VoiceGroupAccessors, ReservedBytesSurviveEdits) {
    const std::vector<uint8_t> original = patternedBlock({});
    std::string error;
    VoiceGroupImage g = *read(original, 1, error);
    for (int i = 0; i < 32; ++i) {
        g.setValue(i, 0.5f);
        for (int s = 0; s < 9; ++s) g.setModulation(i, s, 0.25f, -1.0f, true);
    }
    // Stops at 10 on purpose: values 11 to 28, the 72 bytes up to 3828, are compared with the
    // original below.
    for (int i = 0; i < 11; ++i) g.setNonModulated(i, 0.5f);
    for (int i = 0; i < 31; ++i) g.setSwitchByte(i, 1);
    for (int s = 0; s < 9; ++s) g.setDetached(s, true);
    const std::vector<uint8_t> written = g.toBytes();
    ASSERT_EQ(written.size(), original.size());
    auto same = [&](size_t offset, size_t n) {
        return std::equal(written.begin() + soundAt + offset, written.begin() + soundAt + offset + n,
                          original.begin() + soundAt + offset);
    };
    for (int i = 0; i < 32; ++i) EXPECT_TRUE(same(116 * i, 4)) << "reserved float of block " << i;
    EXPECT_TRUE(same(3712 + 4 * 11, 4 * 18)) << "non-modulated values 11 to 28";
}

}  // namespace
}  // namespace orvel6
