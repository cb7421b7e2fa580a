// A whole firmware installation on the own bootloader (the largest application image, 960
// blocks of 2048 bytes after fifteen sector erases) against the DfuSe fake on the FakeHost
// clock. The loader's own time is what its operations take; the rest of the virtual time is
// what the main loop adds: one 5 ms tick for every completion handed back, and pauses rounded
// up to the next tick.
#include "support/dfuse_fake.h"
#include "support/fake_host.h"
#include "transport/firmware_installer.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr size_t imageBytes = 1966080;
constexpr unsigned applicationStart = 0x08020000;

std::vector<uint8_t> image()
{
    std::vector<uint8_t> bytes(imageBytes);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    return bytes;
}

void fullInstallation(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = image();
    double virtualMs = 0;
    double deviceMs = 0;
    size_t requests = 0;
    for (auto _ : state) {
        orvel6::FakeHost host;
        orvel6::DfuseFake device(host);
        orvel6::FirmwareProgress last;
        orvel6::FirmwareInstaller installer(device, host, [&](const orvel6::FirmwareProgress& p) { last = p; });
        const double start = host.nowMs();
        installer.install(bytes, applicationStart, false);
        host.advanceUntil([&] { return last.done || last.failed; }, 3'600'000);
        if (!last.done) {
            state.SkipWithError(("installation did not finish: " + last.error).c_str());
            return;
        }
        virtualMs = host.nowMs() - start;
        deviceMs = device.deviceTimeMs;
        requests = device.requests.size();
    }
    const double blocks = static_cast<double>(imageBytes / 2048);
    state.counters["virtual_ms"] = virtualMs;
    state.counters["device_ms"] = deviceMs;
    state.counters["added_ms_per_block"] = (virtualMs - deviceMs) / blocks;
    state.counters["usb_requests"] = static_cast<double>(requests);
    std::printf("firmware installation: %.0f ms virtual against %.0f ms of the loader's own time "
                "(%.1f ms added per block, %zu USB requests)\n",
                virtualMs, deviceMs, (virtualMs - deviceMs) / blocks, requests);
}

BENCHMARK(fullInstallation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
