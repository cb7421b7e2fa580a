/*
 * Checks a MIDI transport against fake ports, without a library or threads. Outgoing calls are
 * compared as the exact bytes that reach the fake output. Incoming bytes take two steps: deliver
 * puts them in the transport's queue, which posts a drain, and host.tick() runs that drain and
 * informs the listeners. Port changes skip the queue: rescan reads the current name lists and
 * reports to listeners before it returns. Tests therefore set the ports, rescan, and tick only
 * when input is expected.
 */
#include "transport/rtmidi_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_host.h"
#include "support/fake_midi_backend.h"
#include "support/recording_listener.h"

namespace orvel6 {
namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;
using Events = std::vector<std::string>;

// Both directions carry the same name here. The transport reports the input's: with inB and outA
// present, the event names inB.
const std::string inA = "ORVEL 6:ORVEL 6 MIDI 1 20:0";
const std::string outA = "ORVEL 6:ORVEL 6 MIDI 1 20:0";

Bytes framed(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c, const Bytes& payload) {
    Bytes body = sysex::buildFrame(cmd, a, b, c, payload);
    Bytes m(body.size() + 2, 0xF0);
    std::copy(body.begin(), body.end(), m.begin() + 1);
    m.back() = 0xF7;
    return m;
}

struct RtMidiTransportTest : ::testing::Test {
    FakeHost host;
    // Members are built in this order: the transport's initialiser already uses ports, and the
    // listener needs the transport. In reverse, the listener goes before the transport it refers
    // to.
    int postedDrains = 0;
    std::shared_ptr<FakeMidiPorts> ports = std::make_shared<FakeMidiPorts>();
    std::unique_ptr<RtMidiTransport> transport = std::make_unique<RtMidiTransport>(
        [this](std::function<void()> fn) {
            ++postedDrains;
            host.post(std::move(fn));
        },
        makeFakeMidiBackend(ports));
    RecordingListener listener{*transport};

