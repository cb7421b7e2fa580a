// Global settings: the setter and its reader on the wire, the model changed only by the answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gesture_rig.h"

namespace orvel6::testing {
namespace {

using Lines = std::vector<std::string>;

// The reader's number is the setter's plus 48, so 48 is followed by 96 and 63 by 111. Channels
// count from 1 in the gesture and from 0 on the wire: 17 is clamped to 16 and sent as 15. Switches
// send 1 for 2 and for -4, but 0 for a missing value and for 0.5, whose fraction is dropped first.
// Group channels need exactly six values.
TEST(Globals, SetterThenReader) {
    const struct {
        json gesture;
        Lines sent;
    } cases[] = {
        {{{"id", "presetChannel"}, {"value", 0}}, {"sysex 48 0 0 0 [0]", "sysex 96 0 0 0 []"}},
        {{{"id", "presetChannel"}, {"value", 17}}, {"sysex 48 0 0 0 [15]", "sysex 96 0 0 0 []"}},
        {{{"id", "ledBrightness"}, {"value", 9}}, {"sysex 54 0 0 0 [4]", "sysex 102 0 0 0 []"}},
        {{{"id", "ledBrightness"}, {"value", -1}}, {"sysex 54 0 0 0 [0]", "sysex 102 0 0 0 []"}},
        {{{"id", "mpe"}, {"value", 2}}, {"sysex 63 0 0 0 [1]", "sysex 111 0 0 0 []"}},
        {{{"id", "localControl"}, {"value", -4}}, {"sysex 50 0 0 0 [1]", "sysex 98 0 0 0 []"}},
        {{{"id", "pgmIn"}}, {"sysex 51 0 0 0 [0]", "sysex 99 0 0 0 []"}},
        {{{"id", "pgmOut"}, {"value", 1}}, {"sysex 52 0 0 0 [1]", "sysex 100 0 0 0 []"}},
        {{{"id", "potCatchup"}, {"value", 0.5}}, {"sysex 53 0 0 0 [0]", "sysex 101 0 0 0 []"}},
        {{{"id", "groupChannels"}, {"values", {2, 3, 4, 5, 6, 20}}},
         {"sysex 49 0 0 0 [1 2 3 4 5 15]", "sysex 97 0 0 0 []"}},
        {{{"id", "groupChannels"}, {"values", {2, 3, 4, 5, 6}}}, {}},
        {{{"id", "groupChannels"}, {"values", {2, 3, 4, 5, 6, 7, 8}}}, {}},
        {{{"id", "groupChannels"}}, {}},
        {{{"id", "catchupDelta"}, {"value", 1}}, {}},  // the service page's, not a global here
        {{{"id", "PresetChannel"}, {"value", 1}}, {}},
    };
    // Shared by all cases. The clock isn't advanced in this test, and the change count must still
    // be 0 after the last one.
    GestureRig rig;
    for (const auto& c : cases) {
        json g = c.gesture;
        g["type"] = "setGlobal";
        rig.gesture(g);
        EXPECT_EQ(rig.take(), c.sent) << g.dump();
        EXPECT_EQ(rig.changes, 0) << g.dump();
    }
}

TEST(Globals, TheModelChangesOnlyWithTheAnswer) {
    for (const bool answered : {true, false}) {
        GestureRig rig;
        if (!answered) {
            // The value can come back by two ways, the reader's answer and the instrument's own
            // report. Both must be blocked, and before the gesture, or the model would still
            // change.
            rig.link.drop(In, command(Cmd::GET_PRESET_CHANNEL));
            rig.link.drop(In, command(Cmd::NOTIFY));  // the instrument's own report of it
        }
        rig.gesture({{"type", "setGlobal"}, {"id", "presetChannel"}, {"value", 5}});
        // Still the old channel directly after the gesture: the setter doesn't write the model
        // itself.
        EXPECT_EQ(rig.model.presetChannel, 1);
        rig.host.advance(100);
        EXPECT_EQ(rig.model.presetChannel, answered ? 5 : 1) << answered;
    }
}

TEST(Globals, NothingOnAClosedLink) {
    GestureRig rig;
    rig.link.fakeClose();
    // Clears earlier records, so the check covers only the gesture, which on an open link would
    // send two lines.
    rig.take();
    rig.gesture({{"type", "setGlobal"}, {"id", "mpe"}, {"value", 1}});
    EXPECT_TRUE(rig.take().empty());
}

}  // namespace
}  // namespace orvel6::testing
