// Host MIDI from an audio thread of the test's own: filtered there, handed through the ring, and
// sent by the Instance's sender thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/orvel6_configurator.h"
#include "model/base64.h"
#include "support/test_shell.h"

namespace orvel6 {
namespace {

using namespace std::chrono_literals;
using Message = std::vector<uint8_t>;

// Stands in for the MIDI ports: keeps what is sent raw, and on which thread.
class RawCapture : public Transport {
public:
    void rescan() override {}
    bool isOpen() const override { return false; }
    std::string portName() const override { return {}; }
    void sendControlChange(int, int, int) override {}
    void sendProgramChange(int, int, int, int) override {}
    void sendNote(int, int, int, bool) override {}
    void sendPitchBend(int, int) override {}
    void sendSysEx(uint8_t, uint8_t, uint8_t, uint8_t, const std::vector<uint8_t>&) override {}
    void sendPaced(uint8_t, uint8_t, uint8_t, uint8_t, const std::vector<std::vector<uint8_t>>&) override {}
    void sendSystemReset() override {}
    void sendRaw(const unsigned char* bytes, int length) override {
        std::lock_guard<std::mutex> lock(mutex);
        sent.emplace_back(bytes, bytes + length);
        threads.push_back(std::this_thread::get_id());
        arrived.notify_all();
    }

    bool waitForCount(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, 30s, [&] { return sent.size() >= n; });
    }
    std::vector<Message> messages() {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Message> sent;
    std::vector<std::thread::id> threads;
};

struct HostMidi : ::testing::Test {
    HostMidi() {
        Instance::Seams seams;
        seams.wrapTransport = [this](std::unique_ptr<Transport>, Host&) {
            auto c = std::make_unique<RawCapture>();
            capture = c.get();
            return c;
        };
        rig = std::make_unique<InstanceRig>("", testInitImage(), std::move(seams));
    }
    // Plays the messages from a thread of its own, as the host's audio thread would.
    void play(const std::vector<Message>& messages) {
        std::thread audio([&] {
            for (const auto& m : messages) rig->instance->hostMidi(m.empty() ? nullptr : m.data(), int(m.size()));
        });
        audio.join();
    }
    void hostMidiOn(bool on) { rig->instance->loadState(on ? R"({"hostMidiIn":true})" : R"({"hostMidiIn":false})"); }
    void pageNote(int key, bool on) {
        rig->shell.gesture(*rig->instance, {{"type", "note"}, {"note", key}, {"on", on}});
    }

