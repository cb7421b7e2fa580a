// Presets and backups crafted to inflate far beyond any real preset: refused by their size, and
// read in bounded steps, so that the main loop keeps ticking while a large batch is checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_rig.h"

namespace orvel6::testing {
namespace {

using fixtures::libraryPreset;

// A sound preset padded with `records` extra records of 65,535 zero bytes: a few hundred
// bytes once deflated, 24 KB plus 64 KiB per record once inflated.
PresetImage padded(const std::string& name, int records) {
    PresetImage image = libraryPreset(name);
    for (int r = 0; r < records; ++r) image.extraRecords.push_back({9, std::vector<uint8_t>(65535, 0)});
    return image;
}

size_t logged(const LibraryRig& rig, const std::string& head) {
    size_t n = 0;
    for (const auto& line : rig.host.logLines) n += line.rfind(head, 0) == 0;
    return n;
}

TEST(BoundedFiles, OversizedPresetsAreSkippedAFewPerTickAndTheRestIsImported) {
    LibraryRig rig;
    rig.readList();
    std::vector<json> files;
    const int crafted = 40;
    for (int i = 0; i < crafted; ++i)
        files.push_back(LibraryRig::batchFile(padded("Huge", 4), 1, 0, 1, "huge" + std::to_string(i) + ".orv6"));
    files.push_back(LibraryRig::batchFile(padded("Roomy", 2), 1, 0, 2, "roomy.orv6"));
    rig.gesture({{"type", "slotImportBatch"}, {"files", files}});

    // Each tick reads a bounded share of the files; the loop keeps its 5 ms step meanwhile.
    const std::string skips = "DeviceSession: import skips huge";
    size_t before = logged(rig, skips);
    EXPECT_LT(before, size_t(crafted));
    int ticks = 0;
    while (rig.model.libraryTask.empty() && ticks < 200) {
        const double at = rig.host.nowMs();
        rig.host.advance(FakeHost::tickMs);
        EXPECT_EQ(rig.host.nowMs() - at, FakeHost::tickMs);
        const size_t now = logged(rig, skips);
        EXPECT_LE(now - before, 8u) << "one tick read too much";
        before = now;
        ++ticks;
    }
    EXPECT_GT(ticks, 2);
    EXPECT_EQ(logged(rig, skips), size_t(crafted));
    EXPECT_EQ(rig.model.libraryTask, "import");
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_EQ(rig.model.libraryStatus, "import of 1 of 41 presets done");
    EXPECT_EQ(rig.instrumentName(38), "Roomy");
}

TEST(BoundedFiles, ABackupWhosePresetsExpandPastTheArchiveLimitRestoresNothing) {
    LibraryRig rig;
    rig.readList();
    rig.link.clearRecords();
    // Each member inflates to almost the largest container; together far past the limit.
    const std::vector<uint8_t> member = padded("Roomy", 3).toDeflated();
    std::vector<zip::Entry> members;
    const size_t inflated = PresetImage::inflate(member.data(), member.size()).size();
    ASSERT_GT(inflated, size_t(200000));
    const size_t count = size_t(zip::maxTotalBytes / inflated) + 20;
    for (size_t i = 0; i < count; ++i) members.push_back({"preset_0_0_0.bin", member});
    rig.gesture({{"type", "restore"}, {"data", fixtures::backupFile(members)}});

    int ticks = 0;
    while (!rig.model.libraryError && ticks < 1000) {
        rig.host.advance(FakeHost::tickMs);
        ++ticks;
    }
    EXPECT_GT(ticks, 2) << "checked in one go";
    EXPECT_EQ(rig.model.libraryStatus, "damaged backup file (its presets expand past 64 MiB)");
    EXPECT_TRUE(rig.model.libraryTask.empty());
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_TRUE(rig.link.sentOf(Cmd::WRITE_SLOT).empty());
    EXPECT_EQ(rig.instrumentName(0), "The BBD Orchestra");
}

}  // namespace
}  // namespace orvel6::testing
