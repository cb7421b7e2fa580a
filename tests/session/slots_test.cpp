// Slot and session gestures against the simulated instrument: loading, writing (and what a lost
// write leaves), reading the edit buffer again, dropping the project's preset, the factory
// reset and its watchdog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_rig.h"

namespace orvel6::testing {
namespace {

// Gestures go in as JSON through a LibraryRig, and the tests compare what the model shows, what
// the link recorded and what the simulated instrument holds. Work moves on only with the
// hand-driven clock: checks placed right after a gesture see the state it set at once, while those
// after runQuiet, advance or advanceUntil see the outcome. Each case builds a fresh rig, so no
// slot, record or pending timer carries over. The constant is the time in milliseconds the session
// waits for an instrument to return from a factory reset.
constexpr int watchdogMs = 180000;

TEST(Slots, LoadSendsTheClampedSlotAndShowsTheBusyText) {
    LibraryRig rig;
    // Slot numbers are zero-based and limited per field: bank 9 becomes 5, sub -3 becomes 0, and
    // preset 2.7 loses its fraction to become 2.
    rig.gesture({{"type", "loadSlot"}, {"bank", 9}, {"sub", -3}, {"preset", 2.7}});
    EXPECT_EQ(rig.take(), (std::vector<std::string>{"pc 1 5 0 2"}));
    EXPECT_EQ(rig.model.busy, "loading the preset");
    EXPECT_FALSE(rig.model.busyWait);
}

TEST(Slots, WriteStoresTheEditBufferThenChecksTheListThenLoadsTheSlot) {
    struct Case {
        const char* name;
        json gesture;
        int index;
        std::string label;
    };
    // The index is the bank times 36 plus the position within the bank, while labels count from 1.
    // Bank 1e300 is held to 5, sub -1e300 to 0 and preset 2.5 to 2, giving 5 * 36 + 2 = 182, shown
    // as 6.1.3.
    const Case cases[] = {
        {"back to its own slot", {{"type", "write"}}, 0, "1.1.1"},
        {"bank 7 is the last bank", {{"type", "write"}, {"bank", 7}}, 5 * 36, "6.1.1"},
        {"numbers beyond any integer", {{"type", "write"}, {"bank", 1e300}, {"sub", -1e300}, {"preset", 2.5}}, 5 * 36 + 2, "6.1.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryRig rig;
        rig.model.editBuffer->name = "Written";
        rig.model.dirty = true;
        rig.gesture(c.gesture);
        EXPECT_EQ(rig.model.busy, "writing the preset");
        EXPECT_EQ(rig.model.libraryStatus, "writing " + c.label + "\u2026");
        EXPECT_TRUE(rig.model.dirty) << "not clean before the upload has ended";
        ASSERT_TRUE(rig.runQuiet());
        // The load is the last operation of the gesture, so its text has replaced the one about
        // writing.
        EXPECT_EQ(rig.model.libraryStatus, "loading " + c.label + " done");
        EXPECT_EQ(rig.instrumentName(c.index), "Written");
        EXPECT_FALSE(rig.model.dirty);
        ASSERT_TRUE(rig.model.original.has_value());
        EXPECT_EQ(rig.model.original->name, "Written");
        // The list was read between the upload and the program change that loads the slot.
        double upload = 0, list = 0, program = 0;
        // The first upload frame is kept, but the last list request and the last program change. A
        // list read that came only after the load would therefore fail the second comparison.
        for (const auto& r : rig.link.sent) {
            if (r.isFrame(Cmd::WRITE_SLOT) && upload == 0) upload = r.atMs;
            if (r.isFrame(Cmd::GET_PRESET_LIST)) list = r.atMs;
            if (r.kind == FaultTransport::Record::Kind::ProgramChange) program = r.atMs;
        }
        EXPECT_LT(upload, list);
        EXPECT_LT(list, program);
    }
}

TEST(Slots, AWriteThatWasNotStoredKeepsTheEditsUnsavedAndLoadsNothing) {
    {
        LibraryRig rig;
        rig.model.editBuffer->name = "Unsaved";
        rig.model.dirty = true;
        // Every upload frame is lost on its way out, so sending it again cannot store the preset
        // either.
        rig.link.drop(Out, command(Cmd::WRITE_SLOT), FaultTransport::Rule::every);
        rig.gesture({{"type", "write"}, {"bank", 1}, {"sub", 0}, {"preset", 1}});
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_TRUE(rig.model.libraryError);
        // Two checks report the same loss, one of the slot's content and one of the preset list,
        // and the status joins both texts.
        EXPECT_EQ(rig.model.libraryStatus,
                  "writing 2.1.2 failed: ORVEL 6 does not hold it in the slot; the edit buffer keeps your changes; "
                  "writing 2.1.2 failed: ORVEL 6 reported it done, but the preset list shows 2.1.2 is empty (expected \"Unsaved\")");
        EXPECT_TRUE(rig.model.dirty);
        EXPECT_NE(rig.model.original->name, "Unsaved");
        EXPECT_EQ(rig.model.editBuffer->name, "Unsaved");
        EXPECT_TRUE(rig.instrumentSlot(37).empty);
        // Loading the slot now would replace the edit buffer, the only place that still holds the
        // unsaved edits.
        for (const auto& r : rig.link.sent) EXPECT_NE(r.kind, FaultTransport::Record::Kind::ProgramChange);
    }
    {
        // The link drops while the upload is under way: nothing is marked saved.
        LibraryRig rig;
        rig.model.editBuffer->name = "Unsaved";
        rig.model.dirty = true;
        const auto originalBefore = rig.model.original;
        rig.gesture({{"type", "write"}, {"bank", 1}, {"sub", 0}, {"preset", 1}});
        // After 20 ms the write has begun but not ended; the 3000 ms after the close give late
        // timers the chance to mark it saved wrongly.
        rig.host.advance(20);
        rig.link.fakeClose();
        rig.host.advance(3000);
        EXPECT_TRUE(rig.model.dirty);
        EXPECT_EQ(rig.model.original, originalBefore);
    }
}

TEST(Slots, SyncShowsItsActionText) {
    struct Case {
        const char* name;
        json gesture;
        std::string busy;
        bool wait;
    };
    // Both cases send the same request; the action text only replaces the busy text and turns the
    // wait flag on.
    const Case cases[] = {
        {"no action", {{"type", "sync"}}, "reading the scratchpad", false},
        {"an action", {{"type", "sync"}, {"action", "comparing"}}, "comparing", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryRig rig;
        rig.gesture(c.gesture);
        EXPECT_EQ(rig.model.busy, c.busy);
        EXPECT_EQ(rig.model.busyWait, c.wait);
        EXPECT_EQ(rig.take(), std::vector<std::string>{"sysex 36 0 0 0 []"});
    }
}

TEST(Slots, DiscardSessionDropsTheProjectsPreset) {
    LibraryRig rig;
    rig.model.session = fixtures::libraryPreset("Project");
    rig.model.sessionPending = true;
    // The clock is not advanced, so both fields must be cleared within the gesture call itself.
    rig.gesture({{"type", "discardSession"}});
    EXPECT_FALSE(rig.model.session.has_value());
    EXPECT_FALSE(rig.model.sessionPending);
    EXPECT_GT(rig.changes, 0);
}

TEST(Slots, FactoryResetIsIgnoredWhileAnOperationRuns) {
    LibraryRig rig;
    rig.gesture({{"type", "slotDelete"}, {"bank", 0}, {"sub", 0}, {"preset", 1}});
    // The clock has not moved since the delete was asked for, so that operation is still under
    // way.
    rig.gesture({{"type", "factoryReset"}});
    EXPECT_FALSE(rig.model.factoryResetting);
    ASSERT_TRUE(rig.runQuiet());
    // Checked once the delete has finished: the reset was dropped, not queued to run later.
    EXPECT_TRUE(rig.link.sentOf(Cmd::FACTORY_RESET).empty());
}

TEST(Slots, TheWatchdogOutlivesTheRestartAndOnlyTheLatestActs) {
    LibraryRig rig;
    rig.gesture({{"type", "factoryReset"}});
    ASSERT_TRUE(rig.host.advanceUntil([&] { return !rig.model.factoryResetting && rig.model.connection == 2; }, 20000));
    // Taken before the clock moves, this is the moment the second reset will be sent. The first
    // reset's watchdog falls due at least 10 seconds before the second's.
    const double secondAt = rig.host.nowMs() + 10000;
    rig.host.advance(10000);
    // The second reset: the instrument goes away for good with the restart.
    rig.gesture({{"type", "factoryReset"}});
    // The link is closed only once the restart has taken the connection down, so the second reset
    // did reach the instrument and the watchdog has to survive the disconnection.
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.model.connection == 0; }, 5000));
    rig.link.fakeClose();
    rig.host.advanceUntil([&] { return !rig.model.factoryResetting; }, watchdogMs + 1000);
    // Had the first watchdog ended the second reset, the flag would have cleared 10 seconds or
    // more too early; the 10 ms only allow for clock rounding.
    EXPECT_GE(rig.host.nowMs(), secondAt + watchdogMs - 10) << "the first reset's watchdog did nothing";
    EXPECT_FALSE(rig.model.factoryResetting);
    EXPECT_TRUE(rig.model.libraryError);
    EXPECT_EQ(rig.model.libraryStatus, "ORVEL 6 did not come back after the factory reset: switch it off and on");
    // The list is read again at the next handshake.
    rig.link.fakeReopen();
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.model.libraryLoaded; }, 10000));
}

}  // namespace
}  // namespace orvel6::testing
