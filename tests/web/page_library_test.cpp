// The library screen in the real web view: slot operations worked through its buttons and
// dialogs, and the files that go through the configurator's file choosers (export, import,
// backup and restore), checked in the simulated instrument.
#include "page_fixture.h"

#ifdef ORVEL6_PAGE_TESTS

#include <ctime>

#include "model/base64.h"

namespace orvel6::pagetest {
namespace {

// The tests work the library screen by running JavaScript in the page, then pump until the model,
// the page or the simulated instrument shows the effect. On the screen and in the preset list a
// slot is one flat index, while gestures and slotImage take bank, sub and preset: index = bank *
// 36 + sub * 6 + preset. SetUp leaves the list and the edit buffer loaded and the screen drawn,
// which the helpers rely on. Tests that look for messages note sent.size() first, so that earlier
// ones do not count.
struct PageLibrary : PageFixture {
    void SetUp() override {
        PageFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked again
        // before the page is used.
        if (IsSkipped()) return;
        ASSERT_TRUE(connected());
        // entry() indexes the preset list without a range check, so the list must have arrived
        // before the first call.
        ASSERT_TRUE(pump([&] { return model().libraryLoaded && model().editBuffer.has_value(); }));
        run("O6.app.show('library')");
        // The page draws some time after the model changes, so the first slot's name is asked for
        // until it matches.
        ASSERT_EQ(askUntil("return T.all('.slot-name')[0].textContent", [&](const json& v) { return v == entry(0).name; }),
                  entry(0).name) << "the library screen does not show the instrument's list";
    }

    // Returns a reference into the live list. Names needed after an operation are copied out
    // beforehand, because the entry at an index changes with its slot.
    const manifest::Entry& entry(int index) const { return model().presetList[size_t(index)]; }

    // Selects slot `index` on the screen (switching banks as needed).
    void select(int index) {
        // The bank is clicked first because the slot buttons are counted within the bank shown:
        // index 37 gives tab 37 / 36 = 1 and button 37 % 36 = 1.
        run("T.all('.bank-tabs button')[" + std::to_string(index / 36) + "].click();"
            "T.all('button.slot')[" + std::to_string(index % 36) + "].click()");
    }

    // The library's status line once the queue has finished (its text ends in " done").
    bool settled() {
        // The wording of the status is not compared: any text ends the wait once no task is named
        // and nothing is busy. False means that this did not happen within the limit of 30.
        return pump([&] { return !model().libraryBusy && model().libraryTask.empty() && !model().libraryStatus.empty(); }, 30);
    }

