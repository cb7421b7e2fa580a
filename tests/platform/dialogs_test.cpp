// The file choosers on a private X server. GTK starts once per process, so each test here
// runs only where it can (ctest runs every test in a process of its own).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>

#include "platform/platform.h"
#include "support/gtk_dialogs.h"

// GTK's font and session libraries keep process-lifetime caches that the leak checker reports
// at exit; they are not ours.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n";
}

namespace {

namespace fs = std::filesystem;

// Collects what the choosers answer. A test opens a chooser with record(), takes the dialog from
// waitForDialog, acts on it and then runs the main loop until answers has an entry, since the
// completions arrive through that loop.
struct Dialogs : orvel6::DialogTest {
    static GtkWidget* openDialog() { return orvel6::DialogScreen::openDialog(); }
    static bool runUntil(const std::function<bool()>& done) { return orvel6::DialogScreen::runUntil(done); }
    GtkWidget* waitForDialog() { return orvel6::DialogScreen::waitForDialog(); }
    // The result of runUntil is dropped; the checks on answers that follow show whether an answer
    // came.
    void runUntilAnswered() {
        runUntil([this] { return !answers.empty(); });
    }
    static std::string documents() { return screen().documents(); }

    // Each call appends, so a chooser that completes twice leaves two entries and fails the
    // comparison. The function holds a pointer to the fixture and must not be called after the
    // test has ended.
    platform::PathDone record() {
        return [this](const std::string& path) { answers.push_back(path); };
    }

    std::vector<std::string> answers;
};

bool passes(GtkFileFilter* filter, const char* name) {
    GtkFileFilterInfo info{};
    // Tells GTK which fields of the structure are filled in; the others stay null.
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info);
}

TEST_F(Dialogs, OpenDialogFiltersByExtensionAndCancelGivesTheEmptyPath) {
    platform::chooseFile("Open a preset", {"orv6", "*"}, record());
    GtkWidget* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Open a preset");
    // This is the filter in force when the dialog opens, so the entry for the first extension has
    // to be the selected one, not the "*" after it.
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    ASSERT_TRUE(filter);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), ".orv6");
    EXPECT_TRUE(passes(filter, "Pad.orv6"));
    EXPECT_TRUE(passes(filter, "PAD.ORV6"));
    EXPECT_FALSE(passes(filter, "Pad.txt"));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    runUntilAnswered();
    // One empty path means cancelled. No entry at all would mean that the completion never ran.
    EXPECT_EQ(answers, std::vector<std::string>{""});
}

TEST_F(Dialogs, SaveDialogStartsInDocumentsAndAddsTheExtension) {
    platform::chooseSaveFile("Save the preset", "Bright Pad.orv6", "orv6", record());
    GtkWidget* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (!documents().empty()) {
        std::string folder;
        // The chooser sets its folder while the main loop runs and may return null until then, so
        // the folder is asked for again on each pass. GTK hands over the string, which is copied
        // before it is freed.
        runUntil([&] {
            gchar* f = gtk_file_chooser_get_current_folder(chooser);
            folder = f ? f : "";
            g_free(f);
            return !folder.empty();
        });
        EXPECT_EQ(folder, documents());
    }
    EXPECT_STREQ(gtk_file_chooser_get_current_name(chooser), "Bright Pad.orv6");
    // Typed without an extension, so the ".orv6" in the answer can only have been added by the
    // code under test.
    gtk_file_chooser_set_current_name(chooser, "Other name");
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    runUntilAnswered();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(fs::path(answers[0]).filename(), "Other name.orv6");
}

TEST_F(Dialogs, SaveDialogNeverReplacesAFileUnderTheAddedExtensionUnasked) {
    if (documents().empty()) GTEST_SKIP() << "no private Documents folder to write into";
    const fs::path kept = fs::path(documents()) / "Kept.orv6";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // dialog opens.
    std::ofstream(kept) << "the user's preset";
    platform::chooseSaveFile("Save the preset", "Bright Pad.orv6", "orv6", record());
    GtkWidget* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // The typed name is taken relative to the current folder. Answering before the chooser has
    // reached Documents would look for the name elsewhere and not meet the existing file.
    runUntil([&] {
        gchar* f = gtk_file_chooser_get_current_folder(chooser);
        bool loaded = f && documents() == f;
        g_free(f);
        return loaded;
    });
    // The chooser asked about "Kept", which does not exist; "Kept.orv6" does.
    gtk_file_chooser_set_current_name(chooser, "Kept");
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // The chooser checks the typed name in the background: wait for an answer or the full name.
    std::string shown;
    runUntil([&] {
        if (!answers.empty()) return true;  // the dialog is gone
        gchar* f = gtk_file_chooser_get_filename(chooser);
        shown = f ? f : "";
        g_free(f);
        return shown == kept.string();
    });
    // answers[0] is evaluated only when the check fails, and then there is an entry.
    ASSERT_TRUE(answers.empty()) << "answered " << answers[0] << " before the user confirmed the full name";
    EXPECT_EQ(openDialog(), dialog);
    EXPECT_EQ(shown, kept.string());
    // The dialog is still open with the full name in it, so cancelling now must give the one and
    // only answer.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    runUntilAnswered();
    EXPECT_EQ(answers, std::vector<std::string>{""});
    fs::remove(kept);
}

TEST_F(Dialogs, FolderDialogClosedWithoutAnswerCompletesOnce) {
    platform::chooseFolder("Import a folder", record());
    GtkWidget* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_FALSE(gtk_file_chooser_get_create_folders(GTK_FILE_CHOOSER(dialog)));
    // Destroys the window without sending a response, so the completion has to come from the
    // destruction itself.
    gtk_widget_destroy(dialog);
    runUntilAnswered();
    // Runs whatever is still queued, without blocking, so that a second completion would be in
    // answers before the comparison.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(answers, std::vector<std::string>{""});
}

TEST_F(Dialogs, ScreenHeightIsThePrimaryMonitorsWorkArea) {
    // The height below belongs to the private server's screen, so on another display there is
    // nothing to compare with.
    if (!screen().display()) GTEST_SKIP() << "a display of unknown size is attached";
    EXPECT_EQ(platform::screenHeight(), 1024);
}

}  // namespace
