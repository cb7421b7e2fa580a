// The seeded fault campaign: import, write, backup, factory reset and restore against the simulated
// instrument with faults injected, printing per run and in total the presets lost or changed
// without an error shown, the operations reported done that were not, and each operation's
// virtual time against the waits the protocol mandates and the instrument's own answer times;
// then, without faults, each operation's time against that floor and the read-back's share of a
// restore of all 216 slots.
//
// usage: bench_fault_campaign [--runs=N (1000)] [--seed=S (1)]   (benchmark flags are accepted and ignored)
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tests/support/fault_campaign.h"

namespace {

unsigned flagValue(std::string_view arg, std::string_view name, unsigned fallback) {
    if (arg.substr(0, name.size()) != name) return fallback;
    unsigned value = fallback;
    const auto digits = arg.substr(name.size());
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && end == digits.data() + digits.size() ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned runs = 1000, first = 1;
    for (int i = 1; i < argc; ++i) {
        runs = flagValue(argv[i], "--runs=", runs);
        first = flagValue(argv[i], "--seed=", first);
    }
    int lost = 0, falselyDone = 0, unfired = 0;
    double worstRatio = 0;
    for (unsigned seed = first; seed < first + runs; ++seed) {
        const auto run = orvel6::testing::runFaultCampaign(seed);
        std::fputs(orvel6::testing::describe(run).c_str(), stdout);
        lost += run.lostSilently();
        falselyDone += run.falselyDone();
        // A run whose rules never acted tested nothing but the fault-free path.
        if (run.rulesFired == 0) ++unfired;
        for (const auto& op : run.operations)
            if (op.floorMs > 0 && !op.error && op.virtualMs / op.floorMs > worstRatio) worstRatio = op.virtualMs / op.floorMs;
    }
    std::printf("total over %u runs (%d of them with no fault fired): presets lost or changed without an error %d "
                "(goal 0), operations falsely done %d (goal 0), worst time against the floor (operations without "
                "error) x%.2f\n",
                runs, unfired, lost, falselyDone, worstRatio);
    // Without faults, each operation's time against its floor, and the read-back's share of a
    // restore of every slot.
    const auto clean = orvel6::testing::runFaultCampaign(0, {.noFaults = true, .fullLibrary = true});
    for (const auto& op : clean.operations) {
        if (op.floorMs <= 0) continue;
        std::printf("without faults: %s %.0f ms against a floor of %.0f ms: x%.3f (goal at most x1.05)%s\n",
                    op.name.c_str(), op.virtualMs, op.floorMs, op.virtualMs / op.floorMs,
                    op.error ? " [error shown]" : "");
        if (op.presets > 0)
            std::printf("without faults: the read-back's share of a restore of %d presets: %.0f of %.0f ms, %.1f %% "
                        "(goal at most 10 %%)\n",
                        op.presets, op.readBackMs, op.virtualMs, 100 * op.readBackMs / op.virtualMs);
    }
    lost += clean.lostSilently();
    falselyDone += clean.falselyDone();
    if (clean.lostSilently() + clean.falselyDone() > 0) std::fputs(orvel6::testing::describe(clean).c_str(), stdout);
    return lost == 0 && falselyDone == 0 ? 0 : 1;
}
