// The page's save and open dialogs through the Instance, answered on a private X server as a
// user would: cancelled, good, too big, not a regular file, and a save that fails.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "model/base64.h"
#include "support/file_size_limit.h"
#include "support/gtk_dialogs.h"
#include "support/test_shell.h"

// GTK's font and session libraries keep process-lifetime caches that the leak checker reports
// at exit; they are not ours.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    // Each entry tells the leak sanitizer to ignore leaks whose call stack passes through that
    // library. The sanitizer's runtime finds this function by its name, which is why it needs C
    // linkage and must not be discarded as unused.
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n";
}

namespace orvel6 {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Plays the user's part: a test sends a page request, picks up the chooser it opened, responds to
// it and then collects the answer by the request's id. The Instance and its shell live in the rig,
// so a test can destroy the Instance and still inspect what the shell received.
struct PageDialogs : DialogTest {
    void SetUp() override {
        DialogTest::SetUp();
        // A skip inside the base SetUp only returns from that function, so this one has to ask
        // before it touches the screen.
        if (IsSkipped()) return;
        if (screen().documents().empty()) GTEST_SKIP() << "no private Documents folder to work in";
        docs = screen().documents();
        rig.instance->pageOpen(true);
    }

    // The chooser the request opened, with its title checked.
    GtkFileChooser* chooser(const char* title) {
        GtkWidget* d = DialogScreen::waitForDialog();
        // Null means that no dialog appeared. Callers check for it before they use the chooser.
        if (!d) return nullptr;
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), title);
        // Names typed before the chooser has loaded its folder are lost.
        GtkFileChooser* c = GTK_FILE_CHOOSER(d);
        DialogScreen::waitUntilShows(c, gtk_file_chooser_get_current_folder, docs.string());
        return c;
    }
    void respond(GtkFileChooser* c, int response) { gtk_dialog_response(GTK_DIALOG(c), response); }
    // Ticks the Instance meanwhile: a save's answer comes from its writer thread through the
    // main loop.
    json answerOf(int id) {
        DialogScreen::runUntil([&] {
            rig.advance(5);
            return !rig.shell.answersTo(id).empty();
        });
        auto all = rig.shell.answersTo(id);
        EXPECT_EQ(all.size(), 1u) << "exactly one answer";
        // The text stands for a wait that ran out. It can't be null, because null is the real
        // answer to a cancelled open.
        return all.empty() ? json("no answer") : all[0];
    }
    int open(const json& extension) { return rig.shell.request(*rig.instance, "openFile", {extension}); }
    json openChosen(const fs::path& path) {
        const int id = open(".orv6");
        GtkFileChooser* c = chooser("Open ORVEL 6 preset");
        if (!c) return "no dialog";
        gtk_file_chooser_set_filename(c, path.c_str());
        // The chooser takes up a file name while its main loop runs, not at the call. Accepting
        // before the name shows could hand over no file or another one.
        DialogScreen::waitUntilShows(c, gtk_file_chooser_get_filename, path.string());
        respond(c, GTK_RESPONSE_ACCEPT);
        return answerOf(id);
    }
    static std::string contents(const fs::path& p) {
        // Binary mode and stream buffer iterators keep zero bytes and white space, so the result
        // can be compared byte for byte.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path docs;
    InstanceRig rig;
};

TEST_F(PageDialogs, SaveWritesTheBytesOrAnswersFalse) {
    // The zero byte and 0xFF would show up any step that treats the contents as text or stops at a
    // terminator.
    const std::vector<uint8_t> bytes{'p', 'r', 'e', 's', 'e', 't', 0, 0xFF};
    int id = rig.shell.request(*rig.instance, "saveFile", {"Bright Pad.orv6", toBase64(bytes)});
    GtkFileChooser* c = chooser("Save ORVEL 6 preset");
    ASSERT_TRUE(c);
    respond(c, GTK_RESPONSE_CANCEL);
    // A cancelled save answers false, the same as a failed one, while a cancelled open answers
    // null.
    EXPECT_EQ(answerOf(id), false);

    id = rig.shell.request(*rig.instance, "saveFile", {"Bright Pad.orv6", toBase64(bytes)});
    c = chooser("Save ORVEL 6 preset");
    ASSERT_TRUE(c);
    gtk_file_chooser_set_current_name(c, "Saved.orv6");
    respond(c, GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(answerOf(id), true);
    // The name typed into the chooser wins over the suggested "Bright Pad.orv6", and the file
    // holds the decoded bytes, not the base64 text.
    EXPECT_EQ(contents(docs / "Saved.orv6"), std::string(bytes.begin(), bytes.end()));
    fs::remove(docs / "Saved.orv6");
}

TEST_F(PageDialogs, TheSaveTitleFollowsTheExactExtension) {
    // Only the exact lower-case ending ".orv6-backup" selects the backup title. Upper case, a
    // number in place of the name and missing arguments fall back to the preset title, and the
    // chooser still opens.
    for (auto [args, title] : {std::pair{json::array({"All.orv6-backup"}), "Save ORVEL 6 backup"},
                               std::pair{json::array({"All.ORV6-BACKUP"}), "Save ORVEL 6 preset"},
                               std::pair{json::array({5, 7}), "Save ORVEL 6 preset"}, std::pair{json(), "Save ORVEL 6 preset"}}) {
        const int id = rig.shell.request(*rig.instance, "saveFile", args);
        GtkFileChooser* c = chooser(title);
        ASSERT_TRUE(c) << args.dump();
        // Each round closes its chooser, so that the next round can't pick up the old one.
        respond(c, GTK_RESPONSE_CANCEL);
        EXPECT_EQ(answerOf(id), false);
    }
}

TEST_F(PageDialogs, AFailingSaveKeepsTheFileThatWasThere) {
    const fs::path kept = docs / "Kept.orv6";
    std::ofstream(kept) << "the user's preset";
    // The 4000 bytes are four times the limit set below, so the write has to fail after it has
    // begun.
    const int id = rig.shell.request(*rig.instance, "saveFile", {"Kept.orv6", toBase64(std::vector<uint8_t>(4000, 'n'))});
    GtkFileChooser* c = chooser("Save ORVEL 6 preset");
    ASSERT_TRUE(c);
    gtk_file_chooser_set_current_name(c, "Kept.orv6");
    json answer;
    {
        // The limit covers the accept and the wait for the answer, because the bytes are written
        // on another thread after the response. It ends with the block, before the checks and the
        // clean-up.
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.active());
        // This is arranged before the accept because the question about replacing the file comes
        // up while the accept is being handled.
        DialogScreen::acceptNextQuestion();  // yes, replace it
        respond(c, GTK_RESPONSE_ACCEPT);
        answer = answerOf(id);
    }
    EXPECT_EQ(answer, false);
    // Writing straight into Kept.orv6 would have destroyed the old text by now. Its survival shows
    // that the new bytes go to a separate file first, and the loop below checks that this file is
    // removed after the failure.
    EXPECT_EQ(contents(kept), "the user's preset");
    for (const auto& e : fs::directory_iterator(docs)) {
        EXPECT_EQ(e.path().filename().string().find(".saving"), std::string::npos) << "temporary file left";
    }
    fs::remove(kept);
}

