// The standalone application on a private X server: the real window, the real web view and the
// real page, against the simulated instrument, without audio or MIDI devices of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "app/app_entry.h"
#include "app/orvel6_configurator.h"
#include "support/child_process.h"
#include "support/fault_transport.h"
#include "support/test_shell.h"
#include "support/window_environment.h"
#include "platform/platform.h"

// The leak checker looks this function up by its exact name, hence the C linkage. Nothing in the
// program calls it, so the attribute keeps the compiler from dropping it.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return orvel6::windowLeakSuppressions;
}

namespace {

namespace fs = std::filesystem;
using orvel6::ConfiguratorApp;
using orvel6::WindowEnvironment;
using json = nlohmann::json;

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Cairo returns a surface in an error state, not null, when the file is missing or is no PNG. The
// status is therefore checked, the surface is destroyed in both cases, and -1 by -1 stands for
// failure because no view has that size.
std::pair<int, int> pngSize(const fs::path& p) {
    cairo_surface_t* png = cairo_image_surface_create_from_png(p.c_str());
    std::pair<int, int> size{-1, -1};
    if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS)
        size = {cairo_image_surface_get_width(png), cairo_image_surface_get_height(png)};
    cairo_surface_destroy(png);
    return size;
}

// Each window test calls start() first, because view() and the helpers built on it reach through
// app. GTK is driven from the test's own thread: nothing in the window moves on unless a helper
// runs the main loop.
struct AppWindowTest : ::testing::Test {
    // The display is started once for the whole suite. Its result is kept in a static so that each
    // test can skip itself when there is none.
    static void SetUpTestSuite() { started = WindowEnvironment::start("1920x1200x24"); }

    void SetUp() override {
        if (!started) GTEST_SKIP() << "no display for GTK in this process";
        // This must be set before start(), since the choice of the simulated instrument is made
        // while the application is being built.
        setenv("ORVEL6_SIMULATE", "1", 1);
        settingsFile = WindowEnvironment::configFolder() / "orvel6controller" / "settings.ini";
    }
    void TearDown() override {
        // The application goes first. Draining afterwards lets the main loop finish what its
        // destruction left queued, so that nothing spills into the next test.
        app.reset();
        WindowEnvironment::drain();
    }

    // Builds the application with a plug-in whose transport is wrapped in a recorder. By default
    // it runs without audio or MIDI devices and with no screenshot path.
    void start(bool noIo = true, const std::string& screenshot = "") {
        orvel6::AppOptions options;
        options.noIo = noIo;
        options.screenshotPath = screenshot;
        app = std::make_unique<ConfiguratorApp>(options, [this] { ++quits; }, [this](const iplug::InstanceInfo& info) {
            orvel6::InstanceSeams seams;
            // The wrapper takes ownership of the chosen transport and is itself handed back to the
            // plug-in. The fixture keeps only a plain pointer to it, for reading what was sent.
            seams.wrapTransport = [this](std::unique_ptr<orvel6::Transport> chosen, orvel6::Host& host) {
                auto recording = orvel6::recordingTransport(host, std::move(chosen), rescans);
                link = recording.get();
                return recording;
            };
            return std::make_unique<Orvel6Configurator>(info, seams);
        });
    }

    iplug::WebView& view() { return app->window()->View(); }

    // The page has loaded and been answered.
    bool pageShown() {
        // A loaded document alone is not enough: at least one script must have been run in it as
        // well, which shows that the application has begun to talk to the page.
        return WindowEnvironment::runUntil([&] { return view().Loaded() && view().ScriptsRun() > 0; });
    }

    // The JSON value of a script run in the page.
    json evaluate(const std::string& script) {
        // The web view answers through a callback, so the main loop runs until it has been called.
        // A script that fails leaves the value null, and text that is not JSON gives a discarded
        // value instead of an exception.
        bool done = false;
        json value;
        view().EvaluateJavaScript(script, [&](bool ok, const std::string& text) {
            done = true;
            if (ok) value = json::parse(text, nullptr, false);
        });
        WindowEnvironment::runUntil([&] { return done; });
        return value;
    }
    // Runs the script until it gives true.
    bool evaluateUntil(const std::string& script) {
        // The script is run anew on each attempt. A failed attempt gives null or a discarded
        // value, neither of which equals true, so the wait simply goes on.
        return WindowEnvironment::runUntil([&] { return evaluate(script) == json(true); });
    }

