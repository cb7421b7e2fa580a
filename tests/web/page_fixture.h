// The page in the application's real web view on a private X server, talking to a real
// Instance whose simulated instrument runs on the test's clock. The page's requests go to the
// Instance as the plug-in class hands them over; the Instance's scripts go back to the page.
// A small driver evaluated in the page works its controls and answers the test's questions.
#pragma once

#include <gtest/gtest.h>

#if __has_include(<webkit2/webkit2.h>)
#define ORVEL6_PAGE_TESTS 1

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/web_view.h"
#include "support/fake_host.h"
#include "support/gtk_dialogs.h"
#include "support/test_shell.h"
#include "support/window_environment.h"
#include "transport/simulated_transport.h"

extern "C" __attribute__((used)) inline const char* __lsan_default_suppressions() {
    return orvel6::windowLeakSuppressions;
}

namespace orvel6::pagetest {

namespace fs = std::filesystem;
using nlohmann::json;

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct PageFixture : ::testing::Test {
    static void SetUpTestSuite() { started = WindowEnvironment::start(); }

    void SetUp() override {
        if (!started) GTEST_SKIP() << "no display for GTK in this process";
        Instance::Seams seams;
        // Addresses and files the page asks to open are noted, never handed to the desktop.
        seams.openUrl = [this](const std::string& address) { opened.push_back(address); };
        seams.openFile = [this](const std::string& path) { opened.push_back(path); };
        seams.passwordCheck = passwordCheck;
        rig = std::make_unique<InstanceRig>("1", initImage, std::move(seams), usbDevice);
        rig->sim->firmwareVersion = firmwareVersion;
        view = std::make_unique<iplug::WebView>("orvel6", (fs::path(ORVEL6_SOURCE_DIR) / "resources" / "web").string(),
                                                [this](const std::string& text) { fromPage(text); });
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 1340, 900);
        gtk_container_add(GTK_CONTAINER(window), view->Widget());
        gtk_widget_show_all(window);
        rig->instance->pageOpen(true);
        load();
    }

    void TearDown() override {
        DialogScreen::closeAll();
        view.reset();
        if (window) gtk_widget_destroy(window);
        WindowEnvironment::drain();
        rig.reset();
    }

    // Loads (or reloads) the page and waits for its first model and its "manifest" gesture.
    void load() {
        const size_t from = sent.size();
        view->LoadUri("orvel6://localhost/index.html");
        // The new page's first gesture tells that it runs (an old page may still count as loaded).
        ASSERT_TRUE(pump([&] { return !gesturesOf("manifest", from).empty(); })) << "the page never asked for the list";
        ASSERT_TRUE(pump([&] { return view->Loaded(); })) << "the page did not load";
        view->EvaluateJavaScript(readFile(fs::path(ORVEL6_SOURCE_DIR) / "tests" / "web" / "page_driver.js"));
    }

    // What the page sends: requests of the system go to the Instance, the driver's answers are kept.
    void fromPage(const std::string& text) {
        json j = json::parse(text, nullptr, false);
        if (j.is_object() && j.value("msg", "") == "TEST") {
            answers.push_back(j);
            return;
        }
        sent.push_back(j);
        rig->instance->message(text);
    }

    // Runs the main loop, the Instance's clock and its scripts into the page until `done` holds.
    bool pump(const std::function<bool()>& done, double seconds = 30) {
        const gint64 end = g_get_monotonic_time() + gint64(seconds * G_USEC_PER_SEC);
        for (;;) {
            forwardScripts();
            rig->advance(5);
            if (usbClock) usbClock->advance(5);
            forwardScripts();
            if (done()) return true;
            if (g_get_monotonic_time() > end) return false;
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
        }
    }

    void forwardScripts() {
        auto& scripts = rig->shell.scripts;
        for (; forwarded < scripts.size(); ++forwarded) view->EvaluateJavaScript(scripts[forwarded]);
    }

    // Runs `js` in the page; the driver's helpers are the object T.
    void run(const std::string& js) { ask(js + "; return true"); }

    // The value of the JavaScript function body `js` in the page; fails the test on an error.
    json ask(const std::string& js) {
        const int id = ++questions;
        view->EvaluateJavaScript("T.ask(" + std::to_string(id) + ", function () { " + js + "; })");
        const json* found = nullptr;
        pump([&] {
            for (const json& a : answers)
                if (a.value("id", 0) == id) found = &a;
            return found != nullptr;
        });
        if (!found) {
            ADD_FAILURE() << "the page did not answer: " << js;
            return json();
        }
        if (found->contains("error")) ADD_FAILURE() << js << ": " << (*found)["error"];
        return found->value("value", json());
    }

    // Runs `js` and returns the first gesture of that type it sent.
    json gestureAfter(const std::string& js, const std::string& type) {
        const size_t from = sent.size();
        run(js);
        return waitGesture(type, from);
    }

