/*
 * Runs the standalone application from command line to shutdown. The constructor builds the host
 * and then the window on top of it; after that the application either serves menu commands or,
 * given a screenshot path, polls the page, saves the picture and ends. Quitting, closing the
 * window and a finished command-line screenshot go through end(), which leaves the teardown in
 * finish() to an idle callback, while the destructor calls finish() directly.
 */
#include "app/app_entry.h"

#include <ctime>

#include "app/orvel6_configurator.h"
#include "framework/message_box.h"
#include "framework/preferences_dialog.h"
#include "platform/platform.h"
#include "transport/midi_backend.h"
#include "transport/rtmidi_transport.h"

namespace orvel6 {

namespace {

// The ids come back through the window's callback to ConfiguratorApp::command(); the blank entry's
// 0 matches no case there.
std::vector<iplug::Menu> menus() {
    return {
        {"_File",
         {{"_Preferences…", "<Control>comma", commandPreferences},
          {"Save window _screenshot", "<Control><Shift>s", commandScreenshot},
          {"", "", 0},
          {"_Quit", "<Control>q", commandQuit}}},
        {"_Help", {{"_Manual", "", commandManual}, {"_About ORVEL 6 Configurator", "", commandAbout}}},
    };
}

// Zeroes the caller's id, so a second call does nothing; GLib complains when asked to remove a
// source that is already gone.
void removeSource(unsigned& id) {
    if (id) g_source_remove(id);
    id = 0;
}

std::string timeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    // strftime returns 0 when the text does not fit and leaves the buffer unspecified, hence the
    // empty string.
    return std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local) ? text : "";
}

}  // namespace

bool offeredForHostMidi(const std::string& port) {
    // Searching from position 0 can match only at the start, so this is a prefix test: our client
    // name further along in a port's name does not exclude it.
    return !RtMidiTransport::isInstrumentPort(port) && port.rfind(midiClientName, 0) != 0;
}

AppOptions parseCommandLine(int argc, const char* const* argv) {
    AppOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i] ? argv[i] : "";
        // The next argument is consumed whatever it looks like: "--screenshot --no-io" gives the
        // path "--no-io" and leaves noIo false.
        if (a == "--screenshot" && i + 1 < argc) o.screenshotPath = argv[++i] ? argv[i] : "";
        else if (a == "--no-io") o.noIo = true;
    }
    return o;
}

std::string menuScreenshotPath(const std::string& tmpdir, const std::string& stamp) {
    // The fallback keeps the folder from being empty, which back() below requires.
    std::string folder = tmpdir.empty() ? "/tmp/" : tmpdir;
    if (folder.back() != '/') folder += '/';
    return folder + Orvel6Configurator::pluginName + "_screenshot_" + stamp + ".png";
}

// In screenshot mode the exit code starts at 1 and becomes 0 only once the picture is saved, so
// closing the window early still counts as a failure. It is computed from the screenshotPath
// member, which must stay declared before it.
ConfiguratorApp::ConfiguratorApp(const AppOptions& options, std::function<void()> onQuit,
                                 iplug::IPlugAPPHost::PluginFactory create)
    : quit(std::move(onQuit)), screenshotPath(options.screenshotPath), code(screenshotPath.empty() ? 0 : 1) {
    iplug::AppHostOptions hostOptions;
    hostOptions.settingsFolder = settingsFolder;
    hostOptions.midiClientName = midiClientName;
    hostOptions.offerMidiPort = &offeredForHostMidi;
    hostOptions.noIo = options.noIo || !screenshotPath.empty();
    if (!create) {
        create = [](const iplug::InstanceInfo& info) { return std::make_unique<Orvel6Configurator>(info); };
    }
    appHost = std::make_unique<iplug::IPlugAPPHost>(create, hostOptions);
    bool audioOk = appHost->Init();

    mainWindow = std::make_unique<iplug::AppWindow>(
        *appHost, windowTitle, menus(), [this](int id) { command(id); }, [this] { end(); });
    if (!screenshotPath.empty()) waitForPageThenShoot(0);
    else if (!audioOk) {
        // The configurator edits without audio; the user hears of it once.
        iplug::ShowMessageBox(mainWindow->Window(), "Please check the audio settings", "Error", iplug::MessageButtons::Ok);
    }
}

// A pending idle callback holds a bare pointer to this object, so it is removed first. Clearing
// quit keeps destruction from running the callback; after a normal end, finish() finds no host and
// stops there.
ConfiguratorApp::~ConfiguratorApp() {
    removeSource(endSource);
    quit = nullptr;
    finish();
}

