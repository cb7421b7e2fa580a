// The page gets the whole model at most once per 5 ms main-loop tick. A typical push (six groups,
// a few dozen routed cells in all: six per group) should take at most 5% of the tick, the worst case (every cell
// routed) at most 30%; base64 carries files of up to 16 MiB to and from the page.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "model/base64.h"
#include "model/device_model.h"
#include "model/json_out.h"
#include "support/model_fixtures.h"

namespace {

constexpr double tickNs = 5e6;
constexpr int typicalCellsPerGroup = 6;
constexpr int allCells = orvel6::VoiceGroupImage::valueBlockCount * orvel6::VoiceGroupImage::modulationSources;

void pushModel(benchmark::State& state, int cells) {
    const orvel6::DeviceModel m = orvel6::fixtures::connectedModel(cells);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = orvel6::dumpJson(m.toJson());
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["text_bytes"] = double(bytes);
}

void BM_PushTypical(benchmark::State& state) { pushModel(state, typicalCellsPerGroup); }
void BM_PushWorstCase(benchmark::State& state) { pushModel(state, allCells); }

void BM_ToBase64_16MiB(benchmark::State& state) {
    std::vector<uint8_t> bytes(16u << 20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + (i >> 11));
    for (auto _ : state) {
        const std::string text = orvel6::toBase64(bytes);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The machine is shared: the share of the tick is taken from the median of five runs.
BENCHMARK(BM_PushTypical)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_PushWorstCase)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_ToBase64_16MiB)->Unit(benchmark::kMillisecond);

// Prints each push's share of the tick next to its goal, after the usual table.
class TickShareReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            const std::string name = run.run_name.function_name;
            const double goal = name == "BM_PushTypical" ? 0.05 : name == "BM_PushWorstCase" ? 0.30 : 0.0;
            if (goal == 0.0 || run.iterations == 0) continue;
            const double ns = run.real_accumulated_time * 1e9 / double(run.iterations);  // the median
            shares_ += name + ": " + std::to_string(ns / tickNs) + " of the 5 ms tick (goal at most " +
                       std::to_string(goal) + ")" + (ns / tickNs <= goal ? "" : "  ABOVE GOAL") + "\n";
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::fputs(shares_.c_str(), stdout);
    }

private:
    std::string shares_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TickShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
