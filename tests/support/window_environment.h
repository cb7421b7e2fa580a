// What window tests share: a private X server and a private home for GTK's settings, one per
// process (GTK starts once per process and ends it when its display goes away), and running the
// main loop until a condition holds.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "support/xvfb_display.h"

namespace orvel6 {

class WindowEnvironment {
public:
    // Starts the server with that screen size (unless a display is given already), points the
    // XDG folders into a fresh temporary folder and starts GTK; false when GTK cannot start.
    static bool start(const std::string& screen = "1920x1200x24");
    // The temporary folder standing in for the user's home (config/, Documents/ below it).
    static const std::filesystem::path& home();
    static std::filesystem::path configFolder() { return home() / "config"; }

    // Runs the main loop until `done` holds or `seconds` have passed; false on the time limit.
    static bool runUntil(const std::function<bool()>& done, double seconds = 30.0);
    // Runs the main loop for that long (for waits that have no event to wait on, such as a
    // refused action that leaves nothing behind).
    static void runFor(double seconds);
    // Handles what is pending.
    static void drain();

private:
    static inline std::unique_ptr<XvfbDisplay> display;
    static inline std::filesystem::path root;
};

}  // namespace orvel6
