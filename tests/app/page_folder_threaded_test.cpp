// Folder import through the Instance: the folder chosen on a private X server, walked and read on
// a worker thread, the answer posted back to the main thread; a late answer is dropped.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "model/base64.h"
#include "support/gtk_dialogs.h"
#include "support/test_shell.h"
#include "support/wait_until.h"

// GTK's font and session libraries keep process-lifetime caches that the leak checker reports
// at exit; they are not ours.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n";
}
// For every threaded test of the application (one program): GLib, GIO and GTK load folders on
// threads of their own, and libjack hands MIDI between threads through lock-free ring buffers,
// with barriers the thread sanitizer cannot see in uninstrumented libraries.
extern "C" __attribute__((used)) const char* __tsan_default_suppressions() {
    return "called_from_lib:libglib-2.0.so\ncalled_from_lib:libgio-2.0.so\ncalled_from_lib:libgtk-3.so\n"
           "called_from_lib:libgdk-3.so\ncalled_from_lib:libgobject-2.0.so\ncalled_from_lib:libfontconfig.so\n"
           "called_from_lib:libpango-1.0.so\ncalled_from_lib:libpangoft2-1.0.so\ncalled_from_lib:libcairo.so\n"
           "called_from_lib:libharfbuzz.so\ncalled_from_lib:libdbus-1.so\ncalled_from_lib:libgvfscommon.so\n"
           "race:libglib-2.0.so\nrace:libgio-2.0.so\nrace:libgtk-3.so\nrace:libgdk-3.so\nrace:libgobject-2.0.so\n"
           "race:libfontconfig.so\nrace:libpango\nrace:libcairo.so\nrace:libharfbuzz.so\nmutex:libgobject-2.0.so\n"
           "mutex:libglib-2.0.so\nmutex:libgdk_pixbuf-2.0.so\nmutex:libpangocairo-1.0.so\ndeadlock:libglib-2.0.so\n"
           "deadlock:libgobject-2.0.so\ndeadlock:libX11.so\nrace:libjack.so\n";
}

namespace orvel6 {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct PageFolder : DialogTest {
    void SetUp() override {
        DialogTest::SetUp();
        if (IsSkipped()) return;
        folder = fs::temp_directory_path() / ("orvel6-folder-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "sub");
        rig = std::make_unique<InstanceRig>();
        rig->instance->pageOpen(true);
    }
    void TearDown() override {
        DialogTest::TearDown();
        rig.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    void write(const std::string& relative, const std::string& bytes) {
        std::ofstream(folder / relative, std::ios::binary) << bytes;
    }
    // Asks for a folder import and answers the chooser with `chosen` (cancels when empty).
    int importFolder(const fs::path& chosen) {
        const int id = rig->shell.request(*rig->instance, "openFolder");
        GtkWidget* d = DialogScreen::waitForDialog();
        EXPECT_TRUE(d);
        if (!d) return id;
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "Import every ORVEL 6 preset in a folder");
        GtkFileChooser* c = GTK_FILE_CHOOSER(d);
        if (chosen.empty()) {
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
            return id;
        }
        gtk_file_chooser_set_filename(c, chosen.c_str());
        DialogScreen::waitUntilShows(c, gtk_file_chooser_get_filename, chosen.string());
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
        return id;
    }
    json answerOf(int id) {
        stepUntil([&] { return !rig->shell.answersTo(id).empty(); },
                  [&] {
                      g_main_context_iteration(nullptr, FALSE);
                      rig->advance(5);
                  });
        auto all = rig->shell.answersTo(id);
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? json("no answer") : all[0];
    }

    fs::path folder;
    std::unique_ptr<InstanceRig> rig;
};

TEST_F(PageFolder, CancelledAnswersNull) { EXPECT_EQ(answerOf(importFolder({})), json()); }

TEST_F(PageFolder, TheFolderIsAnsweredAsAnArrayOfItsPresets) {
    write("a.orv6", "first");
    write("sub/B.ORV6", "second");
    write("c.txt", "not a preset");
    write("empty.orv6", "");
    const json answer = answerOf(importFolder(folder));
    ASSERT_TRUE(answer.is_array()) << answer.dump();
    std::set<std::string> got;
    for (const auto& f : answer) got.insert(f.dump());
    EXPECT_EQ(got, (std::set<std::string>{
                       json{{"data", toBase64({'f', 'i', 'r', 's', 't'})}, {"name", "a.orv6"}, {"path", "a.orv6"}}.dump(),
                       json{{"data", toBase64({'s', 'e', 'c', 'o', 'n', 'd'})}, {"name", "B.ORV6"}, {"path", "sub/B.ORV6"}}
                           .dump()}));
}

TEST_F(PageFolder, AFolderWithoutPresetsAnswersAnEmptyArray) {
    write("c.txt", "not a preset");
    EXPECT_EQ(answerOf(importFolder(folder)), json::array());
}

TEST_F(PageFolder, AWalkThatEndsAfterTheInstanceIsGoneAnswersNothing) {
    for (int i = 0; i < 300; ++i) write("p" + std::to_string(i) + ".orv6", std::string(4096, 'p'));
    const int id = importFolder(folder);
    // The walk is under way on its thread; the Instance does not wait for it.
    rig->instance.reset();
    EXPECT_TRUE(rig->shell.answersTo(id).empty());
}

}  // namespace
}  // namespace orvel6
