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

// The stamps have fixed defaults because they are written into the archive's headers: two backups
// of the same presets can match byte for byte only if both carry the same date and time.
json backupGesture(int dosDate = 0x5A21, int dosTime = 0x1234) {
    return {{"type", "backup"}, {"fileName", "mine.orv6-backup"}, {"dosDate", dosDate}, {"dosTime", dosTime}};
}

std::vector<std::string> names(const std::vector<zip::Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

// Counts by the instrument's list, so a preset without texts or category, which the list shows as
// empty, is not counted; a caller that stored one has to add it.
size_t occupiedOnInstrument(const LibraryRig& rig) {
    size_t n = 0;
    for (const auto& e : rig.instrumentList()) n += e.empty ? 0 : 1;
    return n;
}

// A failed ASSERT in here leaves only this helper, and the calling test goes on after it.
void factoryReset(LibraryRig& rig) {
    rig.gesture({{"type", "factoryReset"}});
    ASSERT_TRUE(rig.model.factoryResetting);
    // Waits for both conditions, the reset flag cleared and the link connected again, in simulated
    // time; the next line then lets the work that follows run out.
    ASSERT_TRUE(rig.host.advanceUntil([&] { return !rig.model.factoryResetting && rig.model.connection == 2; }, 20000));
    ASSERT_TRUE(rig.runQuiet());
}

// The parameter is the pacing in milliseconds that the rig is built with.
class BackupRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(BackupRoundTrip, BackupResetRestoreBackupGivesTheSameBytes) {
    LibraryRig rig(GetParam());
    // Without this check, a rig that ignored its parameter would run the same pacing twice and
    // still pass.
    ASSERT_EQ(rig.link.pacingMs, GetParam());
    rig.readList();
    // A preset of its own, and one without texts or category that the list shows as empty.
    rig.gesture({{"type", "slotImportBatch"},
                 {"files", json::array({LibraryRig::batchFile(libraryPreset("Mine", 9, "long " + std::string(90, 'd')), 0, 0, 1),
                                        LibraryRig::batchFile(libraryPreset("", 0, "", "", 7), 1, 0, 1)})}});
    ASSERT_TRUE(rig.runQuiet());
    ASSERT_EQ(rig.model.libraryStatus, "import of 2 presets done");
    // Index 37 is bank 1, sub 0, preset 1 counted from zero: 1 * 36 + 0 * 6 + 1.
    ASSERT_TRUE(rig.model.presetList[emptyIndex].empty) << "the list shows the nameless preset as empty";

    rig.gesture(backupGesture());
    ASSERT_TRUE(rig.runQuiet());
    const size_t presets = occupiedOnInstrument(rig) + 1;  // the nameless one besides those shown
    EXPECT_EQ(rig.model.libraryStatus, "backup of " + std::to_string(presets) + " presets and the settings done");
    EXPECT_FALSE(rig.model.libraryError);
    EXPECT_EQ(rig.model.libraryExport.fileName, "mine.orv6-backup");
    // Kept as a copy, since the second backup at the end replaces the model's export.
    const std::string first = rig.model.libraryExport.data;
    const auto archive = rig.exportedArchive();
    // One member for each preset, plus one for the settings.
    ASSERT_EQ(archive.size(), presets + 1);
    EXPECT_EQ(archive[0].name, "global_settings.json");
    EXPECT_EQ(archive[1].name, "preset_0_0_0.bin");
    const auto members = names(archive);
    // The nameless preset is in the file although the list shows its slot as empty, so what goes
    // in is decided by the slot's answer and not by the list.
    EXPECT_NE(std::find(members.begin(), members.end(), "preset_1_0_1.bin"), members.end());

    factoryReset(rig);
    EXPECT_EQ(rig.instrumentName(1), "Plook") << "the factory preset is back";
    // With the slot really empty after the reset, the nameless preset can come back only through
    // the restore.
    EXPECT_TRUE(rig.instrumentSlot(emptyIndex).empty);

    rig.gesture({{"type", "restore"}, {"data", first}});
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_EQ(rig.model.libraryStatus, "restore of " + std::to_string(presets) + " presets and the settings done");
    EXPECT_FALSE(rig.model.libraryError);
    EXPECT_EQ(rig.instrumentName(1), "Mine");
    rig.expectListsAgree();

    rig.gesture(backupGesture());
    ASSERT_TRUE(rig.runQuiet());
    // Comparing the encoded archives covers the members' names, order, stamps and contents at
    // once, the nameless preset included.
    EXPECT_EQ(rig.model.libraryExport.data, first) << "the second backup differs from the first";
}

// The name generator makes the instances readable as "2ms" and "10ms" instead of bare indices.
INSTANTIATE_TEST_SUITE_P(Pacings, BackupRoundTrip, ::testing::Values(2, 10),
                         [](const ::testing::TestParamInfo<int>& p) { return std::to_string(p.param) + "ms"; });


// Reads that the link really carried, in order.
std::vector<std::string> slotReads(const LibraryRig& rig) {
    // The frames address slots from zero while the labels count from one: a, b, c of 0, 0, 1 reads
    // "1.1.2".
    std::vector<std::string> out;
    for (const auto& r : rig.link.sentOf(Cmd::READ_SLOT))
        out.push_back(slotLabel(r.frame.a, r.frame.b, r.frame.c));
    return out;
}

TEST(Backup, ReadsEverySlotAndStoresTheAnswersInOrder) {
    LibraryRig rig;
    rig.readList();
    // Drops what was sent while the list was read, so that the reads counted below belong to the
    // backup.
    rig.link.clearRecords();
    rig.gesture({{"type", "backup"}});
    // Checked before any time passes: the gesture itself starts the task, and the settings are
    // read ahead of the slots.
    EXPECT_EQ(rig.model.libraryTask, "backup");
    EXPECT_EQ(rig.model.libraryStatus, "reading the settings\u2026");
    ASSERT_TRUE(rig.runQuiet());
    // Every slot, the empty ones too, in slot order.
    const auto reads = slotReads(rig);
    ASSERT_EQ(reads.size(), size_t(protocol::slotCount));
    EXPECT_EQ(reads.front(), "1.1.1");
    EXPECT_EQ(reads[1], "1.1.2");
    EXPECT_EQ(reads.back(), "6.6.6");
    const auto archive = rig.exportedArchive();
    ASSERT_EQ(archive.size(), occupiedOnInstrument(rig) + 1);
    EXPECT_EQ(archive[0].name, "global_settings.json");
    EXPECT_EQ(std::string(archive[0].data.begin(), archive[0].data.end()).substr(0, 1), "{");
    // Starts at 2 because member 0 is the settings, so the first pair compared is members 1 and 2.
    // Comparing names as text gives slot order because each index is a single digit, 0 to 5.
    for (size_t i = 2; i < archive.size(); ++i) EXPECT_LT(archive[i - 1].name, archive[i].name) << "slot order";
    // The gesture named no file, so the default name is used.
    EXPECT_EQ(rig.model.libraryExport.fileName, "orvel6_backup.orv6-backup");
    // The dump bytes exactly as the instrument sent them.
    EXPECT_EQ(archive[1].data, rig.sim.slotImage(0, 0, 0)->toDeflated());
}

TEST(Backup, BeforeTheListIsKnownItWaitsForTheListAndThenRuns) {
    LibraryRig rig;
    ASSERT_FALSE(rig.model.libraryLoaded);
    rig.gesture(backupGesture());
    // The gesture is neither refused nor lost: it sets off the list read that the backup needs
    // first.
    EXPECT_TRUE(rig.model.readingPresetList);
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_TRUE(rig.model.libraryLoaded);
    EXPECT_EQ(rig.model.libraryStatus, "backup of " + std::to_string(occupiedOnInstrument(rig)) +
                                           " presets and the settings done");
    EXPECT_EQ(rig.model.libraryExport.seq, 1);
}

TEST(Backup, StartedWhileAListReadIsOwedItRunsOnTheFreshList) {
    LibraryRig rig;
    rig.readList();
    // On the instrument's own panel: slot 1.1.2 is deleted; its notice schedules a read.
    rig.sim.sendSysEx(number(Cmd::DELETE_SLOT), 0, 0, 1, {});
    // Long enough for the notice to arrive, too short for the list to be read again; the next line
    // makes sure of that.
    rig.host.advance(40);
    ASSERT_FALSE(rig.model.presetList[1].empty) << "the list is not read again yet";
    rig.gesture(backupGesture());
    ASSERT_TRUE(rig.runQuiet());
    // Read on the stale list, the deleted slot would be reported as missing from the file.
    EXPECT_FALSE(rig.model.libraryError) << rig.model.libraryStatus;
    EXPECT_TRUE(rig.model.presetList[1].empty);
    EXPECT_EQ(rig.model.libraryStatus, "backup of " + std::to_string(occupiedOnInstrument(rig)) +
                                           " presets and the settings done");
}

TEST(Backup, BackupOrRestoreWhileTheQueueWorksIsRefusedWithAnError) {
    LibraryRig rig;
    rig.readList();
    // A single delete is enough to occupy the queue, which the next line confirms before the
    // backup is tried.
    rig.gesture({{"type", "slotDelete"}, {"bank", 0}, {"sub", 0}, {"preset", 3}});
    ASSERT_TRUE(rig.model.libraryBusy);
    rig.gesture(backupGesture());
    EXPECT_TRUE(rig.model.libraryError);
    EXPECT_EQ(rig.model.libraryStatus, "wait until the library operation under way has ended");
    ASSERT_TRUE(rig.runQuiet());
    // A refused backup is dropped, not kept until the queue is free.
    EXPECT_EQ(rig.model.libraryExport.seq, 0) << "no backup ran";

    rig.gesture(backupGesture());
    rig.host.advance(200);
    ASSERT_EQ(rig.model.libraryTask, "backup");
    // The only member has no bytes, yet the status below speaks of the running backup and not of a
    // damaged file.
    rig.gesture({{"type", "restore"}, {"data", fixtures::backupFile({{"preset_0_0_0.bin", {}}})}});
    EXPECT_EQ(rig.model.libraryStatus, "the backup is still running");
    EXPECT_TRUE(rig.model.libraryError);
    ASSERT_TRUE(rig.runQuiet());
    // The refusal leaves the running backup alone, and its closing status takes the place of the
    // error.
    EXPECT_EQ(rig.model.libraryStatus, "backup of " + std::to_string(occupiedOnInstrument(rig)) +
                                           " presets and the settings done");
    EXPECT_TRUE(rig.link.sentOf(Cmd::WRITE_SLOT).empty());
}

TEST(Backup, EmptyAnswersForWhatTheListShowsMakeTheStatusAnError) {
    LibraryRig rig;
    rig.readList();
    // Four leading bytes with no data after them; the test of an unreadable dump below sends the
    // same four followed by text.
    const sysex::Frame emptyChunk{0, 0, 0, 0, {0, 0, 1, 0}};
    rig.link.rewrite(In, command(Cmd::GET_SETTINGS), [&](sysex::Frame& f) { f.payload = emptyChunk.payload; },
                     FaultTransport::Rule::every);
    // Matches the answers for slot 1.1.3 alone, which the list shows as occupied. With the rule
    // applied every time, asking again brings no better answer.
    rig.link.rewrite(In, [](const sysex::Frame& f) { return f.cmd == number(Cmd::READ_SLOT) && f.c == 2 && f.a == 0 && f.b == 0; },
                     [&](sysex::Frame& f) { f.payload = emptyChunk.payload; }, FaultTransport::Rule::every);
    rig.gesture(backupGesture());
    ASSERT_TRUE(rig.runQuiet());
    // One less than the list shows, for slot 1.1.3.
    const size_t presets = occupiedOnInstrument(rig) - 1;
    EXPECT_TRUE(rig.model.libraryError);
    EXPECT_EQ(rig.model.libraryStatus, "backup of " + std::to_string(presets) +
                                           " presets done; ORVEL 6 sent nothing for the settings, 1.1.3: not in the file");
    // No extra member for the settings this time, as they came back empty too. The file is still
    // delivered, and the error status names what it lacks.
    EXPECT_EQ(rig.exportedArchive().size(), presets);
}

TEST(Backup, ALostLinkOrASilentSlotEndsItWithAnErrorAndNoFile) {
    {
        LibraryRig rig;
        rig.readList();
        rig.gesture(backupGesture());
        // Stops the backup in the middle of the slots, with at least 20 of them already asked for.
        ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.link.sentOf(Cmd::READ_SLOT).size() >= 20; }, 60000));
        rig.link.fakeClose();
        rig.host.advance(100);
        EXPECT_EQ(rig.model.libraryStatus, "no ORVEL 6 connected");
        EXPECT_TRUE(rig.model.libraryError);
        EXPECT_TRUE(rig.model.libraryTask.empty());
        rig.link.fakeReopen();
        ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.model.connection == 2; }, 10000));
        ASSERT_TRUE(rig.runQuiet());
        // After the link returns, the interrupted backup is not resumed and no partial file is
        // handed out.
        EXPECT_EQ(rig.model.libraryExport.seq, 0);
        // Nothing of the lost backup is left: the next one runs whole.
        rig.gesture(backupGesture());
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_EQ(rig.exportedArchive().size(), occupiedOnInstrument(rig) + 1);
    }
    {
        LibraryRig rig;
        rig.readList();
        // Each answer for 1.1.3 is lost, so repeated requests cannot help. Unlike an empty answer,
        // which only leaves the slot out, silence ends the whole backup.
        rig.link.drop(In, [](const sysex::Frame& f) { return f.cmd == number(Cmd::READ_SLOT) && f.c == 2 && f.b == 0 && f.a == 0; },
                      FaultTransport::Rule::every);
        rig.gesture(backupGesture());
        ASSERT_TRUE(rig.runQuiet());
        // The number in brackets is the slot's position counted from one: index 2 gives 3.
        EXPECT_EQ(rig.model.libraryStatus, "backing up 1.1.3 (3) failed: no answer from ORVEL 6");
        EXPECT_TRUE(rig.model.libraryError);
        EXPECT_EQ(rig.model.libraryExport.seq, 0);
    }
}

