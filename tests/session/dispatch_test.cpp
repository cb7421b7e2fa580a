// What the instrument's messages do: readings, notifications, slot dumps for an export or a
// copy, and streams that nobody awaits.
#include "session_fixture.h"

#include "protocol/sysex.h"

namespace orvel6::testing {
namespace {

using Slot = protocol::Slot;

class DispatchTest : public SessionTest {
protected:
    // A whole slot stream as the instrument would send it.
    void forgeStream(Cmd cmd, Slot slot, const Bytes& image) {
        for (auto& chunk : sysex::chunkImage(image)) forge(cmd, chunk, slot.bank, slot.sub, slot.num);
    }
    // An operation reading one slot; copyTo makes it a copy by transfer.
    Op slotRead(Slot slot, std::optional<Slot> copyTo = std::nullopt, int timeoutMs = 1000) {
        return {.label = "reading " + slotLabel(slot.bank, slot.sub, slot.num),
                .send =
                    [this, slot, copyTo] {
                        if (copyTo)
                            probe().expectCopy(slot, *copyTo);
                        else
                            probe().expectDump(slot);
                        link->sendSysEx(number(Cmd::READ_SLOT), slot.bank, slot.sub, slot.num, {});
                    },
                .timeoutMs = timeoutMs,
                .busyRetries = 1};
    }
};

// From 1.2 the edit buffer comes as its own command, so a slot stream that nobody awaits (a
// dump arriving after its read timed out) must not replace it; before 1.2 the edit buffer is
// read as a slot stream, which stays the way it arrives.
TEST_F(DispatchTest, SlotStreamNobodyAwaitsReplacesTheEditBufferOnlyBefore12) {
    for (const char* version : {"1.2.0", "1.1.0"}) {
        SCOPED_TRACE(version);
        connect(version);
        const std::string before = model.editBuffer->name;
        forgeStream(Cmd::READ_SLOT, {1, 2, 3}, fixtures::quietPreset(2, "Stray Dump").toDeflated());
        host.advance(100);
        const bool legacy = std::string(version) == "1.1.0";
        EXPECT_EQ(model.editBuffer->name, legacy ? "Stray Dump" : before);
        session.reset();
    }
}

TEST_F(DispatchTest, FourteenBitValuesUseSevenBitsOfEachByteAndCountersKeepWholeBytes) {
    connect();
    forge(Cmd::GET_CATCHUP_DELTA, {0xFF, 0xFF});
    EXPECT_DOUBLE_EQ(model.admin.catchupDelta, 1.0);
    forge(Cmd::GET_MOVE_THRESHOLD, {0x81, 0x80});
    EXPECT_DOUBLE_EQ(model.admin.moveThreshold, 128 / 16383.0);
    forge(Cmd::GET_MOVE_HYSTERESIS, {0x05});
    EXPECT_DOUBLE_EQ(model.admin.moveHysteresis, -1.0);
    forge(Cmd::GET_COUNTERS, {0xFF, 0, 0, 0, 0x34, 0x12, 0, 0});
    EXPECT_EQ(model.powerUps, 255);
    EXPECT_EQ(model.totalMinutes, 0x1234);
}

TEST_F(DispatchTest, ReleasedReloadKeyRereadsTheEditBuffer) {
    struct Case {
        Bytes payload;
        bool rereads;
    };
    for (const Case& c : {Case{{0, 38}, true}, Case{{0, 39}, false}, Case{{0x80, 0x80 | 38}, true}}) {
        connect();
        const size_t reads = link->sentOf(Cmd::GET_EDIT_BUFFER).size();
        forge(Cmd::NOTIFY, c.payload, number(protocol::Notify::PANEL_KEY), protocol::presetTarget);
        EXPECT_EQ(model.keyIndex, protocol::reloadKeyCode);
        host.advance(595);
        EXPECT_EQ(link->sentOf(Cmd::GET_EDIT_BUFFER).size(), reads);
        host.advance(10);
        EXPECT_EQ(link->sentOf(Cmd::GET_EDIT_BUFFER).size(), reads + (c.rereads ? 1 : 0));
        session.reset();
    }
}

// A SET_SERIAL is done only when the answer carries the serial asked for: another read's
// answer does not complete it, and an instrument that keeps its serial gets the fallback.
TEST_F(DispatchTest, SerialIsSetOnlyByAnAnswerCarryingIt) {
    connect();
    session->setPasswordCheck([](const std::string&) { return true; });
    session->handleGesture({{"type", "adminUnlock"}, {"password", "any"}});
    ASSERT_TRUE(model.admin.unlocked);
    host.advance(500);  // the service readers' answers
    auto setSerial = [&](const std::string& serial) {
        session->handleGesture({{"type", "adminSetSerial"}, {"serial", serial}});
    };
    link->delay(In, command(Cmd::GET_SERIAL), 200);
    setSerial("AB12");
    forge(Cmd::GET_SERIAL, {'O', 'L', 'D'});  // the answer to an earlier serial read
    EXPECT_EQ(model.serial, "OLD");
    EXPECT_TRUE(model.libraryBusy) << "another read's answer completed the SET_SERIAL";
    EXPECT_NE(model.admin.status, "serial number set: OLD");
    host.advance(300);
    EXPECT_EQ(model.serial, "AB12");
    EXPECT_EQ(model.admin.status, "serial number set: AB12");
    EXPECT_EQ(model.libraryStatus, "setting the serial number done");

    setSerial("CD34");  // the instrument writes a serial only once and answers the kept one
    host.advance(20000);
    EXPECT_EQ(model.admin.status, "ORVEL 6 kept serial AB12: the firmware writes one only once");
    EXPECT_TRUE(model.admin.error);
    EXPECT_EQ(model.serial, "AB12");
}

TEST_F(DispatchTest, ExportOffersTheDumpUnderItsSlotAndName) {
    connect();
    link->drop(In, command(Cmd::READ_SLOT), FaultTransport::Rule::every);
    probe().enqueue(slotRead({0, 1, 2}));
    const Bytes image = fixtures::quietPreset(6, "a/b: c  ").toDeflated();
    forgeStream(Cmd::READ_SLOT, {0, 1, 2}, image);
    EXPECT_EQ(model.libraryExport.fileName, "1-2-3 a_b_ c.orv6");
    EXPECT_EQ(model.libraryExport.data, toBase64(image));
    EXPECT_EQ(model.libraryExport.seq, 1);
    EXPECT_EQ(model.libraryStatus, "reading 1.2.3 done");
}

// A copy whose read timed out leaves no target behind: the next export's dump is offered as a
// file, never re-addressed and uploaded over the copy's destination.
TEST_F(DispatchTest, TimedOutCopyLeavesNoTargetForTheNextExport) {
    connect();
    link->drop(In, command(Cmd::READ_SLOT), FaultTransport::Rule::every);
    probe().enqueue(slotRead({0, 0, 0}, Slot{0, 0, 1}));
    host.advance(1100);
    EXPECT_EQ(model.libraryStatus, "reading 1.1.1 failed: no answer from ORVEL 6");
    EXPECT_FALSE(probe().copyPending());
    EXPECT_FALSE(probe().dumpExpected());

    link->clearRules();
    probe().enqueue(slotRead({0, 0, 2}));
    host.advance(500);
    EXPECT_EQ(model.libraryExport.seq, 1);
    EXPECT_EQ(model.libraryStatus, "reading 1.1.3 done");
    EXPECT_TRUE(link->sentOf(Cmd::WRITE_SLOT).empty());
}

// After a cancel, a dump that was on its way offers no file and starts no upload.
TEST_F(DispatchTest, DumpAfterACancelBelongsToNobody) {
    for (bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "export");
        connect();
        link->delay(In, command(Cmd::READ_SLOT), 500, FaultTransport::Rule::every);
        probe().enqueue(slotRead({0, 0, 3}, copy ? std::optional<Slot>(Slot{0, 0, 4}) : std::nullopt));
        probe().beginTask("backup");
        host.advance(100);
        probe().cancelTask();
        EXPECT_EQ(model.libraryStatus, "backup stopped");
        EXPECT_FALSE(probe().dumpExpected());
        EXPECT_FALSE(probe().copyPending());
        host.advance(1000);
        EXPECT_EQ(model.libraryExport.seq, 0);
        EXPECT_EQ(model.libraryStatus, "backup stopped");
        EXPECT_TRUE(link->sentOf(Cmd::WRITE_SLOT).empty());
        session.reset();
        link->clearRules();
    }
}

}  // namespace
}  // namespace orvel6::testing

