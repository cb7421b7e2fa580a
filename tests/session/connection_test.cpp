// The handshake, the keepalive, pacing and the reading of the edit buffer, with frames checked
// at the times the session sends them.
#include "session_fixture.h"

namespace orvel6::testing {
namespace {

using Kind = FaultTransport::Record::Kind;

struct Family {
    const char* version;
    std::vector<std::string> firstFrames;  // sent up to 500 ms
    std::vector<double> subscribes;        // SUBSCRIBE times up to 20.4 s
    int editBufferCmd;
};

class ConnectTest : public SessionTest, public ::testing::WithParamInterface<Family> {};

TEST_P(ConnectTest, HandshakesReadsTheEditBufferAndKeepsTheSubscription) {
    const Family& f = GetParam();
    open(f.version);
    // The version answer comes 4 ms later, at the tick of 305.
    host.advance(5);
    ASSERT_TRUE(model.firmware.has_value());
    EXPECT_EQ(model.connection, 1) << "a version answer alone is not connected";
    host.advance(500 - host.nowMs());
    EXPECT_EQ(sentFrames(), f.firstFrames);
    ASSERT_TRUE(host.advanceUntil([this] { return model.connection == 2; }, 1000));
    EXPECT_TRUE(model.editBuffer.has_value());
    EXPECT_EQ(model.editBuffer->groups.size(), 6u);
    EXPECT_FALSE(model.readingScratchpad);
    EXPECT_TRUE(model.busy.empty());
    EXPECT_EQ(link->sentOf(Cmd(f.editBufferCmd)).size(), 1u);

    host.advance(20400 - host.nowMs());
    EXPECT_EQ(timesOf(Cmd::SUBSCRIBE), f.subscribes);
    EXPECT_EQ(model.subscribed, !f.subscribes.empty());
    // Pacing: 10 ms at the opening, then the firmware's own, once.
    std::vector<int> pacing;
    for (const auto& r : link->sent)
        if (r.kind == Kind::Pacing) pacing.push_back(r.value);
    EXPECT_EQ(pacing, (std::vector<int>{10, 2}));
    EXPECT_TRUE(logged("DeviceSession: image chunks 2 ms apart"));
    EXPECT_TRUE(logged("DeviceSession: ORVEL 6 " + model.firmware->toString()));
}

const std::vector<std::string> readers = {"22@305", "21@305", "32@305", "96@305", "97@305", "111@305",
                                          "98@305", "99@305", "100@305", "101@305", "102@305"};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Families, ConnectTest,
    ::testing::Values(Family{"1.2.0", join(join({"20@300"}, readers), {"42@305", "36@405"}),
                             {305, 10305, 20305}, 36},
                      Family{"1.1.4", join(join({"20@300"}, readers), {"23@405"}), {}, 23}),
    [](const auto& test) { return test.param.editBufferCmd == 36 ? "NewProtocol" : "Legacy"; });

TEST_F(SessionTest, SilentInstrumentGetsRoundsOfThreeRequestsAndRecovers) {
    link->drop(Out, command(Cmd::GET_VERSION), FaultTransport::Rule::every);
    open();
    host.advance(6300 - host.nowMs() - 5);
    EXPECT_EQ(model.connection, 1);
    host.advance(5);
    EXPECT_EQ(std::string(connectionText(model.connection)), "no response");
    host.advance(11300 - host.nowMs());
    EXPECT_EQ(timesOf(Cmd::GET_VERSION), (std::vector<double>{300, 2300, 4300, 11300}));
    EXPECT_EQ(model.connection, 3);

    link->clearRules();
    host.advance(2000);  // the request of 13300 is answered
    EXPECT_EQ(timesOf(Cmd::GET_VERSION).size(), 5u);
    ASSERT_TRUE(host.advanceUntil([this] { return model.connection == 2; }, 1000));
    host.advance(10000);
    EXPECT_EQ(timesOf(Cmd::GET_VERSION).size(), 5u) << "no round after the answer";
}

TEST_F(SessionTest, InstrumentThatSendsNoEditBufferIsAskedThreeTimesAndTheReadEnds) {
    link->drop(In, command(Cmd::GET_EDIT_BUFFER), FaultTransport::Rule::every);
    open();
    host.advance(500);
    EXPECT_TRUE(model.readingScratchpad);
    EXPECT_EQ(model.busy, "reading the scratchpad");
    host.advance(12405 - host.nowMs() - 5);
    EXPECT_EQ(timesOf(Cmd::GET_EDIT_BUFFER), (std::vector<double>{405, 2405, 4405}));
    EXPECT_TRUE(model.readingScratchpad);
    host.advance(5);  // 8000 ms after the last request
    EXPECT_FALSE(model.readingScratchpad);
    EXPECT_TRUE(model.busy.empty());
    EXPECT_EQ(model.silentRetries, 2);
    EXPECT_EQ(model.connection, 1) << "connected only once an edit buffer has come";

    // The next read gets its own re-asks: one silent episode does not use them up.
    forge(Cmd::GET_EDIT_BUFFER, {0});  // "nothing to give now"
    host.advance(600);
    EXPECT_EQ(timesOf(Cmd::GET_EDIT_BUFFER).size(), 4u);
    forge(Cmd::NOTIFY, {0, 0}, number(protocol::Notify::SCRATCHPAD), protocol::presetTarget);
    host.advance(5000);
    EXPECT_EQ(timesOf(Cmd::GET_EDIT_BUFFER).size(), 7u);
}

TEST_F(SessionTest, SecondVersionAnswerOnlyReappliesPacing) {
    connect();
    const size_t before = link->sent.size();
    forge(Cmd::GET_VERSION, {'v', '1', '.', '2', '.', '0'});
    host.advance(1000);
    // The build stamp is gone from this answer, so the pacing returns to 10 ms; nothing else.
    EXPECT_EQ(FaultTransport::texts({link->sent.begin() + std::ptrdiff_t(before), link->sent.end()}),
              (std::vector<std::string>{"pacing 10"}));
}

TEST_F(SessionTest, UnreadableVersionAfterAGoodOneKeepsTheFirmwareAndOneKeepalive) {
    connect();
    const auto firmware = model.firmware;
    const size_t readersBefore = link->sentOf(Cmd::GET_SERIAL).size();
    forge(Cmd::GET_VERSION, {'v', 0x01, 'x', '\n', '\\'});
    host.advance(5);
    EXPECT_TRUE(logged("DeviceSession: unparseable version 'v\\x01x\\x0A\\x5C'"));
    ASSERT_TRUE(model.firmware.has_value());
    EXPECT_EQ(model.firmware->toString(), firmware->toString());
    // A good answer after it is no new handshake: no readers, no second keepalive chain.
    sim->sendSysEx(number(Cmd::GET_VERSION), 0, 0, 0, {});
    host.advance(30000);
    EXPECT_EQ(link->sentOf(Cmd::GET_SERIAL).size(), readersBefore);
    EXPECT_EQ(timesOf(Cmd::SUBSCRIBE), (std::vector<double>{305, 10305, 20305, 30305}));
}

TEST_F(SessionTest, BuildStampChoosesThePacing) {
    struct Case {
        const char* answer;
        int pacing;
    };
    for (const Case c : {Case{"v1.2.0 (build: 2609201646)", 10}, Case{"v1.2.0 (build: 2609201647)", 2},
                         Case{"v1.2.0 (build: soon)", 10}}) {
        SCOPED_TRACE(c.answer);
        link->drop(In, command(Cmd::GET_VERSION), FaultTransport::Rule::every);
        open();
        const std::string text = c.answer;
        forge(Cmd::GET_VERSION, Bytes(text.begin(), text.end()));
        EXPECT_EQ(link->pacingMs, c.pacing);
        EXPECT_EQ(logged("DeviceSession: image chunks 2 ms apart"), c.pacing == 2);
        session.reset();
        link->clearRules();
        host.logLines.clear();
    }
}

TEST_F(SessionTest, BusyTextOfAnotherPhaseStaysWhileTheScratchpadReadIsReplaced) {
    connect();
    probe().beginBusy("reading the scratchpad", 400, false);
    probe().beginBusy("loading the preset", 400, false);
    EXPECT_EQ(model.busy, "loading the preset");
    probe().beginBusy("reloading the preset", 700, true);
    EXPECT_EQ(model.busy, "loading the preset");
    EXPECT_TRUE(model.busyWait);
}

TEST_F(SessionTest, EndingTheSessionEndsTheSubscriptionOnlyWhileSubscribed) {
    connect();
    ASSERT_TRUE(model.subscribed);
    session.reset();
    ASSERT_FALSE(link->sentOf(Cmd::SUBSCRIBE).empty());
    EXPECT_EQ(link->sentOf(Cmd::SUBSCRIBE).back().frame.payload, Bytes{0});
    EXPECT_TRUE(sim->listeners.size() == 1u && link->listeners.empty());

    const size_t subscribes = link->sentOf(Cmd::SUBSCRIBE).size();
    open("1.1.0");
    host.advance(1000);
    session.reset();
    EXPECT_EQ(link->sentOf(Cmd::SUBSCRIBE).size(), subscribes) << "1.1 is never subscribed";
}

// Timers still pending when the session goes, in whatever order the host tears down: none of
// them may touch the session (ASan reports it when one does), send, log or report a change.
TEST_F(SessionTest, DestroyedSessionLeavesItsTimersHarmless) {
    connectWithList();
    // Its watchdog outlives a port change: only the liveness token stops it.
    session->handleGesture({{"type", "factoryReset"}});
    probe().enqueue({.label = "waiting", .send = [] {}, .timeoutMs = 3000, .resendsLeft = 2});
    probe().beginBusy("loading the preset", 400, false);
    probe().readManifestNow();
    ASSERT_GT(host.pendingTimers(), 0u);
    session.reset();
    const size_t sent = link->sent.size();
    const size_t logged = host.logLines.size();
    const int changesBefore = changes;
    host.advance(200000);
    EXPECT_TRUE(link->listeners.empty());
    EXPECT_EQ(link->sent.size(), sent) << "a timer of the session sent something";
    EXPECT_EQ(host.logLines.size(), logged) << "a timer of the session logged something";
    EXPECT_EQ(changes, changesBefore);
}

}  // namespace
}  // namespace orvel6::testing