    // This is the space GTK has allotted to the web view widget, not the size of the whole window.
    std::pair<int, int> viewSize() {
        GtkWidget* w = view().Widget();
        return {gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w)};
    }
    // gtk_window_resize only asks for a size. The new allocation comes later from the main loop
    // and may differ from the request, so the caller says which size counts as settled.
    bool resizeWindowTo(int width, int height, const std::function<bool(std::pair<int, int>)>& settled) {
        gtk_window_resize(app->window()->Window(), width, height);
        return WindowEnvironment::runUntil([&] { return settled(viewSize()); });
    }

    // Emits the dialog's response signal, as pressing the matching button would.
    static void answer(GtkWidget* box, int response) { gtk_dialog_response(GTK_DIALOG(box), response); }
    // Works only for message boxes, which have a "text" property. g_object_get hands out a copy,
    // which has to be freed here.
    static std::string boxText(GtkWidget* box) {
        gchar* text = nullptr;
        g_object_get(box, "text", &text, nullptr);
        std::string t = text ? text : "";
        g_free(text);
        return t;
    }

    static inline bool started = false;
    fs::path settingsFile;
    std::unique_ptr<ConfiguratorApp> app;
    // Owned by the plug-in through its transport, so it is valid only while app exists.
    orvel6::testing::FaultTransport* link = nullptr;
    int rescans = 0;
    // Counts calls of the function the application was given for quitting. A correct quit makes it
    // exactly one.
    int quits = 0;
};

TEST_F(AppWindowTest, PageLoadsOverTheSchemeAsksForTheModelAndReceivesIt) {
    start();
    GtkWindow* window = app->window()->Window();
    EXPECT_STREQ(gtk_window_get_title(window), "ORVEL 6 Configurator");
    EXPECT_EQ(viewSize(), (std::pair{1340, 900}));  // the editor's size, in the client area
    ASSERT_TRUE(pageShown());
    const std::string uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view().Widget()));
    // rfind with position 0 looks only at the start of the string, so this is a prefix test.
    EXPECT_EQ(uri.rfind("orvel6://", 0), 0u) << uri;

    // The page's own request was answered: it shows the simulated instrument.
    EXPECT_TRUE(evaluateUntil("document.body.textContent.indexOf('ORVEL 6 (simulated)') >= 0"));
    // A request made now through the page's IPlugSendMsg gets the model as its answer.
    evaluate("(function(){var prev=window.__orvel6Reply;window.__answer=null;"
             "window.__orvel6Reply=function(id,v){if(id===4242)window.__answer=v;return prev&&prev(id,v);};"
             "IPlugSendMsg({msg:'ORVEL6',id:4242,name:'requestModel'});return true;})()");
    // The script above put its own function in front of __orvel6Reply. It keeps the answer with id
    // 4242 and passes every reply on to the earlier function, so the page's own requests still get
    // theirs.
    ASSERT_TRUE(evaluateUntil("window.__answer!==null"));
    json model = evaluate("window.__answer");
    ASSERT_TRUE(model.is_object());
    EXPECT_TRUE(model.contains("connection"));

    // Navigation away from the page is refused.
    int refused = view().NavigationsRefused();
    // The closing true gives the script a plain value to return. The refusal is seen as a rise
    // over the count taken just before, and the address must then be the same as at the start.
    evaluate("location.href='https://example.invalid/';true");
    EXPECT_TRUE(WindowEnvironment::runUntil([&] { return view().NavigationsRefused() > refused; }));
    EXPECT_EQ(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view().Widget())), uri);
}

TEST_F(AppWindowTest, AClickOnThePageBecomesAGestureThatReachesTheInstrument) {
    start();
    ASSERT_TRUE(pageShown());
    ASSERT_TRUE(link);
    // The click waits until the model reports connection 2, because the script below accepts only
    // a button that is enabled.
    ASSERT_TRUE(WindowEnvironment::runUntil([&] { return app->plugin()->hub().deviceModel().connection == 2; }));
    // Marks the end of the traffic so far, so that SysEx sent while connecting is not taken for
    // the result of the click.
    const size_t before = link->sent.size();
    // The script returns false when no enabled button with that text is found, so a missing button
    // fails here and not as a timeout further down.
    ASSERT_EQ(evaluate("(function(){var b=Array.from(document.querySelectorAll('button')).find("
                       "function(x){return x.textContent.trim()==='Send to ORVEL 6'&&!x.disabled;});"
                       "if(!b)return false;b.click();return true;})()"),
              json(true));
    // The edit buffer goes to the instrument as SysEx.
    EXPECT_TRUE(WindowEnvironment::runUntil([&] {
        // The size is read again on every pass because the record grows while the main loop runs.
        for (size_t i = before; i < link->sent.size(); ++i) {
            if (link->sent[i].kind == orvel6::testing::FaultTransport::Record::Kind::SysEx) return true;
        }
        return false;
    }));
}

