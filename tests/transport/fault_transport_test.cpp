// The test decorator between a listener and the simulated instrument: what it passes on,
// records, and does to frames by rule.
#include "support/fault_transport.h"

#include <gtest/gtest.h>

#include "simulated_fixture.h"
#include "support/protocol_fixtures.h"

namespace orvel6::testing {
namespace {

using Record = FaultTransport::Record;

// Seats the decorator between a recording listener and the simulated instrument. `link` refers to
// both `host` and `sim`, so it is declared after them and goes before them.
class FaultTransportTest : public ::testing::Test {
protected:
    FakeHost host;
    std::unique_ptr<SimulatedTransport> sim = std::make_unique<SimulatedTransport>(host);
    std::unique_ptr<FaultTransport> link = std::make_unique<FaultTransport>(host, *sim);
    Recorder recorder{host};

    void SetUp() override {
        // Added before the rescan, so the opening of the port is recorder.arrivals[0] when a test
        // starts.
        link->listeners.push_back(&recorder);
        sim->setImage(makePreset(2).toDeflated());
        link->rescan();
        // Leaves the port open and the clock at 300, from which the tests count their absolute
        // times.
        host.advance(300);
    }

    void send(Cmd cmd, uint8_t a = 0, uint8_t b = 0, uint8_t c = 0, const Bytes& payload = {}) {
        link->sendSysEx(number(cmd), a, b, c, payload);
    }
    // Times at which the listener got frames of a command.
    std::vector<double> arrivals(Cmd cmd) const {
        // This is the listener's side. link->receivedOf() also holds frames that a rule or a
        // closed link kept from the listener, so comparing the two shows what was lost.
        std::vector<double> out;
        for (const Arrival& a : recorder.arrivals)
            if (!a.isPort && a.frame.cmd == number(cmd)) out.push_back(a.atMs);
        return out;
    }
    std::vector<bool> dropped(const std::vector<Record>& records) const {
        std::vector<bool> out;
        for (const Record& r : records) out.push_back(r.dropped);
        return out;
    }
};

TEST_F(FaultTransportTest, passesEverythingOnAndRecordsItWithItsTime) {
    ASSERT_EQ(recorder.arrivals.size(), 1u);
    EXPECT_TRUE(recorder.arrivals[0].isPort);
    EXPECT_TRUE(recorder.arrivals[0].open);
    EXPECT_TRUE(link->isOpen());
    EXPECT_EQ(link->portName(), "ORVEL 6 (simulated)");

    link->setPacing(2);
    // Pacing has to reach the wrapped transport as well as the decorator's own field, and it is
    // recorded among the sent items.
    EXPECT_EQ(sim->pacingMs, 2);
    EXPECT_EQ(link->pacingMs, 2);
    send(Cmd::GET_VERSION);
    link->sendControlChange(1, protocol::cc::selectGroup, 3);
    link->sendNote(1, 60, 100, true);
    host.advance(100);
    EXPECT_EQ(FaultTransport::texts(link->sent),
              (std::vector<std::string>{"pacing 2", "sysex 20 0 0 0 (0 bytes)", "cc 1 114 3", "note on 1 60 100"}));
    // Entry 0 is the pacing call, so the version request is entry 1.
    EXPECT_EQ(link->sent[1].atMs, 300);
    const auto version = link->receivedOf(Cmd::GET_VERSION);
    ASSERT_EQ(version.size(), 1u);
    // The request left at 300 and the simulated instrument answers 5 ms later. With no rule set,
    // the listener gets the answer at that same moment.
    EXPECT_EQ(version[0].atMs, 305);
    const std::string answer = "v1.2.0 (build: 2610021200)";
    EXPECT_EQ(version[0].frame.payload, Bytes(answer.begin(), answer.end()));
    EXPECT_EQ(arrivals(Cmd::GET_VERSION), std::vector<double>{305});
    // The group selection and the note come back as notifications, passed on as well.
    EXPECT_EQ(link->receivedOf(Cmd::NOTIFY).size(), 2u);
    EXPECT_EQ(arrivals(Cmd::NOTIFY).size(), 2u);
    // Recording starts with the decorator itself, so the opening from SetUp comes first.
    EXPECT_EQ(link->received.front().text(), "open ORVEL 6 (simulated)");
}

TEST_F(FaultTransportTest, rulesActOnTheirFramesAndCountTheirUses) {
    using Rewrite = std::function<void(sysex::Frame&)>;
    struct Case {
        const char* what;
        std::function<FaultTransport::Rule&(FaultTransport&)> rule;
        std::vector<double> versionAnswers;  // three requests at 300, 400 and 500 ms
        std::vector<double> uuidAnswers;
        int hits;
    };
    // On the way in this relabels a version answer. On the way out the instrument gets a UUID
    // request and answers that, so either way a UUID frame arrives in place of a version frame.
    const Rewrite toUuid = [](sysex::Frame& f) { f.cmd = number(Cmd::GET_UUID); };
    // A rule without a count acts on one frame, and after(1) lets the first match pass without
    // counting it, leaving 2 hits from three answers. Delayed frames are overtaken: 305 + 3000 =
    // 3305 comes after 405 and 505. For repeat the number is of extra copies, so 2 gives three
    // arrivals at 305 but a single hit.
    const Case cases[] = {
        {"drop the next 2 answers", [](FaultTransport& l) -> auto& { return l.drop(In, command(Cmd::GET_VERSION), 2); },
         {505}, {}, 2},
        {"drop the next 2 requests", [](FaultTransport& l) -> auto& { return l.drop(Out, command(Cmd::GET_VERSION), 2); },
         {505}, {}, 2},
        {"drop every answer after the first",
         [](FaultTransport& l) -> auto& { return l.drop(In, command(Cmd::GET_VERSION), FaultTransport::Rule::every).after(1); },
         {305}, {}, 2},
        {"delay an answer", [](FaultTransport& l) -> auto& { return l.delay(In, command(Cmd::GET_VERSION), 3000); },
         {405, 505, 3305}, {}, 1},
        {"delay a request", [](FaultTransport& l) -> auto& { return l.delay(Out, command(Cmd::GET_VERSION), 3000); },
         {405, 505, 3305}, {}, 1},
        {"repeat an answer", [](FaultTransport& l) -> auto& { return l.repeat(In, command(Cmd::GET_VERSION), 2); },
         {305, 305, 305, 405, 505}, {}, 1},
        {"repeat a request", [](FaultTransport& l) -> auto& { return l.repeat(Out, command(Cmd::GET_VERSION)); },
         {305, 305, 405, 505}, {}, 1},
        {"rewrite an answer", [&](FaultTransport& l) -> auto& { return l.rewrite(In, command(Cmd::GET_VERSION), toUuid); },
         {405, 505}, {305}, 1},
        {"rewrite a request", [&](FaultTransport& l) -> auto& { return l.rewrite(Out, command(Cmd::GET_VERSION), toUuid, 2); },
         {505}, {305, 405}, 2},
        {"another command's rule", [](FaultTransport& l) -> auto& { return l.drop(In, command(Cmd::GET_UUID)); },
         {305, 405, 505}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link->clearRules();
        // The rule lives in the decorator until the next clearRules(), so its hits can still be
        // read after the run.
        FaultTransport::Rule& rule = c.rule(*link);
        recorder.arrivals.clear();
        const double start = host.nowMs();
        for (int k = 0; k < 3; ++k) {
            send(Cmd::GET_VERSION);
            host.advance(100);
        }
        // Lets the 3000 ms delays run out, so that no late frame lands in the next case.
        host.advance(5000);
        std::vector<double> expected = c.versionAnswers, expectedUuid = c.uuidAnswers;
        // The table is written as if a case began at 300. A case takes 3 × 100 + 5000 = 5300 ms,
        // so the second begins at 5600 and its 505 becomes 5805.
        for (double& t : expected) t += start - 300;
        for (double& t : expectedUuid) t += start - 300;
        EXPECT_EQ(arrivals(Cmd::GET_VERSION), expected);
        EXPECT_EQ(arrivals(Cmd::GET_UUID), expectedUuid);
        EXPECT_EQ(rule.hits, c.hits);
    }
}

TEST_F(FaultTransportTest, recordsWhatWasLostWhereItWasLost) {
    link->drop(In, command(Cmd::GET_VERSION));
    link->drop(Out, command(Cmd::GET_UUID));
    send(Cmd::GET_VERSION);
    send(Cmd::GET_UUID);
    send(Cmd::GET_VERSION);
    host.advance(100);
    // The lost request is marked where it was sent; the instrument did not see it, so nothing was
    // received for it. The lost answer is marked among the received frames, and its request counts
    // as sent.
    EXPECT_EQ(dropped(link->sent), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(link->sent[1].fault, FaultTransport::Action::Drop);
    EXPECT_EQ(dropped(link->receivedOf(Cmd::GET_VERSION)), (std::vector<bool>{true, false}));
    EXPECT_EQ(arrivals(Cmd::GET_VERSION).size(), 1u);
    EXPECT_TRUE(link->receivedOf(Cmd::GET_UUID).empty());
}

TEST_F(FaultTransportTest, chunkRulesReachOneFrameOfAStream) {
    link->drop(In, chunk(Cmd::GET_PRESET_LIST, 1));
    send(Cmd::GET_PRESET_LIST);
    host.advance(2000);
    const auto frames = link->receivedOf(Cmd::GET_PRESET_LIST);
    // Enough frames that chunk 1 lies inside the stream, with others after it to show that the
    // rule spared them.
    ASSERT_GT(frames.size(), 3u);
    std::vector<int> delivered;
    // The first two payload bytes hold the chunk number, 7 bits each with the low part first:
    // bytes 2 and 1 make 2 + 128 = 130.
    for (const Arrival& a : recorder.arrivals)
        if (!a.isPort) delivered.push_back(a.frame.payload[0] | a.frame.payload[1] << 7);
    ASSERT_GE(delivered.size(), 3u);
    EXPECT_EQ(delivered[0], 0);
    EXPECT_EQ(delivered[1], 2);
    EXPECT_EQ(delivered.size(), frames.size() - 1);
}

TEST_F(FaultTransportTest, pacedUploadsLoseOrDelayTheirFramesOneByOne) {
    const PresetImage preset = fixtures::sixGroupPreset();
    const auto chunks = sysex::chunkImage(preset.toDeflated());
    ASSERT_GT(chunks.size(), 3u);
    struct Case {
        const char* what;
        std::function<void(FaultTransport&)> rule;
        bool stored;
        double noticeAfterMs;  // of the list-changed notice after the upload, when stored
    };
    // Time from the start of the upload to its notice: 10 ms for each chunk and 90 ms on top, so 8
    // chunks would give 170 ms.
    const double settle = 10.0 * double(chunks.size()) + 60 + 30;
    const Case cases[] = {
        {"untouched", [](FaultTransport&) {}, true, settle},
        {"one chunk lost", [](FaultTransport& l) { l.drop(Out, chunk(Cmd::WRITE_SLOT, 2)); }, false, 0},
        {"the whole batch late",
         [](FaultTransport& l) { l.delay(Out, command(Cmd::WRITE_SLOT), 500, FaultTransport::Rule::every); }, true,
         500 + settle},
    };
    // Moves on with each case, so a preset stored by an earlier one cannot pass for this upload's.
    uint8_t bank = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link->clearRules();
        c.rule(*link);
        link->clearRecords();
        recorder.arrivals.clear();
        ++bank;
        const double start = host.nowMs();
        link->sendPaced(number(Cmd::WRITE_SLOT), bank, 0, 0, chunks);
        // The extra second covers the case that holds the batch back by 500 ms.
        host.advance(settle + 1000);
        // A paced batch is recorded frame by frame, with a lost chunk still in the list.
        ASSERT_EQ(link->sent.size(), chunks.size());
        EXPECT_TRUE(link->sent[0].paced);
        const auto image = sim->slotImage(bank, 0, 0);
        // The name tells whether the whole image got there: one missing chunk must leave the slot
        // without this preset.
        EXPECT_EQ(image && image->name == "Bowed Glass", c.stored);
        const auto notices = arrivals(Cmd::PRESET_LIST_CHANGED);
        if (c.stored) {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0], tickFor(start + c.noticeAfterMs));
        } else {
            EXPECT_TRUE(notices.empty());
            // Chunks count from 0, so the rule for chunk 2 marks the third record.
            EXPECT_EQ(dropped(link->sent)[2], true);
        }
    }
}

TEST_F(FaultTransportTest, forgedMessagesArriveAsTheInstrumentsOwn) {
    link->drop(In, anyFrame(), FaultTransport::Rule::every);  // rules leave forged frames alone
    link->forge({number(Cmd::NOTIFY), 4, 127, 0, {0, 3}});
    link->forge({number(Cmd::PRESET_LIST_CHANGED), 0, 0, 0, {}}, 250);
    link->forgeControlChange(2, 7, 99);
    link->forgeProgramChange(1, 5);
    // A forged frame without a delay reaches the listener inside the call, before the clock moves.
    EXPECT_EQ(arrivals(Cmd::NOTIFY), std::vector<double>{300});
    EXPECT_EQ(recorder.channelMessages, 2);
    // Stops at 545, one 5 ms step short of the notice due at 300 + 250 = 550.
    host.advance(245);
    EXPECT_TRUE(arrivals(Cmd::PRESET_LIST_CHANGED).empty());
    host.advance(5);
    EXPECT_EQ(arrivals(Cmd::PRESET_LIST_CHANGED), std::vector<double>{550});
    // The delayed notice was forged second but is recorded when it arrives, so it stands last.
    EXPECT_EQ(FaultTransport::texts(link->received),
              (std::vector<std::string>{"open ORVEL 6 (simulated)", "sysex 41 4 127 0 (2 bytes) forged",
                                        "cc 2 7 99 forged", "pc 1 5 forged", "sysex 25 0 0 0 (0 bytes) forged"}));
}

TEST_F(FaultTransportTest, aFakeCloseCutsTheLinkBothWaysUntilTheReopen) {
    link->delay(In, command(Cmd::GET_UUID), 1000);
    send(Cmd::GET_UUID);  // answered at 305, held until 1305, after the reopen
    host.advance(5);
    send(Cmd::GET_VERSION);  // answered at 310, after the close
    link->delay(Out, command(Cmd::GET_SERIAL), 100);
    send(Cmd::GET_SERIAL);  // would leave at 405, while closed
    link->fakeClose();
    EXPECT_FALSE(link->isOpen());
    EXPECT_EQ(link->portName(), "");
    // The close is the decorator's alone. The instrument stays open and goes on answering, which
    // is why the version answer due at 310 is still received, marked as dropped.
    EXPECT_TRUE(sim->isOpen());
    ASSERT_EQ(recorder.arrivals.size(), 2u);
    EXPECT_TRUE(recorder.arrivals[1].isPort);
    EXPECT_FALSE(recorder.arrivals[1].open);
    link->sendControlChange(1, protocol::cc::selectGroup, 2);
    send(Cmd::GET_COUNTERS);
    link->forge({number(Cmd::NOTIFY), 5, 127, 0, {0, 1}});
    host.advance(500);
    EXPECT_EQ(recorder.arrivals.size(), 2u) << "nothing arrives while closed";
    // The UUID and version requests left before the close. The serial request came due while the
    // link was closed, and the control change and the counters request were sent while it was
    // closed, so those three are lost.
    EXPECT_EQ(dropped(link->sent), (std::vector<bool>{false, false, true, true, true}));
    EXPECT_EQ(dropped(link->receivedOf(Cmd::GET_VERSION)), std::vector<bool>{true});

    link->fakeReopen();
    EXPECT_TRUE(link->isOpen());
    ASSERT_EQ(recorder.arrivals.size(), 3u);
    EXPECT_TRUE(recorder.arrivals[2].open);
    EXPECT_EQ(recorder.arrivals[2].port, "ORVEL 6 (simulated)");
    host.advance(1000);
    // What counts for a held frame is whether the link is open when it comes due. This one was
    // held across the close and is delivered because the reopen came at 805, before 1305.
    EXPECT_EQ(arrivals(Cmd::GET_UUID), std::vector<double>{1305});
    send(Cmd::GET_VERSION);
    host.advance(100);
    EXPECT_EQ(arrivals(Cmd::GET_VERSION).size(), 1u);
}

TEST_F(FaultTransportTest, hiddenPortEventsLeaveTheListenersUnaware) {
    link->hidePortEvents(true);
    link->sendSystemReset();  // the simulated instrument closes at once and opens 1500 ms later
    host.advance(10);
    // Hiding affects what listeners are told, not isOpen(), which goes on following the
    // instrument.
    EXPECT_FALSE(link->isOpen());
    host.advance(1500);
    EXPECT_TRUE(link->isOpen());
    // Still just the opening from SetUp; the hidden close and reopen appear in the decorator's
    // records as dropped.
    EXPECT_EQ(recorder.arrivals.size(), 1u);
    EXPECT_EQ(FaultTransport::texts(link->received),
              (std::vector<std::string>{"open ORVEL 6 (simulated)", "closed dropped", "open ORVEL 6 (simulated) dropped"}));
    link->hidePortEvents(false);
    link->sendSystemReset();
    // Covers the 1500 ms until the port opens again, so the close and the reopen bring the
    // listener from 1 arrival to 3.
    host.advance(1510);
    EXPECT_EQ(recorder.arrivals.size(), 3u);
}

TEST_F(FaultTransportTest, pendingFaultsOutliveNeitherTheDecoratorNorItsListenerSeat) {
    link->delay(In, command(Cmd::GET_VERSION), 1000);
    link->delay(Out, command(Cmd::GET_UUID), 1000);
    send(Cmd::GET_VERSION);
    send(Cmd::GET_UUID);
    link->forge({number(Cmd::NOTIFY), 5, 127, 0, {0, 1}}, 500);
    host.advance(10);
    // Three things are pending at 310: the forged notice due at 800, the UUID request at 1300 and
    // the version answer at 1305. The destructor must also take the decorator off the instrument's
    // listeners, or the instrument would call into a dead object.
    link.reset();
    EXPECT_TRUE(sim->listeners.empty());
    host.advance(3000);  // every pending closure comes due with nothing to touch
    EXPECT_EQ(recorder.arrivals.size(), 1u);
}

}  // namespace
}  // namespace orvel6::testing
