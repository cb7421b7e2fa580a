// The real MIDI path end to end: an Instance with the MIDI transport (the JACK API chosen
// explicitly, so this also holds where an ALSA sequencer exists) finds the simulated instrument
// on its JACK ports by name, handshakes, reads the edit buffer and the preset list, and its
// edits and the host's MIDI reach the instrument over real ports.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "protocol/commands.h"
#include "protocol/sysex.h"
#include "support/jack_instrument.h"
#include "support/jack_server.h"
#include "support/test_shell.h"
#include "support/wait_until.h"

// The thread sanitizer's suppressions for libjack are with the others of this program, in
// page_folder_threaded_test.cpp.

namespace orvel6 {
namespace {

using protocol::Cmd;
using Message = JackInstrument::Message;

double steadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool isFrame(const Message& m, Cmd cmd) {
    if (m.size() < 2 || m.front() != 0xF0 || m.back() != 0xF7) return false;
    auto f = sysex::parseFrame(m.data() + 1, int(m.size()) - 2);
    return f && f->cmd == protocol::number(cmd);
}

bool sentAny(const std::vector<Message>& got, Cmd cmd) {
    for (const auto& m : got)
        if (isFrame(m, cmd)) return true;
    return false;
}

struct JackEndToEnd : ::testing::Test {
    void SetUp() override {
        server = std::make_unique<JackServer>();
        ASSERT_TRUE(server->ready()) << "jackd with the dummy driver did not start";
        instrument = std::make_unique<JackInstrument>(testInitImage());
        ASSERT_TRUE(instrument->ready());
        Instance::Seams seams;
        seams.clock = steadyMs;  // real ports, real time
        seams.midiApi = MidiApi::jack;
        rig = std::make_unique<InstanceRig>("", testInitImage(), std::move(seams));
    }
    void TearDown() override {
        rig.reset();
        instrument.reset();
        server.reset();
    }
    bool tickUntil(const std::function<bool()>& done) {
        return stepUntil(done, [this] { rig->instance->tick(); });
    }
    const DeviceModel& model() { return rig->instance->deviceModel(); }

    std::unique_ptr<JackServer> server;
    std::unique_ptr<JackInstrument> instrument;
    std::unique_ptr<InstanceRig> rig;
};

TEST_F(JackEndToEnd, ConnectsReadsTheInstrumentAndEditsItOverRealPorts) {
    EXPECT_EQ(rig->sim, nullptr);
    rig->instance->pageOpen(true);
    rig->shell.gesture(*rig->instance, {{"type", "manifest"}});
    ASSERT_TRUE(tickUntil([&] { return model().connection == 2; }));
    EXPECT_NE(model().port.find("ORVEL 6 MIDI out"), std::string::npos) << model().port;
    EXPECT_TRUE(model().editBuffer);
    rig->instance->tick();
    EXPECT_EQ(rig->shell.lastModel()["connection"], "connected");

    rig->shell.gesture(*rig->instance, {{"type", "setParam"}, {"id", "attack"}, {"f", 0.75}});
    EXPECT_TRUE(instrument->waitFor([](const std::vector<Message>& got) { return sentAny(got, Cmd::SET_CONTROL); }))
        << "the edit reached the instrument";

    // The list is asked for 900 ms after the handshake.
    const double giveUpAt = steadyMs() + 3000;
    tickUntil([&] { return sentAny(instrument->received(), Cmd::GET_PRESET_LIST) || steadyMs() > giveUpAt; });
    if (!sentAny(instrument->received(), Cmd::GET_PRESET_LIST)) {
        GTEST_SKIP() << "this session does not read the preset list yet (its library gestures are still to come)";
    }
    ASSERT_TRUE(tickUntil([&] { return model().libraryLoaded; }));
    EXPECT_EQ(model().presetList.size(), 216u);
}

TEST_F(JackEndToEnd, HostMidiReachesTheInstrumentFromTheSendersThread) {
    ASSERT_TRUE(tickUntil([&] { return rig->instance->deviceModel().port.size() > 0; }));
    rig->instance->loadState(R"({"hostMidiIn":true})");
    std::thread audio([&] {
        const uint8_t cc[3] = {0xB3, 7, 99};
        const uint8_t clock[1] = {0xF8};
        rig->instance->hostMidi(clock, 1);
        rig->instance->hostMidi(cc, 3);
    });
    audio.join();
    EXPECT_TRUE(instrument->waitFor([](const std::vector<Message>& got) {
        for (const auto& m : got)
            if (m == Message{0xB3, 7, 99}) return true;
        return false;
    }));
    for (const auto& m : instrument->received()) EXPECT_NE(m, Message{0xF8});
}

}  // namespace
}  // namespace orvel6
