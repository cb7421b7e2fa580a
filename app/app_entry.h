// The standalone application around the plug-in class: its options, its main window with the
// menus, the screenshot, and the order in which all of it starts and ends.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/app_host.h"
#include "framework/app_window.h"

class Orvel6Configurator;

namespace orvel6 {

struct AppOptions {
    std::string screenshotPath;  // screenshot mode when not empty (implies no I/O)
    bool noIo = false;
};

// "--screenshot PATH" (a later pair replaces an earlier one; a last "--screenshot" alone is
// ignored) and "--no-io"; other arguments are ignored.
AppOptions parseCommandLine(int argc, const char* const* argv);

// Where the menu's screenshot goes: TMPDIR (or "/tmp/" when unset or empty), a separator when it
// lacks one, and "ORVEL 6 Configurator_screenshot_<stamp>.png".
std::string menuScreenshotPath(const std::string& tmpdir, const std::string& stamp);

// False for MIDI ports that the preferences never offer for the host's MIDI: the instrument's
// and our own link's (forwarding there would loop back into the instrument).
bool offeredForHostMidi(const std::string& port);

enum AppCommand {
    commandAbout = 40005,
    commandPreferences = 40006,
    commandQuit = 40007,
    commandManual = 40008,
    commandScreenshot = 40029,
};

class ConfiguratorApp {
public:
    static constexpr const char* windowTitle = "ORVEL 6 Configurator";
    static constexpr const char* settingsFolder = "orvel6controller";
    // Screenshot mode: the longest wait for the page to show the model, then the pause after it.
    static constexpr int pageWaitMs = 10000;
    static constexpr int settleMs = 500;

    // Creates the host and the plug-in, applies the options, sets up audio and MIDI and opens the
    // main window. `quit` runs once when the application has ended (window, host and plug-in gone).
    // `create` makes the plug-in (tests give it seams); the configurator by default.
    ConfiguratorApp(const AppOptions& options, std::function<void()> quit,
                    iplug::IPlugAPPHost::PluginFactory create = {});
    ~ConfiguratorApp();

    ConfiguratorApp(const ConfiguratorApp&) = delete;
    ConfiguratorApp& operator=(const ConfiguratorApp&) = delete;

    void command(int id);
    // Null once the application has ended.
    iplug::IPlugAPPHost* host() { return appHost.get(); }
    iplug::AppWindow* window() { return mainWindow.get(); }
    Orvel6Configurator* plugin();
    // 0 unless a screenshot was asked for on the command line and could not be written.
    int exitCode() const { return code; }
    bool ended() const { return !appHost; }

private:
    void saveMenuScreenshot();
    void waitForPageThenShoot(int waitedMs);
    // Ends at the next turn of the main loop, outside the window's own signal handlers.
    void end();
    void finish();

    std::function<void()> quit;
    std::string screenshotPath;
    std::unique_ptr<iplug::IPlugAPPHost> appHost;
    std::unique_ptr<iplug::AppWindow> mainWindow;
    int code = 0;
    bool ending = false;
    unsigned waitSource = 0;  // the screenshot wait's next step
    unsigned endSource = 0;
};

}  // namespace orvel6
