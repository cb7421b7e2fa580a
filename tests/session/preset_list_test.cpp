// Reading the preset list through lost chunks and silence, and the checks that acknowledged
// copies, moves and swaps really show in the list that follows.
#include "session_fixture.h"

#include "protocol/manifest.h"
#include "protocol/sysex.h"

namespace orvel6::testing {
namespace {

class PresetListTest : public SessionTest {
protected:
    // Deflates and splits the instrument's current list in the same way as an upload, to learn how
    // many chunks its answer has. Chunk indexes start at zero, so the last one is this minus 1.
    int listChunks() const { return int(sysex::chunkImage(PresetImage::deflate(sim->manifestBytes())).size()); }

    // An acknowledged slot operation whose completion records its slot checks and reads the list.
    Op slotOp(Cmd cmd, int a, int b, const std::string& label) {
        // Both indexes must name real slots, as the results are dereferenced unchecked. The
        // lambdas copy the slots and the label because they run after this function has returned;
        // they also hold the fixture's pointer.
        const auto from = *protocol::slotAt(a), to = *protocol::slotAt(b);
        return {.label = label,
                .send = [this, cmd, from, to] {
                    // The source slot travels in the frame's address bytes and the target in its
                    // payload.
                    link->sendSysEx(number(cmd), from.bank, from.sub, from.num, {to.bank, to.sub, to.num});
                },
                .replyCmd = number(cmd),
                .expectsReply = true,
                .timeoutMs = 3000,
                .refreshListAfter = true,
                .onDone = [this, label, cmd, a, b] { probe().expectSlotOp(label, cmd, a, b); }};
    }
    // The list must have been read before this is called, since the index is not checked against
    // its size.
    std::string entryName(int slot) const { return model.presetList[size_t(slot)].name; }
};

TEST_F(PresetListTest, LostChunksAreAskedForAgainAndTheReadGivesUp) {
    struct Case {
        const char* name;
        int dropFirst;  // frames of the first kind to drop: all answers, or the last chunk
        bool allFrames;
        size_t requests;
        const char* status;  // empty: the list was read
    };
    const int every = FaultTransport::Rule::every;
    // A read makes at most three requests: the first and two repeats. Losing the last chunk once
    // costs one repeat, so two requests. The two ways of giving up have different texts: no answer
    // at all, or an answer with a gap.
    for (const Case& c : {Case{"complete at once", 0, false, 1, ""},
                          Case{"silent", every, true, 3, "ORVEL 6 did not send its preset list"},
                          Case{"last chunk lost once", 1, false, 2, ""},
                          Case{"last chunk always lost", every, false, 3, "the preset list arrived incomplete"}}) {
        SCOPED_TRACE(c.name);
        connect();
        link->clearRecords();
        if (c.dropFirst != 0) {
            // The silent case drops every list frame. The others lose just the final chunk, so the
            // read has begun to receive when it stalls.
            if (c.allFrames)
                link->drop(In, command(Cmd::GET_PRESET_LIST), c.dropFirst);
            else
                link->drop(In, chunk(Cmd::GET_PRESET_LIST, listChunks() - 1), c.dropFirst);
        }
        probe().setListWanted();
        probe().readManifestNow();
        EXPECT_TRUE(model.readingPresetList);
        host.advance(15000);
        const auto requests = timesOf(Cmd::GET_PRESET_LIST);
        EXPECT_EQ(requests.size(), c.requests);
        // A repeat may not come sooner than 3 s after the request before it.
        for (size_t i = 1; i < requests.size(); ++i) EXPECT_GE(requests[i] - requests[i - 1], 3000);
        EXPECT_FALSE(model.readingPresetList);
        EXPECT_EQ(model.libraryLoaded, std::string(c.status).empty());
        EXPECT_EQ(model.libraryStatus, c.status);
        EXPECT_EQ(model.libraryError, !std::string(c.status).empty());
        // The session is ended before the rules are lifted, so that neither it nor its faults
        // reach into the next case, which connects anew.
        session.reset();
        link->clearRules();
    }
}

TEST_F(PresetListTest, SilentInstrumentIsGivenUpThreeWatchdogsAfterTheFirstRequest) {
    connect();
    link->drop(In, command(Cmd::GET_PRESET_LIST), FaultTransport::Rule::every);
    probe().setListWanted();
    const double t0 = host.nowMs();
    probe().readManifestNow();
    // Three waits of 3000 ms end at 9000 ms. This stops 5 ms short of that, with requests sent at
    // 0, 3000 and 6000 and the read still open; the next 5 ms close it without a fourth request.
    host.advance(8995);
    EXPECT_EQ(timesOf(Cmd::GET_PRESET_LIST), (std::vector<double>{t0, t0 + 3000, t0 + 6000}));
    EXPECT_TRUE(model.readingPresetList);
    host.advance(5);
    EXPECT_FALSE(model.readingPresetList);
    EXPECT_EQ(model.libraryStatus, "ORVEL 6 did not send its preset list");
}

TEST_F(PresetListTest, ListThatDoesNotInflateIsReported) {
    connect();
    link->drop(In, command(Cmd::GET_PRESET_LIST), FaultTransport::Rule::every);
    probe().setListWanted();
    probe().readManifestNow();
    // The instrument's real answer is dropped above, so these chunks are the only list heard. They
    // are well formed and join up, but 40 bytes of 0xEE are no deflate stream. The result is
    // checked without advancing the clock.
    for (auto& part : sysex::chunkImage(Bytes(40, 0xEE))) forge(Cmd::GET_PRESET_LIST, part);
    EXPECT_EQ(model.libraryStatus, "the preset list could not be read: the data does not inflate");
    EXPECT_TRUE(model.libraryError);
    EXPECT_FALSE(model.libraryLoaded);
}

TEST_F(PresetListTest, MoveIsCheckedAgainstTheNextList) {
    for (bool moved : {true, false}) {
        SCOPED_TRACE(moved ? "moved" : "acknowledged, not moved");
        // A fresh instrument each time, whose slots 1.1.1 and 1.1.2 hold presets.
        link.reset();
        // The old link was built on the old instrument and refers to it, so it has to go before
        // the instrument is replaced, and the new link is made last.
        sim = std::make_unique<SimulatedTransport>(host);
        link = std::make_unique<FaultTransport>(host, *sim);
        connectWithList();
        const std::string name0 = entryName(0), name1 = entryName(1);
        if (!moved) {
            // The request is lost before the instrument sees it and an acknowledgement is forged,
            // so the session believes in a move that did not happen.
            link->drop(Out, command(Cmd::MOVE_SLOT));
            link->forge({number(Cmd::MOVE_SLOT), 0, 0, 0, {1}}, 20);
        }
        probe().enqueue(slotOp(Cmd::MOVE_SLOT, 0, 1, "moving 1.1.1 to 1.1.2"));
        host.advance(2000);
        // One request from connecting with the list and one after the move. The link is new in
        // each round, so no earlier requests are counted.
        ASSERT_EQ(link->sentOf(Cmd::GET_PRESET_LIST).size(), 2u);
        if (moved) {
            EXPECT_EQ(model.libraryStatus, "moving 1.1.1 to 1.1.2 done");
            EXPECT_EQ(entryName(1), name0);
        } else {
            // A move is checked at both ends: the target must hold the source's old name and the
            // source must be empty. Both differences appear in one message, the target first.
            EXPECT_EQ(model.libraryStatus,
                      "moving 1.1.1 to 1.1.2 failed: ORVEL 6 reported it done, but the preset list shows 1.1.2 holds \"" +
                          name1 + "\" (expected \"" + name0 + "\"), 1.1.1 holds \"" + name0 + "\" (expected empty)");
            EXPECT_TRUE(model.libraryError);
        }
        // The checks are used up by the list that answers them, whether they passed or failed, so
        // a later list does not report them again.
        EXPECT_EQ(probe().slotChecks(), 0u);
        session.reset();
        link->clearRules();
    }
}

TEST_F(PresetListTest, ListRequestedBeforeTheAcknowledgementDoesNotVerifyIt) {
    connectWithList();
    const std::string name0 = entryName(0);
    link->drop(Out, command(Cmd::COPY_SLOT));
    // The delay makes the list arrive after the copy's acknowledgement although it was requested
    // before it. Arrival order alone would wrongly let this list judge the copy.
    link->delay(In, command(Cmd::GET_PRESET_LIST), 400, FaultTransport::Rule::every);
    probe().readManifestNow();  // requested before the copy is acknowledged
    link->forge({number(Cmd::COPY_SLOT), 0, 0, 0, {1}}, 20);
    Op copy = slotOp(Cmd::COPY_SLOT, 0, 2, "copying 1.1.1 to 1.1.3");
    // Without its own refresh the copy starts no second read, so the list already under way is the
    // only one to arrive in the first second.
    copy.refreshListAfter = false;
    probe().enqueue(std::move(copy));
    host.advance(1000);
    EXPECT_EQ(model.libraryStatus, "copying 1.1.1 to 1.1.3 done");
    // The early list has come in and the check is still waiting. The read requested next is the
    // first that may settle it, and it shows that 1.1.3 was not overwritten.
    EXPECT_EQ(probe().slotChecks(), 1u);
    probe().readManifestNow();
    host.advance(1000);
    EXPECT_EQ(probe().slotChecks(), 0u);
    EXPECT_TRUE(model.libraryError);
    EXPECT_NE(model.libraryStatus.find("1.1.3 holds"), std::string::npos) << model.libraryStatus;
    EXPECT_NE(model.libraryStatus.find("(expected \"" + name0 + "\")"), std::string::npos);
}

// A rename whose notice is held back, then a copy of that slot: the copy's target holds the new
// name, which is right, and no failure may be reported for it.
TEST_F(PresetListTest, CopyAfterADeferredRenameIsNotReportedAsFailed) {
    connectWithList();
    // With list reads held, the rename is acknowledged while the session's list still shows the
    // old name of slot 0.
    probe().holdListReads(true);
    const Bytes packet = manifest::buildMetadataPacket("Renamed", std::nullopt, std::nullopt, std::nullopt);
    probe().enqueue({.label = "renaming 1.1.1",
                     .send = [this, packet] {
                         link->sendSysEx(number(Cmd::SET_SLOT_METADATA), 0, 0, 0,
                                         packet);
                     },
                     .replyCmd = number(Cmd::SET_SLOT_METADATA),
                     .expectsReply = true,
                     .timeoutMs = 3000,
                     .refreshListAfter = true,
                     .slots = {0}});
    host.advance(1000);
    probe().holdListReads(false);
    // The copy starts from a slot whose content the session cannot predict yet. Expecting the old
    // name in 1.1.4 would report a failure for a copy that worked.
    probe().enqueue(slotOp(Cmd::COPY_SLOT, 0, 3, "copying 1.1.1 to 1.1.4"));
    host.advance(3000);
    ASSERT_EQ(entryName(3), "Renamed");
    EXPECT_FALSE(model.libraryError) << model.libraryStatus;
    EXPECT_EQ(model.libraryStatus, "copying 1.1.1 to 1.1.4 done");

    // Once a list shows the rename, the slot is predictable again and checked.
    link->drop(Out, command(Cmd::COPY_SLOT));
    // The same copy again, now acknowledged but not carried out. That it fails with "Renamed" as
    // the expected name shows that slot 0 is predicted from the new list.
    link->forge({number(Cmd::COPY_SLOT), 0, 0, 0, {1}}, 20);
    probe().enqueue(slotOp(Cmd::COPY_SLOT, 0, 5, "copying 1.1.1 to 1.1.6"));
    host.advance(3000);
    EXPECT_TRUE(model.libraryError);
    EXPECT_NE(model.libraryStatus.find("(expected \"Renamed\")"), std::string::npos) << model.libraryStatus;
}

TEST_F(PresetListTest, SwapAfterAnUploadChecksOnlyThePredictableSlot) {
    connectWithList();
    const std::string name5 = entryName(5);
    // The upload ends on the instrument's list notice and not on a reply, and it names slot 4 as
    // changed without saying what the slot should hold.
    probe().enqueuePaced({.label = "writing 1.1.5",
                          .send = [this] {
                              const Bytes image = fixtures::quietPreset(6, "Uploaded").toDeflated();
                              link->sendPaced(number(Cmd::WRITE_SLOT), 0, 0, 4, sysex::chunkImage(image));
                          },
                          .timeoutMs = 12000,
                          .completesOnListChange = true,
                          .slots = {4}});
    // After the swap slot 4 must hold what slot 5 held, which is known. Slot 5 receives the
    // upload, whose content no list has shown yet, so one check is recorded where two known slots
    // would give two.
    probe().enqueue(slotOp(Cmd::SWAP_SLOTS, 4, 5, "swapping 1.1.5 and 1.1.6"));
    // The first slot check is recorded with the swap's acknowledgement; see what it expects.
    ASSERT_TRUE(host.advanceUntil([this] { return probe().slotChecks() == 1u; }, 5000));
    // Time for the list after the swap to arrive. Both names are then compared directly, including
    // the one the session itself did not check.
    host.advance(3000);
    EXPECT_EQ(entryName(4), name5);
    EXPECT_EQ(entryName(5), "Uploaded");
    EXPECT_FALSE(model.libraryError) << model.libraryStatus;
}

}  // namespace
}  // namespace orvel6::testing
