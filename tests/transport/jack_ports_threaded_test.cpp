// RtMidiTransport over real ports: a private JACK server, and a port pair named like the
// instrument's in clients of the test's own.
#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "support/fake_host.h"
#include "support/jack_server.h"
#include "support/recording_listener.h"
#include "support/wait_until.h"
#include "transport/rtmidi_transport.h"

// libjack hands MIDI between threads through lock-free ring buffers whose barriers the thread
// sanitizer cannot see in an uninstrumented library; races inside libjack are not ours to check.
extern "C" __attribute__((used)) const char* __tsan_default_suppressions() { return "race:libjack.so\n"; }

namespace orvel6 {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// With an error callback set, RtMidi reports errors to it instead of printing a warning or
// throwing, so trouble on one of the test's own ports does not end a test with an exception.
void ignoreError(RtMidiError::Type, const std::string&, void*) {}

// The stand-in instrument: what it receives, and a way to answer.
struct TestInstrument {
    TestInstrument() {
        out.setErrorCallback(ignoreError);
        in.setErrorCallback(ignoreError);
        // RtMidi drops SysEx by default; the leading false lets the frames through. Timing and
        // active sensing stay filtered, so they cannot add to the count that waitFor checks.
        in.ignoreTypes(false, true, true);
        // Set before the ports open, so that no message arrives without a callback. The
        // constructor body runs after all members exist, including the mutex and list declared
        // below the ports.
        in.setCallback(&TestInstrument::onMessage, this);
        out.openVirtualPort("ORVEL 6 MIDI out");
        in.openVirtualPort("ORVEL 6 MIDI in");
    }
    // The input must be closed here, while mutex, cv and received are still alive: members are
    // destroyed in reverse order, so these three go before the port whose callback uses them.
    ~TestInstrument() {
        in.closePort();
        out.closePort();
    }

    static void onMessage(double, std::vector<unsigned char>* m, void* self) {
        auto* t = static_cast<TestInstrument*>(self);
        std::lock_guard<std::mutex> lock(t->mutex);
        t->received.push_back(*m);
        t->cv.notify_all();
    }
    // Counts everything received since construction, as nothing is taken out of the list. Gives up
    // with false after 30 seconds, a bound that matters only when a message is lost.
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, 30s, [&] { return received.size() >= count; });
    }
    std::vector<Bytes> messages() {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

    RtMidiOut out{RtMidi::UNIX_JACK, "ORVEL 6 test instrument"};
    RtMidiIn in{RtMidi::UNIX_JACK, "ORVEL 6 test instrument", 1024};
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Bytes> received;
};

// Stamps every departure of the real backend's output, to measure pacing where it happens.
struct DepartureLog {
    std::mutex mutex;
    std::vector<Clock::time_point> times;
};

class StampingBackend : public MidiBackend {
public:
    StampingBackend(std::unique_ptr<MidiBackend> r, std::shared_ptr<DepartureLog> l)
        : real(std::move(r)), log(std::move(l)) {}
    std::vector<std::string> inputNames() override { return real->inputNames(); }
    std::vector<std::string> outputNames() override { return real->outputNames(); }
    std::unique_ptr<MidiInputPort> openInput(int index, Receive receive) override {
        return real->openInput(index, std::move(receive));
    }
    std::unique_ptr<MidiOutputPort> openOutput(int index) override {
        struct Stamping : MidiOutputPort {
            std::unique_ptr<MidiOutputPort> port;
            std::shared_ptr<DepartureLog> log;
            void send(const Bytes& bytes) override {
                {
                    // The stamp is taken before the bytes leave, so a message the instrument has
                    // received is already in the log. The inner scope releases the lock before the
                    // real send, which may take its time.
                    std::lock_guard<std::mutex> lock(log->mutex);
                    log->times.push_back(Clock::now());
                }
                port->send(bytes);
            }
        };
        auto port = real->openOutput(index);
        // A failed open stays null; wrapping it would make the transport believe it had a working
        // output.
        if (!port) return nullptr;
        auto s = std::make_unique<Stamping>();
        s->port = std::move(port);
        s->log = log;
        return s;
    }

private:
    std::unique_ptr<MidiBackend> real;
    std::shared_ptr<DepartureLog> log;
};

// Builds the expected wire form: the vector starts out filled with 0xF0, the body is copied in
// from the second byte, and the last byte becomes 0xF7. Only the first 0xF0 is left as filler.
Bytes framed(uint8_t cmd, const Bytes& payload) {
    Bytes body = sysex::buildFrame(cmd, 1, 2, 3, payload);
    Bytes m(body.size() + 2, 0xF0);
    std::copy(body.begin(), body.end(), m.begin() + 1);
    m.back() = 0xF7;
    return m;
}

