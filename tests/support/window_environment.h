// What window tests share: a private X server and a private home for GTK's settings, one per
// process (GTK starts once per process and ends it when its display goes away), and running the
// main loop until a condition holds.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "support/gtk_dialogs.h"

namespace orvel6 {

// For a test program's __lsan_default_suppressions: GTK's, WebKit's and their libraries'
// process-lifetime caches, which the leak checker reports at exit and which are not ours.
inline constexpr const char* windowLeakSuppressions =
    "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
    "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libwebkit2gtk-4.1.so\nleak:libjavascriptcoregtk-4.1.so\n"
    "leak:libcairo.so\nleak:libpango\nleak:libharfbuzz.so\nleak:libgio-2.0.so\nleak:libsoup-3.0.so\n"
    "leak:libatk\nleak:libgdk_pixbuf\nleak:libX11.so\nleak:libEGL\nleak:libGL\nleak:libepoxy\n"
    // RtMidi's JACK ports keep their ring buffers when no JACK server answers.
    "leak:jack_ringbuffer_create\n";

class WindowEnvironment {
public:
    // Starts the choosers' private screen with that size (unless a display is given already),
    // points the remaining XDG folders into its temporary folder and starts GTK; false when GTK
    // cannot start.
    static bool start(const std::string& screen = "1920x1200x24");
    // The temporary folder standing in for the user's home (config/ and Docs/ below it).
    static const std::filesystem::path& home();
    static std::filesystem::path configFolder() { return home() / "config"; }

    // Runs the main loop until `done` holds, within 30 s; false on the time limit.
    static bool runUntil(const std::function<bool()>& done) { return DialogScreen::runUntil(done); }
    // Handles what is pending.
    static void drain();
    // The visible top-level window of that title, or null; with `dialog`, only a dialog (a
    // message box, say) counts.
    static GtkWidget* windowTitled(const std::string& title, bool dialog = false);
    // Waits for it to show.
    static GtkWidget* waitForWindow(const std::string& title, bool dialog = false);

private:
    static inline std::unique_ptr<DialogScreen> screen;
    static inline std::filesystem::path root;
};

}  // namespace orvel6
