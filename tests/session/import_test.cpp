// Imports of one file and of batches against the simulated instrument, with the instrument's
// notices late or lost and uploads dropped: nothing is counted done that was not stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_rig.h"

namespace orvel6::testing {
namespace {

using fixtures::libraryPreset;

json batch(std::vector<json> files) { return {{"type", "slotImportBatch"}, {"files", files}}; }

TEST(Import, OneFileIsWrittenAndLabelledWithThePresetsNameOrTheFileName) {
    LibraryRig rig;
    rig.readList();
    rig.gesture(LibraryRig::importGesture(libraryPreset("Glass Harp"), 1, 0, 1, "other.orv6"));
    EXPECT_EQ(rig.model.libraryStatus, "writing \"Glass Harp\" into 2.1.2\u2026");
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_EQ(rig.instrumentName(37), "Glass Harp");
    EXPECT_FALSE(rig.model.libraryError);
    rig.expectListsAgree();

    rig.gesture(LibraryRig::importGesture(libraryPreset("", 3), 1, 0, 2, "named by file.orv6"));
    EXPECT_EQ(rig.model.libraryStatus, "writing \"named by file.orv6\" into 2.1.3\u2026");
    ASSERT_TRUE(rig.runQuiet());

    rig.gesture({{"type", "slotImport"}, {"bank", 0}, {"sub", 0}, {"preset", 0}, {"data", "bm9wZQ=="}});
    EXPECT_TRUE(rig.model.libraryError);
    EXPECT_EQ(rig.model.libraryStatus.rfind("not an ORVEL 6 preset file (", 0), 0u);
    EXPECT_EQ(rig.instrumentName(0), "The BBD Orchestra");
}

TEST(Import, ABatchSkipsWhatIsNotAPresetAndCountsOnlyWhatWasWritten) {
    LibraryRig rig;
    rig.readList();
    rig.link.clearRecords();
    rig.gesture(batch({LibraryRig::batchFile(libraryPreset("One"), 1, 0, 1),
                       {{"data", "bm9wZQ=="}, {"bank", 1}, {"sub", 0}, {"preset", 2}, {"fileName", "bad.orv6"}},
                       LibraryRig::batchFile(libraryPreset("Two"), 1, 0, 3)}));
    EXPECT_EQ(rig.model.libraryTask, "import");
    EXPECT_EQ(rig.model.libraryStatus, "writing \"One\" into 2.1.2 (1 of 2)\u2026");
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_EQ(rig.model.libraryStatus, "import of 2 of 3 presets done");
    EXPECT_FALSE(rig.model.libraryError);
    EXPECT_EQ(rig.instrumentName(37), "One");
    EXPECT_TRUE(rig.instrumentSlot(38).empty);
    EXPECT_EQ(rig.instrumentName(39), "Two");
    // One list read, at the end.
    EXPECT_EQ(rig.link.sentOf(Cmd::GET_PRESET_LIST).size(), 1u);

    rig.expectListsAgree();
    bool skipLogged = false;
    for (const auto& line : rig.host.logLines) skipLogged |= line.rfind("DeviceSession: import skips bad.orv6: ", 0) == 0;
    EXPECT_TRUE(skipLogged);
}

TEST(Import, BatchesRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        json gesture;
        std::string status;
    };
    const Case cases[] = {
        {"no files key", {{"type", "slotImportBatch"}}, "no files to import"},
        {"files not an array", {{"type", "slotImportBatch"}, {"files", 3}}, "no files to import"},
        {"nothing usable",
         batch({{{"data", "eA=="}, {"bank", 0}, {"sub", 0}, {"preset", 0}}, {{"data", "eA=="}, {"bank", 0}}}),
         "none of the files is an ORVEL 6 preset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryRig rig;
        rig.readList();
        rig.link.clearRecords();
        rig.gesture(c.gesture);
        EXPECT_EQ(rig.model.libraryStatus, c.status);
        EXPECT_TRUE(rig.model.libraryError);
        EXPECT_TRUE(rig.link.sentOf(Cmd::WRITE_SLOT).empty());
    }
    LibraryRig rig;
    rig.readList();
    rig.gesture(batch({LibraryRig::batchFile(libraryPreset("One"), 1, 0, 1)}));
    rig.gesture(batch({LibraryRig::batchFile(libraryPreset("Two"), 1, 0, 2)}));
    EXPECT_EQ(rig.model.libraryStatus, "the import is still running");
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_EQ(rig.model.libraryStatus, "import of 1 preset done");
    EXPECT_TRUE(rig.instrumentSlot(38).empty);
    rig.link.fakeClose();
    rig.gesture(batch({LibraryRig::batchFile(libraryPreset("Two"), 1, 0, 2)}));
    EXPECT_EQ(rig.model.libraryStatus, "no ORVEL 6 connected");
}

// The instrument's notices of the uploads come late (past the settle time) or not at all: the
// uploads end by their settle times and the final list shows every file written.
TEST(Import, NoticesLateOrLostChangeNothingWritten) {
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "lost" : "late");
        LibraryRig rig;
        rig.readList();
        if (lost)
            rig.link.drop(In, command(Cmd::PRESET_LIST_CHANGED), FaultTransport::Rule::every);
        else
            rig.link.delay(In, command(Cmd::PRESET_LIST_CHANGED), 2500, FaultTransport::Rule::every);
        rig.gesture(batch({LibraryRig::batchFile(libraryPreset("One"), 1, 0, 1), LibraryRig::batchFile(libraryPreset("Two"), 1, 0, 2),
                           LibraryRig::batchFile(libraryPreset("Three"), 1, 0, 3)}));
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_EQ(rig.model.libraryStatus, "import of 3 presets done");
        EXPECT_FALSE(rig.model.libraryError);
        EXPECT_EQ(rig.instrumentName(37), "One");
        EXPECT_EQ(rig.instrumentName(38), "Two");
        EXPECT_EQ(rig.instrumentName(39), "Three");
        rig.expectListsAgree();
    }
}

