// Gesture dispatch: unknown and malformed gestures change nothing, hostile numbers clamp and
// never wrap, and the small gestures on the wire.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gesture_rig.h"

namespace orvel6::testing {
namespace {

using Lines = std::vector<std::string>;

// Matches the start of a line only, so callers can give the fixed part of a message and leave its
// details open.
bool loggedAny(const GestureRig& rig, const std::string& prefix) {
    for (const std::string& line : rig.host.logLines)
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

// Separates two refusals. A missing or unlisted type is "unknown", and names are case-sensitive; a
// gesture that isn't an object, or whose type isn't a string, is "bad". The quoted name is made
// fit for one log line: a newline becomes \x0A, and 100 characters are cut to 64 followed by
// "...".
TEST(GestureRoutes, UnknownAndMalformedGesturesAreLogged) {
    const struct {
        json gesture;
        std::string log;
    } cases[] = {
        {{{"type", "SetParam"}, {"id", "wave"}}, "DeviceSession: unknown gesture 'SetParam'"},
        {json::object(), "DeviceSession: unknown gesture ''"},
        {{{"type", "a\nb\x01"}}, "DeviceSession: unknown gesture 'a\\x0Ab\\x01'"},
        {{{"type", std::string(100, 'x')}}, "DeviceSession: unknown gesture '" + std::string(64, 'x') + "...'"},
        {json::array({"setParam"}), "DeviceSession: bad gesture: expected an object, but is array"},
        {{{"type", 3}}, "DeviceSession: bad gesture: \"type\" must be a string, but is number"},
    };
    for (const auto& c : cases) {
        GestureRig rig;
        rig.gesture(c.gesture);
        // Compares the whole log, so a second line would fail as well as a wrong one. This needs a
        // rig with nothing logged yet, hence a new one for each case.
        EXPECT_EQ(rig.host.logLines, Lines{c.log}) << c.gesture.dump();
        EXPECT_TRUE(rig.take().empty());
        EXPECT_EQ(rig.changes, 0);
    }
}

// A wrong-typed key anywhere in a gesture refuses it whole: nothing sent, nothing changed, no
// undo step, even where the bad key comes after one that a handler acts on.
TEST(GestureValues, WrongTypesChangeNothing) {
    // Types aren't converted into one another: "0.5" is no number, 1 is no boolean, true is no
    // number, and null is refused too. Many rows put a valid key first, such as ccIn before a bad
    // link, so a handler that acted while still reading would be caught. One list is wrong in its
    // last element alone.
    const json cases[] = {
        {{"type", "setParam"}, {"id", "wave"}, {"f", "0.5"}},
        {{"type", "setParam"}, {"id", "wave"}, {"f", 0.5}, {"group", "1"}},
        {{"type", "setMod"}, {"s", 1}, {"d", 2}, {"depth", 0.5}, {"pos", 1}},
        {{"type", "setMod"}, {"s", 1}, {"d", 2}, {"depth", 0.5}, {"on", true}, {"group", nullptr}},
        {{"type", "detach"}, {"button", 2}, {"detached", "yes"}},
        {{"type", "selectGroup"}, {"index", 3}, {"add", "yes"}},
        {{"type", "selectSource"}, {"source", "3"}},
        {{"type", "setGlobal"}, {"id", "groupChannels"}, {"values", {2, 3, 4, 5, 6, "7"}}},
        {{"type", "setGlobal"}, {"id", "groupChannels"}, {"values", "2,3,4,5,6,7"}},
        {{"type", "setGlobal"}, {"id", "ledBrightness"}, {"value", true}},
        {{"type", "assignVoice"}, {"voice", "2"}, {"group", 1}},
        {{"type", "setVoiceKey"}, {"voice", 1}, {"field", "note"}, {"value", "70"}},
        {{"type", "setFlags"}, {"ccIn", true}, {"link", 1}},
        {{"type", "groupUnison"}, {"group", 1}, {"on", 1}},
        {{"type", "note"}, {"note", 60}, {"velocity", "loud"}},
        {{"type", "undoGroup"}, {"ms", "600"}},
        {{"type", "hostMidi"}, {"on", "true"}},
    };
    for (const json& g : cases) {
        GestureRig rig;
        // Copies, not references: compared with the live model itself, the checks below could not
        // fail.
        const PresetImage before = *rig.model.editBuffer;
        const std::set<int> selection = rig.model.selectedGroups;
        rig.gesture(g);
        EXPECT_TRUE(loggedAny(rig, "DeviceSession: bad gesture: ")) << g.dump();
        EXPECT_TRUE(rig.take().empty()) << g.dump();
        EXPECT_EQ(*rig.model.editBuffer, before) << g.dump();
        EXPECT_EQ(rig.model.selectedGroups, selection) << g.dump();
        EXPECT_EQ(rig.model.undoDepth, 0) << g.dump();
        EXPECT_FALSE(rig.model.hostMidiIn) << g.dump();
        EXPECT_EQ(rig.changes, 0) << g.dump();
        // A window opened by a refused undoGroup would fold the next two edits into one step.
        rig.gesture({{"type", "setParam"}, {"id", "wave"}, {"f", 0.1}});
        rig.gesture({{"type", "setParam"}, {"id", "attack"}, {"f", 0.2}});
        // Two separate edits make 2 steps. Inside an undoGroup window the same pair would make 1.
        EXPECT_EQ(rig.model.undoDepth, 2) << g.dump();
    }
}

// The large integers are picked so that cutting them to 32 bits would give a believable wrong
// answer: 4294967298 would become group 2 and -4294967295 group 1, whereas clamping gives 5 and 0.
// Likewise 4294967296 would become note 0 instead of 127. The 1e20 rows go beyond 64-bit integers
// too.
TEST(GestureValues, HugeAndNegativeNumbersClamp) {
    // NaN compares false with every number, so a plain range test can let it through. Here it must
    // end at the lowest velocity, 1, and not at the 100 used when the key is absent.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        json gesture;
        // The complete traffic expected. An empty list means the clamped value names something
        // that isn't there, so nothing is sent.
        Lines sent;
    } cases[] = {
        {{{"type", "note"}, {"note", 4294967296.0}}, {"note on 1 127 100"}},
        {{{"type", "note"}, {"note", 4294967296LL}}, {"note on 1 127 100"}},
        {{{"type", "note"}, {"note", -1e20}, {"velocity", 1e20}}, {"note on 1 0 127"}},
        {{{"type", "note"}, {"velocity", nan}}, {"note on 1 60 1"}},
        {{{"type", "bend"}, {"value", 1e20}}, {"bend 1 16383"}},
        {{{"type", "bend"}, {"value", -1e20}}, {"bend 1 0"}},
        {{{"type", "wheel"}, {"value", 18446744073709551615ULL}}, {"cc 1 1 127"}},
        {{{"type", "selectGroup"}, {"index", 4294967298LL}}, {"cc 1 114 5"}},
        {{{"type", "selectGroup"}, {"index", -4294967295LL}}, {"cc 1 114 0"}},
        {{{"type", "setParam"}, {"id", "wave"}, {"f", 0.5}, {"group", -3}}, {"sysex 38 0 15 0 [64 0]"}},
        {{{"type", "setParam"}, {"id", "wave"}, {"f", 0.5}, {"group", 1e20}}, {}},  // group 5: not in the preset
        {{{"type", "panelKey"}, {"key", 4294967296LL}, {"on", true}}, {"sysex 45 11 1 0 []"}},
        {{{"type", "setGlobal"}, {"id", "presetChannel"}, {"value", 4294967297LL}}, {"sysex 48 0 0 0 [15]", "sysex 96 0 0 0 []"}},
        {{{"type", "setGlobal"}, {"id", "mpe"}, {"value", 4294967296LL}}, {"sysex 63 0 0 0 [1]", "sysex 111 0 0 0 []"}},
        {{{"type", "assignVoice"}, {"voice", 1e20}, {"group", -7}}, {}},  // voice 5 has no owner
        {{{"type", "assignVoice"}, {"voice", 0}, {"group", -4294967296LL}}, {"cc 2 117 0"}},
    };
    for (const auto& c : cases) {
        GestureRig rig;
        rig.gesture(c.gesture);
        EXPECT_EQ(rig.take(), c.sent) << c.gesture.dump();
        // Out-of-range numbers are clamped, not refused. For the rows that send nothing, this also
        // shows that the silence isn't a rejected gesture.
        EXPECT_FALSE(loggedAny(rig, "DeviceSession: bad gesture")) << c.gesture.dump();
    }
}

// Without MPE a note uses the preset channel; with MPE it uses the next one up, so 2 gives 3.
// Missing keys mean a press of note 60 at velocity 100. A press at velocity 0 goes out as 1, since
// MIDI reads a note on with velocity 0 as a note off, and a release sends 0 even when the gesture
// says 90.
TEST(SmallGestures, NotesOnThePresetChannelOrTheMpeKeyboardChannel) {
    const struct {
        bool mpe;
        int presetChannel;
        json gesture;
        std::string sent;
    } cases[] = {
        {false, 1, {{"on", false}, {"velocity", 90}}, "note off 1 60 0"},
        {false, 1, {{"velocity", 0}}, "note on 1 60 1"},
        {false, 4, {{"note", 64}, {"velocity", 127}}, "note on 4 64 127"},
        {true, 2, {{"note", 61}}, "note on 3 61 100"},
        {true, 1, {{"note", 61}}, "note on 2 61 100"},
    };
    // One rig serves all cases, because each sets both model fields it depends on. The lone
    // release comes first, with no earlier press to follow, so it uses the current preset channel.
    GestureRig rig;
    for (const auto& c : cases) {
        rig.model.mpe = c.mpe;
        rig.model.presetChannel = c.presetChannel;
        // The table entry is const and leaves out the type, so a copy gets it here.
        json g = c.gesture;
        g["type"] = "note";
        rig.gesture(g);
        EXPECT_EQ(rig.take(), Lines{c.sent}) << g.dump();
    }
}

// A release goes where its press went, whatever changed in between.
TEST(SmallGestures, AReleaseFollowsItsPress) {
    GestureRig rig;
    rig.gesture({{"type", "note"}, {"note", 62}});
    // A release that looked up the channel afresh would now go to 5 and leave the note sounding on
    // 1.
    rig.model.presetChannel = 5;
    rig.gesture({{"type", "note"}, {"note", 62}, {"on", false}});
    EXPECT_EQ(rig.take(), (Lines{"note on 1 62 100", "note off 1 62 0"}));

    // On this firmware a voice key is played as a plain note. The press goes to channel 2, the
    // voice is then given to another group, and the release must still go to channel 2.
    GestureRig old(Firmware::V11);
    old.gesture({{"type", "voiceKey"}, {"voice", 0}, {"on", true}});
    old.gesture({{"type", "assignVoice"}, {"voice", 0}, {"group", 1}});
    old.gesture({{"type", "voiceKey"}, {"voice", 0}, {"on", false}});
    EXPECT_EQ(old.take(), (Lines{"note on 2 60 100", "cc 2 117 0", "cc 3 118 0", "note off 2 60 0"}));
}

TEST(SmallGestures, VoiceKeysOnOlderFirmware) {
    GestureRig rig(Firmware::V11);
    // The first index is the row, here velocity, and the second the voice.
    rig.model.editBuffer->voiceKeys[1][1] = 0;  // a stored velocity of 0 plays as 1
    rig.gesture({{"type", "voiceKey"}, {"voice", 1}, {"on", true}});
    rig.gesture({{"type", "voiceKey"}, {"voice", 5}, {"on", true}});  // no group holds voice 5
    // One line for two gestures: voice 1 plays its stored note 61, and voice 5 adds nothing.
    EXPECT_EQ(rig.take(), Lines{"note on 3 61 1"});
}

// An edit sounds the key and schedules a release about 700 later, and a further edit restarts that
// wait. Edits at 0 and 500 therefore give a single release between 1195 and 1205, and none at 700.
TEST(SmallGestures, AVoiceKeyEditAuditionsAndReleasesOnce) {
    GestureRig rig;
    rig.gesture({{"type", "setVoiceKey"}, {"voice", 2}, {"field", "note"}, {"value", 200}});
    rig.host.advance(500);
    rig.gesture({{"type", "setVoiceKey"}, {"voice", 2}, {"field", "velocity"}, {"value", 90}});
    // The voice is selected again before the second value although it hasn't changed. The note 200
    // is clamped to 108, and the same 108 is stored in the model below.
    EXPECT_EQ(rig.take(), (Lines{"cc 1 11 42", "cc 1 12 108", "cc 1 11 42", "cc 1 13 90"}));
    // Reaches 1195, well past the 700 at which the first edit's release would have come had it not
    // been replaced.
    rig.host.advance(695);
    EXPECT_TRUE(rig.take().empty());
    rig.host.advance(10);
    EXPECT_EQ(rig.take(), Lines{"sysex 43 2 0 0 []"});
    // Long enough to show that no second release is still waiting.
    rig.host.advance(2000);
    EXPECT_TRUE(rig.take().empty());
    EXPECT_EQ(rig.model.editBuffer->voiceKeys[0][2], 108);
    EXPECT_EQ(rig.model.editBuffer->voiceKeys[1][2], 90);
    EXPECT_TRUE(rig.model.dirty);

    // The earlier edits set the flag, so it is cleared to show that an unknown field neither sends
    // nor marks the preset as changed.
    rig.model.dirty = false;
    rig.gesture({{"type", "setVoiceKey"}, {"voice", 2}, {"field", "pitch"}, {"value", 3}});
    EXPECT_TRUE(rig.take().empty());
    EXPECT_FALSE(rig.model.dirty);
}

// Older firmware ends the audition with a note off where the instrument plays it: on the
// channel of the key's group at the time of the edit, for the note the key now holds.
TEST(SmallGestures, AnAuditionOnOlderFirmwareEndsWithANoteOff) {
    GestureRig rig(Firmware::V11);
    rig.gesture({{"type", "setVoiceKey"}, {"voice", 1}, {"field", "note"}, {"value", 48}});
    // Moves the voice after the edit. The release must keep to channel 3, the one belonging to the
    // group it had before.
    rig.gesture({{"type", "assignVoice"}, {"voice", 1}, {"group", 2}});
    // Discards what the two gestures sent, leaving the release alone for the check.
    rig.take();
    rig.host.advance(705);
    EXPECT_EQ(rig.take(), Lines{"note off 3 48 0"});
}

// With add set, a selection toggles: 3 joins {0}, then 0 leaves {0, 3}. Removing the last
// remaining group is refused, so {0} stays as it is.
TEST(SmallGestures, GroupSelection) {
    GestureRig rig;
    rig.gesture({{"type", "selectGroup"}, {"index", 0}, {"add", true}});
    EXPECT_EQ(rig.model.selectedGroups, std::set<int>{0});  // never empty
    rig.gesture({{"type", "selectGroup"}, {"index", 3}, {"add", true}});
    EXPECT_EQ(rig.model.selectedGroups, (std::set<int>{0, 3}));
    rig.gesture({{"type", "selectGroup"}, {"index", 0}, {"add", true}});
    EXPECT_EQ(rig.model.selectedGroups, std::set<int>{3});
    // The group just removed from the selection is still the one last sent to the instrument.
    EXPECT_EQ(rig.model.lastSentGroup, 0);
    rig.model.link = true;
    rig.gesture({{"type", "selectGroup"}, {"index", 1}});
    EXPECT_EQ(rig.model.selectedGroups, std::set<int>{1});
    // Three lines for four gestures: with link on, the last one changes the selection in the model
    // and sends nothing.
    EXPECT_EQ(rig.take(), (Lines{"cc 1 114 0", "cc 1 114 3", "cc 1 114 0"}));
    // The first gesture counts as a change too, although the selection came out the same.
    EXPECT_EQ(rig.changes, 4);
}

// Two selections made before the instrument echoes the first: both echoes are the editor's
// own, so neither resets the multiple selection.
TEST(SmallGestures, QuickSelectionsSurviveTheirEchoes) {
    GestureRig rig;
    rig.gesture({{"type", "selectGroup"}, {"index", 4}, {"add", false}});
    rig.gesture({{"type", "selectGroup"}, {"index", 2}, {"add", true}});
    rig.host.advance(500);
    // Shows that the echoes did arrive. Without this, the next check could pass merely because
    // nothing had come back.
    EXPECT_EQ(rig.model.deviceGroup, 2) << "the instrument echoed both";
    EXPECT_EQ(rig.model.selectedGroups, (std::set<int>{2, 4}));
}

TEST(SmallGestures, ModeAndPanelKeysNeedTheNewProtocol) {
    GestureRig rig(Firmware::V11);
    rig.gesture({{"type", "setMode"}, {"mode", 1}});
    rig.gesture({{"type", "panelKey"}, {"key", 1}, {"on", true}});
    // Voice keys do work on this firmware, as plain notes, but voice 5 belongs to no group and so
    // has no channel to play on.
    rig.gesture({{"type", "voiceKey"}, {"voice", 5}, {"on", true}});
    EXPECT_TRUE(rig.take().empty());
    EXPECT_EQ(rig.model.mode, 0);
}

TEST(SmallGestures, NothingIsPlayedOnAClosedLink) {
    GestureRig rig;
    rig.link.fakeClose();
    rig.host.advance(10);
    // Drops whatever was recorded up to here, so the final check covers the gestures alone.
    rig.take();
    // The gestures carry nothing but their type. For note and diagnostics that is enough to send
    // on an open link, so their silence here comes from the link being closed.
    for (const char* type : {"note", "wheel", "bend", "voiceKey", "panelKey", "setMode", "diagnostics"})
        rig.gesture({{"type", type}});
    EXPECT_TRUE(rig.take().empty());
}

}  // namespace
}  // namespace orvel6::testing