TEST(Backup, ADumpThatIsNotAPresetFailsItRatherThanGoingIntoTheFile) {
    LibraryRig rig;
    rig.readList();
    // The payload keeps the four leading bytes and carries text that is no preset, so the answer
    // arrives and only its contents are wrong.
    rig.link.rewrite(In, [](const sysex::Frame& f) { return f.cmd == number(Cmd::READ_SLOT) && f.a == 0 && f.b == 0 && f.c == 2; },
                     [](sysex::Frame& f) { f.payload = {0, 0, 1, 0, 'n', 'o', 'p', 'e'}; }, FaultTransport::Rule::every);
    rig.gesture(backupGesture());
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_TRUE(rig.model.libraryError);
    // rfind with position 0 tests for a prefix; the reason after the bracket is left open.
    EXPECT_EQ(rig.model.libraryStatus.rfind("backing up 1.1.3 (3) failed: not a readable preset (", 0), 0u)
        << rig.model.libraryStatus;
    EXPECT_EQ(rig.model.libraryExport.seq, 0);
}

// Each case sends a date and time through the gesture and reads them back from the raw bytes of
// the archive. The inputs are json so that a case can hold a value beyond 16 bits, a negative one
// or none.
TEST(Backup, DateAndTimeAreClampedTo16Bits) {
    struct Case {
        const char* name;
        json date, time;
        uint16_t dosDate, dosTime;
    };
    // An absent date becomes 33, which is 1 << 5 | 1: month 1 and day 1 in the DOS format, where a
    // plain 0 would name no valid day. An absent time is simply 0, midnight.
    const Case cases[] = {
        {"given", 0x5A21, 0x1234, 0x5A21, 0x1234},
        {"too large and negative", 1e20, -5, 0xFFFF, 0},
        {"absent", nullptr, nullptr, 33, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryRig rig;
        rig.readList();
        json g = {{"type", "backup"}};
        // A null in the table means that the key is left out of the gesture, not sent as null.
        if (!c.date.is_null()) g["dosDate"] = c.date;
        if (!c.time.is_null()) g["dosTime"] = c.time;
        rig.gesture(g);
        ASSERT_TRUE(rig.runQuiet());
        const std::vector<uint8_t> archive = fromBase64(rig.model.libraryExport.data);
        // Bytes 10 to 13 are read below, so a shorter archive has to end the test here.
        ASSERT_GT(archive.size(), 14u);
        // The first local header: time at byte 10, date at byte 12.
        EXPECT_EQ(archive[10] | archive[11] << 8, c.dosTime);
        // Low byte first: 0x21 and 0x5A give 0x5A21.
        EXPECT_EQ(archive[12] | archive[13] << 8, c.dosDate);
    }
}

}  // namespace
}  // namespace orvel6::testing