TEST_F(AppWindowTest, SizeLimitsHoldForTheViewAndThePageCanFitItsHeight) {
    start();
    ASSERT_TRUE(pageShown());
    // Both sides are asked for below their minimum, so the view must settle at 900 by 500 and not
    // at 300 by 200.
    EXPECT_TRUE(resizeWindowTo(300, 200, [](auto s) { return s.first == 900 && s.second == 500; }))
        << viewSize().first << "x" << viewSize().second;
    // A width above the minimum is taken as asked. This also moves the view away from its smallest
    // size before the page asks for a height.
    EXPECT_TRUE(resizeWindowTo(1100, 700, [](auto s) { return s.first == 1100; }));
    // The page asks for more than the screen holds: the screen's height less 60.
    evaluate("IPlugSendMsg({msg:'ORVEL6',id:1,name:'fitHeight',args:[5000]});true");
    // A request for 5000 is cut to the limit: on a screen 1200 high, the view must end up 1140
    // high.
    const int expected = platform::screenHeight() - 60;
    EXPECT_TRUE(WindowEnvironment::runUntil([&] { return viewSize().second == expected; }))
        << viewSize().second << " for " << expected;
}

TEST_F(AppWindowTest, MenuScreenshotIsAPngOfTheViewAndNoLeavesItUnopened) {
    fs::path folder = WindowEnvironment::home() / "tmp-without-separator";
    fs::create_directories(folder);
    setenv("TMPDIR", folder.c_str(), 1);  // no trailing '/'
    start();
    ASSERT_TRUE(pageShown());
    GtkWidget* item = app->window()->MenuItemFor(orvel6::commandScreenshot);
    ASSERT_TRUE(item);
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    GtkWidget* box = WindowEnvironment::waitForWindow("Screenshot Saved", true);
    // By the time the box is up the path has been formed. The variable is cleared before the
    // assertion, which would leave the test early and pass the folder on to later tests.
    unsetenv("TMPDIR");
    ASSERT_TRUE(box);
    std::string text = boxText(box);
    // Only the part before the time stamp is compared, as the stamp changes with each run. The '/'
    // after the folder shows that a separator was added.
    EXPECT_EQ(text.rfind("Screenshot saved to:\n" + folder.string() + "/ORVEL 6 Configurator_screenshot_", 0), 0u) << text;
    EXPECT_NE(text.find(".png\n\nOpen it?"), std::string::npos) << text;
    answer(box, GTK_RESPONSE_NO);
    WindowEnvironment::drain();
    std::vector<fs::path> shots;
    for (const auto& e : fs::directory_iterator(folder)) shots.push_back(e.path());
    ASSERT_EQ(shots.size(), 1u);  // the picture alone: no temporary file left
    // The picture must have the size of the web view, so neither the menu nor the window frame is
    // in it.
    EXPECT_EQ(pngSize(shots[0]), viewSize());
}

