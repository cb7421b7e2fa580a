// Backup and restore against the simulated instrument: the archive's members, the round trip
// through a factory reset, a link lost mid-task, refusals while busy, hostile archives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_rig.h"

namespace orvel6::testing {
namespace {

using fixtures::libraryPreset;

// Slot 1.1.2 (index 1) and 2.1.2 (index 37, empty on a fresh instrument).
constexpr int emptyIndex = 37;

json backupGesture(int dosDate = 0x5A21, int dosTime = 0x1234) {
    return {{"type", "backup"}, {"fileName", "mine.orv6-backup"}, {"dosDate", dosDate}, {"dosTime", dosTime}};
}

std::vector<std::string> names(const std::vector<zip::Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

size_t occupiedOnInstrument(const LibraryRig& rig) {
    size_t n = 0;
    for (const auto& e : rig.instrumentList()) n += e.empty ? 0 : 1;
    return n;
}

void factoryReset(LibraryRig& rig) {
    rig.gesture({{"type", "factoryReset"}});
    ASSERT_TRUE(rig.model.factoryResetting);
    ASSERT_TRUE(rig.host.advanceUntil([&] { return !rig.model.factoryResetting && rig.model.connection == 2; }, 20000));
    ASSERT_TRUE(rig.runQuiet());
}

class BackupRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(BackupRoundTrip, BackupResetRestoreBackupGivesTheSameBytes) {
    LibraryRig rig(GetParam());
    ASSERT_EQ(rig.link.pacingMs, GetParam());
    rig.readList();
    // A preset of its own, and one without texts or category that the list shows as empty.
    rig.gesture({{"type", "slotImportBatch"},
                 {"files", json::array({LibraryRig::batchFile(libraryPreset("Mine", 9, "long " + std::string(90, 'd')), 0, 0, 1),
                                        LibraryRig::batchFile(libraryPreset("", 0, "", "", 7), 1, 0, 1)})}});
    ASSERT_TRUE(rig.runQuiet());
    ASSERT_EQ(rig.model.libraryStatus, "import of 2 presets done");
    ASSERT_TRUE(rig.model.presetList[emptyIndex].empty) << "the list shows the nameless preset as empty";

    rig.gesture(backupGesture());
    ASSERT_TRUE(rig.runQuiet());
    const size_t presets = occupiedOnInstrument(rig) + 1;  // the nameless one besides those shown
    EXPECT_EQ(rig.model.libraryStatus, "backup of " + std::to_string(presets) + " presets and the settings done");
    EXPECT_FALSE(rig.model.libraryError);
    EXPECT_EQ(rig.model.libraryExport.fileName, "mine.orv6-backup");
    const std::string first = rig.model.libraryExport.data;
    const auto archive = rig.exportedArchive();
    ASSERT_EQ(archive.size(), presets + 1);
    EXPECT_EQ(archive[0].name, "global_settings.json");
    EXPECT_EQ(archive[1].name, "preset_0_0_0.bin");
    const auto members = names(archive);
    EXPECT_NE(std::find(members.begin(), members.end(), "preset_1_0_1.bin"), members.end());

    factoryReset(rig);
    EXPECT_EQ(rig.instrumentName(1), "Plook") << "the factory preset is back";
    EXPECT_TRUE(rig.instrumentSlot(emptyIndex).empty);

    rig.gesture({{"type", "restore"}, {"data", first}});
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_EQ(rig.model.libraryStatus, "restore of " + std::to_string(presets) + " presets and the settings done");
    EXPECT_FALSE(rig.model.libraryError);
    EXPECT_EQ(rig.instrumentName(1), "Mine");
    rig.expectListsAgree();

    rig.gesture(backupGesture());
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_EQ(rig.model.libraryExport.data, first) << "the second backup differs from the first";
}

INSTANTIATE_TEST_SUITE_P(Pacings, BackupRoundTrip, ::testing::Values(2, 10),
                         [](const ::testing::TestParamInfo<int>& p) { return std::to_string(p.param) + "ms"; });

}  // namespace
}  // namespace orvel6::testing
