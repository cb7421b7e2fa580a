// "rescan" looks for the instrument's port again, and only that: a library task under way is
// not stopped by it.
#include <gtest/gtest.h>

#include <string>

#include "library_rig.h"
#include "session_fixture.h"

namespace orvel6::testing {
namespace {

TEST_F(SessionTest, RescanFindsThePort) {
    create();
    host.advance(1000);
    EXPECT_EQ(model.connection, 0);
    session->handleGesture({{"type", "rescan"}});
    ASSERT_TRUE(host.advanceUntil([this] { return model.connection == 2; }, 3000));
}

TEST(Rescan, ATaskUnderWayRunsToItsEnd) {
    LibraryRig rig;
    rig.readList();
    rig.gesture({{"type", "slotImportBatch"},
                 {"files", {LibraryRig::batchFile(fixtures::libraryPreset("One"), 1, 0, 1),
                            LibraryRig::batchFile(fixtures::libraryPreset("Two"), 1, 0, 2)}}});
    rig.host.advance(50);
    ASSERT_EQ(rig.model.libraryTask, "import");
    rig.gesture({{"type", "rescan"}});
    EXPECT_EQ(rig.model.libraryTask, "import");
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_EQ(rig.model.libraryStatus, "import of 2 presets done");
    EXPECT_EQ(rig.instrumentName(37), "One");
    EXPECT_EQ(rig.instrumentName(38), "Two");
}

}  // namespace
}  // namespace orvel6::testing
