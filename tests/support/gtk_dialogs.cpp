/*
 * Lets tests drive real GTK dialogs without a desktop. When DISPLAY is unset, the constructor
 * makes a throwaway folder tree, points GLib's settings at it and starts a virtual screen;
 * otherwise it changes nothing and documents() is empty. The waiting methods turn the default main
 * loop themselves, so the dialogs progress only while a test waits.
 */
#include "support/gtk_dialogs.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orvel6 {

namespace fs = std::filesystem;

DialogScreen::DialogScreen(const std::string& screen) {
    if (std::getenv("DISPLAY")) return;
    // The Documents folder comes from the user's folder settings, read once by GLib.
    const fs::path r = fs::temp_directory_path() / ("orvel6-dialogs-" + std::to_string(getpid()));
    fs::create_directories(r / "config");
    fs::create_directories(r / "Docs");
    std::ofstream(r / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << (r / "Docs").string() << "\"\n";
    // Must come before anything asks GLib for the Documents folder, or the earlier answer stays in
    // force.
    setenv("XDG_CONFIG_HOME", (r / "config").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // Set only here, so an empty root means there is nothing to remove.
    root = r.string();
    server = std::make_unique<XvfbDisplay>(screen);
}

DialogScreen::~DialogScreen() { removeFolders(); }

void DialogScreen::removeFolders() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
}

std::string DialogScreen::documents() const { return root.empty() ? "" : (fs::path(root) / "Docs").string(); }

GtkWidget* DialogScreen::openDialog() {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
    }
    // Frees the list alone; the windows belong to GTK.
    g_list_free(all);
    return found;
}

bool DialogScreen::runUntil(const std::function<bool()>& done) {
    const gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        // Does not block when idle, so `done` is asked about every millisecond even if no event
        // comes, and the 30-second limit holds.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

GtkWidget* DialogScreen::waitForDialog() {
    // The result can be ignored: after a timeout the call below returns null.
    runUntil([] { return openDialog() != nullptr; });
    return openDialog();
}

bool DialogScreen::waitUntilShows(GtkFileChooser* chooser, gchar* (*shown)(GtkFileChooser*),
                                  const std::string& expected) {
    return runUntil([&] {
        // `shown` hands over a string to free, or null, which counts as not shown yet.
        gchar* text = shown(chooser);
        const bool same = text && expected == text;
        g_free(text);
        return same;
    });
}

namespace {

gboolean acceptQuestion(gpointer) {
    GtkWidget* question = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) question = GTK_WIDGET(l->data);
    }
    g_list_free(all);
    // Keeps the timer running until a question is visible; once one is answered the timer ends, so
    // each call answers one.
    if (!question) return G_SOURCE_CONTINUE;
    gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
    return G_SOURCE_REMOVE;
}

}  // namespace

// Call this before the step that asks: the timer can fire inside the question's own loop, while
// the caller is still blocked.
void DialogScreen::acceptNextQuestion() { g_timeout_add(10, acceptQuestion, nullptr); }

void DialogScreen::closeAll() {
    while (GtkWidget* d = openDialog()) gtk_widget_destroy(d);
    // Runs what the destroyed dialogs left pending, so that it does not reach the next test.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace orvel6
