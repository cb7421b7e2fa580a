// Host automation on the test shell with the simulated instrument: moves become edits of the
// right voice groups, the host parameters follow the model, and echoes are not sent back.
#include <gtest/gtest.h>

#include <functional>

#include "app/host_values.h"
#include "protocol/commands.h"
#include "support/fault_transport.h"
#include "support/test_shell.h"

namespace orvel6 {
namespace {

using protocol::Cmd;
using json = nlohmann::json;

// These index both protocol::parameters and the shell's hostValues. Attack and decay are
// continuous, ext in is a switch and note priority has five choices, so the tests cover each kind
// of scaling.
constexpr int attackRow = 9, decayRow = 10, extInRow = 0, notePriorityRow = 75;
// The target parameter runs in sixths: 0 is the page's selection, and k/6 aims at group index k -
// 1, so 3/6 gives automationTarget 2.
constexpr int targetRow = Instance::automationTargetIndex;

const protocol::Parameter& row(int index) { return protocol::parameters[size_t(index)]; }

// GoogleTest builds a new fixture for each test, so each one starts with its own connected
// instrument and no echoes from another test. A failed connect in SetUp is fatal and keeps the
// test body from running.
struct HostAutomation : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(rig.connect()); }
    const DeviceModel& model() { return rig.instance->deviceModel(); }
    int value(int group, int index) { return model().parameterValue(group, row(index)); }
    // The tests advance the rig by one 5 ms tick before they read the result of a move; anything
    // moved before that advance shares the tick.
    void move(int index, double normalized) { rig.shell.moveHost(*rig.instance, index, normalized); }
    // The host's view of a parameter, in the instrument's terms.
    int hostSide(int index) { return hostToValue(row(index), rig.shell.hostValues[size_t(index)]); }
    // The count is cumulative, connection included, so tests compare it with a count taken
    // earlier.
    size_t edits() { return rig.link->sentOf(Cmd::SET_CONTROL).size(); }
    // With the default group of -1 the "group" key is left out and the edit goes to the page's
    // selection, which is group 0 unless a test selects another.
    void edit(int index, int v, int group = -1) {
        json g = {{"type", "setParam"}, {"id", row(index).id}, {"v", v}};
        if (group >= 0) g["group"] = group;
        rig.shell.gesture(*rig.instance, g);
    }

    InstanceRig rig;
};

TEST_F(HostAutomation, AMoveEditsTheTargetGroupOrThePagesSelection) {
    ASSERT_EQ(value(2, attackRow), 0);
    move(targetRow, 3.0 / 6.0);  // "Voice Group 3"
    rig.advance(5);
    EXPECT_EQ(model().automationTarget, 2);
    move(attackRow, 0.75);
    rig.advance(5);
    // 96 is 0.75 of 128; scaling by 127 would give 95.25.
    EXPECT_EQ(value(2, attackRow), 96);
    EXPECT_EQ(value(0, attackRow), 0) << "only the target group";

    move(targetRow, 0.0);  // "Plugin selection": the page's selection, group 0
    rig.advance(5);
    EXPECT_EQ(model().automationTarget, -1);
    move(attackRow, 0.25);
    rig.advance(5);
    EXPECT_EQ(value(0, attackRow), 32);
    // Group 2 keeps its 96, which shows that the second move followed the new target and did not
    // also reach the old one.
    EXPECT_EQ(value(2, attackRow), 96);
}

TEST_F(HostAutomation, SwitchAndChoiceMovesAreReadInTheirOwnTerms) {
    move(extInRow, 0.6);
    rig.advance(5);
    EXPECT_EQ(value(0, extInRow), 1);
    // Taken after the switch is already on, so a second "on" position has to leave the count as it
    // is.
    const size_t before = edits();
    move(extInRow, 0.9);  // still on: the same value, nothing to send
    rig.advance(5);
    EXPECT_EQ(edits(), before);
    move(extInRow, 0.4);
    rig.advance(5);
    EXPECT_EQ(value(0, extInRow), 0);

    // Five choices make four steps: 0.5 * 4 is choice 2 and 1.0 * 4 is choice 4.
    move(notePriorityRow, 0.5);
    rig.advance(5);
    EXPECT_EQ(value(0, notePriorityRow), 2);
    move(notePriorityRow, 1.0);
    rig.advance(5);
    EXPECT_EQ(value(0, notePriorityRow), 4);
}