    // Asks until the answer satisfies `ok` (the page draws a push a moment after it came), and
    // returns the last answer.
    json askUntil(const std::string& js, const std::function<bool(const json&)>& ok, int tries = 50) {
        json v;
        for (int i = 0; i < tries; ++i) {
            v = ask(js);
            if (ok(v)) break;
            pump([] { return false; }, 0.1);
        }
        return v;
    }

    static std::function<bool(const json&)> contains(const std::string& part) {
        return [part](const json& v) { return v.is_string() && v.get<std::string>().find(part) != std::string::npos; };
    }

    std::vector<json> requestsNamed(const std::string& name, size_t from = 0) const {
        std::vector<json> out;
        for (size_t i = from; i < sent.size(); ++i)
            if (sent[i].is_object() && sent[i].value("name", "") == name) out.push_back(sent[i]);
        return out;
    }

    std::vector<json> gesturesOf(const std::string& type, size_t from = 0) const {
        std::vector<json> out;
        for (const json& r : requestsNamed("gesture", from)) {
            const json& args = r["args"];
            if (args.is_array() && !args.empty() && args[0].is_object() && args[0].value("type", "") == type)
                out.push_back(args[0]);
        }
        return out;
    }

    // Waits for the page to send a gesture of that type after `from`; returns the first.
    json waitGesture(const std::string& type, size_t from) {
        pump([&] { return !gesturesOf(type, from).empty(); }, 10);
        auto all = gesturesOf(type, from);
        if (all.empty()) {
            ADD_FAILURE() << "no \"" << type << "\" gesture reached the Instance";
            return json();
        }
        return all[0];
    }

    // The file chooser with that title, once it shows the Documents folder it starts in (names
    // given before it has loaded the folder are lost).
    GtkFileChooser* chooser(const std::string& title) {
        GtkFileChooser* found = nullptr;
        pump([&] {
            GtkWidget* d = DialogScreen::openDialog();
            if (d && title == gtk_window_get_title(GTK_WINDOW(d))) found = GTK_FILE_CHOOSER(d);
            return found != nullptr;
        });
        if (!found) {
            ADD_FAILURE() << "no chooser \"" << title << "\" came up";
            return nullptr;
        }
        const std::string docs = documents().string();
        pump([&] {
            gchar* f = gtk_file_chooser_get_current_folder(found);
            bool loaded = f && docs == f;
            g_free(f);
            return loaded;
        });
        return found;
    }

    // Answers the chooser with that title: a file to open, a folder, or a name to save under.
    void chooseFile(const std::string& title, const fs::path& path) {
        GtkFileChooser* c = chooser(title);
        if (!c) return;
        gtk_file_chooser_set_filename(c, path.c_str());
        pump([&] {
            gchar* f = gtk_file_chooser_get_filename(c);
            bool chosen = f && path == f;
            g_free(f);
            return chosen;
        });
        gtk_dialog_response(GTK_DIALOG(c), GTK_RESPONSE_ACCEPT);
    }
    void saveAs(const std::string& title, const std::string& name) {
        GtkFileChooser* c = chooser(title);
        if (!c) return;
        gtk_file_chooser_set_current_name(c, name.c_str());
        gtk_dialog_response(GTK_DIALOG(c), GTK_RESPONSE_ACCEPT);
    }
    // The name the chooser suggests, before it is answered.
    std::string suggestedName(const std::string& title) {
        GtkFileChooser* c = chooser(title);
        if (!c) return {};
        gchar* n = gtk_file_chooser_get_current_name(c);
        std::string name = n ? n : "";
        g_free(n);
        return name;
    }
    // Where the choosers start (the private home's Docs folder).
    static fs::path documents() { return WindowEnvironment::home() / "Docs"; }

    const DeviceModel& model() const { return rig->instance->deviceModel(); }

    bool connected() { return pump([&] { return model().connection == 2; }); }

    // What the instrument starts from; a test may change them in its constructor.
    std::vector<uint8_t> initImage = testInitImage();
    std::string firmwareVersion = "1.2.0";
    // A USB device for the Instance, and the clock that device runs on, moved with the rig's.
    Usb* usbDevice = nullptr;
    FakeHost* usbClock = nullptr;
    // The service password's check, when the test has a secret of its own.
    std::function<bool(const std::string&)> passwordCheck;

    static inline bool started = false;
    std::unique_ptr<InstanceRig> rig;
    std::unique_ptr<iplug::WebView> view;
    GtkWidget* window = nullptr;
    std::vector<json> sent;      // every request of the page, in order
    std::vector<std::string> opened;  // what the Instance opened for the page
    std::vector<json> answers;   // the driver's answers
    size_t forwarded = 0;
    int questions = 0;
};

}  // namespace orvel6::pagetest

#endif