    void setPorts(Names inputs, Names outputs) {
        ports->inputs = std::move(inputs);
        ports->outputs = std::move(outputs);
    }
    // Leaves a clean start: the open event is taken and anything sent so far is cleared, so a test
    // sees only what it causes itself.
    void open() {
        setPorts({inA}, {outA});
        transport->rescan();
        ASSERT_EQ(listener.take(), Events{"open " + inA});
        ports->clearSent();
    }
};

// Matching ignores case and accepts the name anywhere, but the space counts: "ORVEL6" is refused.
// The last two names do contain "ORVEL 6" and are still refused, because they belong to the
// configurator itself; opening them would connect the program to its own ports.
TEST(RtMidiTransportPortNames, InstrumentPortsByNameNeverOurOwn) {
    struct Case {
        const char* name;
        bool instrument;
    } cases[] = {
        {"ORVEL 6:ORVEL 6 MIDI 1 20:0", true},
        {"orvel 6 port 2", true},
        {"Synth (ORVEL 6) 3", true},
        {"ORVEL6 MIDI", false},
        {"Other synth", false},
        {"ORVEL 6 Configurator:ORVEL 6 in 128:0", false},
        {"orvel 6 configurator-01:ORVEL 6 out", false},
    };
    for (const auto& c : cases) EXPECT_EQ(RtMidiTransport::isInstrumentPort(c.name), c.instrument) << c.name;
}

TEST_F(RtMidiTransportTest, FreshTransportAndPacingFloor) {
    RtMidiTransport fresh([](std::function<void()>) {}, makeFakeMidiBackend(ports));
    EXPECT_EQ(fresh.pacingMs, 10);
    EXPECT_TRUE(fresh.listeners.empty());
    EXPECT_FALSE(fresh.isOpen());
    // Values below 1 are raised to 1, so both 0 and -5 end up there, while 2 is kept.
    for (auto [ms, expected] : {std::pair{0, 1}, {-5, 1}, {2, 2}}) {
        fresh.setPacing(ms);
        EXPECT_EQ(fresh.pacingMs, expected) << ms;
    }
}

TEST_F(RtMidiTransportTest, RescanEvents) {
    const std::string own = "ORVEL 6 Configurator:ORVEL 6 in 128:0";
    const std::string inB = "ORVEL 6:ORVEL 6 MIDI 1 24:0";
    // The steps run in order on one transport, so each expects what follows from the state the one
    // before left behind. Reordering or inserting a step changes the events of the next.
    struct Step {
        Names inputs, outputs;
        bool failOpen;
        Events events;
        std::string portName;
    } steps[] = {
        {{"Thru", inA}, {outA}, false, {"open " + inA}, inA},
        {{"Thru", inA}, {"x", outA}, false, {}, inA},             // same input: left alone
        {{inA}, {}, false, {"closed"}, ""},                       // output gone: closes
        {{inA}, {}, false, {}, ""},                               // still closed: silent
        {{own, inA, inB}, {own, outA}, false, {"open " + inA}, inA},  // own ports skipped, first match
        {{inB}, {outA}, false, {"open " + inB}, inB},             // renamed while open: open only
        {{inA}, {outA}, true, {"closed"}, ""},                    // reopen fails: no ghost link
        {{inA}, {outA}, true, {}, ""},                            // fails again while closed: silent
        {{own}, {own}, false, {}, ""},                            // only our own ports
        {{inA}, {outA}, false, {"open " + inA}, inA},
    };
    int i = 0;
    for (const auto& s : steps) {
        setPorts(s.inputs, s.outputs);
        ports->failOutputOpen = s.failOpen;
        transport->rescan();
        EXPECT_EQ(listener.take(), s.events) << "step " << i;
        EXPECT_EQ(transport->portName(), s.portName) << "step " << i;
        EXPECT_EQ(transport->isOpen(), !s.portName.empty()) << "step " << i;
        ++i;
    }
    // Position in the input list of the last step, where the match comes first.
    EXPECT_EQ(ports->openInputPort(), 0);
}

TEST_F(RtMidiTransportTest, TwoMatchingInputsUseTheFirst) {
    setPorts({"a", inA, "ORVEL 6 second"}, {outA});
    transport->rescan();
    // Index 1, as "a" does not match; the third name also would, but the first match wins.
    EXPECT_EQ(ports->openInputPort(), 1);
}

TEST_F(RtMidiTransportTest, EncodingTable) {
    open();
    const unsigned char raw[] = {0x92, 0x40, 0x41, 0x42};
    // Channels count from 1 and wrap, so 17 becomes 0 on the wire. Controller values and note
    // numbers are masked to 7 bits (200 gives 0x48), but velocity is clamped: 300 gives 0x7F,
    // where a mask would give 0x2C. A note on with velocity 0 is sent as 1, since MIDI reads 0 as
    // a note off. Bends are clamped to 0 to 16383 and sent low 7 bits first, so 8192 becomes 0x00,
    // 0x40.
    struct Case {
        const char* what;
        std::function<void()> send;
        std::vector<Bytes> bytes;
    } cases[] = {
        {"cc", [&] { transport->sendControlChange(3, 200, 129); }, {{0xB2, 0x48, 0x01}}},
        {"cc channel 17 wraps", [&] { transport->sendControlChange(17, 1, 2); }, {{0xB0, 1, 2}}},
        {"program", [&] { transport->sendProgramChange(1, 2, 3, 4); }, {{0xB0, 0, 2}, {0xB0, 32, 3}, {0xC0, 4}}},
        {"note on low velocity", [&] { transport->sendNote(1, 60, 0, true); }, {{0x90, 0x3C, 0x01}}},
        {"note on masked", [&] { transport->sendNote(16, 200, 300, true); }, {{0x9F, 0x48, 0x7F}}},
        {"note off", [&] { transport->sendNote(2, 61, 99, false); }, {{0x81, 0x3D, 0}}},
        {"bend high", [&] { transport->sendPitchBend(1, 20000); }, {{0xE0, 0x7F, 0x7F}}},
        {"bend centre", [&] { transport->sendPitchBend(1, 8192); }, {{0xE0, 0x00, 0x40}}},
        {"bend low", [&] { transport->sendPitchBend(1, -3); }, {{0xE0, 0, 0}}},
        {"reset", [&] { transport->sendSystemReset(); }, {{0xFF}}},
        {"raw 3", [&] { transport->sendRaw(raw, 3); }, {{0x92, 0x40, 0x41}}},
        {"raw 1", [&] { transport->sendRaw(raw, 1); }, {{0x92}}},
        {"raw 0", [&] { transport->sendRaw(raw, 0); }, {}},
        {"raw 4", [&] { transport->sendRaw(raw, 4); }, {}},
        {"raw null", [&] { transport->sendRaw(nullptr, 2); }, {}},
        {"sysex", [&] { transport->sendSysEx(5, 1, 2, 3, {9, 200}); }, {framed(5, 1, 2, 3, {9, 200})}},
    };
    for (const auto& c : cases) {
        c.send();
        EXPECT_EQ(ports->sentBytes(), c.bytes) << c.what;
        ports->clearSent();
    }
    // With the link closed, the same calls must send nothing and do no harm.
    setPorts({}, {});
    transport->rescan();
    for (const auto& c : cases) c.send();
    EXPECT_TRUE(ports->sentBytes().empty());
}

TEST_F(RtMidiTransportTest, DrainDeliversWhatTheSessionListensTo) {
    open();
    Bytes frame = framed(7, 1, 2, 3, {4, 5, 6});
    Bytes unterminated(frame.begin(), frame.end() - 1);
    Bytes damaged = frame;
    // Flips one bit in the last byte before 0xF7, so the frame no longer passes its check. The
    // copy without 0xF7 is still accepted, which is why two sysex events are expected from three
    // frames.
    damaged[damaged.size() - 2] ^= 1;
    for (const Bytes& m : std::vector<Bytes>{{0xB3, 7, 100}, {0xC1, 9}, frame, unterminated, damaged,
                                             {0xC1}, {0x90, 60, 100}, {0xFE}, {}, {0xB0, 1}, {0xF0}}) {
        ASSERT_TRUE(ports->deliver(m));
    }
    EXPECT_TRUE(listener.events.empty());
    host.tick();
    EXPECT_EQ(listener.take(), (Events{"cc 4 7 100", "pc 2 9", "sysex 7 1 2 3 payload 3",
                                       "sysex 7 1 2 3 payload 3"}));
    // Eleven messages came in before the tick, yet only one drain was posted: a pending drain
    // covers all that arrives until it runs.
    EXPECT_EQ(postedDrains, 1);
}

TEST_F(RtMidiTransportTest, MessagesQueuedBeforeACloseAreStillDelivered) {
    open();
    ports->deliver({0xB0, 1, 2});
    setPorts({}, {});
    transport->rescan();
    host.tick();
    // "closed" comes first although the message is older, because rescan reports at once while the
    // message waits for the tick.
    EXPECT_EQ(listener.take(), (Events{"closed", "cc 1 1 2"}));
}

TEST_F(RtMidiTransportTest, InputQueueIsBounded) {
    open();
    for (size_t i = 0; i < RtMidiTransport::maxQueuedMessages + 2; ++i) ports->deliver({0xB0, 1, 2});
    EXPECT_EQ(transport->droppedMessages(), 2u);
    host.tick();
    EXPECT_EQ(listener.take().size(), RtMidiTransport::maxQueuedMessages);

    // Two halves use up the byte limit, so even a three-byte message no longer fits, although the
    // message count is low. The drop counter is a running total: it goes from 2 to 3 and a drain
    // does not reset it.
    Bytes big(RtMidiTransport::maxQueuedBytes / 2, 0x10);
    big.front() = 0xF0;
    ports->deliver(big);
    ports->deliver(big);
    ports->deliver({0xB0, 1, 2});
    EXPECT_EQ(transport->droppedMessages(), 3u);
    host.tick();
    ports->deliver(big);  // room again after the drain
    EXPECT_EQ(transport->droppedMessages(), 3u);
}

TEST_F(RtMidiTransportTest, DrainPostedBeforeDestructionDoesNothing) {
    open();
    ports->deliver({0xB0, 1, 2});
    // The listener has to let go first, as it refers to the transport destroyed next. The posted
    // drain is still in the host's queue and must notice that its transport is gone.
    listener.detach();
    transport.reset();
    host.tick();
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(RtMidiTransportTest, ListenerChangesDuringDelivery) {
    struct SelfRemoving : RecordingListener {
        using RecordingListener::RecordingListener;
        RecordingListener* victim = nullptr;
        // Removes itself and a listener whose turn is still to come, in the middle of the
        // notification. The base call comes first so that its own event is recorded.
        void portChanged(bool open, const std::string& name) override {
            RecordingListener::portChanged(open, name);
            detach();
            if (victim) victim->detach();
        }
    };
    // Order: listener (fixture), remover, victim, late.
    SelfRemoving remover(*transport);
    RecordingListener victim(*transport);
    remover.victim = &victim;
    RecordingListener late(*transport);
    setPorts({inA}, {outA});
    transport->rescan();
    EXPECT_EQ(listener.events, Events{"open " + inA});
    EXPECT_EQ(remover.events, Events{"open " + inA});
    EXPECT_TRUE(victim.events.empty());
    EXPECT_EQ(late.events, Events{"open " + inA});
    // The removed victim must not be called, and late must not be skipped because entries before
    // it went away. The fixture's listener and late remain.
    EXPECT_EQ(transport->listeners.size(), 2u);
}

TEST(RtMidiTransportWithoutLibrary, StaysClosed) {
    // A null backend stands for a missing MIDI library: scanning finds nothing and sending is
    // silently ignored.
    RtMidiTransport transport([](std::function<void()>) {}, std::unique_ptr<MidiBackend>());
    RecordingListener listener(transport);
    transport.rescan();
    transport.sendControlChange(1, 1, 1);
    EXPECT_FALSE(transport.isOpen());
    EXPECT_TRUE(listener.events.empty());
}

}  // namespace
}  // namespace orvel6
