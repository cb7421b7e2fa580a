// Voice assignment and unison on both firmware families, the edit buffer's image that a later
// upload or write takes with it, and the auditions of the voice keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gesture_rig.h"

namespace orvel6::testing {
namespace {

using Lines = std::vector<std::string>;
using Voices = std::vector<uint8_t>;

// Six groups, voice 3 held by groups 1 and 4 (group 4 owns it: the highest holder), voice 5
// by none.
PresetImage sharedVoice() {
    // The groups not set below keep what quietPreset gives them; the expectations rely on group 0
    // holding only voice 0 and group 2 only voice 2.
    PresetImage p = fixtures::quietPreset(6, "Shared");
    p.groups[1].voices = {1, 3};
    p.groups[3].voices = {};
    p.groups[4].voices = {3, 4};
    p.groups[5].voices = {};
    return p;
}

// Controller 117 takes the voice from its owner and 118 gives it to the target; target -1 only
// takes it away. Without MPE each message goes out on the group's own channel, its index plus 2,
// so group 4 is reached on channel 6 and group 2 on channel 4. With MPE everything goes out on
// channel 1, and controller 114 names the group before each step.
TEST(AssignVoice, MovesFromTheOwnerOnly) {
    const struct {
        bool mpe;
        int target;
        Lines sent;
        Voices group2, group4;
    } cases[] = {
        {false, 2, {"cc 6 117 3", "cc 4 118 3"}, {2, 3}, {4}},
        {false, -1, {"cc 6 117 3"}, {2}, {4}},
        {true, 2, {"cc 1 114 4", "cc 1 117 3", "cc 1 114 2", "cc 1 118 3"}, {2, 3}, {4}},
    };
    for (const auto& c : cases) {
        GestureRig rig(Firmware::V12, sharedVoice());
        rig.model.mpe = c.mpe;
        rig.gesture({{"type", "assignVoice"}, {"voice", 3}, {"group", c.target}});
        EXPECT_EQ(rig.take(), c.sent) << c.target;
        // groupVoices has one bit per voice: 0b1010 is voices 1 and 3. Group 1 keeps voice 3
        // because it holds it without owning it.
        EXPECT_EQ(rig.model.groupVoices[1], 0b1010);
        EXPECT_EQ(rig.model.groupVoices[4], 0b10000);
        EXPECT_EQ(rig.model.groupVoices[2], c.target == 2 ? 0b1100 : 0b100);
        EXPECT_EQ(rig.model.editBuffer->groups[1].voices, (Voices{1, 3}));
        EXPECT_EQ(rig.model.editBuffer->groups[2].voices, c.group2);
        EXPECT_EQ(rig.model.editBuffer->groups[4].voices, c.group4);
        // The gesture counts as one change, whether it takes one message or four.
        EXPECT_EQ(rig.changes, 1);
    }
}

// The checks come after both gestures, so a message or a change from either one fails the test.
TEST(AssignVoice, ToItsOwnerChangesNothing) {
    GestureRig rig(Firmware::V12, sharedVoice());
    rig.gesture({{"type", "assignVoice"}, {"voice", 3}, {"group", 4}});
    rig.gesture({{"type", "assignVoice"}, {"voice", 5}});  // no owner, no target
    EXPECT_TRUE(rig.take().empty());
    EXPECT_EQ(rig.changes, 0);
}

TEST(AssignVoice, ReachesTheModelOnAClosedLink) {
    GestureRig rig(Firmware::V12, sharedVoice());
    rig.link.fakeClose();
    // Discards what the rig recorded up to the close, so the check below sees only what the
    // gesture sends.
    rig.take();
    rig.gesture({{"type", "assignVoice"}, {"voice", 3}, {"group", 0}});
    EXPECT_TRUE(rig.take().empty());
    EXPECT_EQ(rig.model.groupVoices[0], 0b1001);
    EXPECT_EQ(rig.model.editBuffer->groups[0].voices, (Voices{0, 3}));
}

// Controller 126 switches unison on and 127 switches it off. The SysEx form is one command with 1
// or 0 as its payload, addressed to the group's index or to 127 for the whole preset. With MPE,
// controller 114 selects group 1 on channel 1 before the switch.
TEST(Unison, SysExWhereTheFirmwareHasItElseControlChanges) {
    const struct {
        Firmware fw;
        bool mpe;
        Lines preset, group;
    } cases[] = {
        {Firmware::V12, false, {"sysex 47 127 0 0 [1]"}, {"sysex 47 1 0 0 [0]"}},
        {Firmware::V12NoUnison, false, {"cc 1 126 0"}, {"cc 3 127 0"}},
        {Firmware::V11, false, {"cc 1 126 0"}, {"cc 3 127 0"}},
        {Firmware::V11, true, {"cc 1 126 0"}, {"cc 1 114 1", "cc 1 127 0"}},
    };
    for (const auto& c : cases) {
        GestureRig rig(c.fw);
        rig.model.mpe = c.mpe;
        // Starts on, so that switching it off below is a real change and the last check cannot
        // pass by default.
        rig.model.groupUnison[1] = true;
        rig.gesture({{"type", "unison"}, {"on", true}});
        EXPECT_EQ(rig.take(), c.preset) << firmwareName(c.fw);
        rig.gesture({{"type", "groupUnison"}, {"group", 1}, {"on", false}});
        EXPECT_EQ(rig.take(), c.group) << firmwareName(c.fw);
        EXPECT_TRUE(rig.model.unison);
        EXPECT_FALSE(rig.model.groupUnison[1]);
    }
}

TEST(Unison, AGroupOnThePresetChannelCannotBeSwitchedWithoutSetUnison) {
    for (Firmware fw : {Firmware::V11, Firmware::V12NoUnison}) {
        GestureRig rig(fw);
        // With both channels equal, controller 126 for this group would be the very message that
        // switches the whole preset, so nothing may be sent and the flag must stay off in the
        // model and in the image.
        rig.model.groupChannels[2] = rig.model.presetChannel;
        // A recognisable value: the refusal sets the status text but must leave this number as it
        // is.
        rig.model.libraryStatusSeq = 7;
        rig.gesture({{"type", "groupUnison"}, {"group", 2}, {"on", true}});
        EXPECT_TRUE(rig.take().empty());
        EXPECT_FALSE(rig.model.groupUnison[2]);
        EXPECT_EQ(rig.model.editBuffer->groups[2].header[groupHeader::unison], 0);
        EXPECT_EQ(rig.model.libraryStatus, "voice group 3 shares the preset's MIDI channel: set its unison on ORVEL 6");
        EXPECT_EQ(rig.model.libraryStatusSeq, 7);
        EXPECT_TRUE(rig.logged("DeviceSession: voice group 3 shares the preset's MIDI channel: its unison can only be set on ORVEL 6"));
        EXPECT_EQ(rig.changes, 1);
    }
}

// What a later upload stores: the voices and unison flags set here, on both families (the
// older one stores the legacy upload in the preset's slot).
TEST(VoicesAndUnison, TheStoredImageKeepsThem) {
    for (Firmware fw : {Firmware::V12, Firmware::V11}) {
        GestureRig rig(fw, sharedVoice());
        // Voice 3 leaves its owner, group 4, which keeps voice 4, and joins voice 0 in group 0.
        rig.gesture({{"type", "assignVoice"}, {"voice", 3}, {"group", 0}});
        rig.gesture({{"type", "unison"}, {"on", true}});
        rig.gesture({{"type", "groupUnison"}, {"group", 5}, {"on", true}});
        rig.gesture({{"type", "sendToDevice"}});
        rig.host.advance(1000);
        const std::optional<PresetImage> stored =
            fw == Firmware::V11 ? rig.sim.slotImage(0, 0, 0) : rig.lastUpload(Cmd::SET_EDIT_BUFFER);
        // Ends the test when nothing was stored, because the lines below dereference the optional.
        ASSERT_TRUE(stored) << firmwareName(fw);
        EXPECT_EQ(stored->groups[0].voices, (Voices{0, 3})) << firmwareName(fw);
        EXPECT_EQ(stored->groups[4].voices, Voices{4}) << firmwareName(fw);
        EXPECT_EQ(stored->header[presetHeader::unison], 1) << firmwareName(fw);
        EXPECT_EQ(stored->groups[5].header[groupHeader::unison], 1) << firmwareName(fw);
        // And the model read back from the instrument agrees.
        EXPECT_EQ(rig.model.groupVoices[0], 0b1001) << firmwareName(fw);
        EXPECT_TRUE(rig.model.unison) << firmwareName(fw);
        EXPECT_TRUE(rig.model.groupUnison[5]) << firmwareName(fw);
    }
}

// Each voice's audition is released 700 ms after its own last edit, whatever the other voices do.
TEST(VoiceKeyAudition, EachVoiceIsReleased) {
    const struct {
        Firmware fw;
        Lines releases;  // of voice 0 at 700 ms, then of voice 2 at 1000 ms
    } cases[] = {
        {Firmware::V12, {"sysex 43 0 0 0 []", "sysex 43 2 0 0 []"}},
        {Firmware::V11, {"note off 2 50 0", "note off 4 52 0"}},
    };
    for (const auto& c : cases) {
        GestureRig rig(c.fw);
        rig.gesture({{"type", "setVoiceKey"}, {"voice", 0}, {"field", "note"}, {"value", 50}});
        rig.host.advance(300);
        rig.gesture({{"type", "setVoiceKey"}, {"voice", 2}, {"field", "note"}, {"value", 52}});
        // Drops the messages of the two edits, so that only the releases are left to compare.
        rig.take();
        // The clock stands at 300 ms, so this reaches 705: past voice 0's release at 700, before
        // voice 2's at 300 + 700 = 1000. One timer shared by the voices and restarted by the
        // second edit would still be silent here.
        rig.host.advance(405);
        EXPECT_EQ(rig.take(), Lines{c.releases[0]}) << firmwareName(c.fw);
        rig.host.advance(300);
        EXPECT_EQ(rig.take(), Lines{c.releases[1]}) << firmwareName(c.fw);
    }
}

}  // namespace
}  // namespace orvel6::testing
