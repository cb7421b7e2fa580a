// What a stored slot is taken to hold: the list may show the same texts over another sound, so
// every upload into a slot is read back and compared by sound, texts and category.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "library_rig.h"

namespace orvel6::testing {
namespace {

using fixtures::libraryPreset;

// Slot index counted from zero for bank 1, sub 0, preset 1: a bank takes 36 indices, and 36 + 1 =
// 37. The gestures and the backup member name below spell the same slot as 1, 0, 1, and the
// expected messages as 2.1.2, so all of them have to change together.
constexpr int target = 37;  // 2.1.2

// Searches everything recorded since the link's records were last cleared, so a test that loads a
// slot first has to clear them before relying on the answer.
bool programChangeSent(const LibraryRig& rig) {
    for (const auto& r : rig.link.sent)
        if (r.kind == FaultTransport::Record::Kind::ProgramChange) return true;
    return false;
}

// Blank texts leave a comparison by name nothing to go on; the switch byte gives the sound
// something of its own.
PresetImage emptyTexts() {
    PresetImage p = libraryPreset("", 0, "", "");
    p.groups[0].sound.switchBytes[0] = 3;
    return p;
}

// The member's name carries the zero-based bank, sub and preset, which is what directs the restore
// to target.
json restoreOf(const PresetImage& image) {
    return {{"type", "restore"}, {"data", fixtures::backupFile({{"preset_1_0_1.bin", image.toDeflated()}})}};
}

// Target holds one sound and each gesture sends another under equal texts while uploads are
// dropped. The list shows the expected texts either way, so only reading the slot back can reveal
// the loss.
TEST(ReadBack, ALostUploadUnderTheSameTextsIsAnErrorNamingTheSlot) {
    struct Case {
        const char* name;
        std::function<void(LibraryRig&)> gesture;
        std::string why;
    };
    const Case cases[] = {
        {"import of one file", [](LibraryRig& rig) { rig.gesture(LibraryRig::importGesture(sameTexts(2), 1, 0, 1)); },
         "it holds another sound"},
        {"batch import",
         [](LibraryRig& rig) {
             rig.gesture({{"type", "slotImportBatch"}, {"files", json::array({LibraryRig::batchFile(sameTexts(2), 1, 0, 1)})}});
         },
         "it holds another sound"},
        {"restore", [](LibraryRig& rig) { rig.gesture(restoreOf(sameTexts(2))); }, "it holds another sound"},
        {"copy by transfer",
         [](LibraryRig& rig) {
             // Index 3 is bank 0, sub 0, preset 3, the source that the gesture below names.
             rig.storeOnInstrument(3, sameTexts(2));
             // Unanswered, the copy goes on by transfer.
             rig.link.drop(Out, command(Cmd::COPY_SLOT), FaultTransport::Rule::every);
             // Two losses work together here: the dropped copy command forces an upload, and the
             // loop's WRITE_SLOT rule then loses that upload. If the copy command got through,
             // there would be no upload to lose.
             rig.gesture({{"type", "slotCopy"}, {"bank", 0}, {"sub", 0}, {"preset", 3}, {"toBank", 1}, {"toSub", 0},
                          {"toPreset", 1}});
         },
         "it holds another sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps drop rules and stored slots from carrying over into the
        // next.
        LibraryRig rig;
        rig.storeOnInstrument(target, sameTexts(1));
        rig.readList();
        // The rule takes every match, so an upload that is sent again is lost too. Losing only the
        // first could let a repeat deliver the preset and end the case without an error.
        rig.link.drop(Out, command(Cmd::WRITE_SLOT), FaultTransport::Rule::every);
        c.gesture(rig);
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_TRUE(rig.model.libraryError) << rig.model.libraryStatus;
        EXPECT_NE(rig.model.libraryStatus.find("2.1.2 does not hold what was sent (" + c.why + ")"), std::string::npos)
            << rig.model.libraryStatus;
        EXPECT_EQ(rig.model.libraryStatus.find(" done"), std::string::npos) << rig.model.libraryStatus;
    }
}

TEST(ReadBack, ARestoredPresetWithoutTextsIntoAnEmptySlotIsCheckedToo) {
    LibraryRig rig;
    rig.readList();
    ASSERT_TRUE(rig.model.presetList.at(target).empty);
    rig.link.drop(Out, command(Cmd::WRITE_SLOT), FaultTransport::Rule::every);
    rig.gesture(restoreOf(emptyTexts()));
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_TRUE(rig.model.libraryError);
    EXPECT_NE(rig.model.libraryStatus.find("2.1.2 does not hold what was sent (it is empty)"), std::string::npos)
        << rig.model.libraryStatus;

    // Delivered, the same restore ends done.
    LibraryRig good;
    good.readList();
    good.gesture(restoreOf(emptyTexts()));
    ASSERT_TRUE(good.runQuiet());
    // rfind from position 0 is a prefix test, so the status may say more after "done".
    EXPECT_EQ(good.model.libraryStatus.rfind("restore of 1 presets done", 0), 0u) << good.model.libraryStatus;
    EXPECT_EQ(good.link.sentOf(Cmd::READ_SLOT).size(), 1u) << "the slot was read back once";
}

// Load 2.1.2, edit its sound, write it back: the list shows the same name whether or not the
// upload arrived.
struct WriteRig : LibraryRig {
    WriteRig() {
        storeOnInstrument(target, sameTexts(1));
        readList();
        gesture({{"type", "loadSlot"}, {"bank", 1}, {"sub", 0}, {"preset", 1}});
        // EXPECT, since the ASSERT macros return from the function and cannot be used in a
        // constructor. A failed load is therefore reported but does not stop the test.
        EXPECT_TRUE(runQuiet());
        host.advance(2000);
        EXPECT_EQ(model.editBuffer->name, "Same");
        // This changes the buffer directly instead of through a gesture, so the dirty flag has to
        // be set by hand as well.
        model.editBuffer->groups[0].sound.switchBytes[0] = 9;
        model.dirty = true;
        // Drops the traffic of the setup, so that program changes and slot reads found later
        // belong to the write under test.
        link.clearRecords();
    }
};

TEST(ReadBack, AWriteIsLoadedAndCleanOnlyOnceTheSlotHoldsItsSound) {
    {
        WriteRig rig;
        rig.link.drop(Out, command(Cmd::WRITE_SLOT), FaultTransport::Rule::every);
        rig.gesture({{"type", "write"}});
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_TRUE(rig.model.libraryError);
        EXPECT_NE(rig.model.libraryStatus.find("2.1.2 does not hold what was sent (it holds another sound)"),
                  std::string::npos)
            << rig.model.libraryStatus;
        EXPECT_FALSE(programChangeSent(rig)) << "the old sound was not loaded over the edits";
        EXPECT_TRUE(rig.model.dirty);
        EXPECT_EQ(rig.model.editBuffer->groups[0].sound.switchBytes[0], 9);
    }
    {
        WriteRig rig;
        rig.gesture({{"type", "write"}});
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_FALSE(rig.model.libraryError) << rig.model.libraryStatus;
        // The last status names the load, not the write, because loading the slot is the final
        // step of a write that was confirmed.
        EXPECT_EQ(rig.model.libraryStatus, "loading 2.1.2 done");
        EXPECT_TRUE(programChangeSent(rig));
        EXPECT_FALSE(rig.model.dirty);
        // The read-back went between the list read and the program change.
        double read = 0, program = 0;
        // Each variable keeps the time of the last match, and 0 means none was seen. The setup has
        // already advanced the clock by 2000 ms, so no real frame can carry time 0.
        for (const auto& r : rig.link.sent) {
            if (r.isFrame(Cmd::READ_SLOT)) read = r.atMs;
            if (r.kind == FaultTransport::Record::Kind::ProgramChange) program = r.atMs;
        }
        EXPECT_GT(read, 0);
        EXPECT_LT(read, program);
    }
}

TEST(ReadBack, AnEditMadeDuringTheWriteIsNeverLost) {
    WriteRig rig;
    rig.gesture({{"type", "write"}});
    // Long enough for the write to start and short enough that it has not finished, so the edit
    // falls in between.
    rig.host.advance(20);
    rig.gesture({{"type", "setParam"}, {"id", "wave"}, {"f", 0.5}});
    // A copy, not a reference: the comparison after the write would otherwise set the buffer
    // against itself.
    const PresetImage edited = *rig.model.editBuffer;
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_FALSE(programChangeSent(rig)) << "loading the slot would replace the later edit";
    EXPECT_TRUE(rig.model.dirty);
    EXPECT_TRUE(rig.model.editBuffer->sameSound(edited));
    EXPECT_EQ(rig.model.libraryStatus,
              "writing 2.1.2 done; the preset was edited during the write: the slot is not loaded and your edits stay "
              "unsaved");
    EXPECT_EQ(rig.instrumentSlot(target).name, "Same");
}

// Settings long enough for three chunks, as JSON.
std::string longSettings() {
    // 28 characters here, 200 of filler and 2 to close make 230. With three chunks, number 1 is
    // the middle one, so losing it leaves a gap between two that arrive.
    std::string text = "{\"presetChannel\":3,\"notes\":\"";
    text += std::string(200, 'n');
    return text + "\"}";
}

TEST(ReadBack, SettingsAreStoredAndRestoredOnlyWhole) {
    struct Case {
        const char* name;
        std::function<void(LibraryRig&)> fault;
    };
    const Case restores[] = {
        {"a chunk of the upload lost", [](LibraryRig& rig) { rig.link.drop(Out, chunk(Cmd::SET_SETTINGS, 1)); }},
        {"a data byte of the upload damaged",
         [](LibraryRig& rig) {
             // Flipping the lowest bit keeps the byte within the 7 bits SysEx data allows and
             // leaves the length alone, so only the content gives the damage away.
             rig.link.rewrite(Out, chunk(Cmd::SET_SETTINGS, 0), [](sysex::Frame& f) { f.payload[10] ^= 0x01; });
         }},
    };
    for (const Case& c : restores) {
        SCOPED_TRACE(c.name);
        LibraryRig rig;
        rig.readList();
        const std::string settings = longSettings();
        c.fault(rig);
        rig.gesture({{"type", "restore"},
                     {"data", fixtures::backupFile({{"global_settings.json", {settings.begin(), settings.end()}}})}});
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_TRUE(rig.model.libraryError) << rig.model.libraryStatus;
        EXPECT_NE(rig.model.libraryStatus.find("restoring the settings failed: ORVEL 6 holds other settings than the file's"),
                  std::string::npos)
            << rig.model.libraryStatus;
    }

    const Case backups[] = {
        {"a chunk of the answer lost", [](LibraryRig& rig) { rig.link.drop(In, chunk(Cmd::GET_SETTINGS, 1)); }},
        {"a chunk of the answer cut short",
         [](LibraryRig& rig) {
             // The chunk still arrives, so counting chunks would not notice; what is missing is
             // its tail.
             rig.link.rewrite(In, chunk(Cmd::GET_SETTINGS, 0), [](sysex::Frame& f) { f.payload.resize(40); });
         }},
    };
    for (const Case& c : backups) {
        SCOPED_TRACE(c.name);
        LibraryRig rig;
        const std::string settings = longSettings();
        rig.readList();
        // An undisturbed restore first puts the long settings on the instrument, so that the
        // backup's answer has several chunks to damage.
        rig.gesture({{"type", "restore"},
                     {"data", fixtures::backupFile({{"global_settings.json", {settings.begin(), settings.end()}}})}});
        ASSERT_TRUE(rig.runQuiet());
        ASSERT_FALSE(rig.model.libraryError) << rig.model.libraryStatus;
        // Set only now, so that it cannot disturb a settings answer during the restore above.
        c.fault(rig);
        rig.gesture({{"type", "backup"}, {"fileName", "b.orv6-backup"}});
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_TRUE(rig.model.libraryError) << rig.model.libraryStatus;
        EXPECT_NE(rig.model.libraryStatus.find("ORVEL 6 sent nothing for the settings"), std::string::npos)
            << rig.model.libraryStatus;
        // Incomplete settings are left out of the archive altogether, so a later restore from it
        // cannot write a fragment back.
        for (const auto& member : rig.exportedArchive()) EXPECT_NE(member.name, "global_settings.json");
    }
}

}  // namespace
}  // namespace orvel6::testing
