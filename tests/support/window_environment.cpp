/*
 * Gives the window tests of a process one display, one set of XDG folders and one start of GTK.
 * start() has to come first, since it settles the folder that home() returns and sets the
 * environment that GTK reads. After that, tests look for windows by title among GTK's top-levels,
 * turning the main loop while they wait.
 */
#include "support/window_environment.h"

#include <unistd.h>

#include <cstdlib>

namespace orvel6 {

namespace fs = std::filesystem;

bool WindowEnvironment::start(const std::string& size) {
    static bool started = false;
    static bool ok = false;
    // Later calls return the first outcome, whatever size they ask for.
    if (started) return ok;
    started = true;
    screen = std::make_unique<DialogScreen>(size);
    // The choosers' folder holds config/ (XDG_CONFIG_HOME) and Docs/; a display of the
    // process's own gets a folder of ours.
    root = screen->documents().empty() ? fs::temp_directory_path() / ("orvel6-window-" + std::to_string(getpid()))
                                       : fs::path(screen->documents()).parent_path();
    fs::create_directories(root / "config");
    fs::create_directories(root / "cache");
    // Set before gtk_init_check, because GLib reads the XDG folders once and keeps them.
    if (screen->documents().empty()) setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ok = gtk_init_check(nullptr, nullptr);
    // Runs before the static `root` is destroyed, as it is registered later. The error_code
    // overload keeps a failed removal from throwing during exit.
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(root, ec);
    });
    return ok;
}

const fs::path& WindowEnvironment::home() { return root; }

void WindowEnvironment::drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

GtkWidget* WindowEnvironment::windowTitled(const std::string& title, bool dialog) {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        const char* t = gtk_window_get_title(w);
        // With several matches the last one in GTK's list wins.
        if (t && title == t && gtk_widget_get_visible(GTK_WIDGET(w)) && (!dialog || GTK_IS_DIALOG(w))) found = GTK_WIDGET(w);
    }
    g_list_free(all);
    return found;
}

GtkWidget* WindowEnvironment::waitForWindow(const std::string& title, bool dialog) {
    runUntil([&] { return windowTitled(title, dialog) != nullptr; });
    return windowTitled(title, dialog);
}

}  // namespace orvel6