    static std::string fileText(const fs::path& p) { return readFile(p); }
};

// The steps build on one another and cannot be reordered: the preset of slot 0 is copied to 37,
// moved on to 38, swapped into 3 and deleted there.
TEST_F(PageLibrary, SlotOperationsReachTheInstrument) {
    const std::string first = entry(0).name, second = entry(1).name;

    select(1);
    json g = gestureAfter("T.click('Load', '#screen-library')", "loadSlot");
    // The whole gesture is compared, so a missing or an additional field fails too.
    EXPECT_EQ(g, json({{"type", "loadSlot"}, {"bank", 0}, {"sub", 0}, {"preset", 1}}));
    EXPECT_TRUE(pump([&] { return model().editBuffer && model().editBuffer->name == second; })) << "the slot did not load";

    select(2);
    // The dialog's inputs are taken by position: 0 is the name and 2 the category. The category is
    // typed as text but must arrive in the gesture as a number.
    g = gestureAfter("T.click('Rename…'); var f = T.all('.dialog input'); T.type(f[0], 'Night Bells');"
                     "T.type(f[2], '9'); T.confirm()", "slotMeta");
    EXPECT_EQ(g.value("name", ""), "Night Bells");
    EXPECT_EQ(g.value("category", -1), 9);
    // entry(2) is read anew on each turn, so the wait sees the list change once the instrument's
    // answer is in.
    EXPECT_TRUE(pump([&] { return entry(2).name == "Night Bells" && entry(2).category == 9; }));
    EXPECT_EQ(askUntil("return T.all('.slot-name')[2].textContent", [](const json& v) { return v == "Night Bells"; }),
              "Night Bells");

    g = gestureAfter("T.click('Describe…'); T.type(T.all('.dialog textarea')[0], 'Bells at night'); T.confirm()",
                     "slotMeta");
    EXPECT_EQ(g.value("description", ""), "Bells at night");
    EXPECT_TRUE(pump([&] { return entry(2).description == "Bells at night"; }));

    select(0);
    // Target 37 is 1 * 36 + 0 * 6 + 1, hence bank 1, sub 0, preset 1 in the gesture. People see it
    // counted from one, as 2.1.2.
    g = gestureAfter("T.click('Copy to…'); T.choose(T.all('.dialog select')[0], 37); T.confirm()", "slotCopy");
    EXPECT_EQ(g.value("toBank", -1), 1);
    EXPECT_EQ(g.value("toSub", -1), 0);
    EXPECT_EQ(g.value("toPreset", -1), 1);
    // Both ends are checked: the image held by the simulated instrument and the configurator's own
    // list.
    EXPECT_TRUE(pump([&] {
        auto copy = rig->sim->slotImage(1, 0, 1);
        return copy && copy->name == first && !entry(37).empty;
    })) << "the copy did not reach slot 2.1.2";

    select(37);
    gestureAfter("T.click('Move to…'); T.choose(T.all('.dialog select')[0], 38); T.confirm()", "slotMove");
    EXPECT_TRUE(pump([&] { return entry(37).empty && entry(38).name == first; })) << "the move did not happen";

    select(38);
    gestureAfter("T.click('Swap with…'); T.choose(T.all('.dialog select')[0], 3); T.confirm()", "slotSwap");
    const std::string fourth = entry(3).name;
    // The name tells the two presets apart, so this needs slot 3 to have held one with a name
    // other than slot 0's.
    EXPECT_TRUE(pump([&] { return entry(3).name == first && entry(38).name != first; })) << "the swap did not happen";
    (void)fourth;

    select(3);
    g = gestureAfter("T.click('Delete…'); T.confirm()", "slotDelete");
    EXPECT_EQ(g, json({{"type", "slotDelete"}, {"bank", 0}, {"sub", 0}, {"preset", 3}}));
    EXPECT_TRUE(pump([&] { return entry(3).empty; }));
    EXPECT_EQ(askUntil("return T.all('button.slot')[3].classList.contains('empty')", [](const json& v) { return v == true; }),
              true);

    gestureAfter("T.click('Refresh')", "manifest");
}

TEST_F(PageLibrary, ADestructiveStepCancelledSendsNothing) {
    select(0);
    for (const char* button : {"Delete…", "Move to…", "Factory reset…"}) {
        SCOPED_TRACE(button);
        const size_t from = sent.size();
        run(std::string("T.click('") + button + "')");
        // dialogText() gives null while no dialog is open, so anything else means that the
        // question is up.
        EXPECT_NE(ask("return T.dialogText()"), nullptr) << "no question was asked";
        run("T.button('Cancel', '.dialog').click()");
        // The condition is never true, so this pumps for the full 0.3 and gives a wrongly sent
        // gesture time to arrive before its absence is checked.
        pump([] { return false; }, 0.3);
        EXPECT_TRUE(requestsNamed("gesture", from).empty());
    }
    EXPECT_FALSE(entry(0).empty);
}

TEST_F(PageLibrary, AnExportIsOfferedOnceSavedAndImportedIntoAnotherSlot) {
    select(0);
    gestureAfter("T.click('Export…')", "slotExport");
    // The suggested name counts bank, sub and preset from one, so slot 0 becomes 1-1-1.
    EXPECT_EQ(suggestedName("Save ORVEL 6 preset"), "1-1-1 " + entry(0).name + ".orv6");
    // The file is saved under another name than the one suggested, and the import further down
    // must report this one.
    const fs::path file = documents() / "exported.orv6";
    saveAs("Save ORVEL 6 preset", file.filename().string());
    ASSERT_TRUE(pump([&] { return fs::exists(file); })) << "the export was not saved";
    // The model holds the export as base64; decoded, it must equal the saved file byte for byte.
    EXPECT_EQ(fileText(file), [&] {
        auto bytes = fromBase64(model().libraryExport.data);
        return std::string(bytes.begin(), bytes.end());
    }());

    // A reloaded page does not offer the same file again.
    const size_t from = sent.size();
    load();
    pump([] { return false; }, 1.0);
    EXPECT_TRUE(requestsNamed("saveFile", from).empty());

    // The reload dropped the page's state, so the screen and the slot have to be chosen again.
    run("O6.app.show('library')");
    select(36);
    run("T.click('Import file…')");
    chooseFile("Open ORVEL 6 preset", file);
    // The count starts before the reload, so it also shows that loading the page opened no file
    // chooser.
    EXPECT_EQ(requestsNamed("openFile", from).size(), 1u);
    json g = waitGesture("slotImport", from);
    EXPECT_EQ(g.value("bank", -1), 1);
    EXPECT_EQ(g.value("fileName", ""), "exported.orv6");
    EXPECT_TRUE(pump([&] {
        auto stored = rig->sim->slotImage(1, 0, 0);
        return stored && stored->name == entry(0).name && entry(36).name == entry(0).name;
    })) << "the file did not reach slot 2.1.1";
}

TEST_F(PageLibrary, AFolderIsImportedIntoTheSlotsChosen) {
    // One file lies in the folder itself and one a level deeper, so the import passes only if
    // subfolders are searched as well.
    const fs::path folder = documents() / "presets";
    fs::create_directories(folder / "more");
    // Slot 4 must be filled, since its image is used without a check. Both files get the same
    // bytes, so either order of import gives the same names.
    const auto bytes = rig->sim->slotImage(0, 0, 4)->toDeflated();
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the page reads it.
    std::ofstream(folder / "one.orv6", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    std::ofstream(folder / "more" / "two.orv6", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    select(36);
    const size_t from = sent.size();
    run("T.click('Import folder…')");
    chooseFile("Import every ORVEL 6 preset in a folder", folder);
    ASSERT_TRUE(pump([&] { return ask("return T.all('.import-list tbody tr').length") == 2; }, 10));
    run("T.confirm()");
    json g = waitGesture("slotImportBatch", from);
    // This stops the test on a wrong count because both elements are indexed below.
    ASSERT_EQ(g["files"].size(), 2u);
    // The empty slots from the chosen one on.
    EXPECT_EQ(g["files"][0].value("bank", -1) * 36 + g["files"][0].value("sub", -1) * 6 + g["files"][0].value("preset", -1), 36);
    // The fields are folded back into a flat index: 1 * 36 + 0 * 6 + 1 = 37. With all three
    // missing the defaults give -43, which matches no slot.
    EXPECT_EQ(g["files"][1].value("bank", -1) * 36 + g["files"][1].value("sub", -1) * 6 + g["files"][1].value("preset", -1), 37);
    EXPECT_TRUE(settled());
    EXPECT_TRUE(pump([&] { return entry(36).name == entry(4).name && entry(37).name == entry(4).name; }));
}

TEST_F(PageLibrary, ABackupIsSavedWithTheLocalDateAndRestoredThroughTheDialogs) {
    const size_t from = sent.size();
    json g = gestureAfter("T.click('Back up…'); T.confirm()", "backup");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The DOS date packs the years since 1980 from bit 9 up, the month from bit 5 and the day
    // below. Twenty years on, month 3, day 2 is 10240 + 96 + 2 = 10338. tm_year counts from 1900
    // and tm_mon from 0, hence the corrections.
    EXPECT_EQ(g.value("dosDate", -1), ((local.tm_year + 1900 - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // The hour sits from bit 11 up. The clock is read after the gesture was sent, so the hour may
    // have turned in between and a difference of one is allowed.
    EXPECT_NEAR(g.value("dosTime", -1) >> 11, local.tm_hour, 1);
    EXPECT_NE(g.value("fileName", "").find(".orv6-backup"), std::string::npos);

    const fs::path file = documents() / "all.orv6-backup";
    saveAs("Save ORVEL 6 backup", file.filename().string());
    ASSERT_TRUE(pump([&] { return fs::exists(file); }, 60)) << "the backup was not saved";
    // A ZIP archive starts with these two letters.
    EXPECT_EQ(fileText(file).substr(0, 2), "PK");

    // Empty a slot, then bring it back from the backup.
    select(5);
    gestureAfter("T.click('Delete…'); T.confirm()", "slotDelete");
    // The slot must be seen empty here, or finding it filled at the end would prove nothing about
    // the restore.
    ASSERT_TRUE(pump([&] { return entry(5).empty; }));
    const std::string name = rig->sim->slotImage(0, 0, 4)->name;
    run("T.click('Restore…')");
    chooseFile("Open ORVEL 6 backup", file);
    ASSERT_TRUE(pump([&] { return ask("return T.dialogText()").is_string(); }, 10)) << "the restore was not confirmed first";
    EXPECT_TRUE(requestsNamed("gesture", sent.size()).empty());
    run("T.confirm()");
    // The count still starts before the backup, which does no harm because no earlier step sends a
    // restore.
    g = waitGesture("restore", from);
    EXPECT_FALSE(g.value("data", "").empty());
    // Only the start of the status is compared, since further text follows it. It is printed if
    // the wait fails.
    EXPECT_TRUE(pump([&] { return model().libraryStatus.find("restore of") == 0 && !model().libraryBusy; }, 120))
        << model().libraryStatus;
    EXPECT_TRUE(pump([&] { return !entry(5).empty; })) << "the slot did not come back";
    (void)name;
}

TEST_F(PageLibrary, ARunningTaskShowsItsProgressAndStopsOnCancel) {
    gestureAfter("T.click('Back up…'); T.confirm()", "backup");
    // The cancel is only meaningful while the backup runs, so this waits until at least one step
    // is done.
    ASSERT_TRUE(pump([&] { return model().libraryTask == "backup" && model().libraryTaskDone > 0; }, 30));
    // The script returns null while no bar is drawn, and the wait goes on until the bar has moved
    // from zero.
    const json progress = askUntil("var p = T.all('#screen-library .status-line progress')[0];"
                                   "return p ? [p.value, p.max] : null",
                                   [](const json& v) { return v.is_array() && v[0] > 0; });
    ASSERT_TRUE(progress.is_array());
    EXPECT_EQ(progress[1], model().libraryTaskTotal);
    gestureAfter("T.click('Cancel', '#screen-library')", "libraryCancel");
    EXPECT_TRUE(pump([&] { return model().libraryTask.empty() && model().libraryStatus == "backup stopped"; }));
    EXPECT_TRUE(contains("backup stopped")(askUntil("return T.text('#screen-library .status-line')", contains("backup stopped"))));
    // Without a starting point the search covers every request of this test.
    EXPECT_TRUE(requestsNamed("saveFile").empty()) << "a stopped backup offers no file";
}

TEST_F(PageLibrary, AFactoryResetIsAskedTwice) {
    const size_t from = sent.size();
    // T.confirm() answers only the first question; the second must then be open, with nothing sent
    // yet.
    run("T.click('Factory reset…'); T.confirm()");
    EXPECT_TRUE(gesturesOf("factoryReset", from).empty()) << "one answer was enough";
    EXPECT_TRUE(contains("cannot be undone")(ask("return T.dialogText()")));
    run("T.confirm()");
    waitGesture("factoryReset", from);
    // The reset may already be over when the model is looked at, so either the running flag or the
    // final status will do.
    EXPECT_TRUE(pump([&] { return model().factoryResetting || model().libraryStatus.find("factory reset") == 0; }));
}

// The texts of a rename or description count their UTF-8 bytes against what the instrument is
// sent at most, as the user types: at the limit the text goes whole (and the instrument holds
// it uncut), one byte over is marked and cannot be confirmed, neither by button nor by Enter.
TEST_F(PageLibrary, TextFieldsCountTheirBytesAndATooLongTextIsNotSent) {
    // One row per text field; stored reads the same field back from the preset list, and limit
    // counts bytes, not characters.
    struct Case {
        const char* dialog;
        const char* field;  // the element in the dialog
        const char* key;    // in the gesture
        std::string atLimit;
        int limit;
        std::function<std::string(const manifest::Entry&)> stored;
    };
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const int slot = 2;
    // Each text fills its limit exactly with multi-byte characters: 16 * 2 = 32, 8 * 2 = 16 and 21
    // * 3 + 1 = 64. A count of characters would show 16, 8 and 22 instead.
    for (const Case& c : {Case{"Rename…", "T.all('.dialog input')[0]", "name", repeat("ä", 16), 32,
                               [](const manifest::Entry& e) { return e.name; }},
                          Case{"Rename…", "T.all('.dialog input')[1]", "author", repeat("Ö", 8), 16,
                               [](const manifest::Entry& e) { return e.author; }},
                          Case{"Describe…", "T.all('.dialog textarea')[0]", "description", repeat("€", 21) + "!", 64,
                               [](const manifest::Entry& e) { return e.description; }}}) {
        SCOPED_TRACE(c.key);
        select(slot);
        run(std::string("T.click('") + c.dialog + "')");
        // Reads the counter's text, its mark for too long and whether the last button of the
        // dialog, the confirming one, is disabled. It is appended to the typing scripts below, so
        // both run in one call.
        const std::string state = std::string("var f = ") + c.field +
                                  "; var n = f.parentNode.querySelector('.field-count');"
                                  "var ok = T.all('.dialog .dialog-buttons button').pop();"
                                  "return [n.textContent, n.classList.contains('over'), ok.disabled]";
        const std::string limit = "/" + std::to_string(c.limit) + " bytes";
        const std::string before = c.stored(entry(slot));
        EXPECT_EQ(ask(state), json::array({std::to_string(before.size()) + limit, false, false}));
        // dump() turns the text into a quoted JavaScript string literal.
        EXPECT_EQ(ask("T.type(" + std::string(c.field) + ", " + json(c.atLimit).dump() + ");" + state),
                  json::array({std::to_string(c.limit) + limit, false, false}));
        // The added x is a single byte, so the name's counter reads 33/32 bytes: too long.
        EXPECT_EQ(ask("T.type(" + std::string(c.field) + ", " + json(c.atLimit + "x").dump() + ");" + state),
                  json::array({std::to_string(c.limit + 1) + limit + ": too long", true, true}));
        const size_t from = sent.size();
        // The key event bubbles, so a handler on an enclosing element sees it too. One dialog left
        // means that Enter did not confirm.
        EXPECT_EQ(ask(std::string(c.field) + ".dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));"
                      "return T.all('.dialog').length"),
                  1);
        EXPECT_TRUE(gesturesOf("slotMeta", from).empty());

        // The same dialog is still open; typing the text at the limit again must make it
        // confirmable.
        json g = gestureAfter("T.type(" + std::string(c.field) + ", " + json(c.atLimit).dump() + "); T.confirm()",
                              "slotMeta");
        EXPECT_EQ(g.value(c.key, ""), c.atLimit);
        EXPECT_TRUE(pump([&] { return c.stored(entry(slot)) == c.atLimit; })) << "the instrument holds " << c.stored(entry(slot));
        // The queue must be idle before the next round opens a dialog on the same slot.
        ASSERT_TRUE(settled());
    }
}

}  // namespace
}  // namespace orvel6::pagetest

#endif