// Both moves are made before a single advance, so a pending move on one parameter must not replace
// a pending move on another.
TEST_F(HostAutomation, TwoParametersMovedInOneTickBothArrive) {
    move(attackRow, 0.75);
    move(decayRow, 0.25);
    rig.advance(5);
    EXPECT_EQ(value(0, attackRow), 96);
    EXPECT_EQ(value(0, decayRow), 32);
    EXPECT_EQ(hostSide(attackRow), 96);
    EXPECT_EQ(hostSide(decayRow), 32);
}

// Timeline from wroteAt: 100 is written at 0 ms and 90 at 500. A report of 100 at 1500 is taken as
// an echo, while the same report at 2500 is a real move. The model must hold 90 in between, or a
// late host would undo the page's newer edit.
TEST_F(HostAutomation, TheHostFollowsTheModelAndItsEchoesAreNotSentBack) {
    edit(attackRow, 100);
    const double wroteAt = rig.nowMs();
    EXPECT_EQ(hostSide(attackRow), 100) << "the page's edit is written to the host at once";
    rig.advance(500);
    edit(attackRow, 90);
    EXPECT_EQ(hostSide(attackRow), 90);

    // A host that reports the old write late: within two seconds it is an echo.
    rig.advance(wroteAt + 1500 - rig.nowMs());
    const size_t before = edits();
    move(attackRow, valueToHost(row(attackRow), 100));
    rig.advance(5);
    EXPECT_EQ(value(0, attackRow), 90);
    EXPECT_EQ(hostSide(attackRow), 90) << "the model's value is shown again";
    EXPECT_EQ(edits(), before);

    // The advance is computed from wroteAt, so ticks already spent don't shift the deadline. The
    // 90 shown again at about 1500 ms is still recent here, but 100 is now older than two seconds.
    rig.advance(wroteAt + 2500 - rig.nowMs());
    move(attackRow, valueToHost(row(attackRow), 100));
    rig.advance(5);
    EXPECT_EQ(value(0, attackRow), 100) << "later it is a move of its own";
    EXPECT_GT(edits(), before);
}

// With the shell reporting writes straight back, an edit that took its own host write for a move
// would send a second SET_CONTROL. Exactly one more than before shows that the loop is cut.
TEST_F(HostAutomation, WritesTheHostReportsBackAreNotMoves) {
    rig.shell.reportWritesTo = rig.instance.get();
    const size_t before = edits();
    edit(attackRow, 70);
    rig.advance(20);
    EXPECT_EQ(edits(), before + 1) << "the page's edit only";
    EXPECT_EQ(value(0, attackRow), 70);
}

TEST_F(HostAutomation, ANewTargetRewritesTheHostFromThatGroup) {
    // The edit names group 1 while the page has group 0 selected, so the model changes but the
    // host's value does not.
    edit(attackRow, 40, 1);
    ASSERT_EQ(value(1, attackRow), 40);
    ASSERT_EQ(hostSide(attackRow), 0) << "the host shows the page's selection, group 0";
    // Cleared so that only the writes caused by the new target are counted. Attack is the one row
    // where groups 0 and 1 differ, hence a single write.
    rig.shell.hostWrites.clear();
    move(targetRow, 2.0 / 6.0);  // "Voice Group 2"
    rig.advance(5);
    EXPECT_EQ(model().automationTarget, 1);
    EXPECT_EQ(hostSide(attackRow), 40);
    ASSERT_EQ(rig.shell.hostWrites.size(), 1u) << "only what differs is written";
    EXPECT_EQ(rig.shell.hostWrites[0].first, attackRow);
}

