/*
 * Runs the transport on real threads against fake MIDI ports, to check what depends on timing:
 * paced frames, sends from several threads, input delivered off the main thread, and destruction
 * while such work goes on. The tests share the port lists and the log of sent messages through
 * ports, whose mutex guards the lists. Outgoing messages are awaited with waitForSent(), while
 * received ones reach the listener as host.tick() runs on the test's thread. Each test calls
 * open() before it expects traffic, since a frame paced without a link is dropped.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "support/fake_host.h"
#include "support/fake_midi_backend.h"
#include "support/recording_listener.h"
#include "support/wait_until.h"
#include "transport/rtmidi_transport.h"

namespace orvel6 {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const std::string inA = "ORVEL 6 MIDI 1";

struct RtMidiTransportThreaded : ::testing::Test {
    FakeHost host;
    std::shared_ptr<FakeMidiPorts> ports = std::make_shared<FakeMidiPorts>();
    std::unique_ptr<RtMidiTransport> transport =
        std::make_unique<RtMidiTransport>(host.poster(), makeFakeMidiBackend(ports));
    RecordingListener listener{*transport};

    // Only edits the fake port lists; the transport takes notice at the next rescan(). The lock is
    // needed because other threads may use the ports meanwhile.
    void setPorts(bool present) {
        std::lock_guard<std::mutex> lock(ports->mutex);
        ports->inputs = present ? std::vector<std::string>{inA} : std::vector<std::string>{};
        ports->outputs = ports->inputs;
    }
    // Discards the events of the opening, so a test can index its events from 0. A failed ASSERT
    // here returns from this helper alone, and the calling test goes on.
    void open() {
        setPorts(true);
        transport->rescan();
        ASSERT_TRUE(transport->isOpen());
        listener.take();
    }
    bool tickUntil(const std::function<bool()>& done) {
        return stepUntil(done, [this] { host.tick(); });
    }
};

std::vector<std::vector<uint8_t>> payloads(uint8_t first, int count) {
    std::vector<std::vector<uint8_t>> p;
    for (int i = 0; i < count; ++i) p.push_back({uint8_t(first + i)});
    return p;
}

// Drops the leading 0xF0 and the last byte before parsing. The size check keeps the length passed
// on from going below zero.
std::optional<sysex::Frame> parsed(const Bytes& message) {
    if (message.size() < 2 || message.front() != 0xF0) return std::nullopt;
    return sysex::parseFrame(message.data() + 1, int(message.size()) - 2);
}

int command(const Bytes& message) {
    auto f = parsed(message);
    return f ? f->cmd : -1;
}

int firstPayloadByte(const Bytes& message) {
    auto f = parsed(message);
    return f && !f->payload.empty() ? f->payload[0] : -1;
}

TEST_F(RtMidiTransportThreaded, PacedFramesLeavePacingApart) {
    open();
    transport->setPacing(10);
    transport->sendPaced(30, 0, 0, 0, payloads(1, 3));
    transport->sendPaced(30, 0, 0, 0, payloads(4, 1));  // a second call keeps the gap too
    ASSERT_TRUE(ports->waitForSent(4));
    auto sent = ports->sentMessages();
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(firstPayloadByte(sent[i].bytes), int(i + 1));
    // Only a lower bound is checked, so a slow machine cannot fail the test by sending late.
    for (size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i].at - sent[i - 1].at, 10ms) << i;
}

TEST_F(RtMidiTransportThreaded, ImmediateSendsDoNotWaitBehindPacedFrames) {
    open();
    // Ten minutes in milliseconds, so the second paced frame is still queued while the two
    // immediate sends go out.
    transport->setPacing(600000);
    transport->sendPaced(30, 0, 0, 0, payloads(1, 2));
    ASSERT_TRUE(ports->waitForSent(1));
    transport->sendSysEx(31, 0, 0, 0, {});
    transport->sendControlChange(1, 2, 3);
    ASSERT_TRUE(ports->waitForSent(3));
    auto sent = ports->sentMessages();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(command(sent[1].bytes), 31);
    EXPECT_EQ(sent[2].bytes, (Bytes{0xB0, 2, 3}));
}

TEST_F(RtMidiTransportThreaded, PacedFramesBelongToTheirLink) {
    transport->sendPaced(30, 0, 0, 0, payloads(1, 2));  // no link: dropped
    open();
    // A gap no run outlasts: only the first frame of the twenty leaves before the close, and the
    // close must end the pacer's wait for the next link's frame to leave at all.
    transport->setPacing(600000);
    transport->sendPaced(30, 0, 0, 0, payloads(10, 20));
    ASSERT_TRUE(ports->waitForSent(1));
    setPorts(false);
    transport->rescan();
    open();
    transport->sendPaced(30, 0, 0, 0, payloads(100, 1));
    // If the old wait went on, this frame would not arrive in time; if old frames were kept, 11
    // would come before 100.
    ASSERT_TRUE(ports->waitForSent(2));
    auto sent = ports->sentMessages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].output, 1);
    EXPECT_EQ(firstPayloadByte(sent[0].bytes), 10);
    EXPECT_EQ(sent[1].output, 2);
    EXPECT_EQ(firstPayloadByte(sent[1].bytes), 100);
}

TEST_F(RtMidiTransportThreaded, DestructionDoesNotWaitOutAPacingGap) {
    open();
    transport->setPacing(600000);
    transport->sendPaced(30, 0, 0, 0, payloads(1, 2));
    ASSERT_TRUE(ports->waitForSent(1));
    auto start = Clock::now();
    listener.detach();
    transport.reset();
    // Far below the ten-minute gap, yet roomy enough for a loaded machine.
    EXPECT_LT(Clock::now() - start, 60s);
    EXPECT_EQ(ports->sentMessages().size(), 1u);
}

TEST_F(RtMidiTransportThreaded, MessagesFromTheInputThreadArriveInOrderOnTheMainThread) {
    open();
    constexpr int count = 3000;
    std::thread input([&] {
        // Number i is split into two 7-bit values, so the pairs all differ: 2999 becomes 55 and
        // 23.
        for (int i = 0; i < count; ++i) ports->deliver({0xB0, uint8_t(i % 128), uint8_t(i / 128)});
    });
    bool all = tickUntil([&] { return listener.events.size() >= size_t(count); });
    // Joined before the ASSERT, because returning with a joinable std::thread calls
    // std::terminate.
    input.join();
    ASSERT_TRUE(all);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(listener.events[size_t(i)],
                  "cc 1 " + std::to_string(i % 128) + " " + std::to_string(i / 128));
    }
}

TEST_F(RtMidiTransportThreaded, SendsFromSeveralThreadsStayWhole) {
    open();
    const unsigned char note[] = {0x90, 60, 100};
    // Holds the other thread back until pacing is set, so that the raw, paced and control change
    // sends can overlap.
    std::atomic<bool> go{false};
    std::thread hostMidi([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 500; ++i) transport->sendRaw(note, 3);
    });
    transport->setPacing(1);
    go = true;
    transport->sendPaced(30, 0, 0, 0, payloads(1, 20));
    for (int i = 0; i < 500; ++i) transport->sendControlChange(1, 2, 3);
    hostMidi.join();
    // 500 raw, 500 control change and 20 paced messages.
    ASSERT_TRUE(ports->waitForSent(1020));
    for (const auto& s : ports->sentMessages()) {
        const Bytes& b = s.bytes;
        EXPECT_TRUE(b == Bytes({0x90, 60, 100}) || b == Bytes({0xB0, 2, 3}) || b.front() == 0xF0);
    }
}

TEST_F(RtMidiTransportThreaded, DestructionWhileTheInputThreadDelivers) {
    open();
    std::atomic<int> delivered{0};
    // deliver() returning false ends the loop, which is what lets input.join() return once the
    // transport is gone.
    std::thread input([&] {
        while (ports->deliver({0xB0, 1, 2})) ++delivered;
    });
    while (delivered < 100) std::this_thread::yield();
    host.tick();
    listener.detach();
    transport.reset();
    input.join();
    host.tick();  // a drain posted before the destruction does nothing
    SUCCEED();
}

}  // namespace
}  // namespace orvel6
