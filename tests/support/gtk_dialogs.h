// For tests of the file choosers: a private X server with a Documents folder of its own (unless
// the process already has a display), and the means to find the chooser on screen and to run
// GTK's main loop until something has happened. GTK starts once per process and ends a process
// whose display goes away, so one DialogScreen serves a whole test suite.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "support/xvfb_display.h"

namespace orvel6 {

class DialogScreen {
public:
    // `screen` is the private server's screen size and depth.
    explicit DialogScreen(const std::string& screen = "1280x1024x24");
    // Stops the server: only at the end of the process, as GTK would end it at once.
    ~DialogScreen();

    // The private folders go; the server stays (at the end of a test suite).
    void removeFolders();

    DialogScreen(const DialogScreen&) = delete;
    DialogScreen& operator=(const DialogScreen&) = delete;

    // The private server, or null when the process came with a display of its own.
    const XvfbDisplay* display() const { return server.get(); }
    // The private Documents folder, empty when the display was not ours.
    std::string documents() const;

    // The file chooser on screen, once the main loop has shown it; null when there is none.
    static GtkWidget* openDialog();
    // Runs the main loop until `done` holds, within 30 s; the chooser loads folders in the
    // background. True when it held.
    static bool runUntil(const std::function<bool()>& done);
    static GtkWidget* waitForDialog();
    // Runs the main loop until the chooser's `shown` text (its current folder, say) is `expected`.
    static bool waitUntilShows(GtkFileChooser* chooser, gchar* (*shown)(GtkFileChooser*), const std::string& expected);
    // Answers the next question a chooser asks (such as whether to replace a file) with its
    // accepting button, from inside the modal loop that asks it.
    static void acceptNextQuestion();
    // Destroys every chooser left open and lets the main loop settle.
    static void closeAll();

private:
    std::string root;
    std::unique_ptr<XvfbDisplay> server;
};

// A test suite of dialogs: one screen for the whole suite, each test skipped where GTK cannot
// start, the choosers a test left open closed after it. A fixture's own SetUp calls this
// SetUp first and returns when IsSkipped().
class DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { screenOfSuite = std::make_unique<DialogScreen>(); }
    static void TearDownTestSuite() { screenOfSuite->removeFolders(); }
    void SetUp() override {
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display for GTK in this process";
    }
    void TearDown() override { DialogScreen::closeAll(); }
    static DialogScreen& screen() { return *screenOfSuite; }

private:
    // Kept to the end of the process: GTK would end it when the display goes.
    static inline std::unique_ptr<DialogScreen> screenOfSuite;
};

}  // namespace orvel6