TEST_F(HostAutomation, HostTransportReachesTheModelInTenthsOfABeat) {
    rig.instance->setTransport(true, 120.0);
    rig.advance(5);
    EXPECT_TRUE(model().hostPlaying);
    EXPECT_DOUBLE_EQ(model().hostBpm, 120.0);
    // Model pushes are counted because a tempo that rounds to the same tenth, 120.04 to 120.0,
    // must not cause another one. 120.06 rounds to 120.1 and does count as a change.
    const size_t pushes = rig.shell.models.size();
    rig.instance->setTransport(true, 120.04);
    rig.advance(5);
    EXPECT_EQ(rig.shell.models.size(), pushes) << "the same tenths: no change";
    rig.instance->setTransport(true, 120.06);
    // Two calls fall in one tick and the later one decides: playing ends up false.
    rig.instance->setTransport(false, 120.06);
    rig.advance(5);
    EXPECT_DOUBLE_EQ(model().hostBpm, 120.1);
    EXPECT_FALSE(model().hostPlaying);
    // Neither tempo is a usable number of beats; the play state that comes with them must still
    // get through.
    rig.instance->setTransport(true, std::numeric_limits<double>::quiet_NaN());
    rig.instance->setTransport(true, 1e300);
    rig.advance(5);
    EXPECT_TRUE(model().hostPlaying);
}

// Each case makes its other change first and then moves attack in the same tick. The model update
// for the first change must not write the old attack value over the host's new one before the move
// is read.
TEST_F(HostAutomation, AMoveInTheTickOfATransportOrTargetChangeArrives) {
    struct Case {
        const char* what;
        std::function<void(HostAutomation&)> alongside;
        int group;  // where the move lands
    };
    const Case cases[] = {
        {"transport start", [](HostAutomation& t) { t.rig.instance->setTransport(true, 120.0); }, 0},
        {"tempo change", [](HostAutomation& t) { t.rig.instance->setTransport(false, 97.0); }, 0},
        {"target change", [](HostAutomation& t) { t.move(targetRow, 3.0 / 6.0); }, 2},
    };
    rig.advance(2500);  // past the echoes of the values written while connecting
    int v = 10;
    for (const Case& c : cases) {
        // The values are 30, 50 and 70, so no case can pass on what an earlier one left behind.
        v += 20;
        c.alongside(*this);
        move(attackRow, valueToHost(row(attackRow), v));
        rig.advance(5);
        EXPECT_EQ(value(c.group, attackRow), v) << c.what;
        EXPECT_EQ(hostSide(attackRow), v) << c.what;
    }
}

// The tempo change gives the model something new in every tick, the condition under which a move
// could be overwritten. Each value from 20 to 69 is checked in its own tick, so a lost move isn't
// hidden by the next one.
TEST_F(HostAutomation, EveryMoveArrivesDuringATempoRamp) {
    rig.advance(2500);  // past the echoes of the values written while connecting
    int arrived = 0;
    for (int k = 0; k < 50; ++k) {
        rig.instance->setTransport(true, 100.0 + k);  // one beat per minute faster every tick
        const int v = 20 + k;
        move(attackRow, valueToHost(row(attackRow), v));
        rig.advance(5);
        if (value(0, attackRow) == v) ++arrived;
    }
    EXPECT_EQ(arrived, 50);
    EXPECT_DOUBLE_EQ(model().hostBpm, 149.0);
}

// This uses a plain TEST because the fixture would already have connected. The early 0.75 must not
// be kept and applied once a buffer arrives; instead the host's value returns to the model's 0.
TEST(HostAutomationUnconnected, MovesWithoutAnEditBufferAreDropped) {
    InstanceRig rig;
    rig.shell.moveHost(*rig.instance, attackRow, 0.75);
    rig.advance(5);
    ASSERT_TRUE(rig.connect());
    rig.advance(50);
    EXPECT_EQ(rig.instance->deviceModel().parameterValue(0, row(attackRow)), 0);
    EXPECT_EQ(hostToValue(row(attackRow), rig.shell.hostValues[attackRow]), 0) << "the model's value written back";
}

}  // namespace
}  // namespace orvel6
