// Restores against the simulated instrument: the order and pacing of the uploads, the member
// names, hostile archives, list reads around the uploads, lost uploads and a lost link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_rig.h"

namespace orvel6::testing {
namespace {

using fixtures::libraryPreset;

// Gives the deflated bytes that a backup member holds. The tests tell presets apart by name; seed
// differs from 0 only where an earlier and a later member go for the same slot.
std::vector<uint8_t> presetBytes(const std::string& name, int seed = 0) {
    return libraryPreset(name, 4, "restored", "tests", seed).toDeflated();
}

std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// Only builds the gesture; the caller hands it to the rig. The order of members matters, because
// uploads are expected in file order and the later of two members for one slot wins.
json restoreGesture(const std::vector<zip::Entry>& members) {
    return {{"type", "restore"}, {"data", fixtures::backupFile(members)}};
}

// Slot labels of the uploads that went out, in order, from their first chunks.
std::vector<std::string> uploads(const LibraryRig& rig, Cmd cmd = Cmd::WRITE_SLOT) {
    // A payload opens with its chunk index in two bytes, so only a chunk with index 0, 0 is
    // counted: an upload of three chunks gives one label. The length check keeps a short payload
    // from being read past its end.
    std::vector<std::string> out;
    for (const auto& r : rig.link.sentOf(cmd))
        if (r.frame.payload.size() >= 2 && r.frame.payload[0] == 0 && r.frame.payload[1] == 0)
            out.push_back(slotLabel(r.frame.a, r.frame.b, r.frame.c));
    return out;
}

TEST(Restore, SettingsFirstThenEachPresetASecondApartThenTheInstrumentIsReadAgain) {
    LibraryRig rig;
    rig.readList();
    // Packing adds one byte to each group of up to seven. 162 bytes are 23 full groups, which
    // become 184 bytes, and one byte left over, which becomes 2: 186 in all. The length is chosen
    // so that the last chunk is shorter than the others.
    const std::string settings(162, 'x');
    // The list read above has left its own requests in the records. With them gone, the first
    // entry of each command below belongs to the restore.
    rig.link.clearRecords();
    rig.gesture(restoreGesture({{"global_settings.json", text(settings)},
                                {"preset_0_0_0.bin", presetBytes("First")},
                                {"preset_1_2_3.bin", presetBytes("Second")}}));
    EXPECT_EQ(rig.model.libraryTask, "restore");
    ASSERT_TRUE(rig.runQuiet());
    // Only the first 40 characters are compared, which end inside the word "done"; what the status
    // says after that is left to other tests.
    EXPECT_EQ(rig.model.libraryStatus.substr(0, 40), "restore of 2 presets and the settings do");
    EXPECT_EQ(rig.instrumentName(0), "First");
    // Banks hold 36 slots and rows 6, so member 1_2_3 is slot 36 + 12 + 3 = 51. Labels count from
    // one, which makes the same slot 2.3.4 below.
    EXPECT_EQ(rig.instrumentName(1 * 36 + 2 * 6 + 3), "Second");

    // 162 bytes pack into 186: chunks of 81, 81 and 24 bytes after their four-byte prefix.
    const auto settingsChunks = rig.link.sentOf(Cmd::SET_SETTINGS);
    ASSERT_EQ(settingsChunks.size(), 3u);
    EXPECT_EQ(settingsChunks[0].frame.payload.size(), 85u);
    EXPECT_EQ(settingsChunks[2].frame.payload.size(), 28u);
    // The prefix is the chunk index and then the chunk count, each in two bytes with the low one
    // first: index 2 of 3 chunks.
    EXPECT_EQ((std::vector<uint8_t>(settingsChunks[2].frame.payload.begin(), settingsChunks[2].frame.payload.begin() + 4)),
              (std::vector<uint8_t>{2, 0, 3, 0}));

    EXPECT_EQ(uploads(rig), (std::vector<std::string>{"1.1.1", "2.3.4"}));
    const auto writes = rig.link.sentOf(Cmd::WRITE_SLOT);
    // The pause is measured from the instrument's notice that its list changed, which marks the
    // end of the first write, and not from the last chunk sent.
    const double firstEnd = rig.link.receivedOf(Cmd::PRESET_LIST_CHANGED).at(0).atMs;
    double secondStart = 0;
    for (const auto& w : writes)
        if (w.frame.a == 1) {
            // Only the second preset goes to bank index 1, so the first such frame is the start of
            // its upload.
            secondStart = w.atMs;
            break;
        }
    EXPECT_GE(secondStart - firstEnd, 1000);
    // The upper bound shows that the second upload follows soon after the pause of one second; the
    // 100 ms leave room for the host's timing.
    EXPECT_LT(secondStart - firstEnd, 1100);
    // Then the instrument is waited for, and the list, the settings and the edit buffer read.
    const double lastUpload = writes.back().atMs;
    // The instrument gets at least 800 ms after the last chunk before it is asked for its version.
    // at(0) throws if no request was sent, which fails the test too.
    EXPECT_GE(rig.link.sentOf(Cmd::GET_VERSION).at(0).atMs - lastUpload, 800);
    EXPECT_FALSE(rig.link.sentOf(Cmd::GET_PRESET_CHANNEL).empty());
    // Entry 0 is the earliest list request, so if it is later than the last upload, all of them
    // are.
    EXPECT_GT(rig.link.sentOf(Cmd::GET_PRESET_LIST).at(0).atMs, lastUpload) << "no list read over the uploads";
    EXPECT_FALSE(rig.link.sentOf(Cmd::GET_EDIT_BUFFER).empty());
    rig.expectListsAgree();
}

TEST(Restore, MemberNamesAreMatchedExactlyAndTheLaterOfTwoForOneSlotWins) {
    LibraryRig rig;
    rig.readList();
    rig.gesture(restoreGesture({
        {"preset_0_0_2.bin", text("not a preset")},
        {"Folder/PRESET_0_0_1.BIN", presetBytes("Upper")},
        {"a\\b\\preset_0_1_0.bin", presetBytes("Backslashed")},
        {"preset_6_0_0.bin", presetBytes("Bank seven")},
        {"preset_00_0_0.bin", presetBytes("Two digits")},
        {"preset_+1_0_0.bin", presetBytes("Signed")},
        {"preset_0_0_0.bin.bak", presetBytes("Suffixed")},
        {"xpreset_0_0_0.bin", presetBytes("Prefixed")},
        {"preset_0 0_0.bin", presetBytes("Blank")},
        {"notes.txt", text("hello")},
        {"a.txt", text("a")},
        {"b.txt", text("b")},
        {"c.txt", text("c")},
        {"preset_0_0_3.bin", presetBytes("Earlier", 1)},
        {"preset_0_0_3.bin", presetBytes("Later", 2)},
        {"deep/global_settings.json", text("{\"a\":1}")},
    }));
    ASSERT_TRUE(rig.runQuiet());
    // Folders are cut off at either kind of slash and case is ignored, but the rest of the name
    // must match in full. The three uploads keep the order of the file, and slot 1.1.4 appears
    // once although two members name it.
    EXPECT_EQ(uploads(rig), (std::vector<std::string>{"1.1.2", "1.2.1", "1.1.4"}));
    EXPECT_EQ(uploads(rig, Cmd::SET_SETTINGS).size(), 1u);
    EXPECT_EQ(rig.instrumentName(1), "Upper");
    EXPECT_EQ(rig.instrumentName(6), "Backslashed");
    EXPECT_EQ(rig.instrumentName(3), "Later");
    EXPECT_EQ(rig.instrumentName(2), "Pulse Weight") << "the damaged member left the slot as it was";
    // The skipped members are in the final status, as an error.
    EXPECT_TRUE(rig.model.libraryError);
    const std::string& status = rig.model.libraryStatus;
    EXPECT_EQ(status.rfind("restore of 3 presets and the settings done; skipped preset_0_0_2.bin (", 0), 0u) << status;
    EXPECT_NE(status.find("notes.txt (not a preset or settings member)"), std::string::npos);
    EXPECT_NE(status.find("preset_0_0_2.bin ("), std::string::npos);
    // Eleven members are skipped: the damaged preset, six with unfit names and four text files.
    // Ten are named and one is counted. The earlier member for 1.1.4 is not among them, otherwise
    // the count would be 2.
    EXPECT_NE(status.find("and 1 more"), std::string::npos) << "ten names at most";
    EXPECT_NE(status.find("slots that the file does not name were left as they were: 1.1.1, "), std::string::npos);
}

TEST(Restore, HostileArchivesSendNothingOrOnlyWhatIsSound) {
    struct Case {
        const char* name;
        std::string data;
        std::string status;
    };
    std::vector<zip::Entry> thousands;
    for (int i = 0; i < 3000; ++i) thousands.push_back({"notes/" + std::to_string(i) + ".txt", text("x")});
    // Each of these members is a sound preset, so what is tested is that 3000 uploads to one slot
    // shrink to a single one. It is run apart from the cases below, which must send nothing.
    std::vector<zip::Entry> sameSlot;
    for (int i = 0; i < 3000; ++i) sameSlot.push_back({"preset_0_0_0.bin", presetBytes("Copy " + std::to_string(i))});
    std::vector<uint8_t> oversized = presetBytes("Huge");
    // The preset's own bytes stay in front and only zeros are added, up to one byte over the
    // limit, so that the size is the reason for the refusal.
    oversized.resize(sysex::maxChunkedImageBytes + 1, 0);
    const Case cases[] = {
        {"not base64 of an archive", "bm90IGEgemlw", "not a backup file"},
        {"a bomb", fixtures::zeroBombFile("preset_0_0_0.bin", 80u << 20), ""},
        {"thousands of members, none usable", fixtures::backupFile(thousands),
         "the file holds no ORVEL 6 presets or settings; skipped 0.txt (not a preset or settings member), "
         "1.txt (not a preset or settings member), 2.txt (not a preset or settings member), 3.txt (not a preset or "
         "settings member), 4.txt (not a preset or settings member), 5.txt (not a preset or settings member), 6.txt "
         "(not a preset or settings member), 7.txt (not a preset or settings member), 8.txt (not a preset or settings "
         "member), 9.txt (not a preset or settings member) and 2990 more"},
        {"settings too large to send", fixtures::backupFile({{"global_settings.json", std::vector<uint8_t>(1200000, '{')}}),
         "the file holds no ORVEL 6 presets or settings; skipped global_settings.json (too large to send)"},
        {"a preset too large to send", fixtures::backupFile({{"preset_0_0_0.bin", oversized}}),
         "the file holds no ORVEL 6 presets or settings; skipped preset_0_0_0.bin (too large to send)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps the records and the slot names of one archive from hiding
        // the effect of another.
        LibraryRig rig;
        rig.readList();
        rig.gesture({{"type", "restore"}, {"data", c.data}});
        ASSERT_TRUE(rig.runQuiet());
        EXPECT_TRUE(rig.model.libraryError);
        // An empty status in the table means that the wording is not compared, as for the bomb;
        // the error flag and the silence on the link are checked regardless.
        if (!c.status.empty()) { EXPECT_EQ(rig.model.libraryStatus, c.status); }
        EXPECT_TRUE(rig.link.sentOf(Cmd::WRITE_SLOT).empty());
        EXPECT_TRUE(rig.link.sentOf(Cmd::SET_SETTINGS).empty());
        EXPECT_EQ(rig.instrumentName(0), "The BBD Orchestra");
    }
    LibraryRig rig;
    rig.readList();
    rig.gesture({{"type", "restore"}, {"data", fixtures::backupFile(sameSlot)}});
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_EQ(uploads(rig), std::vector<std::string>{"1.1.1"}) << "one slot, restored once";
    EXPECT_EQ(rig.instrumentName(0), "Copy 2999");
}

TEST(Restore, ListReadsWaitUntilTheUploadsAreOver) {
    LibraryRig rig;
    rig.readList();
    // A read under way when the restore starts: the first upload waits for its end.
    rig.gesture({{"type", "manifest"}});
    // The test depends on the read still being under way here; without that the restore would have
    // nothing to wait for.
    ASSERT_TRUE(rig.model.readingPresetList);
    rig.link.clearRecords();
    rig.gesture(restoreGesture({{"preset_0_0_0.bin", presetBytes("A")}, {"preset_0_0_1.bin", presetBytes("B")}}));
    ASSERT_TRUE(rig.runQuiet());
    const auto lists = rig.link.receivedOf(Cmd::GET_PRESET_LIST);
    ASSERT_FALSE(lists.empty());
    const auto writes = rig.link.sentOf(Cmd::WRITE_SLOT);
    ASSERT_FALSE(writes.empty());
    double listEnd = 0;
    // Ends up as the time of the last list frame received before the first upload. The 1 ms of
    // slack lets in a frame that arrives together with the upload or just after it, and the strict
    // comparison below then fails.
    for (const auto& r : lists)
        if (r.atMs < writes.front().atMs + 1) listEnd = r.atMs;
    // A zero would mean that no list frame came before the upload, and the next check would pass
    // without showing anything.
    EXPECT_GT(listEnd, 0);
    EXPECT_GT(writes.front().atMs, listEnd);

    // A read scheduled before it (a notice from the panel) is made once, at the end.
    rig.sim.sendSysEx(number(Cmd::DELETE_SLOT), 0, 0, 5, {});
    // The 40 ms let the notice arrive. The records are cleared after it, so the single request
    // counted below was sent after that point.
    rig.host.advance(40);
    rig.link.clearRecords();
    rig.gesture(restoreGesture({{"preset_0_0_0.bin", presetBytes("C")}, {"preset_0_0_1.bin", presetBytes("D")}}));
    ASSERT_TRUE(rig.runQuiet());
    const auto requests = rig.link.sentOf(Cmd::GET_PRESET_LIST);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_GT(requests[0].atMs, rig.link.sentOf(Cmd::WRITE_SLOT).back().atMs);
    // Slot index 5 was deleted by the notice and not by the restore, so the read at the end has to
    // cover the postponed one as well.
    EXPECT_TRUE(rig.model.presetList[5].empty);
    EXPECT_EQ(rig.model.presetList[1].name, "D");
}

TEST(Restore, ADroppedUploadIsReportedNamingItsSlot) {
    LibraryRig rig;
    rig.readList();
    // Every chunk of the second upload is lost on the way.
    rig.link.drop(Out, [](const sysex::Frame& f) { return f.cmd == number(Cmd::WRITE_SLOT) && f.c == 1; },
                  FaultTransport::Rule::every);
    // The filter looks at the last address byte, which is 1 for 1.1.2 and 0 for 1.1.1, so the
    // first upload gets through.
    rig.gesture(restoreGesture({{"preset_0_0_0.bin", presetBytes("A")}, {"preset_0_0_1.bin", presetBytes("B")}}));
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_TRUE(rig.model.libraryError);
    EXPECT_EQ(rig.model.libraryStatus.rfind("restoring 1.1.2 (2 of 2) failed: ", 0), 0u) << rig.model.libraryStatus;
    // The loss is noticed by what the slot holds: it still has its old name where the uploaded one
    // was expected.
    EXPECT_NE(rig.model.libraryStatus.find("1.1.2 holds \"Plook\" (expected \"B\")"), std::string::npos);
    EXPECT_EQ(rig.instrumentName(0), "A");
    EXPECT_EQ(rig.instrumentName(1), "Plook");
}

TEST(Restore, ALostLinkStopsItWithAnErrorAndKeepsThePresetsWritten) {
    LibraryRig rig;
    rig.readList();
    rig.gesture(restoreGesture({{"preset_0_0_0.bin", presetBytes("A")}, {"preset_0_0_1.bin", presetBytes("B")},
                                {"preset_0_0_2.bin", presetBytes("C")}}));
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.instrumentName(0) == "A"; }, 10000));
    // Uploads lie at least a second apart, so 600 ms after the first preset has landed the restore
    // is in the pause before the second, and the link closes between two uploads.
    rig.host.advance(600);
    rig.link.fakeClose();
    rig.host.advance(2000);
    EXPECT_EQ(rig.model.libraryStatus, "no ORVEL 6 connected");
    EXPECT_TRUE(rig.model.libraryError);
    EXPECT_TRUE(rig.model.libraryTask.empty());
    EXPECT_EQ(rig.instrumentName(0), "A");
    EXPECT_EQ(rig.instrumentName(2), "Pulse Weight");
    rig.link.fakeReopen();
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_EQ(rig.model.libraryStatus, "no ORVEL 6 connected") << "the lost task stays reported";
}

