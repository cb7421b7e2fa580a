/*
 * Checks the state a DeviceModel starts with and the rules that derive state from it: which groups
 * an edit or a channel reaches, what applyImage copies out of a preset image, and when a saved
 * session is still worth offering. Most tests run a table of cases against one model and set every
 * input the rule reads before each call. The applyImage tests build images by hand, including ones
 * with bytes out of range or more groups than the model has entries for.
 */
#include <gtest/gtest.h>

#include "model_fixture.h"

namespace orvel6 {
namespace {

using test::groupsImage;
using test::ModelTest;

TEST(DeviceModelState, FreshModel) {
    DeviceModel m;
    EXPECT_STREQ(connectionText(m.connection), "no port");
    EXPECT_EQ(m.selectedGroups, std::set<int>{0});
    EXPECT_EQ(m.groupChannels, (std::array<int, 6>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(m.presetChannel, 1);
    EXPECT_TRUE(m.busyWait);
    // Minus one cannot be confused with a real index such as group 0 or key 0, so these fields
    // must not start at zero.
    for (int v : {m.powerUps, m.totalMinutes, m.freeMemory, m.usedMemory, m.automationTarget, m.keyIndex,
                  m.localControl, m.pgmIn, m.pgmOut, m.potCatchup, m.ledBrightness, m.lastSentGroup,
                  m.deviceGroup, m.admin.thdLevel, m.admin.extInConsumerLevel})
        EXPECT_EQ(v, -1);
    for (double d : {m.admin.catchupDelta, m.admin.moveDetectDelta, m.admin.moveThreshold, m.admin.moveHysteresis,
                     m.admin.voiceLevelExponent})
        EXPECT_EQ(d, -1.0);
    // One entry for each of the 16 MIDI channels, including those no group plays on.
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(m.rxSource[size_t(c)], -1);
        EXPECT_EQ(m.rxDestination[size_t(c)], -1);
    }
    EXPECT_FALSE(m.firmware || m.editBuffer || m.original || m.copiedGroup || m.session);
    EXPECT_EQ(m.selectedGroup, 0);
    EXPECT_EQ(m.groupVoices, (std::array<int, 6>{}));
}

// Numbers outside 0 to 3 fall back to the text for 0.
TEST(DeviceModelState, ConnectionTexts) {
    const struct {
        int connection;
        const char* text;
    } cases[] = {{0, "no port"}, {1, "connecting"}, {2, "connected"}, {3, "no response"}, {4, "no port"}, {-1, "no port"}};
    for (const auto& c : cases) EXPECT_STREQ(connectionText(c.connection), c.text) << c.connection;
}

TEST(DeviceModelState, ResetRxSelectionTouchesOnlyTheSelectionAndTheGuards) {
    DeviceModel m;
    m.rxSource[2] = 4;
    m.rxDestination[2] = 7;
    m.rxSource[8] = 0;
    m.rxDestination[8] = 31;
    m.lastSentGroup = 3;
    m.deviceGroup = 2;
    m.selectedGroup = 2;
    m.selectedSource[1] = 5;
    m.resetRxSelection();
    // Comparing with a new model covers all 16 channels, not just the two changed above. What is
    // selected on screen, selectedGroup and selectedSource, has to survive.
    EXPECT_EQ(m.rxSource, DeviceModel().rxSource);
    EXPECT_EQ(m.rxDestination, DeviceModel().rxDestination);
    EXPECT_EQ(m.lastSentGroup, -1);
    EXPECT_EQ(m.deviceGroup, -1);
    EXPECT_EQ(m.selectedGroup, 2);
    EXPECT_EQ(m.selectedSource[1], 5);
}

// Under link the groups that own voices are edited: masks {0, 2, 0, 0, 16, 0} give groups 1 and 4,
// whatever is selected. If no group owns a voice, or link is off, the multi-selection counts, and
// if that is empty, selectedGroup alone. The result therefore never comes out empty in these
// cases.
TEST_F(ModelTest, EditTargets) {
    const struct {
        bool link;
        std::array<int, 6> voices;
        std::set<int> selection;
        int selectedGroup;
        std::vector<int> expected;
    } cases[] = {
        {true, {0, 2, 0, 0, 16, 0}, {0, 5}, 3, {1, 4}},
        {true, {}, {0, 5}, 3, {0, 5}},
        {false, {0, 2, 0, 0, 16, 0}, {2, 3}, 1, {2, 3}},
        {false, {1, 2, 4, 8, 16, 32}, {}, 4, {4}},
        {true, {}, {}, 2, {2}},
    };
    for (const auto& c : cases) {
        model.link = c.link;
        model.groupVoices = c.voices;
        model.selectedGroups = c.selection;
        model.selectedGroup = c.selectedGroup;
        EXPECT_EQ(model.editTargets(), c.expected);
    }
}

// MPE is considered first and ignores the channel table: channel 5 gives the selected group 2, not
// group 3. Without it, groups whose own channel matches win, so a group placed on channel 1 takes
// that channel from the selected group. Only an unclaimed preset channel falls to the selected
// group, or to all groups under link.
TEST_F(ModelTest, GroupsForChannel) {
    const struct {
        const char* what;
        bool mpe;
        bool link;
        std::array<int, 6> channels;
        int channel;
        std::vector<int> expected;
    } cases[] = {
        {"a group's channel", false, false, {2, 3, 4, 5, 6, 7}, 5, {3}},
        {"the preset channel", false, false, {2, 3, 4, 5, 6, 7}, 1, {2}},
        {"the preset channel under link", false, true, {2, 3, 4, 5, 6, 7}, 1, {0, 1, 2, 3, 4, 5}},
        {"nobody's channel", false, false, {2, 3, 4, 5, 6, 7}, 16, {}},
        {"groups sharing a channel", false, false, {2, 9, 4, 9, 6, 7}, 9, {1, 3}},
        {"a group on the preset channel", false, false, {2, 1, 4, 5, 6, 7}, 1, {1}},
        {"MPE on a group's channel", true, false, {2, 3, 4, 5, 6, 7}, 5, {2}},
        {"MPE on any channel", true, false, {2, 3, 4, 5, 6, 7}, 16, {2}},
        {"MPE under link", true, true, {2, 3, 4, 5, 6, 7}, 12, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        model.mpe = c.mpe;
        model.link = c.link;
        model.groupChannels = c.channels;
        model.selectedGroup = 2;
        EXPECT_EQ(model.groupsForChannel(c.channel), c.expected) << c.what;
    }
}

TEST(ApplyImage, TakesTheImageSettingsIntoTheModel) {
    PresetImage image = groupsImage(2);
    image.header[5] = 1;
    image.header[7] = 1;
    image.link = true;
    image.groups[0].header[3] = 1;
    image.groups[0].header[7] = 4;
    image.groups[0].header[8] = 2;
    // Voices 1, 3 and 5 become the mask 2 + 8 + 32, or 0b101010.
    image.groups[1].voices = {1, 3, 5};
    image.groups[1].header[7] = 6;
    DeviceModel m;
    // The sevens show that entries without a group in the image are left alone, and dirty set here
    // shows that applying an image does not clear it.
    m.groupVoices = {0, 0, 7, 7, 7, 7};
    m.dirty = true;
    m.applyImage(image);
    EXPECT_TRUE(m.unison && m.synced && m.link && m.dirty);
    EXPECT_EQ(m.selectedGroup, 1);
    EXPECT_EQ(m.groupVoices, (std::array<int, 6>{1, 0b101010, 7, 7, 7, 7}));
    EXPECT_EQ(m.groupUnison, (std::array<bool, 6>{true, false}));
    EXPECT_EQ(m.selectedLfo[0], 2);
    EXPECT_EQ(m.selectedSource[0], 4);
    // rxSource is indexed by channel - 1, so channel 2 is entry 1. Loading an image thus also sets
    // the source that later cell edits from the panel use.
    EXPECT_EQ(m.rxSource[1], 4) << "group 0 plays on channel 2";
    EXPECT_EQ(m.rxSource[2], 6) << "group 1 plays on channel 3";
    EXPECT_EQ(m.rxSource[0], 6) << "the preset channel follows the selected group";
    // Only the edit buffer is filled; the original has to be set separately.
    EXPECT_FALSE(m.original);
    ASSERT_TRUE(m.editBuffer);
    EXPECT_EQ(m.editBuffer->groups.size(), 2u);
}

TEST(ApplyImage, HostileHeaderBytesStayWithinTheModelsRanges) {
    PresetImage image = groupsImage(6);
    // An out-of-range selected group is pulled back to the last one, 5, whereas a bad source such
    // as 200 becomes -1, meaning none.
    image.header[7] = 9;
    // Only 5 and 0 are real voices, giving 32 + 1. The others must be dropped before shifting,
    // since shifting an int by 40 or 255 bits is undefined in C++.
    image.groups[0].voices = {40, 5, 6, 255, 0};
    image.groups[5].header[7] = 200;
    image.groups[5].header[8] = 1;
    DeviceModel m;
    m.applyImage(image);
    EXPECT_EQ(m.selectedGroup, 5);
    EXPECT_EQ(m.groupVoices[0], 0b100001);
    EXPECT_EQ(m.selectedSource[5], -1);
    EXPECT_EQ(m.rxSource[6], -1) << "group 5's channel 7";
    EXPECT_EQ(m.rxSource[0], -1) << "the preset channel, selected group 5";
}

// The image keeps its groups 6 and 7, but the model's arrays have six entries, so an index of 7
// would write past their end.
TEST(ApplyImage, MoreThanSixGroupsTouchOnlySixEntries) {
    DeviceModel m;
    PresetImage image = groupsImage(8);
    image.groups[7].header[3] = 1;
    image.groups[7].header[8] = 3;
    m.applyImage(image);
    EXPECT_EQ(m.groupVoices, (std::array<int, 6>{1, 2, 4, 8, 16, 32}));
    EXPECT_EQ(m.selectedLfo, (std::array<int, 6>{}));
    EXPECT_EQ(m.groupUnison, (std::array<bool, 6>{}));
}

// Sameness is judged by sound: a different name does not count, while giving group 1 voice 4
// instead of 1 does. A session equal in sound, or with no edit buffer to compare with, is dropped.
TEST(CompareSession, KeepsTheSessionPresetOnlyWhileItSoundsDifferent) {
    PresetImage differentSound = groupsImage(2);
    differentSound.groups[1].voices = {4};
    PresetImage sameSound = groupsImage(2);
    sameSound.name = "renamed";
    const struct {
        const char* what;
        std::optional<PresetImage> session;
        std::optional<PresetImage> editBuffer;
        bool pending;
        bool keepsSession;
    } cases[] = {
        {"no session", std::nullopt, groupsImage(2), false, false},
        {"no edit buffer", groupsImage(2), std::nullopt, false, false},
        {"same sound", sameSound, groupsImage(2), false, false},
        {"different sound", differentSound, groupsImage(2), true, true},
    };
    for (const auto& c : cases) {
        DeviceModel m;
        m.session = c.session;
        m.editBuffer = c.editBuffer;
        // Starts at the opposite value, so compareSession has to write the flag in every case,
        // also when there is no session.
        m.sessionPending = !c.pending;
        m.compareSession();
        EXPECT_EQ(m.sessionPending, c.pending) << c.what;
        EXPECT_EQ(m.session.has_value(), c.keepsSession) << c.what;
    }
}

}  // namespace
}  // namespace orvel6
