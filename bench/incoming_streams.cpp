// What a hostile sender on the instrument's port costs the main loop: a chunk frame of 256 KB
// (refused before it is decoded), and the largest stream a chunked transfer can carry (16,383
// chunks of 84 bytes, gathered as edit-buffer data). Each figure is CPU time on the main thread,
// against the 5 ms tick.
#include "session/device_session.h"
#include "support/fake_host.h"
#include "support/fault_transport.h"
#include "support/model_fixtures.h"
#include "transport/simulated_transport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using orvel6::protocol::Cmd;
using orvel6::protocol::number;

struct Connected {
    orvel6::FakeHost host;
    orvel6::SimulatedTransport sim{host};
    orvel6::testing::FaultTransport link{host, sim};
    orvel6::DeviceModel model;
    std::unique_ptr<orvel6::DeviceSession> session;

    // As the transport hands a frame over, without the recording decorator's copy.
    void deliver(const orvel6::sysex::Frame& frame) {
        for (orvel6::Transport::Listener* l : link.listeners) l->sysExReceived(frame);
    }
    bool connect() {
        sim.setImage(orvel6::fixtures::quietPreset(6, "Bench").toDeflated());
        session = std::make_unique<orvel6::DeviceSession>(model, link, host, [] {});
        sim.rescan();
        return host.advanceUntil([this] { return model.connection == 2; }, 5000);
    }
};

orvel6::sysex::Frame chunk(int index, int count, size_t data) {
    orvel6::sysex::Frame f{number(Cmd::GET_EDIT_BUFFER), 0, 0, 0,
                           {uint8_t(index & 0x7F), uint8_t(index >> 7), uint8_t(count & 0x7F), uint8_t(count >> 7)}};
    f.payload.resize(f.payload.size() + data, 0x11);
    return f;
}

void hugeChunkFrame(benchmark::State& state) {
    Connected c;
    if (!c.connect()) {
        state.SkipWithError("not connected");
        return;
    }
    const orvel6::sysex::Frame frame = chunk(1, 2000, 256 * 1024);
    c.deliver(chunk(0, 2000, 80));
    for (auto _ : state) c.deliver(frame);
}

void largestStream(benchmark::State& state) {
    Connected c;
    if (!c.connect()) {
        state.SkipWithError("not connected");
        return;
    }
    const int count = orvel6::sysex::maxChunks;
    std::vector<orvel6::sysex::Frame> frames;
    for (int i = 0; i < count; ++i) frames.push_back(chunk(i, count, 80));
    for (auto _ : state) {
        for (const auto& f : frames) c.deliver(f);
    }
    state.counters["chunks"] = count;
    state.counters["us_per_chunk"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
}

BENCHMARK(hugeChunkFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(largestStream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