// Sizes the payload so that the whole message has messageBytes bytes, by subtracting the size of
// an empty frame. messageBytes must not be smaller than that, or the unsigned subtraction wraps.
// Values stay within 7 bits: seed 2 counts from 2 to 127 at index 125 and goes on from 0.
Bytes payloadFor(size_t messageBytes, uint8_t seed) {
    Bytes p(messageBytes - framed(0, {}).size());
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((seed + i) & 0x7F);
    return p;
}

struct JackPorts : ::testing::Test {
    void SetUp() override {
        server = std::make_unique<JackServer>();
        ASSERT_TRUE(server->ready()) << "jackd with the dummy driver did not start";
        instrument = std::make_unique<TestInstrument>();
        transport = std::make_unique<RtMidiTransport>(
            host.poster(), std::make_unique<StampingBackend>(makeRtMidiBackend(MidiApi::jack), departures));
        listener = std::make_unique<RecordingListener>(*transport);
    }
    void TearDown() override {
        // Teardown reverses the setup: the listener refers to the transport, and both the
        // transport and the instrument are clients of the server, which therefore goes last.
        listener.reset();
        transport.reset();
        instrument.reset();
        server.reset();
    }
    bool tickUntil(const std::function<bool()>& done) {
        return stepUntil(done, [this] { host.tick(); });
    }

    FakeHost host;
    std::shared_ptr<DepartureLog> departures = std::make_shared<DepartureLog>();
    std::unique_ptr<JackServer> server;
    std::unique_ptr<TestInstrument> instrument;
    std::unique_ptr<RtMidiTransport> transport;
    std::unique_ptr<RecordingListener> listener;
};

TEST_F(JackPorts, FindsTheInstrumentAndFramesMakeTheRoundTrip) {
    transport->rescan();
    ASSERT_EQ(listener->take(), std::vector<std::string>{"open ORVEL 6 test instrument:ORVEL 6 MIDI out"});

    transport->sendControlChange(2, 7, 100);
    const Bytes small = framed(20, payloadFor(95, 1));
    const Bytes large = framed(21, payloadFor(300, 2));
    ASSERT_EQ(small.size(), 95u);
    ASSERT_EQ(large.size(), 300u);
    transport->sendSysEx(20, 1, 2, 3, payloadFor(95, 1));
    transport->sendSysEx(21, 1, 2, 3, payloadFor(300, 2));
    ASSERT_TRUE(instrument->waitFor(3));
    EXPECT_EQ(instrument->messages(), (std::vector<Bytes>{{0xB1, 7, 100}, small, large}));

    // Sent ahead of the two frames, so once both frames are in, this one must be the first event.
    // Status 0xB4 holds channel 4 counted from zero, reported as channel 5.
    const Bytes cc{0xB4, 9, 10};
    instrument->out.sendMessage(&cc);
    instrument->out.sendMessage(&small);
    instrument->out.sendMessage(&large);
    ASSERT_TRUE(tickUntil([&] { return listener->frames.size() >= 2; }));
    EXPECT_EQ(listener->events.front(), "cc 5 9 10");
    EXPECT_EQ(listener->frames[0].payload, payloadFor(95, 1));
    EXPECT_EQ(listener->frames[1].payload, payloadFor(300, 2));
}

TEST_F(JackPorts, PacedFramesLeaveAtLeastPacingApart) {
    transport->rescan();
    ASSERT_TRUE(transport->isOpen());
    transport->setPacing(10);
    std::vector<Bytes> payloads;
    for (uint8_t i = 0; i < 5; ++i) payloads.push_back(payloadFor(95, i));
    transport->sendPaced(22, 1, 2, 3, payloads);
    ASSERT_TRUE(instrument->waitFor(5));
    auto got = instrument->messages();
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(got[i], framed(22, payloads[i])) << i;
    std::lock_guard<std::mutex> lock(departures->mutex);
    ASSERT_EQ(departures->times.size(), 5u);
    // Five departures give four gaps, each checked only from below: a loaded machine may stretch a
    // gap, but pacing must not shorten one under 10 ms.
    for (size_t i = 1; i < 5; ++i) EXPECT_GE(departures->times[i] - departures->times[i - 1], 10ms) << i;
}

TEST_F(JackPorts, RemovingThePortsClosesTheLinkWithoutReopeningOntoOurOwn) {
    transport->rescan();
    ASSERT_TRUE(transport->isOpen());
    listener->take();
    instrument.reset();
    // A busy server may list the stand-in's ports for a moment after they are gone.
    ASSERT_TRUE(stepUntil([&] { return !transport->isOpen(); }, [&] { transport->rescan(); }));
    EXPECT_EQ(listener->take(), std::vector<std::string>{"closed"});
    EXPECT_EQ(transport->portName(), "");
    // Repeated scans with the instrument gone must stay silent and closed, even though the
    // transport's own client may still be on the server.
    for (int i = 0; i < 3; ++i) transport->rescan();
    EXPECT_TRUE(listener->events.empty());
    EXPECT_FALSE(transport->isOpen());
}

}  // namespace
}  // namespace orvel6
