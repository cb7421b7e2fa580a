/*
 * Runs the platform layer against the process's own environment variables and the GLib main loop,
 * where the display tests skip themselves unless neither display variable is set.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A variable that is set but empty still counts as a display, since only the null result of getenv
// means unset.
bool displayAvailable() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

TEST(PlatformEnvironment, SetAndUnsetVariables) {
    setenv("ORVEL6_PLATFORM_TEST", "1.3.0", 1);
    EXPECT_EQ(platform::environment("ORVEL6_PLATFORM_TEST"), "1.3.0");
    unsetenv("ORVEL6_PLATFORM_TEST");
    EXPECT_EQ(platform::environment("ORVEL6_PLATFORM_TEST"), "");
}

TEST(PlatformWithoutDisplay, DialogsCompleteLaterWithTheEmptyPath) {
    if (displayAvailable()) GTEST_SKIP() << "a display is attached";
    std::vector<std::string> answers;
    auto record = [&](const std::string& path) { answers.push_back("[" + path + "]"); };
    platform::chooseFile("Open a preset", {"orv6", "bad/ext"}, record);
    platform::chooseFolder("Import a folder", record);
    platform::chooseSaveFile("Save the preset", "Bright Pad.orv6", "orv6", record);
    EXPECT_TRUE(answers.empty()) << "dialogs return at once";
    // FALSE keeps each iteration from blocking, so a callback that never comes ends in a failed
    // comparison after 100 turns and not in a hang.
    for (int i = 0; i < 100 && answers.size() < 3; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(answers, (std::vector<std::string>{"[]", "[]", "[]"}));
    // Drains what is still queued, so a second call of a callback would show in the count below.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(answers.size(), 3u) << "exactly once";
}

TEST(PlatformWithoutDisplay, ScreenHeightFallsBackTo900) {
    if (displayAvailable()) GTEST_SKIP() << "a display is attached";
    EXPECT_EQ(platform::screenHeight(), 900);
}

}  // namespace
