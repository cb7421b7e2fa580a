// Undo: steps folded by key and time, the group window, the 50-step limit, restores that send
// only what differs, and the read-back after a large restore.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gesture_rig.h"

namespace orvel6::testing {
namespace {

using Lines = std::vector<std::string>;

json edit(const char* id, double f) { return {{"type", "setParam"}, {"id", id}, {"f", f}}; }

// Seventeen continuous parameters of the table, each with a value block or a plain value.
const char* const seventeen[] = {"wave", "freqCoarse", "noiseRate", "waveNoiseMix", "exciterLevel", "onsetDelay",
                                 "attack", "decay", "sustain", "release", "inputFilter", "feedbackFilter",
                                 "feedback", "glide", "dryWet", "resonatorLevel", "lfoRate1"};

TEST(Undo, ADragIsOneStepUntilAPauseOf800Ms) {
    GestureRig rig;
    for (int i = 0; i < 20; ++i) {
        rig.gesture(edit("wave", 0.05 * i));
        rig.host.advance(100);
    }
    EXPECT_EQ(rig.model.undoDepth, 1);
    rig.host.advance(700);  // 800 ms after the last edit
    rig.gesture(edit("wave", 0.3));
    EXPECT_EQ(rig.model.undoDepth, 2);
    rig.host.advance(799);
    rig.gesture(edit("wave", 0.4));
    EXPECT_EQ(rig.model.undoDepth, 2);
}

TEST(Undo, AlternatingControlsAreOneStepEach) {
    GestureRig rig;
    for (int i = 0; i < 6; ++i) {
        rig.gesture(edit(i % 2 ? "attack" : "wave", 0.1 * i));
        rig.host.advance(50);
    }
    EXPECT_EQ(rig.model.undoDepth, 6);
    // The same control in another group is another control.
    rig.gesture({{"type", "setParam"}, {"id", "attack"}, {"f", 0.2}, {"group", 1}});
    EXPECT_EQ(rig.model.undoDepth, 7);
}

TEST(Undo, TheGroupWindowFoldsABurst) {
    GestureRig rig;
    rig.gesture({{"type", "undoGroup"}, {"ms", 600}});
    for (const char* id : {"wave", "attack", "decay"}) {
        rig.gesture(edit(id, 0.7));
        rig.host.advance(150);
    }
    EXPECT_EQ(rig.model.undoDepth, 1);
    rig.host.advance(250);  // 700 ms after the window opened
    rig.gesture(edit("release", 0.7));
    EXPECT_EQ(rig.model.undoDepth, 2);
}

// An edit after an undo inside a window opened before is undoable.
TEST(Undo, UndoClosesTheWindow) {
    GestureRig rig;
    rig.gesture({{"type", "undoGroup"}, {"ms", 600}});
    rig.gesture(edit("wave", 0.7));
    rig.gesture({{"type", "undo"}});
    rig.gesture(edit("attack", 0.7));
    EXPECT_EQ(rig.model.undoDepth, 1);
    rig.gesture({{"type", "undo"}});
    EXPECT_EQ(rig.model.parameterValue(0, protocol::parameters[9]), 0);  // attack
}

// A window of 1e20 ms would hold every later edit in one step for ever.
TEST(Undo, TheWindowIsClamped) {
    GestureRig rig;
    rig.gesture({{"type", "undoGroup"}, {"ms", 1e20}});
    rig.gesture(edit("wave", 0.7));
    rig.host.advance(61000);
    rig.gesture(edit("attack", 0.7));
    EXPECT_EQ(rig.model.undoDepth, 2);
}

TEST(Undo, FiftyStepsAtMost) {
    GestureRig rig;
    const PresetImage before = *rig.model.editBuffer;
    for (int i = 1; i <= 51; ++i) rig.gesture(edit(i % 2 ? "wave" : "attack", i / 100.0));
    EXPECT_EQ(rig.model.undoDepth, 50);
    for (int i = 0; i < 50; ++i) rig.gesture({{"type", "undo"}});
    EXPECT_EQ(rig.model.undoDepth, 0);
    // The first step was dropped: wave keeps the first edit's value.
    EXPECT_NE(*rig.model.editBuffer, before);
    EXPECT_FLOAT_EQ(rig.model.parameterFloat(0, protocol::parameters[1]), 0.01f);
    EXPECT_FLOAT_EQ(rig.model.parameterFloat(0, protocol::parameters[9]), 0.0f);
}

TEST(Undo, RestoresExactlyWhatWasChangedAndSendsOnlyThat) {
    PresetImage preset = fixtures::quietPreset(3, "Routed");
    fixtures::routeCells(preset, 40);
    GestureRig rig(Firmware::V12, preset);
    const PresetImage before = *rig.model.editBuffer;
    rig.gesture({{"type", "undoGroup"}, {"ms", 600}});
    rig.gesture(edit("wave", 0.9));
    rig.gesture({{"type", "setParam"}, {"id", "hold"}, {"v", 1}, {"group", 2}});
    rig.gesture({{"type", "setMod"}, {"s", 0}, {"d", 0}, {"depth", 0.1}, {"pos", false}, {"on", false}, {"group", 1}});
    rig.take();
    rig.gesture({{"type", "undo"}});
    const Lines restored = rig.take();
    // The cell as routed before: depth 0.25, negative, switched off.
    EXPECT_EQ(restored, (Lines{"sysex 38 0 15 0 [0 0]", "sysex 40 1 0 0 [32 0 0 0]", "sysex 38 2 28 0 [0 0]"}));
    EXPECT_EQ(*rig.model.editBuffer, before);
    EXPECT_TRUE(rig.model.busy.empty());  // 16 or fewer: no read-back
    EXPECT_EQ(rig.changes, 4);
}

TEST(Undo, MoreThanSixteenValuesAreReadBack) {
    GestureRig rig;
    rig.gesture(edit("wave", 0.2));  // an earlier step, kept through the read-back
    rig.host.advance(1000);
    rig.gesture({{"type", "undoGroup"}, {"ms", 600}});
    for (const char* id : seventeen) rig.gesture(edit(id, 0.8));
    EXPECT_EQ(rig.model.undoDepth, 2);
    rig.take();
    rig.gesture({{"type", "undo"}});
    EXPECT_EQ(rig.model.busy, "undoing");
    const Lines sent = rig.take();
    EXPECT_EQ(sent.size(), 18u);  // 17 values and the read
    EXPECT_EQ(sent.back(), "sysex 36 0 0 0 []");
    EXPECT_TRUE(rig.host.advanceUntil([&] { return rig.model.busy.empty(); }, 3000));
    EXPECT_EQ(rig.model.undoDepth, 1);
    for (const char* id : seventeen) {
        for (const auto& p : protocol::parameters) {
            if (std::string(p.id) != id) continue;
            const float expected = std::string(id) == "wave" ? 0.2f : 0.0f;
            EXPECT_NEAR(rig.model.parameterFloat(0, p), expected, 0.0001) << id;
        }
    }
}

TEST(Undo, NothingToUndo) {
    GestureRig rig;
    rig.gesture({{"type", "undo"}});
    EXPECT_EQ(rig.changes, 0);
    EXPECT_TRUE(rig.take().empty());
}

TEST(Undo, AnEditAfterUndoIsANewStep) {
    GestureRig rig;
    rig.gesture(edit("wave", 0.5));
    rig.gesture({{"type", "undo"}});
    rig.host.advance(100);
    rig.gesture(edit("wave", 0.6));
    EXPECT_EQ(rig.model.undoDepth, 1);
}

// "Sending the parameters" keeps the history; a reload or a pasted group, another sound, clears it.
TEST(Undo, HistoryAcrossBusyPhases) {
    const struct {
        json gesture;
        int depth;
    } cases[] = {
        {{{"type", "sendToDevice"}}, 1},
        {{{"type", "reload"}}, 0},
        {{{"type", "pasteGroup"}, {"group", 0}}, 0},
    };
    for (const auto& c : cases) {
        GestureRig rig;
        rig.gesture({{"type", "copyGroup"}, {"group", 1}});
        rig.gesture(edit("wave", 0.5));
        rig.gesture(c.gesture);
        rig.host.advance(2000);
        EXPECT_EQ(rig.model.undoDepth, c.depth) << c.gesture.dump();
    }
}

// When the instrument replaces its edit buffer itself, no undo may send an old snapshot over
// it; our own read-backs keep the history.
TEST(Undo, HistoryAcrossReadBacks) {
    const auto notice = [](protocol::Notify type, int value) {
        return sysex::Frame{protocol::number(Cmd::NOTIFY), protocol::number(type), protocol::presetTarget, 0,
                            {uint8_t(value >> 7), uint8_t(value & 0x7F)}};
    };
    const struct {
        const char* name;
        std::optional<sysex::Frame> notice;  // else the "sync" gesture
        int depth;
    } cases[] = {
        {"the instrument rewrote its edit buffer", notice(protocol::Notify::SCRATCHPAD, 0), 0},
        {"the panel's reload key released", notice(protocol::Notify::PANEL_KEY, protocol::reloadKeyCode * 2), 0},
        {"the reload key still held", notice(protocol::Notify::PANEL_KEY, protocol::reloadKeyCode * 2 + 1), 1},
        {"our own read-back", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        GestureRig rig;
        rig.gesture(edit("wave", 0.5));
        if (c.notice)
            rig.link.forge(*c.notice);
        else
            rig.gesture({{"type", "sync"}});
        rig.host.advance(2000);
        EXPECT_EQ(rig.model.undoDepth, c.depth) << c.name;
        rig.take();
        rig.gesture({{"type", "undo"}});
        EXPECT_EQ(rig.take().empty(), c.depth == 0) << c.name;
    }
}

}  // namespace
}  // namespace orvel6::testing
