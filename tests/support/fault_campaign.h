// A seeded fault campaign: import, write, backup, factory reset and restore run by the real
// session against the simulated instrument through the fault-injecting decorator, with a seeded
// mix of dropped, delayed, repeated and damaged frames (addresses, chunk headers and data bytes)
// and links lost mid-task. The slots written hold, before, presets of the same texts and another
// sound, so that only a comparison by sound sees a lost upload. Each operation's end is compared
// with the instrument itself, by sound, texts and settings: a loss is silent unless an error
// names its slot or says the task stopped; an operation reported done that was not is counted.
#pragma once

#include <string>
#include <vector>

namespace orvel6::testing {

struct CampaignOperation {
    std::string name;  // "import", "write", "copy", "delete", "rename", "move", "swap", "backup", "factory reset", "restore"
    std::string status;      // the library status at its end
    bool error = false;      // shown as an error
    double virtualMs = 0;    // from the gesture to the quiet queue
    double floorMs = 0;      // the waits the protocol mandates and the instrument's own answer times (0: none)
    double readBackMs = 0;   // a restore: from its first slot read back to the last answer
    int presets = 0;         // a restore: the presets the file named
    int lostSilently = 0;    // presets lost or changed while no error was shown
    bool falselyDone = false;
    std::string during;      // the page's gesture sent while it ran ("manifest", "libraryCancel", "edit", "backup")
    bool cancelled = false;  // a Cancel stopped it, and its status says so
    std::vector<std::string> findings;  // what was wrong, for the report
};

struct CampaignRun {
    unsigned seed = 0;
    std::vector<std::string> faults;  // the faults injected, with how often each fired
    int rulesFired = 0;               // frames the fault rules acted on, over the run
    std::vector<CampaignOperation> operations;
    int lostSilently() const;
    int falselyDone() const;
};

struct CampaignOptions {
    // The session takes stored slots as done without reading them back.
    bool skipReadBack = false;
    // The import's first upload is lost on the way, whatever the seed (a fault planted so that
    // the campaign must report it when the session cannot see it).
    bool loseFirstUpload = false;
    // No fault, no gesture during a task: the times against their floors.
    bool noFaults = false;
    // Every slot holds a preset from the start, so that the restore writes all 216.
    bool fullLibrary = false;
};

CampaignRun runFaultCampaign(unsigned seed, const CampaignOptions& options = {});

// One line per operation and a line of totals for the run.
std::string describe(const CampaignRun& run);

}  // namespace orvel6::testing
