// The simulated instrument on a hand-clocked host, with a listener that records what arrives
// and when.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/commands.h"
#include "protocol/manifest.h"
#include "protocol/preset_image.h"
#include "protocol/sysex.h"
#include "support/fake_host.h"
#include "transport/simulated_transport.h"

namespace orvel6::testing {

using protocol::Cmd;
using protocol::number;
using Bytes = std::vector<uint8_t>;

struct Arrival {
    double atMs;
    bool isPort;  // a portChanged call, else a frame
    bool open;
    std::string port;
    sysex::Frame frame;
};

class Recorder : public Transport::Listener {
public:
    explicit Recorder(Host& h) : host(h) {}
    void portChanged(bool open, const std::string& name) override {
        arrivals.push_back({host.nowMs(), true, open, name, {}});
    }
    void controlChange(int, int, int) override { ++channelMessages; }
    void programChange(int, int) override { ++channelMessages; }
    void sysExReceived(const sysex::Frame& frame) override {
        arrivals.push_back({host.nowMs(), false, false, {}, frame});
    }

    Host& host;
    std::vector<Arrival> arrivals;
    int channelMessages = 0;
};

// The tick at which a timer due at `dueMs` runs: the host ticks every 5 ms.
inline double tickFor(double dueMs) { return std::ceil(dueMs / FakeHost::tickMs) * FakeHost::tickMs; }

// A preset whose group g holds voice g, named "Init"; every sound byte zero.
inline PresetImage makePreset(int groupCount) {
    PresetImage image;
    image.name = "Init";
    for (int g = 0; g < groupCount; ++g) {
        VoiceGroupImage group;
        group.header[0] = uint8_t(g);
        group.voices = {uint8_t(g)};
        image.groups.push_back(group);
    }
    return image;
}

class SimulatedFixture : public ::testing::Test {
protected:
    FakeHost host;
    Recorder recorder{host};
    std::unique_ptr<SimulatedTransport> sim = std::make_unique<SimulatedTransport>(host);

    void SetUp() override { sim->listeners.push_back(&recorder); }
    void TearDown() override {
        if (sim) sim->listeners.clear();
    }

    // Opens the port with the given init preset (none when groupCount is 0) and forgets the
    // connection event. The clock then stands at 300 ms.
    void connect(int groupCount = 6) {
        if (groupCount > 0) sim->setImage(makePreset(groupCount).toDeflated());
        open();
    }
    void connectWith(const PresetImage& init) {
        sim->setImage(init.toDeflated());
        open();
    }
    void open() {
        sim->rescan();
        host.advance(300);
        recorder.arrivals.clear();
    }

    void send(Cmd cmd, uint8_t a = 0, uint8_t b = 0, uint8_t c = 0, const Bytes& payload = {}) {
        sim->sendSysEx(number(cmd), a, b, c, payload);
    }
    void paced(Cmd cmd, uint8_t a, uint8_t b, uint8_t c, const Bytes& image) {
        sim->sendPaced(number(cmd), a, b, c, sysex::chunkImage(image));
    }

    // Lets the instrument answer: long enough for every short answer and stream.
    void settle(double ms = 1000) { host.advance(ms); }

    std::vector<Arrival> framesOf(uint8_t cmd) const {
        std::vector<Arrival> out;
        for (const Arrival& a : recorder.arrivals)
            if (!a.isPort && a.frame.cmd == cmd) out.push_back(a);
        return out;
    }
    std::vector<Arrival> framesOf(Cmd cmd) const { return framesOf(number(cmd)); }
    std::vector<Arrival> ports() const {
        std::vector<Arrival> out;
        for (const Arrival& a : recorder.arrivals)
            if (a.isPort) out.push_back(a);
        return out;
    }
    // Notifications of one type, as (b, value) pairs.
    std::vector<std::pair<int, int>> notifications(int type) const {
        std::vector<std::pair<int, int>> out;
        for (const Arrival& a : framesOf(Cmd::NOTIFY))
            if (a.frame.a == type) out.emplace_back(a.frame.b, a.frame.payload[0] * 128 + a.frame.payload[1]);
        return out;
    }

    // The only frame of a command, checked to be the only one.
    sysex::Frame only(Cmd cmd) const {
        const auto frames = framesOf(cmd);
        EXPECT_EQ(frames.size(), 1u) << "frames of command " << int(number(cmd));
        return frames.empty() ? sysex::Frame{} : frames.front().frame;
    }

    // The image carried by every stream frame of a command, gathered as the session does.
    Bytes streamed(Cmd cmd) const {
        sysex::ChunkAssembler chunks{};
        for (const Arrival& a : framesOf(cmd)) EXPECT_TRUE(chunks.add(a.frame));
        EXPECT_GT(chunks.total, 0);
        EXPECT_EQ(chunks.received, chunks.total);
        return chunks.image();
    }

    // The edit buffer as the instrument reports it.
    PresetImage editBuffer() {
        recorder.arrivals.clear();
        send(Cmd::GET_EDIT_BUFFER);
        settle();
        const Bytes bytes = streamed(Cmd::GET_EDIT_BUFFER);
        std::string error;
        auto image = PresetImage::parse(bytes.data(), bytes.size(), error);
        EXPECT_TRUE(image.has_value()) << error;
        recorder.arrivals.clear();
        return image.value_or(PresetImage{});
    }

    // A slot of the preset list as the instrument would send it.
    manifest::Entry entry(int slot) const {
        std::string error;
        auto entries = manifest::parse(sim->manifestBytes(), error);
        return entries ? (*entries)[size_t(slot)] : manifest::Entry{};
    }

    static Bytes text(const std::string& s) { return {s.begin(), s.end()}; }
};

}  // namespace orvel6::testing
