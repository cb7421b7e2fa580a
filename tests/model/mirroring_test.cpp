/*
 * Feeds control changes and notifications from the instrument into a DeviceModel and checks what
 * the model takes over. Each test starts from the fixture's six groups on channels 2 to 7 with the
 * preset on channel 1, so channel c means group c - 2. Input that must have no effect goes through
 * expectUnchanged, which compares a text of the model's state before and after. The other tests
 * check the returned flag together with the fields that should have moved, and often preset those
 * fields so that a handler doing nothing would fail.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "model_fixture.h"

namespace orvel6 {
namespace {

using test::groupsImage;
using test::ModelTest;
using test::row;

// Everything mirroring may write, as one comparable text.
std::string fingerprint(const DeviceModel& m) {
    std::ostringstream out;
    // The int conversion makes the container's uint8_t bytes print as numbers and not as
    // characters, and lets one lambda serve arrays, sets and flags.
    auto list = [&out](const auto& values) {
        for (auto v : values) out << int(v) << ',';
        out << ';';
    };
    // State that mirroring learns to write has to be added to this text, or expectUnchanged will
    // not notice it changing.
    out << m.selectedGroup << m.deviceGroup << m.lastSentGroup << m.unison << m.link << m.mpe << m.mode << m.dirty
        << m.groupDirtyKnown << m.extInJack << m.playingVoices << m.keyIndex << m.keyPressed << m.keySeq
        << m.presetChannel << ';';
    list(m.selectedGroups);
    list(m.groupUnison);
    list(m.groupDirty);
    list(m.groupVoices);
    list(m.selectedLfo);
    list(m.selectedSource);
    list(m.groupChannels);
    list(m.rxSource);
    list(m.rxDestination);
    // Serialising the image catches a change to any byte it stores. Without an edit buffer nothing
    // is appended, so the text also works after a reset.
    if (m.editBuffer) list(m.editBuffer->toContainer());
    return out.str();
}

class MirroringTest : public ModelTest {
protected:
    // The callable must act on the fixture's own model, since that is what gets fingerprinted. The
    // false result alone would not be enough: CC 110 returns false and still stores a destination.
    void expectUnchanged(const std::function<bool()>& apply, const std::string& what) {
        const std::string before = fingerprint(model);
        EXPECT_FALSE(apply()) << what;
        EXPECT_EQ(fingerprint(model), before) << what;
    }
};

TEST_F(MirroringTest, IgnoredAndOutOfRangeControlChanges) {
    for (int cc : {0, 1, 3, 11, 13, 32, 64, 74, 120, 123})
        expectUnchanged([&] { return model.applyControlChange(1, cc, 127); }, "preset channel CC " + std::to_string(cc));
    // Each row breaks one rule: groups and voices run 0 to 5, sources 0 to 8, and CC 114 selects a
    // group only on the preset channel, so {2, 114, 3} does nothing. Channel 16 belongs to no
    // group here, so even valid values sent there are dropped.
    const struct {
        int channel, cc, value;
    } cases[] = {
        {1, 114, 6}, {2, 109, 9}, {2, 117, 9}, {3, 118, 6}, {3, 118, -1}, {2, 114, 3}, {16, 7, 100},
        {16, 109, 3}, {16, 110, 3}, {2, 6, 50}, {2, 120, 1},
    };
    for (const auto& c : cases)
        expectUnchanged([&] { return model.applyControlChange(c.channel, c.cc, c.value); },
                        "channel " + std::to_string(c.channel) + " CC " + std::to_string(c.cc) + " value " +
                            std::to_string(c.value));
}

// CC 114 always moves selectedGroup and deviceGroup to 3; what varies is the multi-selection. It
// survives when 3 equals lastSentGroup (an echo) or the previous deviceGroup (a repeat), and
// otherwise shrinks to {3}. The last two rows differ only in deviceGroup, so that field alone
// decides between them.
TEST_F(MirroringTest, InstrumentSelectsAGroup) {
    const struct {
        const char* what;
        int lastSent;
        int previousDevice;
        std::set<int> after;
    } cases[] = {
        {"echo of the editor's own selection", 3, -1, {0, 1}},
        {"a new selection on the panel", -1, 1, {3}},
        {"a repeated report", -1, 3, {0, 1}},
    };
    for (const auto& c : cases) {
        model.lastSentGroup = c.lastSent;
        model.deviceGroup = c.previousDevice;
        model.selectedGroups = {0, 1};
        EXPECT_TRUE(model.applyControlChange(1, 114, 3)) << c.what;
        EXPECT_EQ(model.selectedGroup, 3) << c.what;
        EXPECT_EQ(model.deviceGroup, 3) << c.what;
        EXPECT_EQ(model.selectedGroups, c.after) << c.what;
    }
}

// The controller number carries the state, 126 for on and 127 for off, which is why the value is 0
// throughout. Channel 4 addresses group 2, and switching the preset's unison off leaves that
// group's flag alone.
TEST_F(MirroringTest, UnisonOnThePresetAndOnAGroup) {
    EXPECT_TRUE(model.applyControlChange(1, 126, 0));
    EXPECT_TRUE(model.unison);
    EXPECT_TRUE(model.applyControlChange(4, 126, 0));
    EXPECT_TRUE(model.groupUnison[2]);
    EXPECT_TRUE(model.applyControlChange(1, 127, 0));
    EXPECT_FALSE(model.unison);
    EXPECT_TRUE(model.groupUnison[2]);
}

TEST_F(MirroringTest, ParameterControlChangesReachTheChannelsGroups) {
    const struct {
        const char* what;
        bool link;
        bool mpe;
        int channel;
        std::vector<int> reached;
    } cases[] = {
        {"preset channel, selected group", false, false, 1, {0}},
        {"preset channel under link", true, false, 1, {0, 1, 2, 3, 4, 5}},
        {"group channel", false, false, 4, {2}},
        {"MPE, any channel", true, true, 16, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        // Reloading the image removes the 127 written by the previous case. It has to come before
        // link is set, because applyImage takes link from the image, and dirty is cleared by hand
        // because applyImage leaves it as it was.
        model.applyImage(groupsImage(6));
        model.link = c.link;
        model.mpe = c.mpe;
        model.dirty = false;
        EXPECT_TRUE(model.applyControlChange(c.channel, 7, 127)) << c.what;
        std::vector<int> reached;
        // All six groups are scanned, so a write to a group that should not be reached fails as
        // well.
        for (int g = 0; g < 6; ++g)
            if (model.parameterValue(g, row("resonatorLevel")) == 127) reached.push_back(g);
        EXPECT_EQ(reached, c.reached) << c.what;
        EXPECT_TRUE(model.dirty) << c.what;
    }
    model.editBuffer.reset();
    EXPECT_FALSE(model.applyControlChange(2, 7, 100)) << "no edit buffer";
}

// A cell edit is spread over messages: CC 109 picks the source and CC 110 the destination for that
// channel, then 111, 112 and 113 write depth, polarity and enabled into the chosen cell. The
// choice is kept per channel at index channel - 1, so channel 2 uses entry 1.
TEST_F(MirroringTest, ModulationCellEditedFromThePanel) {
    group(0).setModulation(5, 2, 0.25f, -1.0f, true);
    EXPECT_TRUE(model.applyControlChange(2, 109, 2));
    EXPECT_FALSE(model.applyControlChange(2, 110, 5));
    EXPECT_EQ(model.selectedSource[0], 2);
    EXPECT_EQ(model.rxSource[1], 2);
    EXPECT_EQ(model.rxDestination[1], 5);
    // Each of the three writes must keep the cell's other two parts: 127 raises the depth to 1.0
    // while polarity stays -1. For polarity and enabled, 64 counts as on and 63 as off.
    EXPECT_TRUE(model.applyControlChange(2, 111, 127));
    EXPECT_FLOAT_EQ(group(0).depth(5, 2), 1.0f);
    EXPECT_FLOAT_EQ(group(0).polarity(5, 2), -1.0f);
    EXPECT_TRUE(group(0).enabled(5, 2));
    EXPECT_TRUE(model.applyControlChange(2, 112, 64));
    EXPECT_FLOAT_EQ(group(0).polarity(5, 2), 1.0f);
    EXPECT_TRUE(model.applyControlChange(2, 113, 63));
    EXPECT_FALSE(group(0).enabled(5, 2));
    EXPECT_FLOAT_EQ(group(0).depth(5, 2), 1.0f);
    // Unlike parameter and detach changes, cell edits from the panel leave dirty alone.
    EXPECT_FALSE(model.dirty);

    // Destinations run 0 to 31, so 40 clears the earlier choice instead of keeping 5, and later
    // cell writes are ignored until a new one is picked.
    EXPECT_FALSE(model.applyControlChange(2, 110, 40));
    EXPECT_EQ(model.rxDestination[1], -1);
    expectUnchanged([&] { return model.applyControlChange(2, 111, 0); }, "no destination chosen");
    // Set directly, as CC 110 would not store 32; the cell writers check the range themselves.
    model.rxDestination[1] = 32;
    expectUnchanged([&] { return model.applyControlChange(2, 111, 0); }, "destination 32");
    model.rxDestination[1] = 3;
    model.rxSource[1] = 9;
    expectUnchanged([&] { return model.applyControlChange(2, 112, 0); }, "source 9");
}

TEST_F(MirroringTest, DetachButtons) {
    // One value carries both the button and its state. The rows fit twelve about equal steps over
    // 0 to 127, two per button, off then on: 22 falls in step 2 and 35 in step 3, the same button
    // off and on. That button stands for the selected LFO, so with LFO 2 it reaches source 3.
    model.selectedLfo[1] = 2;
    const struct {
        int value;
        int source;
        bool detached;
    } cases[] = {{35, 3, true}, {22, 3, false}, {0, 0, false}, {11, 0, true}, {127, 8, true}, {50, 5, false}};
    for (const auto& c : cases) {
        // Starts from the opposite state, so the message has to change the flag in every row.
        group(1).setDetached(c.source, !c.detached);
        model.dirty = false;
        EXPECT_TRUE(model.applyControlChange(3, 9, c.value)) << c.value;
        EXPECT_EQ(group(1).detached(c.source), c.detached) << c.value;
        EXPECT_TRUE(model.dirty);
    }
    model.selectedLfo[1] = 200;
    expectUnchanged([&] { return model.applyControlChange(3, 9, 35); }, "selected LFO out of range");
}

// groupVoices is a bit mask. Group 1 starts with voice 1 (0b10); CC 118 adds voice 4, giving
// 0b10010, and CC 117 removes voice 1, leaving 0b10000.
TEST_F(MirroringTest, VoicesMoveBetweenGroups) {
    EXPECT_TRUE(model.applyControlChange(3, 118, 4));
    EXPECT_EQ(model.groupVoices[1], 0b10010);
    EXPECT_TRUE(model.applyControlChange(3, 117, 1));
    EXPECT_EQ(model.groupVoices[1], 0b10000);
}

// Notification types and their effect from the fixture's state.
TEST_F(MirroringTest, Notifications) {
    // Target 127 means the preset; other targets are groups, with 200 held to group 5. Values are
    // brought into range too: group 9 becomes 5, voice masks keep six bits (0x3FFF gives 63), and
    // channels arrive counted from 0 in four bits, so 0x1F gives 16. Key value 39 is 19 * 2 + 1:
    // key 19, pressed.
    const struct {
        int type, target, value;
        bool result;
        std::function<void(const DeviceModel&)> check;
    } cases[] = {
        {4, 0, 9, true, [](const DeviceModel& m) { EXPECT_EQ(m.selectedGroup, 5); EXPECT_EQ(m.selectedGroups, std::set<int>{5}); }},
        {5, 0, 3, true, [](const DeviceModel& m) { EXPECT_EQ(m.mode, 1); }},
        {6, 127, 1, true, [](const DeviceModel& m) { EXPECT_TRUE(m.unison); EXPECT_FALSE(m.groupUnison[5]); }},
        {6, 200, 1, true, [](const DeviceModel& m) { EXPECT_TRUE(m.groupUnison[5]); EXPECT_FALSE(m.unison); }},
        {7, 0, 1, true, [](const DeviceModel& m) { EXPECT_TRUE(m.link && m.editBuffer->link && m.editBuffer->hasLink); }},
        {8, 0, 2, true, [](const DeviceModel& m) { EXPECT_TRUE(m.mpe); }},
        {9, 1, 0x3FFF, true, [](const DeviceModel& m) { EXPECT_EQ(m.groupVoices[1], 63); }},
        {10, 0, (2 << 6) | (0 << 3) | 5, true, [](const DeviceModel& m) {
             // The slot packs three fields of three bits, each valid from 0 to 5. One bad field
             // rejects all three: with 6, 1, 1 the middle byte stays 0 although 1 would fit. The
             // call still returns true.
             EXPECT_EQ(m.editBuffer->header[0], 2); EXPECT_EQ(m.editBuffer->header[1], 0); EXPECT_EQ(m.editBuffer->header[2], 5); }},
        {10, 0, (6 << 6) | (1 << 3) | 1, true, [](const DeviceModel& m) { EXPECT_EQ(m.editBuffer->header[0], 0); EXPECT_EQ(m.editBuffer->header[1], 0); }},
        {10, 0, (1 << 6) | (7 << 3) | 1, true, [](const DeviceModel& m) { EXPECT_EQ(m.editBuffer->header[0], 0); }},
        {10, 0, (1 << 6) | (1 << 3) | 6, true, [](const DeviceModel& m) { EXPECT_EQ(m.editBuffer->header[2], 0); }},
        {11, 127, 1, true, [](const DeviceModel& m) { EXPECT_TRUE(m.dirty); EXPECT_FALSE(m.groupDirtyKnown); }},
        {11, 3, 1, true, [](const DeviceModel& m) { EXPECT_TRUE(m.groupDirty[3] && m.groupDirtyKnown); EXPECT_FALSE(m.dirty); }},
        {12, 0, 1, true, [](const DeviceModel& m) { EXPECT_TRUE(m.extInJack); }},
        {13, 0, 0xFFF, true, [](const DeviceModel& m) { EXPECT_EQ(m.playingVoices, 63); }},
        {14, 0, 39, true, [](const DeviceModel& m) { EXPECT_EQ(m.keyIndex, 19); EXPECT_TRUE(m.keyPressed); EXPECT_EQ(m.keySeq, 1); }},
        {16, 127, 0, true, [](const DeviceModel& m) { EXPECT_EQ(m.editBuffer->header[3], 0); EXPECT_EQ(m.editBuffer->header[4], 1); }},
        {16, 2, 0, true, [](const DeviceModel& m) { EXPECT_EQ(m.editBuffer->groups[2].header[1], 0); EXPECT_EQ(m.editBuffer->groups[2].header[2], 1); }},
        {17, 127, 0, true, [](const DeviceModel& m) { EXPECT_EQ(m.editBuffer->header[4], 0); EXPECT_EQ(m.editBuffer->header[3], 1); }},
        {17, 4, 0, true, [](const DeviceModel& m) { EXPECT_EQ(m.editBuffer->groups[4].header[2], 0); }},
        {18, 127, 0x1F, true, [](const DeviceModel& m) { EXPECT_EQ(m.presetChannel, 16); }},
        {18, 200, 2, true, [](const DeviceModel& m) { EXPECT_EQ(m.groupChannels[5], 3); EXPECT_EQ(m.presetChannel, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " target " + std::to_string(c.target));
        // A new model per row keeps the checks independent; keySeq, for one, must count from zero.
        DeviceModel m;
        m.applyImage(groupsImage(6));
        EXPECT_EQ(m.applyNotify(c.type, c.target, 0, c.value), c.result);
        c.check(m);
    }
}

TEST_F(MirroringTest, NotificationsThatChangeNothing) {
    for (int type : {0, 1, 2, 3, 15, 19, 42, -1})
        expectUnchanged([&] { return model.applyNotify(type, 0, 0, 1); }, "type " + std::to_string(type));
    // Group 4 is valid for the model, but this image holds only groups 0 and 1.
    model.applyImage(groupsImage(2));
    expectUnchanged([&] { return model.applyNotify(16, 4, 0, 0); }, "CC flag of a group the image lacks");
    model.editBuffer.reset();
    expectUnchanged([&] { return model.applyNotify(16, 127, 0, 0); }, "CC flag without an edit buffer");
    // Link is also a field of the model, so it is taken over without an image, whereas the CC
    // flags exist only in the image and are refused.
    EXPECT_TRUE(model.applyNotify(7, 0, 0, 1)) << "link without an edit buffer";
    EXPECT_TRUE(model.link);
    EXPECT_TRUE(model.applyNotify(10, 0, 0, 0)) << "slot without an edit buffer";
}

TEST_F(MirroringTest, LfoSelectFromThePanel) {
    model.applyImage(groupsImage(8));
    // Must follow applyImage, which fills these entries from the group headers. Channel 7 is group
    // 5, so only the last entry moves, from 1 to 3, even with eight groups in the image.
    model.selectedLfo = {0, 1, 2, 3, 0, 1};
    EXPECT_TRUE(model.applyControlChange(7, 115, 127));
    EXPECT_EQ(model.selectedLfo, (std::array<int, 6>{0, 1, 2, 3, 0, 3}));
}

}  // namespace
}  // namespace orvel6