// The cast is unchecked: a factory passed to the constructor must produce an Orvel6Configurator.
Orvel6Configurator* ConfiguratorApp::plugin() {
    return appHost ? static_cast<Orvel6Configurator*>(&appHost->Plugin()) : nullptr;
}

void ConfiguratorApp::command(int id) {
    // Between end() and the idle teardown the window still exists, so the flag is what turns late
    // commands away.
    if (!mainWindow || ending) return;
    GtkWindow* parent = mainWindow->Window();
    switch (id) {
    case commandAbout:
        iplug::ShowMessageBox(parent,
                              std::string("ORVEL 6 Configurator ") + ORVEL6_VERSION +
                                  "\n© Vantrel. All rights reserved.\nBuilt " + __DATE__,
                              windowTitle, iplug::MessageButtons::Ok);
        break;
    case commandPreferences: iplug::ShowPreferences(parent, *appHost); break;
    case commandQuit: end(); break;
    case commandManual: iplug::ShowMessageBox(parent, "See the manual", windowTitle, iplug::MessageButtons::Ok); break;
    case commandScreenshot: saveMenuScreenshot(); break;
    default: break;
    }
}

void ConfiguratorApp::saveMenuScreenshot() {
    std::string path = menuScreenshotPath(platform::environment("TMPDIR"), timeStamp());
    mainWindow->View().SaveSnapshot(path, [this, path](bool ok) {
        // By the time the snapshot reports back, finish() may have closed the window the messages
        // need.
        if (!mainWindow) return;
        if (!ok) {
            iplug::ShowMessageBox(mainWindow->Window(), "Failed to save screenshot", "Error", iplug::MessageButtons::Ok);
            return;
        }
        iplug::ShowMessageBox(mainWindow->Window(), "Screenshot saved to:\n" + path + "\n\nOpen it?",
                              "Screenshot Saved", iplug::MessageButtons::YesNo, [path](iplug::MessageResult r) {
                                  if (r == iplug::MessageResult::Yes) platform::openFile(path);
                              });
    });
}

// Each call arms one timer step, and waitedMs adds up the nominal steps. While nothing is shown
// the calls see 0, 50, 100 and so on; the one that sees 10000 shoots anyway after the 500 ms
// pause.
void ConfiguratorApp::waitForPageThenShoot(int waitedMs) {
    // The page has loaded and shown the model once it has loaded and been sent a script (the
    // answer to its request for the model, or a push).
    constexpr int stepMs = 50;
    iplug::WebView& view = mainWindow->View();
    bool shown = view.Loaded() && view.ScriptsRun() > 0;
    struct Step {
        ConfiguratorApp* app;
        int waited;
        bool shoot;
    };
    // The timer owns the step: its destroy notify deletes it after the callback asks for removal,
    // and also when removeSource() cancels the wait.
    auto* step = new Step{this, waitedMs + stepMs, shown || waitedMs >= pageWaitMs};
    waitSource = g_timeout_add_full(
        G_PRIORITY_DEFAULT, step->shoot ? settleMs : stepMs,
        +[](gpointer data) -> gboolean {
            auto* s = static_cast<Step*>(data);
            ConfiguratorApp* app = s->app;
            // Cleared before the next step is armed, because waitForPageThenShoot() stores the new
            // timer's id here; clearing it afterwards would leave end() unable to cancel the wait.
            app->waitSource = 0;
            if (!s->shoot) {
                app->waitForPageThenShoot(s->waited);
                return G_SOURCE_REMOVE;
            }
            app->mainWindow->View().SaveSnapshot(app->screenshotPath, [app](bool ok) {
                app->code = ok ? 0 : 1;
                app->end();
            });
            return G_SOURCE_REMOVE;
        },
        step, +[](gpointer data) { delete static_cast<Step*>(data); });
}

void ConfiguratorApp::end() {
    if (ending) return;
    ending = true;
    // Closed or quit before the screenshot: no shot is taken any more.
    removeSource(waitSource);
    endSource = g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* app = static_cast<ConfiguratorApp*>(data);
            // The source goes when this callback returns, so its id is forgotten and the
            // destructor will not try to remove it.
            app->endSource = 0;
            app->finish();
            return G_SOURCE_REMOVE;
        },
        this);
}

void ConfiguratorApp::finish() {
    // The wait's next step needs the window.
    removeSource(waitSource);
    if (!appHost) return;
    // The editor closes with the window; then the host goes, and the plug-in with it.
    mainWindow.reset();
    appHost.reset();
    // Runs last, so the callback already sees ended() as true.
    if (auto done = std::move(quit)) done();
}

}  // namespace orvel6
