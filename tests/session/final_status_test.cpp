// Every library gesture ends in one final status that tells what was not saved: late answers
// never complete another operation, failures found while a task ran survive its end, and a
// backup kept for a list read never waits for ever.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "library_rig.h"

namespace orvel6::testing {
namespace {

using fixtures::libraryPreset;

// Bank, sub and preset count from zero here, while status texts count from one, so rename(2, ...)
// is reported as 1.1.3.
json rename(int preset, const std::string& name) {
    return {{"type", "slotMeta"}, {"bank", 0}, {"sub", 0}, {"preset", preset}, {"name", name}};
}

// A rename and its answer carry the same command, so the direction given beside this match (In or
// Out) decides which of the two a fault hits.
FrameMatch metadataAnswer() { return command(Cmd::SET_SLOT_METADATA); }

// The second rename's own answers are refusals; the first one's late "accepted" must not end it.
TEST(FinalStatus, ALateAnswerNeverCompletesTheNextOperation) {
    struct Case {
        const char* name;
        std::function<void(LibraryRig&)> fault;
    };
    const Case cases[] = {
        {"first attempt timed out", [](LibraryRig& rig) { rig.link.delay(In, metadataAnswer(), 3500); }},
        {"re-send after a refusal timed out",
         [](LibraryRig& rig) {
             // Payload 0 is a refusal, which makes the session send the rename again; the answer
             // to that second send is the one that comes 3500 ms late.
             rig.link.rewrite(In, metadataAnswer(), [](sysex::Frame& f) { f.payload = {0}; });
             rig.link.delay(In, metadataAnswer(), 3500);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryRig rig;
        rig.readList();
        c.fault(rig);
        rig.gesture(rename(2, "First"));
        // The wait stops as soon as the first rename gives up, not when the link is quiet, so that
        // its held-back answer can still arrive during the second rename.
        ASSERT_TRUE(rig.host.advanceUntil([&] { return !rig.model.libraryBusy; }, 20000));
        EXPECT_NE(rig.model.libraryStatus.find("failed: no answer from ORVEL 6"), std::string::npos)
            << rig.model.libraryStatus;
        // With a single refusal the re-send would be accepted and the second rename would succeed;
        // refusing every answer leaves a late "accepted" as the only way it could wrongly end
        // well.
        rig.link.rewrite(In, metadataAnswer(), [](sysex::Frame& f) { f.payload = {0}; }, FaultTransport::Rule::every);
        rig.gesture(rename(3, "Second"));
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_TRUE(rig.model.libraryError);
        // rfind(text, 0) == 0 tests that the status begins with the text, whatever follows it;
        // preset 3 shows as 1.1.4.
        EXPECT_EQ(rig.model.libraryStatus.rfind("renaming 1.1.4 failed: ORVEL 6 was busy and refused it", 0), 0u)
            << rig.model.libraryStatus;
    }
}

// An accepted rename that went to another slot (its address damaged on the way) is no rename.
TEST(FinalStatus, ARenameIsDoneOnlyWhenTheListShowsTheNewName) {
    LibraryRig rig;
    rig.readList();
    // The field a holds the bank: the request for bank 0 reaches the instrument as bank 1, which
    // accepts it, so only the list read afterwards can show that 1.1.3 kept its name.
    rig.link.rewrite(Out, command(Cmd::SET_SLOT_METADATA), [](sysex::Frame& f) { f.a = 1; });
    rig.gesture(rename(2, "Renamed"));
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_TRUE(rig.model.libraryError);
    EXPECT_NE(rig.model.libraryStatus.find("renaming 1.1.3 failed: ORVEL 6 reported it done, but the preset list shows 1.1.3"),
              std::string::npos)
        << rig.model.libraryStatus;
}

// Members are named preset_<bank>_<sub>_<preset>.bin, counted from zero, and the name decides the
// slot: preset_1_0_1.bin goes to 2.1.2.
json restoreOf(const std::vector<zip::Entry>& members) {
    return {{"type", "restore"}, {"data", fixtures::backupFile(members)}};
}

// A restore whose first upload is lost: the list check found at its end fails; then the task is
// ended another way while its read-backs run.
TEST(FinalStatus, AFailedSlotCheckStaysAnErrorToTheEnd) {
    // The status field is only the beginning of the final text; it ends in "; " because the slot
    // check that failed earlier must follow it.
    struct Case {
        const char* name;
        std::function<void(LibraryRig&)> end;
        std::string status;
    };
    const Case cases[] = {
        {"Cancel", [](LibraryRig& rig) { rig.gesture({{"type", "libraryCancel"}}); },
         "restore stopped; the presets already written are in place; "},
        {"a port change",
         [](LibraryRig& rig) {
             rig.link.fakeClose();
             rig.host.advance(100);
         },
         "no ORVEL 6 connected; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryRig rig;
        rig.readList();
        // Each write to bank 1 is lost, however often it is sent, while bank 2 gets through. The
        // restore thus has one slot that stays empty and one stored preset left to read back.
        rig.link.drop(Out, [](const sysex::Frame& f) { return f.cmd == number(Cmd::WRITE_SLOT) && f.a == 1; },
                      FaultTransport::Rule::every);
        rig.gesture(restoreOf({{"preset_1_0_1.bin", libraryPreset("Lost").toDeflated()},
                               {"preset_2_0_1.bin", libraryPreset("Kept").toDeflated()}}));
        // The read-back progress text has by now replaced whatever the list check wrote, so the
        // failure can reach the final status only if the session kept it elsewhere.
        ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.model.libraryStatus.find(" back\u2026") != std::string::npos; },
                                          60000));
        c.end(rig);
        rig.host.advance(3000);
        EXPECT_TRUE(rig.model.libraryError);
        EXPECT_EQ(rig.model.libraryStatus.rfind(c.status, 0), 0u) << rig.model.libraryStatus;
        EXPECT_NE(rig.model.libraryStatus.find("2.1.2 is empty (expected \"Lost\")"), std::string::npos)
            << rig.model.libraryStatus;
    }
}

// Each block has its own rig, so that no fault rule, kept backup or status text carries over into
// the next.
TEST(FinalStatus, EveryBackupEndsInOneFinalStatus) {
    {
        // "manifest" during a restore's upload, then Cancel: a later backup still runs.
        LibraryRig rig;
        rig.readList();
        rig.gesture(restoreOf({{"preset_1_0_1.bin", libraryPreset("One").toDeflated()},
                               {"preset_1_0_2.bin", libraryPreset("Two").toDeflated()}}));
        // 2.1.3 is the second of the two members, so the restore is still uploading when the next
        // two gestures arrive.
        ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.model.libraryStatus.rfind("restoring 2.1.3", 0) == 0; }, 60000));
        rig.gesture({{"type", "manifest"}});
        // No time passes between the two gestures: the cancel meets the restore with the manifest
        // request still open, and a request left behind would hold up the backup below.
        rig.gesture({{"type", "libraryCancel"}});
        ASSERT_TRUE(rig.runQuiet());
        rig.gesture({{"type", "backup"}, {"fileName", "b.orv6-backup"}});
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_EQ(rig.model.libraryStatus.rfind("backup of ", 0), 0u) << rig.model.libraryStatus;
    }
    {
        // "backup" before the list is known, then "factoryReset": the kept backup is reported.
        LibraryRig rig;
        // The list is deliberately not read first, and its answer takes 2000 ms, so the backup is
        // still waiting when the reset comes 10 ms later.
        rig.link.delay(In, command(Cmd::GET_PRESET_LIST), 2000, FaultTransport::Rule::every);
        rig.gesture({{"type", "backup"}, {"fileName", "b.orv6-backup"}});
        rig.host.advance(10);
        rig.gesture({{"type", "factoryReset"}});
        // The log is checked, not the status, because the reset goes on and writes its own status;
        // the line must be there at once, with no time advanced.
        EXPECT_TRUE(rig.logged("DeviceSession: library: the backup was not made: the factory reset replaces what it "
                               "would have saved"));
    }
    {
        // A factory reset unanswered while the port stays open: it is reported, and a backup asked
        // for then runs.
        LibraryRig rig;
        rig.readList();
        // The request never reaches the instrument, so the link stays up and only the session's
        // own time limit can end the reset.
        rig.link.drop(Out, command(Cmd::FACTORY_RESET));
        rig.gesture({{"type", "factoryReset"}});
        ASSERT_TRUE(rig.host.advanceUntil([&] { return !rig.model.libraryBusy; }, 130000));
        EXPECT_FALSE(rig.model.factoryResetting);
        EXPECT_TRUE(rig.model.libraryError);
        EXPECT_EQ(rig.model.libraryStatus, "the factory reset failed: no answer from ORVEL 6");
        rig.gesture({{"type", "backup"}, {"fileName", "b.orv6-backup"}});
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_EQ(rig.model.libraryStatus.rfind("backup of ", 0), 0u) << rig.model.libraryStatus;
    }
    {
        // A reset never answered, then the link lost and back: not taken for a reset done.
        LibraryRig rig;
        rig.readList();
        rig.link.drop(Out, command(Cmd::FACTORY_RESET));
        rig.gesture({{"type", "factoryReset"}});
        // After two seconds the reset is still being waited for. The link closing and opening
        // again must not count in place of the missing answer.
        rig.host.advance(2000);
        rig.link.fakeClose();
        rig.host.advance(1000);
        rig.link.fakeReopen();
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_FALSE(rig.model.factoryResetting);
        EXPECT_TRUE(rig.model.libraryError);
        EXPECT_EQ(rig.model.libraryStatus,
                  "the factory reset was not confirmed: the link was lost before ORVEL 6 answered it");
    }
    {
        // A backup kept for a list that never comes says why it was not made.
        LibraryRig rig;
        rig.link.drop(In, command(Cmd::GET_PRESET_LIST), FaultTransport::Rule::every);
        rig.gesture({{"type", "backup"}, {"fileName", "b.orv6-backup"}});
        // Long enough for the list read to give up; the one status must name both the missing list
        // and the backup that depended on it.
        rig.host.advance(20000);
        EXPECT_TRUE(rig.model.libraryError);
        EXPECT_EQ(rig.model.libraryStatus,
                  "ORVEL 6 did not send its preset list; the backup asked for was not made, since it needs the list");
    }
}

