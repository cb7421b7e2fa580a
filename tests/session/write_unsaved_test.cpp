// A write marks the preset saved only as it was written: an edit made while the write runs
// keeps it unsaved.
#include <gtest/gtest.h>

#include "library_rig.h"

namespace orvel6::testing {
namespace {

TEST(WriteUnsaved, AnEditDuringTheWriteKeepsThePresetUnsaved) {
    LibraryRig rig;
    rig.readList();
    rig.model.dirty = true;
    rig.gesture({{"type", "write"}, {"bank", 1}, {"sub", 0}, {"preset", 1}});
    rig.host.advance(20);
    ASSERT_TRUE(rig.model.libraryBusy);
    rig.gesture({{"type", "setParam"}, {"id", "wave"}, {"f", 0.9}});
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_FALSE(rig.model.libraryError) << rig.model.libraryStatus;
    EXPECT_TRUE(rig.model.dirty) << "the edit made during the write was not written";
}

}  // namespace
}  // namespace orvel6::testing
