// A seeded fault campaign: import, backup, factory reset and restore run by the real session
// against the simulated instrument through the fault-injecting decorator, with a seeded mix of
// dropped, delayed, repeated and damaged frames and links lost mid-task. Each operation's end is
// compared with the instrument itself: presets lost or changed while no error was shown, and
// operations reported done that were not.
#pragma once

#include <string>
#include <vector>

namespace orvel6::testing {

struct CampaignOperation {
    std::string name;        // "import", "backup", "factory reset", "restore"
    std::string status;      // the library status at its end
    bool error = false;      // shown as an error
    double virtualMs = 0;    // from the gesture to the quiet queue
    double floorMs = 0;      // the waits the protocol itself mandates (0: none)
    int lostSilently = 0;    // presets lost or changed while no error was shown
    bool falselyDone = false;
    std::vector<std::string> findings;  // what was wrong, for the report
};

struct CampaignRun {
    unsigned seed = 0;
    std::vector<std::string> faults;  // the faults injected, for the report
    std::vector<CampaignOperation> operations;
    int lostSilently() const;
    int falselyDone() const;
};

CampaignRun runFaultCampaign(unsigned seed);

// One line per operation and a line of totals for the run.
std::string describe(const CampaignRun& run);

}  // namespace orvel6::testing