TEST(FinalStatus, EveryStoredPresetNamesItsOwnSlot) {
    PresetImage elsewhere = libraryPreset("Elsewhere");
    // The image carries a slot of its own, 3.3.3, that differs from the target 1.1.2; each way of
    // storing must replace it with the target.
    elsewhere.setSlot({2, 2, 2});
    struct Case {
        const char* name;
        json gesture;
    };
    const Case cases[] = {
        {"restore", restoreOf({{"preset_0_0_1.bin", elsewhere.toDeflated()}})},
        {"batch import", {{"type", "slotImportBatch"}, {"files", json::array({LibraryRig::batchFile(elsewhere, 0, 0, 1)})}}},
        {"import", LibraryRig::importGesture(elsewhere, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryRig rig;
        rig.readList();
        rig.gesture(c.gesture);
        ASSERT_TRUE(rig.runQuiet());
        const auto stored = rig.sim.slotImage(0, 0, 1);
        ASSERT_TRUE(stored.has_value());
        // slotName() comes from the stored image itself, so this fails if the image was written to
        // the right slot with its old address still inside.
        EXPECT_EQ(stored->slotName(), "1.1.2");
        EXPECT_EQ(stored->name, "Elsewhere");
        // The slot may be empty or hold another preset; only the imported one must not be there.
        EXPECT_FALSE(rig.sim.slotImage(2, 2, 2).has_value() && rig.sim.slotImage(2, 2, 2)->name == "Elsewhere");
    }
}

TEST(FinalStatus, ABatchNamingOneSlotTwiceStoresTheLaterFileAndSaysSo) {
    LibraryRig rig;
    rig.readList();
    rig.gesture({{"type", "slotImportBatch"},
                 {"files", json::array({LibraryRig::batchFile(libraryPreset("Earlier"), 1, 0, 1, "earlier.orv6"),
                                        LibraryRig::batchFile(libraryPreset("Later"), 1, 0, 1, "later.orv6")})}});
    ASSERT_TRUE(rig.runQuiet());
    // Index 37 is the running number of the slot both files name, bank 1, sub 0, preset 1.
    EXPECT_EQ(rig.instrumentName(37), "Later");
    EXPECT_EQ(rig.link.sentOf(Cmd::WRITE_SLOT).front().frame.a, 1);
    // One preset was stored as asked, yet the result counts as an error because a file the user
    // chose was left out.
    EXPECT_TRUE(rig.model.libraryError);
    EXPECT_EQ(rig.model.libraryStatus,
              "import of 1 of 2 presets done; named twice, so only the later file was written: 2.1.2");
}

TEST(FinalStatus, AnImportOrRestoreReadsTheListOnceAtItsEnd) {
    LibraryRig rig;
    rig.readList();
    // Forgets the list request made by readList(), which would otherwise count towards the single
    // one expected below.
    rig.link.clearRecords();
    rig.gesture(restoreOf({{"preset_1_0_1.bin", libraryPreset("One").toDeflated()},
                           {"preset_1_0_2.bin", libraryPreset("Two").toDeflated()},
                           {"preset_1_0_3.bin", libraryPreset("Three").toDeflated()}}));
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.model.libraryStatus.rfind("restoring 2.1.3", 0) == 0; }, 60000));
    // Asked during the second of three uploads, the manifest must be served by the list read at
    // the end and not cause one of its own.
    rig.gesture({{"type", "manifest"}});
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_FALSE(rig.model.libraryError) << rig.model.libraryStatus;
    const auto lists = rig.link.sentOf(Cmd::GET_PRESET_LIST);
    ASSERT_EQ(lists.size(), 1u);
    // The list must be asked for after the last write, or it would not show what that write
    // stored.
    EXPECT_GT(lists[0].atMs, rig.link.sentOf(Cmd::WRITE_SLOT).back().atMs);

    // When that read fails, the status still tells what was skipped and left as it was.
    LibraryRig failing;
    failing.readList();
    // Set after readList(), so the restore starts from a known list and only its closing read
    // fails.
    failing.link.drop(In, command(Cmd::GET_PRESET_LIST), FaultTransport::Rule::every);
    // One member is no preset, and none names 1.1.1, so the status has both a skipped member and
    // an untouched slot to tell of.
    failing.gesture(restoreOf({{"preset_1_0_1.bin", libraryPreset("One").toDeflated()}, {"notes.txt", {'x'}}}));
    ASSERT_TRUE(failing.host.advanceUntil([&] { return !failing.model.libraryBusy && failing.model.libraryTask.empty(); },
                                          120000));
    const std::string& status = failing.model.libraryStatus;
    EXPECT_TRUE(failing.model.libraryError);
    EXPECT_NE(status.find("reading the preset list failed"), std::string::npos) << status;
    EXPECT_NE(status.find("skipped notes.txt (not a preset or settings member)"), std::string::npos) << status;
    EXPECT_NE(status.find("slots that the file does not name were left as they were: 1.1.1"), std::string::npos) << status;
}

}  // namespace
}  // namespace orvel6::testing
