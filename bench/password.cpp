// The service password check and SHA-256 throughput, each beside OpenSSL in the same run; the
// ratios (our time over OpenSSL's) are printed at the end. Goal: the check within 1.5x.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "protocol/admin.h"
#include "protocol/sha256.h"

namespace {

using orvel6::sha256::Engine;

// Both password benchmarks derive from this one password and salt, so their times can be set
// against each other.
const std::string password = "Kiln Ember 42";
const orvel6::admin::Salt salt{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const orvel6::sha256::Digest expected{};

// Runs the body with the given engine, or skips when the processor lacks it.
template <typename Body>
void withEngine(benchmark::State& state, Engine engine, Body body) {
    // The engine is a process-wide setting, so the one in use is remembered and put back after the
    // body; otherwise later benchmarks, and the engine name main prints at the end, would follow
    // whichever case ran last.
    const Engine previous = orvel6::sha256::activeEngine();
    if (!orvel6::sha256::useEngine(engine)) {
        state.SkipWithError("no SHA extensions on this processor");
        return;
    }
    body();
    orvel6::sha256::useEngine(previous);
}

void checkPasswordOurs(benchmark::State& state, Engine engine) {
    withEngine(state, engine, [&] {
        for (auto _ : state) benchmark::DoNotOptimize(orvel6::admin::checkPassword(password, salt, expected));
    });
}

void checkPasswordOpenSsl(benchmark::State& state) {
    for (auto _ : state) {
        orvel6::sha256::Digest out;
        // The output length is the digest's own size and the iteration count comes from
        // orvel6::admin. The comparison below is timed too, since a check is a derivation followed
        // by a compare.
        PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()),
                          orvel6::admin::iterations, EVP_sha256(), int(out.size()), out.data());
        benchmark::DoNotOptimize(CRYPTO_memcmp(out.data(), expected.data(), out.size()));
    }
}

// One static buffer of 1 << 20 = 1,048,576 bytes, built on the first call and shared by both hash
// benchmarks, so they read the same data.
const std::vector<uint8_t>& megabyte() {
    static const std::vector<uint8_t> data(1 << 20, 0x5A);
    return data;
}

void sha256Ours(benchmark::State& state, Engine engine) {
    withEngine(state, engine, [&] {
        for (auto _ : state) benchmark::DoNotOptimize(orvel6::sha256::hash(megabyte().data(), megabyte().size()));
        // Set after the loop, when the iteration count is final: 100 iterations report 104,857,600
        // bytes, which the library turns into a rate.
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(megabyte().size()));
    });
}

void sha256OpenSsl(benchmark::State& state) {
    for (auto _ : state) {
        uint8_t out[32];
        benchmark::DoNotOptimize(SHA256(megabyte().data(), megabyte().size(), out));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(megabyte().size()));
}

// Keeps the time per iteration of every run, to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // The accumulated time covers all iterations of a run, so 2 s over 400 iterations is
        // stored as 0.005 s. A skipped run gets no entry.
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                seconds[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
    }
    // Prints nothing when either name has no time, as after a skip or a benchmark filter. With
    // 0.006 s against 0.004 s it prints 1.50x.
    void printRatio(const std::string& ours, const std::string& theirs) const {
        auto a = seconds.find(ours), b = seconds.find(theirs);
        if (a == seconds.end() || b == seconds.end() || b->second <= 0) return;
        std::printf("%s / %s: %.2fx\n", ours.c_str(), theirs.c_str(), a->second / b->second);
    }

    std::map<std::string, double> seconds;
};

}  // namespace

// The capture name becomes part of the run's name, as in "checkPasswordOurs/cpuExtensions". main
// builds the same strings to look up times, so a rename here must be made there too.
BENCHMARK_CAPTURE(checkPasswordOurs, cpuExtensions, Engine::cpuExtensions)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(checkPasswordOurs, portable, Engine::portable)->Unit(benchmark::kMillisecond);
BENCHMARK(checkPasswordOpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sha256Ours, cpuExtensions, Engine::cpuExtensions)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sha256Ours, portable, Engine::portable)->Unit(benchmark::kMicrosecond);
BENCHMARK(sha256OpenSsl)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const char* engine =
        orvel6::sha256::activeEngine() == Engine::cpuExtensions ? "cpuExtensions" : "portable";
    std::printf("engine chosen at start: %s\n", engine);
    for (const char* e : {"cpuExtensions", "portable"}) {
        reporter.printRatio(std::string("checkPasswordOurs/") + e, "checkPasswordOpenSsl");
        reporter.printRatio(std::string("sha256Ours/") + e, "sha256OpenSsl");
    }
    return 0;
}
