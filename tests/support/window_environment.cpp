#include "support/window_environment.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace orvel6 {

namespace fs = std::filesystem;

bool WindowEnvironment::start(const std::string& screen) {
    static bool started = false;
    static bool ok = false;
    if (started) return ok;
    started = true;
    root = fs::temp_directory_path() / ("orvel6-window-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "config");
    fs::create_directories(root / "Documents");
    fs::create_directories(root / "cache");
    std::ofstream(root / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << (root / "Documents").string() << "\"\n";
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    if (!std::getenv("DISPLAY")) display = std::make_unique<XvfbDisplay>(screen);
    ok = gtk_init_check(nullptr, nullptr);
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(root, ec);
    });
    return ok;
}

const fs::path& WindowEnvironment::home() { return root; }

bool WindowEnvironment::runUntil(const std::function<bool()>& done, double seconds) {
    const gint64 end = g_get_monotonic_time() + gint64(seconds * G_USEC_PER_SEC);
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

GtkWidget* WindowEnvironment::windowTitled(const std::string& title) {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        const char* t = gtk_window_get_title(w);
        if (t && title == t && gtk_widget_get_visible(GTK_WIDGET(w))) found = GTK_WIDGET(w);
    }
    g_list_free(all);
    return found;
}

GtkWidget* WindowEnvironment::waitForWindow(const std::string& title) {
    runUntil([&] { return windowTitled(title) != nullptr; });
    return windowTitled(title);
}

void WindowEnvironment::drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace orvel6