TEST_F(AppWindowTest, MenuCommandsRunAndTheirDialogsAnswer) {
    // With the old file gone, its presence further down can only come from the OK in the
    // preferences.
    fs::remove(settingsFile);
    start();
    struct Case {
        int command;
        const char* title;
        const char* text;  // what the box says (in part); empty: not a message box
    };
    // The manual and about boxes share one title, so each must be gone before the next command
    // runs. Otherwise the search could find the previous box and check its text.
    for (const Case& c : {Case{orvel6::commandManual, "ORVEL 6 Configurator", "See the manual"},
                          Case{orvel6::commandAbout, "ORVEL 6 Configurator", "© Vantrel. All rights reserved.\nBuilt "},
                          Case{orvel6::commandPreferences, "Preferences", ""}}) {
        GtkWidget* item = app->window()->MenuItemFor(c.command);
        ASSERT_TRUE(item) << c.command;
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
        GtkWidget* box = WindowEnvironment::waitForWindow(c.title, true);
        ASSERT_TRUE(box) << c.command;
        // The preferences dialog has an empty text in the table, which keeps boxText from asking
        // it for a property that only message boxes have.
        if (*c.text) {
            EXPECT_NE(boxText(box).find(c.text), std::string::npos) << boxText(box);
        }
        answer(box, GTK_RESPONSE_OK);
        EXPECT_TRUE(WindowEnvironment::runUntil([&] { return !WindowEnvironment::windowTitled(c.title, true); }));
    }
    // OK in the preferences saves, also without I/O.
    EXPECT_TRUE(fs::exists(settingsFile));
    EXPECT_NE(readAll(settingsFile).find("[midi]"), std::string::npos);

    // The accelerators of the File menu.
    struct Accel {
        int command;
        const char* accelerator;
    };
    for (const Accel& a : {Accel{orvel6::commandPreferences, "<Control>comma"},
                           Accel{orvel6::commandScreenshot, "<Shift><Control>s"}, Accel{orvel6::commandQuit, "<Control>q"}}) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(a.accelerator, &key, &mods);
        // The list itself belongs to the caller but the closures in it do not, so only the list is
        // freed.
        GList* closures = gtk_widget_list_accel_closures(app->window()->MenuItemFor(a.command));
        EXPECT_EQ(g_list_length(closures), 1u) << a.accelerator;
        g_list_free(closures);
        // An item that is hidden or insensitive would refuse its accelerator even though one is
        // attached to it.
        EXPECT_TRUE(gtk_widget_can_activate_accel(app->window()->MenuItemFor(a.command), 0)) << a.accelerator;
    }

    // Quitting is not finished when the menu call returns, so the loop runs until the application
    // reports its end. The quit function must have been called once by then.
    gtk_menu_item_activate(GTK_MENU_ITEM(app->window()->MenuItemFor(orvel6::commandQuit)));
    EXPECT_TRUE(WindowEnvironment::runUntil([&] { return app->ended(); }));
    EXPECT_EQ(quits, 1);
}

TEST_F(AppWindowTest, NoIoLeavesTheSettingsFileAsItWas) {
    fs::create_directories(settingsFile.parent_path());
    const std::string stored = "[audio]\ndriver=Nowhere\n\n[midi]\ninput=Some Keyboard:0\noutput=Some Synth:1\n";
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the application starts.
    std::ofstream(settingsFile, std::ios::binary) << stored;
    start(true);
    // Shows that the file was really read. Without this, the comparison at the end would also hold
    // for an application that had ignored it.
    EXPECT_EQ(app->host()->Settings().midiInput, "Some Keyboard:0");
    ASSERT_TRUE(pageShown());
    app->command(orvel6::commandQuit);
    EXPECT_TRUE(WindowEnvironment::runUntil([&] { return app->ended(); }));
    EXPECT_EQ(readAll(settingsFile), stored);
}

