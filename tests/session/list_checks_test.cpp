// What the list read at an import's end is checked for: the slot written holds what was sent,
// its category too, and slots the import did not name are reported when they changed meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_rig.h"

namespace orvel6::testing {
namespace {

using fixtures::libraryPreset;

// Writes a slot of the instrument behind the session's back, as the panel or another program
// would: the instrument's list shows it from now on.
void writeBehind(SimulatedTransport& sim, int index, const PresetImage& image) {
    const auto slot = *protocol::slotAt(index);
    sim.sendPaced(protocol::number(Cmd::WRITE_SLOT), slot.bank, slot.sub, slot.num,
                  sysex::chunkImage(image.toDeflated()));
}

TEST(ListChecks, AnImportReportsWhatTheListShowsOtherwise) {
    const struct {
        const char* name;
        int slot;
        PresetImage behind;
        std::string report;
    } cases[] = {
        {"the slot written holds another category", 37, libraryPreset("Imported", 6),
         "failed: ORVEL 6 reported it done, but the preset list shows 2.1.2 holds \"Imported\" (expected \"Imported\")"},
        {"a slot the import did not name changed", 100, libraryPreset("Elsewhere", 5),
         "1 slot not named changed meanwhile: 3.5.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryRig rig;
        rig.readList();
        // Once the instrument has acknowledged the import's upload, before the list is read.
        bool written = false;
        rig.link.rewrite(In, command(Cmd::PRESET_LIST_CHANGED), [&](sysex::Frame&) {
            if (!written) writeBehind(rig.sim, c.slot, c.behind);
            written = true;
        });
        rig.gesture({{"type", "slotImportBatch"},
                     {"files", {LibraryRig::batchFile(libraryPreset("Imported", 5), 1, 0, 1)}}});
        ASSERT_TRUE(rig.runQuiet());
        ASSERT_TRUE(written);
        EXPECT_TRUE(rig.model.libraryError) << rig.model.libraryStatus;
        EXPECT_NE(rig.model.libraryStatus.find(c.report), std::string::npos) << rig.model.libraryStatus;
    }
}

}  // namespace
}  // namespace orvel6::testing
