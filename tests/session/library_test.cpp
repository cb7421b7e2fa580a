// Single-slot library operations against the simulated instrument: each ends with the
// instrument's own list matching the status; refusals queue nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_rig.h"

namespace orvel6::testing {
namespace {

// Turns a zero-based bank, sub and preset into the flat index the instrument's list uses: six
// presets to a sub and six subs to a bank, so 36 slots to a bank. slot(1, 0, 1) is 36 + 0 + 1 =
// 37, which the status texts call 2.1.2 because they count from one. Nothing is range-checked
// here.
constexpr int slot(int bank, int sub, int preset) { return bank * 36 + sub * 6 + preset; }

TEST(Library, SlotOperationsChangeTheInstrumentAsTheStatusSays) {
    struct Case {
        const char* name;
        json gesture;
        std::string status;
        std::vector<std::pair<int, std::string>> names;  // instrument slot, name ("" for empty)
    };
    // Gestures count from zero and statuses from one, so bank 5, sub 5, preset 5 is 6.6.6, index
    // 215. The last case carries a name and a description, and the status left standing is that of
    // the describing, the step that ends last.
    const Case cases[] = {
        {"delete", {{"type", "slotDelete"}, {"bank", 0}, {"sub", 0}, {"preset", 1}}, "deleting 1.1.2 done", {{1, ""}}},
        {"copy", {{"type", "slotCopy"}, {"bank", 0}, {"sub", 0}, {"preset", 1}, {"toBank", 1}, {"toSub", 0}, {"toPreset", 1}},
         "copying 1.1.2 to 2.1.2 done", {{1, "Plook"}, {slot(1, 0, 1), "Plook"}}},
        {"move", {{"type", "slotMove"}, {"bank", 0}, {"sub", 0}, {"preset", 1}, {"toBank", 1}, {"toSub", 0}, {"toPreset", 1}},
         "moving 1.1.2 to 2.1.2 done", {{1, ""}, {slot(1, 0, 1), "Plook"}}},
        {"swap", {{"type", "slotSwap"}, {"bank", 0}, {"sub", 0}, {"preset", 0}, {"toBank", 5}, {"toSub", 5}, {"toPreset", 5}},
         "swapping 1.1.1 with 6.6.6 done", {{0, "Rust Pluck 215"}, {slot(5, 5, 5), "The BBD Orchestra"}}},
        {"rename", {{"type", "slotMeta"}, {"bank", 0}, {"sub", 0}, {"preset", 2}, {"name", "Renamed"}, {"category", 300}},
         "renaming 1.1.3 done", {{2, "Renamed"}}},
        {"rename and describe", {{"type", "slotMeta"}, {"bank", 0}, {"sub", 0}, {"preset", 2}, {"name", "N"}, {"description", "D"}},
         "describing 1.1.3 done", {{2, "N"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, because the cases reuse the same source slots and a delete or
        // move would empty them for the next one.
        LibraryRig rig;
        rig.readList();
        rig.gesture(c.gesture);
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_EQ(rig.model.libraryStatus, c.status);
        EXPECT_FALSE(rig.model.libraryError);
        for (const auto& [index, name] : c.names) {
            EXPECT_EQ(rig.instrumentName(index), name) << "slot " << index;
            // An empty expected name also means that the slot must be marked empty, so a slot that
            // merely lost its name would not pass.
            EXPECT_EQ(rig.instrumentSlot(index).empty, name.empty()) << "slot " << index;
        }
        rig.expectListsAgree();
    }
}

TEST(Library, RenamingClampsTheCategoryAndDescribingSendsOnlyTheDescription) {
    LibraryRig rig;
    rig.readList();
    // Neither gesture gives a name, so the first must leave "Pulse Weight" in place while its
    // category 300 is cut to 127. In the second, -5 is raised to 0.
    rig.gesture({{"type", "slotMeta"}, {"bank", 0}, {"sub", 0}, {"preset", 2}, {"category", 300}});
    rig.gesture({{"type", "slotMeta"}, {"bank", 0}, {"sub", 0}, {"preset", 3}, {"category", -5}, {"description", "Quiet"}});
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_EQ(rig.instrumentSlot(2).category, 127);
    EXPECT_EQ(rig.instrumentSlot(2).name, "Pulse Weight");
    EXPECT_EQ(rig.instrumentSlot(3).category, 0);
    EXPECT_EQ(rig.instrumentSlot(3).description, "Quiet");
    // Nothing clears the records in this test, so this counts the metadata packets of both
    // gestures together: three for two gestures, the second of which carries a category and a
    // description.
    EXPECT_EQ(rig.link.sentOf(Cmd::SET_SLOT_METADATA).size(), 3u);
}

TEST(Library, GesturesThatQueueNothing) {
    struct Case {
        const char* name;
        json gesture;
        const char* logged;  // nullptr: nothing logged
    };
    const Case cases[] = {
        {"copy onto itself", {{"type", "slotCopy"}, {"bank", 0}, {"sub", 0}, {"preset", 0}, {"toBank", 0}, {"toSub", 0}, {"toPreset", 0}}, nullptr},
        {"move without toPreset", {{"type", "slotMove"}, {"bank", 0}, {"sub", 0}, {"preset", 0}, {"toBank", 1}, {"toSub", 0}}, nullptr},
        {"meta with a number for a name", {{"type", "slotMeta"}, {"bank", 0}, {"sub", 0}, {"preset", 0}, {"name", 12}}, nullptr},
        {"delete without preset", {{"type", "slotDelete"}, {"bank", 0}, {"sub", 0}}, "DeviceSession: unknown gesture 'slotDelete'"},
        {"bank as text", {{"type", "slotDelete"}, {"bank", "0"}, {"sub", 0}, {"preset", 0}}, nullptr},
        {"import data as a number", {{"type", "slotImport"}, {"bank", 0}, {"sub", 0}, {"preset", 0}, {"data", 5}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryRig rig;
        rig.readList();
        // Reading the list has itself used the link, so the records and the log are emptied here.
        // Whatever the checks below find then comes from the gesture.
        rig.link.clearRecords();
        rig.host.logLines.clear();
        rig.gesture(c.gesture);
        // Looked at before any time passes: an operation queued by the gesture would still be
        // running at this point, while after the quiet run it could have ended unnoticed.
        EXPECT_FALSE(rig.model.libraryBusy);
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_TRUE(rig.wire().empty());
        if (c.logged) { EXPECT_TRUE(rig.logged(c.logged)); }
    }
}

TEST(Library, ARefusedCopyGoesOnByTransferAheadOfWhatWaitsBehindIt) {
    LibraryRig rig;
    rig.readList();
    // An answer of 0 refuses the copy, where 1 acknowledges it. The answer alone is rewritten and
    // the request still goes out, so it is the WRITE_SLOT frame timed below that shows the
    // transfer took place.
    rig.link.rewrite(In, command(Cmd::COPY_SLOT), [](sysex::Frame& f) { f.payload = {0}; }, FaultTransport::Rule::every);
    rig.gesture({{"type", "slotCopy"}, {"bank", 0}, {"sub", 0}, {"preset", 3}, {"toBank", 2}, {"toSub", 0}, {"toPreset", 1}});
    rig.gesture({{"type", "slotDelete"}, {"bank", 0}, {"sub", 0}, {"preset", 4}});
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_EQ(rig.link.sentOf(Cmd::COPY_SLOT).size(), 4u) << "the first try and three busy retries";
    EXPECT_EQ(rig.instrumentName(slot(2, 0, 1)), "Glass Harp");
    EXPECT_EQ(rig.instrumentName(3), "Glass Harp");
    EXPECT_TRUE(rig.instrumentSlot(4).empty);
    // The copy's upload went before the delete queued behind it.
    const auto sent = rig.link.sent;
    // Zero stands for "not seen". The loop keeps the time of the first upload frame and of the
    // last delete frame.
    double upload = 0, del = 0;
    for (const auto& r : sent) {
        if (r.isFrame(Cmd::WRITE_SLOT) && upload == 0) upload = r.atMs;
        if (r.isFrame(Cmd::DELETE_SLOT)) del = r.atMs;
    }
    // Without this check a missing upload would leave 0 and still pass as earlier than the delete.
    // A missing delete fails the next line, as nothing is less than 0 here.
    EXPECT_GT(upload, 0);
    EXPECT_LT(upload, del);
    EXPECT_EQ(rig.model.libraryStatus, "deleting 1.1.5 done");
    rig.expectListsAgree();
}

TEST(Library, ACopyThatTheListDoesNotShowIsAnError) {
    LibraryRig rig;
    rig.readList();
    // The instrument acknowledges the copy but stores nothing.
    rig.link.drop(Out, command(Cmd::COPY_SLOT));
    // The forged answer carries 1, so the copy counts as acknowledged and the failure can come
    // only from the list read afterwards.
    rig.link.forge({number(Cmd::COPY_SLOT), 0, 0, 0, {1}}, 20);
    rig.gesture({{"type", "slotCopy"}, {"bank", 0}, {"sub", 0}, {"preset", 3}, {"toBank", 2}, {"toSub", 0}, {"toPreset", 1}});
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_TRUE(rig.model.libraryError);
    EXPECT_EQ(rig.model.libraryStatus,
              "copying 1.1.4 to 3.1.2 failed: ORVEL 6 reported it done, but the preset list shows 3.1.2 is empty "
              "(expected \"Glass Harp\")");
}

TEST(Library, ExportNamesTheFileAfterTheSlotAndTheName) {
    struct Case {
        const char* name;
        std::string preset;
        std::string file;
    };
    // Slash, colon, star and control characters each become one underscore, so the tab, 0x01 and
    // 0x7F give "Tab_here__". Trailing blanks are dropped, and a name of blanks alone also loses
    // the space after the slot number.
    const Case cases[] = {
        {"plain", "Glass Harp", "2-3-4 Glass Harp.orv6"},
        {"separators and trailing blanks", "Lead/Pad: Big*  ", "2-3-4 Lead_Pad_ Big_.orv6"},
        {"control characters", "Tab\there\x01\x7F", "2-3-4 Tab_here__.orv6"},
        {"all blank", "   ", "2-3-4.orv6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryRig rig;
        rig.readList();
        rig.gesture(LibraryRig::importGesture(fixtures::libraryPreset(c.preset), 1, 2, 3));
        ASSERT_TRUE(rig.runQuiet());
        rig.gesture({{"type", "slotExport"}, {"bank", 1}, {"sub", 2}, {"preset", 3}});
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_EQ(rig.model.libraryStatus, "reading 2.3.4 done");
        EXPECT_EQ(rig.model.libraryExport.fileName, c.file);
        // The export must equal the instrument's own image of the slot byte for byte in deflated
        // form, not just carry the right name.
        EXPECT_EQ(fromBase64(rig.model.libraryExport.data), rig.sim.slotImage(1, 2, 3)->toDeflated());
    }
    // A rig that has exported nothing yet, so a sequence number still at 0 proves that the failed
    // read of an empty slot published no file.
    LibraryRig rig;
    rig.readList();
    rig.gesture({{"type", "slotExport"}, {"bank", 1}, {"sub", 0}, {"preset", 1}});
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_EQ(rig.model.libraryStatus, "reading 2.1.2 failed: the slot is empty");
    EXPECT_EQ(rig.model.libraryExport.seq, 0);
}

}  // namespace
}  // namespace orvel6::testing