// An upload lost on the way ends by its settle time as if written; the list read at the end
// shows otherwise, and the status says so, naming the slot.
TEST(Import, ADroppedUploadIsReportedNotCountedDone) {
    LibraryRig rig;
    rig.readList();
    rig.link.drop(Out, [](const sysex::Frame& f) { return f.cmd == number(Cmd::WRITE_SLOT) && f.c == 2; },
                  FaultTransport::Rule::every);
    rig.gesture(batch({LibraryRig::batchFile(libraryPreset("One"), 1, 0, 1), LibraryRig::batchFile(libraryPreset("Two"), 1, 0, 2)}));
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_TRUE(rig.model.libraryError);
    EXPECT_EQ(rig.model.libraryStatus,
              "writing \"Two\" into 2.1.3 (2 of 2) failed: ORVEL 6 reported it done, but the preset list shows 2.1.3 "
              "is empty (expected \"Two\")");
    EXPECT_EQ(rig.instrumentName(37), "One");
    EXPECT_TRUE(rig.instrumentSlot(38).empty);
    // The error outlives a port change: it tells of a preset not stored.
    const std::string status = rig.model.libraryStatus;
    rig.link.fakeClose();
    rig.host.advance(100);
    rig.link.fakeReopen();
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_EQ(rig.model.libraryStatus, status);
    EXPECT_TRUE(rig.model.libraryError);

    // One file on its own: the same, without the page having asked for the list.
    LibraryRig single;
    single.link.drop(Out, command(Cmd::WRITE_SLOT), FaultTransport::Rule::every);
    single.gesture(LibraryRig::importGesture(libraryPreset("Lost"), 1, 0, 1));
    ASSERT_TRUE(single.runQuiet());
    EXPECT_TRUE(single.model.libraryError);
    EXPECT_NE(single.model.libraryStatus.find("2.1.2 is empty (expected \"Lost\")"), std::string::npos)
        << single.model.libraryStatus;
}

TEST(Import, LongTextsAreCheckedAsTheInstrumentCutsThem) {
    LibraryRig rig;
    rig.readList();
    const std::string description(95, 'd'), author(31, 'a');
    const PresetImage image = libraryPreset("Long", 2, description, author);
    rig.gesture(LibraryRig::importGesture(image, 1, 0, 1));
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_FALSE(rig.model.libraryError) << rig.model.libraryStatus;

    // An instrument that keeps the texts as far as its metadata packet carries them: the slot
    // holds them so cut (stored here behind the session's back, the upload itself lost).
    PresetImage cut = image;
    cut.description = manifest::cutUtf8(description, manifest::packetDescriptionBytes);
    cut.author = manifest::cutUtf8(author, manifest::packetAuthorBytes);
    cut.setSlot({1, 0, 2});
    rig.sim.sendPaced(number(Cmd::WRITE_SLOT), 1, 0, 2, sysex::chunkImage(cut.toDeflated()));
    rig.link.drop(Out, command(Cmd::WRITE_SLOT), FaultTransport::Rule::every);
    rig.gesture(LibraryRig::importGesture(image, 1, 0, 2));
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_EQ(rig.model.presetList[38].author, std::string(16, 'a'));
    EXPECT_FALSE(rig.model.libraryError) << rig.model.libraryStatus;
}

}  // namespace
}  // namespace orvel6::testing
