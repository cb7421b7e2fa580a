/*
 * Checks how the model reads and writes single parameters, modulation cells and detach flags in
 * its edit buffer. setParameter gets both a float and a 7-bit value; switches and choices use the
 * 7-bit one, continuous parameters store the float. The tests write through the model and then
 * look at the raw bytes and floats of the group, so they fix the storage layout as well as the
 * values read back. Writers return false and leave image and dirty untouched when the group,
 * source or destination does not exist, while readers answer with a fallback.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>

#include "model/scaling.h"
#include "model_fixture.h"

namespace orvel6 {
namespace {

using test::ModelTest;
using test::row;

// Byte 2 is legato and byte 3 loop; byte 15 is single and byte 16 kbReset. The coupling runs one
// way: switching loop on pulls legato on, and switching legato off drops loop, but legato on or
// loop off changes nothing else. The LFO pair behaves alike. 64 is the lowest value that counts as
// on.
TEST_F(ModelTest, CoupledSwitches) {
    // Loop needs legato (switch bytes 2 and 3); a single-shot LFO restarts with the key (LFO 2's
    // single and kbReset are switch bytes 15 and 16). Two bytes before and after one edit.
    const struct {
        const char* id;
        int value7;
        int first, second;
        std::array<int, 2> before, after;
    } cases[] = {
        {"loop", 100, 2, 3, {0, 0}, {1, 1}},          {"legato", 10, 2, 3, {1, 1}, {0, 0}},
        {"legato", 127, 2, 3, {0, 0}, {1, 0}},        {"loop", 0, 2, 3, {1, 1}, {1, 0}},
        {"lfoSingle2", 64, 15, 16, {0, 0}, {1, 1}},   {"lfoKbReset2", 0, 15, 16, {1, 1}, {0, 0}},
        {"lfoKbReset2", 127, 15, 16, {0, 0}, {0, 1}}, {"lfoSingle2", 63, 15, 16, {1, 1}, {0, 1}},
    };
    for (const auto& c : cases) {
        // Clears what the previous case left, so that every byte outside the pair can be expected
        // to be zero.
        group(2).sound = VoiceGroupImage{}.sound;
        group(2).setSwitchByte(c.first, uint8_t(c.before[0]));
        group(2).setSwitchByte(c.second, uint8_t(c.before[1]));
        EXPECT_TRUE(model.setParameter(2, row(c.id), 0.0f, c.value7));
        EXPECT_EQ((std::array<int, 2>{group(2).switchByte(c.first), group(2).switchByte(c.second)}), c.after)
            << c.id << " " << c.value7;
        for (int b = 0; b < 31; ++b) {
            if (b == c.first || b == c.second) continue;
            EXPECT_EQ(int(group(2).switchByte(b)), 0) << c.id << " byte " << b;
        }
    }
}

// The 7-bit range is divided among a parameter's choices, and reading back gives the choice
// number, not the value sent. The pairs 41/42 and 25/26 sit on either side of a step from choice 0
// to 1.
TEST_F(ModelTest, ChoicesAreStoredAsTheirNumber) {
    const struct {
        const char* id;
        int value7;
        int readBack;
    } cases[] = {
        {"range", 41, 0},         {"range", 42, 1},          {"range", 127, 2},         {"notePriority", 25, 0},
        {"notePriority", 26, 1},  {"pitchbendDepth", 22, 1}, {"pitchbendDepth", 63, 2}, {"lfoType3", 96, 3},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(model.setParameter(1, row(c.id), 0.0f, c.value7));
        EXPECT_EQ(model.parameterValue(1, row(c.id)), c.readBack) << c.id << " " << c.value7;
    }
    EXPECT_EQ(int(group(1).header[6]), 1) << "note priority lives in the group header";
    // The last pitch-bend row chose number 2, which is stored as 3. The reader has to translate
    // back, so a stored 4 reads as choice 3.
    EXPECT_EQ(int(group(1).switchByte(5)), 3) << "pitch-bend depth is stored as semitones";
    group(1).setSwitchByte(5, 4);
    EXPECT_EQ(model.parameterValue(1, row("pitchbendDepth")), 3);
}

// The choice is kept in three places that must agree: the switch byte, the group header and the
// model's own entry. With four LFOs each choice spans 32 values, so 70 gives 2.
TEST_F(ModelTest, LfoSelectFollowsIntoTheGroupHeaderAndTheModel) {
    ASSERT_TRUE(model.setParameter(3, row("lfoSelect"), 0.0f, 70));
    EXPECT_EQ(group(3).switchByte(6), 2);
    EXPECT_EQ(group(3).header[8], 2);
    EXPECT_EQ(model.selectedLfo[3], 2);
    EXPECT_TRUE(model.dirty);
}

// Group 7 exists in the image but has no entry in the six-entry arrays, so the model's part of the
// write must be skipped while the image still gets both bytes.
TEST_F(ModelTest, LfoSelectBeyondTheSixGroupsWritesOnlyTheImage) {
    model.applyImage(test::groupsImage(8));
    const auto lfos = model.selectedLfo;
    const auto sources = model.selectedSource;
    ASSERT_TRUE(model.setParameter(7, row("lfoSelect"), 0.0f, 127));
    EXPECT_EQ(group(7).header[8], 3);
    EXPECT_EQ(group(7).switchByte(6), 3);
    EXPECT_EQ(model.selectedLfo, lfos);
    EXPECT_EQ(model.selectedSource, sources);
}

TEST_F(ModelTest, FloatsAreStoredAsGivenAndReadThroughTheScaling) {
    ASSERT_TRUE(model.setParameter(4, row("attack"), 0.3f, 38));
    // 1.25 is stored unclamped; the limit applies only when it is read as a 7-bit value.
    ASSERT_TRUE(model.setParameter(4, row("sustain"), 1.25f, 127));
    EXPECT_FLOAT_EQ(group(4).value(6), 0.3f);
    EXPECT_FLOAT_EQ(group(4).nonModulated(2), 1.25f);
    EXPECT_FLOAT_EQ(model.parameterFloat(4, row("attack")), 0.3f);
    // The 7-bit reading is worked out from the stored float; the 38 passed along is not kept.
    EXPECT_EQ(model.parameterValue(4, row("attack")), floatTo7bit(0.3f));
    EXPECT_EQ(model.parameterValue(4, row("sustain")), 127);
}

// Converting NaN or a float too large for an int is undefined in C++, so the reader must limit the
// value first. NaN reads as 0. The two parameters cover both float stores, modulated and
// non-modulated.
TEST_F(ModelTest, DamagedStoredFloatsReadWithinRange) {
    const struct {
        float stored;
        int value7;
    } cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 127},
        {-std::numeric_limits<float>::infinity(), 0},
        {3e38f, 127},
    };
    for (const auto& c : cases) {
        group(0).setValue(0, c.stored);
        group(0).setNonModulated(0, c.stored);
        EXPECT_EQ(model.parameterValue(0, row("wave")), c.value7) << c.stored;
        EXPECT_EQ(model.parameterValue(0, row("freqCoarse")), c.value7) << c.stored;
    }
}

TEST_F(ModelTest, ReadersFallBackWithoutTheGroup) {
    EXPECT_EQ(model.parameterValue(6, row("freqFine")), 63);
    EXPECT_EQ(model.parameterValue(-1, row("panning")), 64);
    EXPECT_EQ(model.parameterValue(6, row("wave")), 0);
    EXPECT_FLOAT_EQ(model.parameterFloat(6, row("wave")), 0.5f);
    model.editBuffer.reset();
    EXPECT_EQ(model.parameterValue(0, row("macroEnv")), 64);
    EXPECT_EQ(model.originalValue(0, row("macroEnv")), 64);
    EXPECT_FLOAT_EQ(model.parameterFloat(0, row("macroEnv")), 0.5f);
}

TEST_F(ModelTest, OriginalValueReadsTheLoadedImageFirst) {
    model.original = model.editBuffer;
    // Cutting the original to two groups makes group 3 exist only in the edit buffer, where 0.25
    // reads as 32. Group 1 exists in both, and the original's 1.0 wins over 0.5.
    model.original->groups.resize(2);
    model.original->groups[1].setValue(0, 1.0f);
    group(1).setValue(0, 0.5f);
    group(3).setValue(0, 0.25f);
    EXPECT_EQ(model.originalValue(1, row("wave")), 127);
    EXPECT_EQ(model.originalValue(3, row("wave")), 32) << "original lacks group 3: the edit buffer answers";
}

TEST_F(ModelTest, ModulationCellsAndDetachFlags) {
    // Mind the argument order: setModulation takes source before destination, but the group's
    // accessors take destination first. Source 8 and destination 31 are the last valid ones. A
    // depth of 1.5 is limited to 1.0, and NaN is stored as 0.
    ASSERT_TRUE(model.setModulation(2, 8, 31, 1.5f, false, true));
    EXPECT_FLOAT_EQ(group(2).depth(31, 8), 1.0f);
    EXPECT_FLOAT_EQ(group(2).polarity(31, 8), -1.0f);
    EXPECT_TRUE(group(2).enabled(31, 8));
    ASSERT_TRUE(model.setModulation(2, 0, 0, std::numeric_limits<float>::quiet_NaN(), true, false));
    EXPECT_FLOAT_EQ(group(2).depth(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(group(2).polarity(0, 0), 1.0f);
    ASSERT_TRUE(model.setDetached(2, 8, true));
    EXPECT_TRUE(group(2).detached(8));
    EXPECT_TRUE(model.dirty);
}

TEST_F(ModelTest, WritersRefuseWhatIsNotThere) {
    const struct {
        const char* what;
        std::function<bool(DeviceModel&)> write;
    } cases[] = {
        {"group beyond the image", [](DeviceModel& m) { return m.setParameter(6, row("wave"), 0.5f, 64); }},
        {"negative group", [](DeviceModel& m) { return m.setParameter(-1, row("wave"), 0.5f, 64); }},
        {"source 9", [](DeviceModel& m) { return m.setModulation(0, 9, 0, 0.5f, true, true); }},
        {"negative source", [](DeviceModel& m) { return m.setModulation(0, -1, 0, 0.5f, true, true); }},
        {"destination 32", [](DeviceModel& m) { return m.setModulation(0, 0, 32, 0.5f, true, true); }},
        {"modulation group 6", [](DeviceModel& m) { return m.setModulation(6, 0, 0, 0.5f, true, true); }},
        {"detach source 9", [](DeviceModel& m) { return m.setDetached(0, 9, true); }},
        {"detach group 6", [](DeviceModel& m) { return m.setDetached(6, 0, true); }},
    };
    // One snapshot serves every row, because none of the writes may alter the image.
    const std::vector<uint8_t> before = model.editBuffer->toContainer();
    for (const auto& c : cases) {
        EXPECT_FALSE(c.write(model)) << c.what;
        EXPECT_FALSE(model.dirty) << c.what;
        EXPECT_EQ(model.editBuffer->toContainer(), before) << c.what;
    }
    // Without an edit buffer even valid arguments are refused.
    model.editBuffer.reset();
    EXPECT_FALSE(model.setParameter(0, row("wave"), 0.5f, 64));
    EXPECT_FALSE(model.setModulation(0, 0, 0, 0.5f, true, true));
    EXPECT_FALSE(model.setDetached(0, 0, true));
    EXPECT_FALSE(model.dirty);
}

}  // namespace
}  // namespace orvel6
