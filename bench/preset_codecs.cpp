// Preset and preset-list codecs: reading a six-group preset file, writing one, reading a full list.
#include <benchmark/benchmark.h>

#include "protocol/manifest.h"
#include "protocol/preset_image.h"
#include "tests/support/protocol_fixtures.h"

namespace {

void presetParse(benchmark::State& state) {
    // The file is built and deflated once, outside the timed loop, so the figure covers parsing
    // alone.
    const std::vector<uint8_t> file = orvel6::fixtures::sixGroupPreset().toDeflated();
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(orvel6::PresetImage::parse(file.data(), file.size(), error));
    // Throughput is counted in deflated bytes, the size of the file as read and not of the image
    // it unpacks to.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(presetParse);

void presetToDeflated(benchmark::State& state) {
    const orvel6::PresetImage image = orvel6::fixtures::sixGroupPreset();
    // The image stays the same for the whole run, so each pass deflates equal input; no byte count
    // is set, and the result is time only.
    for (auto _ : state) benchmark::DoNotOptimize(image.toDeflated());
}
BENCHMARK(presetToDeflated);

void manifestParse(benchmark::State& state) {
    const std::vector<uint8_t> list = orvel6::fixtures::fullManifest();
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(orvel6::manifest::parse(list, error));
    // The list is parsed as it stands, so these are the bytes of the list itself.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(list.size()));
}
BENCHMARK(manifestParse);

}  // namespace

BENCHMARK_MAIN();