TEST(Restore, RefusedWithoutALinkOrSomethingToRestore) {
    LibraryRig rig;
    // The link is up here, so the refusal is due to the empty archive. The second gesture has a
    // usable member and fails only for want of a link.
    rig.gesture(restoreGesture({}));
    EXPECT_EQ(rig.model.libraryStatus, "the file holds no ORVEL 6 presets or settings");
    rig.link.fakeClose();
    rig.gesture(restoreGesture({{"preset_0_0_0.bin", presetBytes("A")}}));
    EXPECT_EQ(rig.model.libraryStatus, "no ORVEL 6 connected");
    EXPECT_TRUE(rig.model.libraryError);
    // A refused restore must leave no task behind, or the library would look busy.
    EXPECT_TRUE(rig.model.libraryTask.empty());
}

TEST(Restore, AnUploadGoneToAnotherSlotIsReported) {
    LibraryRig rig;
    rig.readList();
    // The second preset lands in 1.1.6, a slot the file does not name.
    rig.link.rewrite(Out, [](const sysex::Frame& f) { return f.cmd == number(Cmd::WRITE_SLOT) && f.c == 1; },
                     [](sysex::Frame& f) { f.c = 5; }, FaultTransport::Rule::every);
    rig.gesture(restoreGesture({{"preset_0_0_0.bin", presetBytes("A")}, {"preset_0_0_1.bin", presetBytes("B")}}));
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_TRUE(rig.model.libraryError);
    // The altered last address byte, 5, is slot 1.1.6 and index 5 in the list. The preset arrives
    // whole but in the wrong place, so only a look at slots outside the file can find it.
    EXPECT_EQ(rig.instrumentName(5), "B");
    EXPECT_NE(rig.model.libraryStatus.find("1 slot not named changed meanwhile: 1.1.6"), std::string::npos)
        << rig.model.libraryStatus;
}

}  // namespace
}  // namespace orvel6::testing