// However the application ends before its screenshot, the wait for the page ends with it: no
// step of it runs later (one would reach for the window, which is gone), and no shot is taken.
TEST_F(AppWindowTest, ScreenshotWaitEndsWithTheApplication) {
    // The three ways to end: the quit command, closing the window, and destroying the application
    // object without either.
    enum How { quit, closeWindow, destroy };
    struct Case {
        const char* what;
        How how;
        bool afterPage;
    };
    const fs::path out = WindowEnvironment::home() / "never-taken.png";
    for (const Case& c : {Case{"quit at once", quit, false}, Case{"quit once the page shows", quit, true},
                          Case{"window closed", closeWindow, false},
                          Case{"destroyed once the page shows", destroy, true}}) {
        // All cases share one picture path, so a shot taken in any of them would be found by the
        // check at the end of its round.
        start(true, out.string());
        if (c.afterPage) {
            ASSERT_TRUE(pageShown()) << c.what;
        }
        if (c.how == quit) app->command(orvel6::commandQuit);
        else if (c.how == closeWindow) gtk_window_close(app->window()->Window());
        else app.reset();
        // After destroy there is no application left to ask, so its absence counts as the end.
        ASSERT_TRUE(WindowEnvironment::runUntil([&] { return !app || app->ended(); })) << c.what;
        if (app) {
            // The picture that was asked for does not exist, so the exit code must say that the
            // run failed.
            EXPECT_EQ(app->exitCode(), 1) << c.what;
        }
        // Longer than a step of the wait and the pause before the shot.
        bool waited = false;
        // A timer is used and not a sleep: the main loop has to keep running, or a step left over
        // from the wait would get no chance to show itself.
        g_timeout_add(
            ConfiguratorApp::settleMs + 200,
            +[](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &waited);
        ASSERT_TRUE(WindowEnvironment::runUntil([&] { return waited; })) << c.what;
        EXPECT_FALSE(fs::exists(out)) << c.what;
        // The ended application is kept until here on purpose, so the pause above also covers
        // steps that could still run while the object exists.
        app.reset();
    }
}

TEST_F(AppWindowTest, ScreenshotOptionWritesThePictureAndExitsZero) {
    const fs::path exe = fs::path(ORVEL6_BINARY_DIR) / "app" / "orvel6-configurator";
    if (!fs::exists(exe)) GTEST_SKIP() << "the application is not built here";
    const fs::path out = WindowEnvironment::home() / "from-the-command-line.png";
    // Under the leak checker the application's libraries need the same allowance as ours.
    const fs::path suppressions = WindowEnvironment::home() / "lsan.supp";
    // Written by a temporary stream, which closes the file before the child that reads it is
    // started.
    std::ofstream(suppressions) << orvel6::windowLeakSuppressions;
    orvel6::ChildProcess child =
        orvel6::startChild({exe.string(), "--screenshot", out.string()},
                           {"ORVEL6_SIMULATE=1", "LSAN_OPTIONS=suppressions=" + suppressions.string()}, false, false);
    ASSERT_GT(child.pid, 0);
    // On Linux WIFEXITED is false for -1, so a child that has not ended by the limit fails the
    // assertion below with this value.
    int status = -1;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With WNOHANG, waitpid returns 0 as long as the child runs. The loop ends when the child is
    // collected, when waitpid fails, or after 60 seconds.
    while (waitpid(child.pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    child.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(pngSize(out), (std::pair{1340, 900}));
}

TEST(CommandLine, ScreenshotAndNoIoOptions) {
    struct Case {
        std::vector<const char*> args;
        const char* path;
        bool noIo;
    };
    // The word after --screenshot is taken as the path whatever it is, so "--no-io" there names a
    // file and leaves I/O on. With nothing after it the path stays empty, the last of several
    // paths wins, and unknown words are passed over.
    for (const Case& c : {Case{{"--screenshot", "a.png", "--no-io"}, "a.png", true},
                          Case{{"--screenshot"}, "", false},
                          Case{{"--screenshot", "--no-io"}, "--no-io", false},
                          Case{{"--screenshot", "", "x"}, "", false},
                          Case{{"--screenshot", "a.png", "--screenshot", "b.png"}, "b.png", false},
                          Case{{"--other", "--no-io"}, "", true}}) {
        std::vector<const char*> argv{"orvel6-configurator"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        orvel6::AppOptions o = orvel6::parseCommandLine(int(argv.size()), argv.data());
        EXPECT_EQ(o.screenshotPath, c.path) << argv.size();
        EXPECT_EQ(o.noIo, c.noIo) << argv.size();
    }
}

TEST(HostMidiPorts, PortsNamedLikeTheInstrumentAreNeverOffered) {
    struct Case {
        const char* port;
        bool offered;
    };
    // The instrument's name is found in any case and at any place in the port name. This also
    // keeps out the application's own ports, which would otherwise feed its output back to it.
    for (const Case& c : {Case{"Keystation 49:Keystation 49 MIDI 1 20:0", true}, Case{"system:midi_capture_1", true},
                          Case{"ORVEL 6:ORVEL 6 MIDI 1 24:0", false}, Case{"orvel 6 (simulated)", false},
                          Case{"USB Orvel 6 Synth", false}, Case{"ORVEL 6 Configurator:ORVEL 6 in 128:0", false},
                          Case{"ORVEL 6 Configurator-01:host out", false}}) {
        EXPECT_EQ(orvel6::offeredForHostMidi(c.port), c.offered) << c.port;
    }
}

TEST(CommandLine, MenuScreenshotPathJoinsTmpdirWithOneSeparator) {
    const std::string name = "ORVEL 6 Configurator_screenshot_20261219_031500.png";
    // An empty folder falls back to /tmp. The other two cases must give the same path with and
    // without the trailing separator.
    EXPECT_EQ(orvel6::menuScreenshotPath("", "20261219_031500"), "/tmp/" + name);
    EXPECT_EQ(orvel6::menuScreenshotPath("/var/tmp", "20261219_031500"), "/var/tmp/" + name);
    EXPECT_EQ(orvel6::menuScreenshotPath("/var/tmp/", "20261219_031500"), "/var/tmp/" + name);
    // Never cut short, however long the folder's name.
    const std::string deep = "/" + std::string(600, 'd');
    EXPECT_EQ(orvel6::menuScreenshotPath(deep, "20261219_031500"), deep + "/" + name);
}

}  // namespace