TEST_F(PageDialogs, TheOpenTitleFollowsTheExtensionAsked) {
    // The leading dot is optional: ".bin" and "bin" give the same title. A number or null falls
    // back to the preset title.
    for (auto [extension, title] : {std::pair{json(".bin"), "Open ORVEL 6 firmware image"},
                                    std::pair{json("bin"), "Open ORVEL 6 firmware image"},
                                    std::pair{json("orv6-backup"), "Open ORVEL 6 backup"},
                                    std::pair{json(5), "Open ORVEL 6 preset"}, std::pair{json(), "Open ORVEL 6 preset"}}) {
        const int id = open(extension);
        GtkFileChooser* c = chooser(title);
        ASSERT_TRUE(c) << extension.dump();
        respond(c, GTK_RESPONSE_CANCEL);
        EXPECT_EQ(answerOf(id), json()) << "cancelled answers null";
    }
}

TEST_F(PageDialogs, OpenAnswersTheFileOrNull) {
    const fs::path good = docs / "Pad.orv6";
    // The length is given explicitly: two control bytes and the six letters of "preset" make 8.
    std::ofstream(good, std::ios::binary) << std::string("\x01\x02preset", 8);
    EXPECT_EQ(openChosen(good), (json{{"data", toBase64({1, 2, 'p', 'r', 'e', 's', 'e', 't'})}, {"name", "Pad.orv6"}}));

    const fs::path big = docs / "Big.orv6";
    // This is 16 * 1048576 + 1 = 16777217 bytes, one more than 16 MiB. Such a file is refused
    // whole, not cut to fit.
    std::ofstream(big, std::ios::binary) << std::string((size_t(16) << 20) + 1, 'b');
    EXPECT_EQ(openChosen(big), json());

    const fs::path empty = docs / "Empty.orv6";
    // Opening the stream creates the file with no bytes in it. An empty file is answered with
    // null, like one that is too big.
    std::ofstream(empty, std::ios::binary).flush();
    EXPECT_EQ(openChosen(empty), json());

    const fs::path fifo = docs / "Pipe.orv6";
    // An ordinary open for reading blocks on a pipe until some process opens it for writing, and
    // none does here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(openChosen(fifo), json()) << "answered at once, never waiting for a writer";
    for (const auto& p : {good, big, empty, fifo}) fs::remove(p);
}

TEST_F(PageDialogs, AnAnswerForAClosedPageIsDropped) {
    const int id = open(".orv6");
    GtkFileChooser* c = chooser("Open ORVEL 6 preset");
    ASSERT_TRUE(c);
    rig.instance->pageOpen(false);
    // Counted after the page has closed and before the response, so a script caused by the late
    // answer would change the number.
    const size_t scripts = rig.shell.scripts.size();
    respond(c, GTK_RESPONSE_CANCEL);
    DialogScreen::closeAll();
    EXPECT_EQ(rig.shell.scripts.size(), scripts);
    EXPECT_TRUE(rig.shell.answersTo(id).empty());
}

TEST_F(PageDialogs, ADialogThatEndsAfterTheInstanceIsGoneAnswersNothing) {
    const int id = open(".orv6");
    GtkFileChooser* c = chooser("Open ORVEL 6 preset");
    ASSERT_TRUE(c);
    // The chooser outlives the Instance here, so its response handler runs with no Instance left
    // to call.
    rig.instance.reset();
    respond(c, GTK_RESPONSE_CANCEL);
    DialogScreen::closeAll();
    EXPECT_TRUE(rig.shell.answersTo(id).empty());
}

}  // namespace
}  // namespace orvel6
