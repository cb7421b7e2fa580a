#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace {

constexpr int logThreads = 8;
constexpr int linesPerThread = 250;
constexpr const char* logWriterVariable = "ORVEL6_LOG_TEST_WRITER";

// Format characters in the text are written as text, never read as a format.
std::string logText(int thread, int line) {
    return "log test: thread " + std::to_string(thread) + " line " + std::to_string(line) + " with %s and %n";
}

// The log writes to standard error only when it is a terminal: the test runs itself again in a
// child whose standard error is one, where several threads write at once, and reads what
// arrives there.
TEST(PlatformLog, AnyThreadAnyText) {
    if (!platform::environment(logWriterVariable).empty()) {
        std::latch start(logThreads);
        std::vector<std::thread> writers;
        for (int t = 0; t < logThreads; ++t)
            writers.emplace_back([t, &start] {
                start.arrive_and_wait();
                for (int n = 0; n < linesPerThread; ++n) platform::log(logText(t, n));
            });
        for (std::thread& w : writers) w.join();
        return;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    orvel6::ChildProcess child = orvel6::startChildOnTerminal(
        {self, "--gtest_filter=PlatformLog.AnyThreadAnyText"}, {std::string(logWriterVariable) + "=1"});
    ASSERT_GE(child.pid, 0);
    const std::string written = orvel6::readUntilClosed(child.terminalFd, 120000);
    EXPECT_EQ(orvel6::waitForChild(child), 0);

    std::set<std::string> expected;
    for (int t = 0; t < logThreads; ++t)
        for (int n = 0; n < linesPerThread; ++n) expected.insert("ORVEL 6 Configurator: " + logText(t, n));
    std::istringstream lines(written);
    std::vector<std::string> broken;
    for (std::string line; std::getline(lines, line);) {
        if (expected.erase(line) == 0) broken.push_back(line);
    }
    EXPECT_TRUE(broken.empty()) << broken.size() << " lines not whole or not expected, the first: " << broken.front();
    EXPECT_TRUE(expected.empty()) << expected.size() << " lines missing, the first: " << *expected.begin();
    EXPECT_TRUE(written.empty() || written.back() == '\n');
}

}  // namespace
