// The operation queue against the simulated instrument: answers, refusals, silence, fallbacks,
// paced uploads and their quiet periods, tasks, and links lost under way. Every case asks: is
// anything lost, and is anything reported done that was not?
#include "session_fixture.h"

#include "protocol/manifest.h"
#include "protocol/sysex.h"

namespace orvel6::testing {
namespace {

using Slot = protocol::Slot;

class QueueTest : public SessionTest {
protected:
    // A move to a destination the instrument refuses when `refused`.
    Op move(int busyRetries = 3, bool refused = false) {
        const Bytes to = refused ? Bytes{7, 7, 7} : Bytes{0, 0, 1};
        return {.label = "moving 1.1.1",
                .send = [this, to] { link->sendSysEx(number(Cmd::MOVE_SLOT), 0, 0, 0, to); },
                .replyCmd = number(Cmd::MOVE_SLOT),
                .expectsReply = true,
                .timeoutMs = 3000,
                .busyRetries = busyRetries};
    }
    Op rename(int slot, const std::string& name) {
        const auto s = *protocol::slotAt(slot);
        const Bytes packet = manifest::buildMetadataPacket(name, std::nullopt, std::nullopt, std::nullopt);
        return {.label = "renaming " + slotLabel(s.bank, s.sub, s.num),
                .send =
                    [this, s, packet] {
                        link->sendSysEx(number(Cmd::SET_SLOT_METADATA), s.bank, s.sub, s.num,
                                        packet);
                    },
                .replyCmd = number(Cmd::SET_SLOT_METADATA),
                .expectsReply = true,
                .timeoutMs = 3000,
                .refreshListAfter = true,
                .slots = {slot}};
    }
    // An upload into a slot, ended by the instrument's list-change notice.
    Op upload(int slot, const std::string& name, int delayMs = 0) {
        const auto s = *protocol::slotAt(slot);
        const Bytes image = fixtures::quietPreset(6, name).toDeflated();
        return {.label = "writing " + name,
                .send =
                    [this, s, image] {
                        link->sendPaced(number(Cmd::WRITE_SLOT), s.bank, s.sub, s.num, sysex::chunkImage(image));
                    },
                .timeoutMs = 12000,
                .completesOnListChange = true,
                .delayMs = delayMs,
                .busyRetries = 1,
                .refreshListAfter = true,
                .slots = {slot}};
    }
    // Times at which batches of paced frames of a command went out.
    std::vector<double> batchTimes(Cmd cmd) const {
        std::vector<double> out;
        for (const auto& r : link->sentOf(cmd))
            if (out.empty() || out.back() != r.atMs) out.push_back(r.atMs);
        return out;
    }
};

TEST_F(QueueTest, AcceptedOperationShowsItsLabelThenDone) {
    connect();
    probe().enqueue(move());
    EXPECT_EQ(model.libraryStatus, "moving 1.1.1\u2026");
    EXPECT_TRUE(model.libraryBusy);
    host.advance(10);
    EXPECT_EQ(model.libraryStatus, "moving 1.1.1 done");
    EXPECT_FALSE(model.libraryBusy);
    EXPECT_FALSE(model.libraryError);
    EXPECT_FALSE(probe().running());
}

TEST_F(QueueTest, RefusalsAreSentAgain400MsApartThenFail) {
    struct Case {
        int busyRetries;
        std::vector<double> sends;  // after the first
        const char* detail;
    };
    for (const Case& c : {Case{3, {0, 405, 810, 1215}, "ORVEL 6 was busy and refused it 4 times; try it again in a moment"},
                          Case{0, {0}, "ORVEL 6 refused it"}}) {
        SCOPED_TRACE(c.busyRetries);
        connect();
        link->clearRecords();
        const double t0 = host.nowMs();
        probe().enqueue(move(c.busyRetries, true));
        host.advance(2000);
        std::vector<double> sends;
        for (double t : timesOf(Cmd::MOVE_SLOT)) sends.push_back(t - t0);
        EXPECT_EQ(sends, c.sends);
        EXPECT_EQ(model.libraryStatus, std::string("moving 1.1.1 failed: ") + c.detail);
        EXPECT_TRUE(model.libraryError);
        if (c.busyRetries > 0) { EXPECT_TRUE(logged("DeviceSession: moving 1.1.1 refused, sending it again (3)")); }
        session.reset();
    }
}

TEST_F(QueueTest, SilenceIsSentAgainThenFailsOrFallsBack) {
    for (bool withFallback : {false, true}) {
        SCOPED_TRACE(withFallback);
        connect();
        link->clearRecords();
        link->drop(Out, command(Cmd::MOVE_SLOT), FaultTransport::Rule::every);
        bool fellBack = false;
        Op op = move();
        op.resendsLeft = 1;
        if (withFallback) op.fallback = [&] { fellBack = true; };
        const double t0 = host.nowMs();
        const int retries = model.silentRetries;
        probe().enqueue(std::move(op));
        host.advance(5995);
        EXPECT_EQ(timesOf(Cmd::MOVE_SLOT), (std::vector<double>{t0, t0 + 3000}));
        EXPECT_TRUE(model.libraryBusy);
        host.advance(5);
        EXPECT_EQ(model.silentRetries, retries + 1);
        EXPECT_TRUE(logged("DeviceSession: no answer to moving 1.1.1, sending it again"));
        EXPECT_EQ(fellBack, withFallback);
        if (withFallback) {
            EXPECT_TRUE(logged("DeviceSession: moving 1.1.1 failed (no answer from ORVEL 6), trying another way"));
            EXPECT_EQ(model.libraryStatus, "moving 1.1.1 done");
        } else {
            EXPECT_EQ(model.libraryStatus, "moving 1.1.1 failed: no answer from ORVEL 6");
            EXPECT_TRUE(model.libraryError);
        }
        session.reset();
        link->clearRules();
    }
}

TEST_F(QueueTest, SettleTimeEndsAnOperationThatAwaitsNoAnswer) {
    connect();
    Op op = move();
    op.expectsReply = false;
    op.settleMs = 800;
    probe().enqueue(std::move(op));
    host.advance(795);
    EXPECT_TRUE(model.libraryBusy) << "its command's answer ended it";
    host.advance(5);
    EXPECT_EQ(model.libraryStatus, "moving 1.1.1 done");
}

TEST_F(QueueTest, FailureInABatchIsCountedAndTheBatchGoesOn) {
    connect();
    probe().setImportRunning();
    Op failing = move(0, true);
    failing.continueOnFailure = true;
    probe().enqueue(std::move(failing));
    Op last = move();
    last.label = "import of 2 presets";
    probe().enqueue(std::move(last));
    probe().beginTask("import");
    host.advance(100);
    EXPECT_EQ(probe().importFailures(), 1);
    EXPECT_EQ(model.libraryStatus, "import of 2 presets done");
    EXPECT_TRUE(model.libraryTask.empty());
}

TEST_F(QueueTest, PacedUploadsRunApartAndTheListIsReadOnceAfterThem) {
    connectWithList();
    const size_t reads = link->sentOf(Cmd::GET_PRESET_LIST).size();
    for (int i = 0; i < 3; ++i) probe().enqueuePaced(upload(10 + i, "Upload " + std::to_string(i)));
    ASSERT_TRUE(host.advanceUntil([this] { return !model.libraryBusy; }, 10000));
    host.advance(2000);
    const auto writes = batchTimes(Cmd::WRITE_SLOT);
    ASSERT_EQ(writes.size(), 3u);
    for (size_t i = 1; i < writes.size(); ++i) EXPECT_GE(writes[i] - writes[i - 1], 500) << i;
    const auto lists = timesOf(Cmd::GET_PRESET_LIST);
    ASSERT_EQ(lists.size(), reads + 1);
    EXPECT_GT(lists.back(), writes.back());
    EXPECT_EQ(model.libraryStatus, "writing Upload 2 done");
    EXPECT_EQ(model.presetList[12].name, "Upload 2");
}

// Something that belongs to an earlier moment (a list-changed notice) ends an operation only
// once that operation's own send has gone out: never while it is held or still in its delay.
TEST_F(QueueTest, NoticeBeforeTheSendDoesNotFinishTheOperation) {
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held by the quiet period" : "in its delay");
        connectWithList();
        size_t sentWhenDone = 0;
        Op op = upload(20, "Late", held ? 0 : 1000);
        op.onDone = [&] { sentWhenDone = link->sentOf(Cmd::WRITE_SLOT).size(); };
        if (held) forge(Cmd::PRESET_LIST_CHANGED, {});  // the quiet period starts
        probe().enqueuePaced(std::move(op));
        host.advance(100);
        forge(Cmd::PRESET_LIST_CHANGED, {});  // a notice of something earlier
        EXPECT_TRUE(model.libraryBusy);
        ASSERT_TRUE(host.advanceUntil([this] { return !model.libraryBusy; }, 5000));
        EXPECT_EQ(model.libraryStatus, "writing Late done");
        EXPECT_GT(sentWhenDone, 0u) << "reported done before it was sent";
        session.reset();
    }
}

// A link lost while operations are pending is reported; the report stays when the link comes
// back, and the next operation there gets its full re-sends.
TEST_F(QueueTest, LinkLostMidOperationIsReportedAndTheNextOperationStartsAfresh) {
    connect();
    probe().enqueue(move(3, true));
    probe().enqueue(move());
    probe().beginTask("restore");
    host.advance(500);  // refused twice so far
    ASSERT_EQ(probe().refusalCount(), 2);
    link->fakeClose();
    EXPECT_TRUE(model.libraryTask.empty());
    EXPECT_EQ(model.connection, 0);
    EXPECT_EQ(model.libraryStatus, "no ORVEL 6 connected");
    EXPECT_TRUE(model.libraryError);
    EXPECT_FALSE(model.libraryBusy);
    EXPECT_EQ(probe().queued(), 0u);
    EXPECT_EQ(probe().refusalCount(), 0);

    link->clearRecords();
    link->fakeReopen();
    EXPECT_EQ(timesOf(Cmd::GET_VERSION).size(), 1u) << "handshake again";
    ASSERT_TRUE(host.advanceUntil([this] { return model.connection == 2; }, 3000));
    EXPECT_EQ(model.libraryStatus, "no ORVEL 6 connected");
    EXPECT_TRUE(model.libraryError);

    probe().enqueue(move(3, true));
    host.advance(2000);
    EXPECT_EQ(link->sentOf(Cmd::MOVE_SLOT).size(), 4u);
    EXPECT_EQ(model.libraryStatus, "moving 1.1.1 failed: ORVEL 6 was busy and refused it 4 times; try it again in a moment");
}

TEST_F(QueueTest, StoppedTaskLeavesNoRefusalsForTheNext) {
    connect();
    probe().enqueue(move(3, true));
    probe().cancelTask();  // no task named: nothing happens
    EXPECT_EQ(probe().queued(), 1u);
    EXPECT_EQ(model.libraryStatus, "moving 1.1.1\u2026");
    probe().beginTask("import");
    host.advance(500);
    ASSERT_EQ(probe().refusalCount(), 2);
    probe().cancelTask();
    EXPECT_EQ(model.libraryStatus, "import stopped; the presets already written are in place");
    EXPECT_EQ(probe().refusalCount(), 0);
    host.advance(3000);
    link->clearRecords();
    probe().enqueue(move(3, true));
    host.advance(2000);
    EXPECT_EQ(link->sentOf(Cmd::MOVE_SLOT).size(), 4u);
}

TEST_F(QueueTest, LinkChangeWithNothingPendingClearsTheStatus) {
    connect();
    probe().enqueue(move());
    host.advance(100);
    ASSERT_EQ(model.libraryStatus, "moving 1.1.1 done");
    link->fakeClose();
    EXPECT_TRUE(model.libraryStatus.empty());
    EXPECT_FALSE(model.libraryError);
    // Starting an operation on a closed link says so and keeps nothing.
    probe().enqueue(move());
    EXPECT_EQ(model.libraryStatus, "no ORVEL 6 connected");
    EXPECT_EQ(probe().queued(), 0u);
}

// A backup kept while the list is read waits for the idle queue, rather than being handed over
// (and refused) while a held upload counts as running.
TEST_F(QueueTest, KeptBackupWaitsForTheIdleQueue) {
    connect();
    probe().setListWanted();
    probe().keepBackup({{"type", "backup"}});
    probe().readManifestNow();
    probe().enqueuePaced(upload(30, "Held"));
    ASSERT_TRUE(host.advanceUntil([this] { return model.libraryLoaded; }, 3000));
    EXPECT_TRUE(probe().backupKept());
    EXPECT_TRUE(probe().running());
    ASSERT_TRUE(host.advanceUntil([this] { return !model.libraryBusy; }, 5000));
    // The upload's notice owes a list read: the backup runs on that fresh list.
    ASSERT_TRUE(host.advanceUntil([this] { return !probe().backupKept(); }, 5000));
    EXPECT_EQ(model.libraryTask, "backup");
}

// The late answer to a metadata write that was sent again must not complete the next one.
TEST_F(QueueTest, LateAnswerOfAResentOperationDoesNotCompleteTheNext) {
    connect();
    link->drop(In, command(Cmd::SET_SLOT_METADATA), FaultTransport::Rule::every);
    Op first = rename(0, "First");
    first.resendsLeft = 1;
    probe().enqueue(std::move(first));
    probe().enqueue(rename(1, "Second"));
    const double t0 = host.nowMs();
    host.advance(3050);  // the first was sent again at t0 + 3000
    forge(Cmd::SET_SLOT_METADATA, {1});
    ASSERT_EQ(model.libraryStatus, "renaming 1.1.2\u2026");
    host.advance(50);
    forge(Cmd::SET_SLOT_METADATA, {1});  // the answer to the first send, late
    EXPECT_EQ(model.libraryStatus, "renaming 1.1.2\u2026") << "a late answer completed the next write";
    const auto sends = timesOf(Cmd::SET_SLOT_METADATA);
    ASSERT_EQ(sends.size(), 2u) << "the next write waits for the late answer's time";
    host.advance(3000);
    ASSERT_EQ(timesOf(Cmd::SET_SLOT_METADATA).size(), 3u);
    EXPECT_GE(timesOf(Cmd::SET_SLOT_METADATA)[2], t0 + 3050 + 3000);
}

// Direct list reads wait while a paced upload is sent or held; one the running operation waits
// for goes at once.
TEST_F(QueueTest, DirectListReadNeverOverlapsAPacedUpload) {
    struct Case {
        const char* name;
        bool paced;
        bool held;
        int delayMs;
        bool deferred;
    };
    for (const Case& c : {Case{"paced, sent", true, false, 0, true}, Case{"paced, held", true, true, 0, true},
                          Case{"paced, in its delay", true, false, 400, true},
                          Case{"waits for the read", false, false, 0, false}}) {
        SCOPED_TRACE(c.name);
        connect();
        // The quiet period of a notice holds the upload; the list is wanted only afterwards, so
        // the notice itself schedules no read.
        if (c.held) forge(Cmd::PRESET_LIST_CHANGED, {});
        probe().setListWanted();
        Op op = upload(40, "Big", c.delayMs);
        if (!c.paced) {
            op = move();
            op.expectsReply = false;
            op.completesOnListRead = true;
            op.send = [this] { probe().readManifestNow(); };
        }
        link->clearRecords();
        if (c.paced)
            probe().enqueuePaced(std::move(op));
        else
            probe().enqueue(std::move(op));
        if (c.paced) probe().readManifestNow();
        EXPECT_EQ(link->sentOf(Cmd::GET_PRESET_LIST).empty(), c.deferred);
        ASSERT_TRUE(host.advanceUntil([this] { return !model.libraryBusy && !model.readingPresetList; }, 8000));
        host.advance(1000);
        ASSERT_EQ(link->sentOf(Cmd::GET_PRESET_LIST).size(), 1u);
        if (c.paced) { EXPECT_GT(timesOf(Cmd::GET_PRESET_LIST)[0], batchTimes(Cmd::WRITE_SLOT).back()); }
        EXPECT_TRUE(model.libraryLoaded);
        session.reset();
    }
}

}  // namespace
}  // namespace orvel6::testing
