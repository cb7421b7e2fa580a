// The page gets the whole model at most once per 5 ms main-loop tick. A typical push (six groups,
// a few dozen routed cells in all: six per group) should take at most 5% of the tick, the worst case (every cell
// routed) at most 30%; each is also given as a multiple of the library's plain dump of the same
// model, which does not depend on the machine. base64 carries files of up to 16 MiB to and from the page.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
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

// The yardstick of the same run: the library's own dump of the same model's view, already built.
void plainDump(benchmark::State& state, int cells) {
    const nlohmann::json view = orvel6::fixtures::connectedModel(cells).toJson();
    for (auto _ : state) {
        const std::string text = view.dump();
        benchmark::DoNotOptimize(text.data());
    }
}

void BM_PushTypical(benchmark::State& state) { pushModel(state, typicalCellsPerGroup); }
void BM_PushWorstCase(benchmark::State& state) { pushModel(state, allCells); }
void BM_PlainDumpTypical(benchmark::State& state) { plainDump(state, typicalCellsPerGroup); }
void BM_PlainDumpWorstCase(benchmark::State& state) { plainDump(state, allCells); }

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
BENCHMARK(BM_PlainDumpTypical)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_PlainDumpWorstCase)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_ToBase64_16MiB)->Unit(benchmark::kMillisecond);

struct PushFigure {
    const char* push;
    const char* plain;
    double goal;  // share of the tick
};
constexpr PushFigure pushFigures[] = {
    {"BM_PushTypical", "BM_PlainDumpTypical", 0.05},
    {"BM_PushWorstCase", "BM_PlainDumpWorstCase", 0.30},
};

// Prints each push as a share of the tick next to its goal, and as a multiple of a plain dump of
// the same model timed in the same run (a figure that means the same on any machine), after the
// usual table.
class TickShareReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.iterations == 0) continue;
            medianNs_[run.run_name.function_name] = run.real_accumulated_time * 1e9 / double(run.iterations);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const PushFigure& f : pushFigures) {
            const auto push = medianNs_.find(f.push), plain = medianNs_.find(f.plain);
            if (push == medianNs_.end()) continue;
            const double share = push->second / tickNs;
            std::printf("%s: %.4f of the 5 ms tick (goal at most %.2f)%s", f.push, share, f.goal,
                        share <= f.goal ? "" : "  ABOVE GOAL");
            if (plain != medianNs_.end() && plain->second > 0)
                std::printf("; %.2f times a plain dump of the same model", push->second / plain->second);
            std::printf("\n");
        }
    }

private:
    std::map<std::string, double> medianNs_;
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