    RawCapture* capture = nullptr;
    std::unique_ptr<InstanceRig> rig;
};

TEST_F(HostMidi, ChannelMessagesAreForwardedFromTheSendersThread) {
    hostMidiOn(true);
    const Message marker{0xBF, 127, 127};
    play({{0x90, 60, 100}, {0xB3, 7, 99}, {0xF8}, {0x90, 61, 1, 0}, {}, {0x40, 1}, {0xF0, 1, 0xF7}, {0xC5, 0x10}, marker});
    ASSERT_TRUE(capture->waitForCount(4));
    EXPECT_EQ(capture->messages(), (std::vector<Message>{{0x90, 60, 100}, {0xB3, 7, 99}, {0xC5, 0x10}, marker}));
    for (auto id : capture->threads) EXPECT_NE(id, std::this_thread::get_id());
    rig->instance->hostMidi(nullptr, 3);
}

TEST_F(HostMidi, NothingPassesWhileHostMidiIsOff) {
    play({{0xB0, 1, 1}});
    hostMidiOn(true);
    play({{0xB0, 1, 2}});
    ASSERT_TRUE(capture->waitForCount(1));
    hostMidiOn(false);
    play({{0xB0, 1, 3}});
    hostMidiOn(true);
    play({{0xB0, 1, 4}});
    ASSERT_TRUE(capture->waitForCount(2));
    EXPECT_EQ(capture->messages(), (std::vector<Message>{{0xB0, 1, 2}, {0xB0, 1, 4}}));
}

TEST_F(HostMidi, NotesOnKeysThePageIsPlayingAreHeldBack) {
    hostMidiOn(true);
    pageNote(60, true);
    play({{0x90, 60, 100}, {0x80, 60 | 0x80, 0}, {0x90, 62, 100}});  // the key's number is read in seven bits
    rig->advance(1000);
    pageNote(60, false);
    rig->advance(200);
    play({{0x90, 60, 101}, {0xB0, 60, 1}});  // 200 ms after the page's last note on 60
    rig->advance(60);
    play({{0x90, 60, 102}});
    pageNote(200, true);  // out of range: no key is touched
    pageNote(-1, true);
    rig->shell.gesture(*rig->instance, {{"type", "note"}, {"note", 64}});  // "on" defaults to false
    rig->advance(300);
    play({{0x90, 64, 103}});
    ASSERT_TRUE(capture->waitForCount(4));
    EXPECT_EQ(capture->messages(),
              (std::vector<Message>{{0x90, 62, 100}, {0xB0, 60, 1}, {0x90, 60, 102}, {0x90, 64, 103}}));
}

TEST_F(HostMidi, EventsKeepTheirOrderAcrossTheRing) {
    hostMidiOn(true);
    std::vector<Message> many;
    for (int i = 0; i < 1000; ++i) many.push_back({uint8_t(0xB0 | (i & 0x0F)), uint8_t((i >> 4) & 0x7F), uint8_t(i & 0x7F)});
    play(many);
    ASSERT_TRUE(capture->waitForCount(many.size()));
    EXPECT_EQ(capture->messages(), many);
}

TEST_F(HostMidi, ThePagePlaysWhileTheHostPlaysAndMovesParameters) {
    // The page's key records and the flag for the Instance's own host writes are read on the
    // audio and parameter threads while the main thread writes them.
    // A preset from the saved state gives the model an edit buffer, so every change is written
    // to the host parameters.
    rig->instance->loadState(R"({"hostMidiIn":true,"image":")" + toBase64(testInitImage()) + R"("})");
    ASSERT_TRUE(rig->instance->deviceModel().editBuffer);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        const uint8_t note[3] = {0x90, 60, 100};
        while (!stop) rig->instance->hostMidi(note, 3);
    });
    std::thread parameters([&] {
        while (!stop) rig->instance->hostParamChanged(9);
    });
    for (int i = 0; i < 200; ++i) {
        pageNote(60, i % 2 == 0);
        rig->instance->setHostName(i % 2 ? "Host" : "Other");
        rig->shell.hostValues[9] = (i % 4) / 4.0;
        rig->advance(5);
    }
    stop = true;
    audio.join();
    parameters.join();
}

TEST_F(HostMidi, TeardownWhileTheAudioThreadPlays) {
    hostMidiOn(true);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        const uint8_t cc[3] = {0xB0, 1, 1};
        while (!stop) rig->instance->hostMidi(cc, 3);
    });
    ASSERT_TRUE(capture->waitForCount(100));
    stop = true;
    audio.join();
    rig.reset();
}

// A music host that hands the plug-in MIDI and wants nothing back.
struct QuietHost : iplug::IHostDelegate {
    bool IsStandalone() const override { return false; }
    void BeginInformHostOfParamChange(int) override {}
    void InformHostOfParamChange(int, double) override {}
    void EndInformHostOfParamChange(int) override {}
    void SendMidiMsg(const iplug::IMidiMsg&) override {}
    void EditorResized(int, int) override {}
};

// The plug-in gives the host's messages their own lengths: channel pressure and program change
// are two bytes, the others three.
TEST(HostMidiFromThePlugin, EachMessageReachesTheInstrumentWithItsOwnLength) {
    QuietHost host;
    RawCapture* capture = nullptr;
    InstanceSeams seams;
    seams.wrapTransport = [&capture](std::unique_ptr<Transport>, Host&) {
        auto c = std::make_unique<RawCapture>();
        capture = c.get();
        return c;
    };
    Orvel6Configurator plugin(iplug::InstanceInfo{&host}, std::move(seams));
    ASSERT_NE(capture, nullptr);
    plugin.hub().loadState(R"({"hostMidiIn":true})");
    std::thread audio([&] {
        for (const iplug::IMidiMsg& m : {iplug::IMidiMsg{0, 0xD2, 0x40, 0x55}, iplug::IMidiMsg{0, 0xC5, 0x10, 0x55},
                                         iplug::IMidiMsg{0, 0xB0, 1, 2}, iplug::IMidiMsg{0, 0xE1, 0, 0x40}})
            plugin.ProcessMidiMsg(m);
    });
    audio.join();
    ASSERT_TRUE(capture->waitForCount(4));
    EXPECT_EQ(capture->messages(), (std::vector<Message>{{0xD2, 0x40}, {0xC5, 0x10}, {0xB0, 1, 2}, {0xE1, 0, 0x40}}));
}

}  // namespace
}  // namespace orvel6