namespace orvel6::testing {
namespace {

// Edit-buffer answers that are no image: from 1.2 a damaged one is read again up to the
// attempt limit; the older firmware's stream is rejected at once; "nothing now" asks again.
TEST_F(DispatchTest, EditBufferAnswersThatAreNoImage) {
    struct Case {
        const char* name;
        Cmd cmd;
        Bytes payload;       // one frame; an empty vector sends a damaged stream
        size_t rereads;      // edit-buffer requests that follow
        bool rejectedLogged;
    };
    const Case cases[] = {
        {"damaged 36", Cmd::GET_EDIT_BUFFER, {}, 2, true},
        {"damaged 33", Cmd::SET_EDIT_BUFFER_LEGACY, {}, 0, true},
        {"nothing now", Cmd::GET_EDIT_BUFFER, {0}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connect();
        const std::string name = model.editBuffer->name;
        link->drop(In, command(Cmd::GET_EDIT_BUFFER), FaultTransport::Rule::every);
        const size_t before = link->sentOf(Cmd::GET_EDIT_BUFFER).size();
        // The instrument changed its edit buffer; every request is answered with the same non-image.
        forge(Cmd::NOTIFY, {0, 0}, number(protocol::Notify::SCRATCHPAD), protocol::presetTarget);
        size_t answered = before;
        for (int i = 0; i < 6; ++i) {
            host.advance(600);
            if (link->sentOf(Cmd::GET_EDIT_BUFFER).size() == answered) continue;
            ++answered;
            if (c.payload.empty())
                forgeStream(c.cmd, {0, 0, 0}, Bytes(30, 0x55));
            else
                forge(c.cmd, c.payload);
        }
        host.advance(9000);
        EXPECT_EQ(link->sentOf(Cmd::GET_EDIT_BUFFER).size(), before + 1 + c.rereads);
        EXPECT_EQ(model.editBuffer->name, name);
        EXPECT_FALSE(model.readingScratchpad);
        bool rejected = false;
        for (const auto& line : host.logLines) rejected |= line.rfind("DeviceSession: image rejected: ", 0) == 0;
        EXPECT_EQ(rejected, c.rejectedLogged);
        session.reset();
        link->clearRules();
        host.logLines.clear();
    }
}

}  // namespace
}  // namespace orvel6::testing
