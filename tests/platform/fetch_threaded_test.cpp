#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/platform.h"
#include "support/local_http_server.h"

namespace orvel6 {
namespace {

struct Result {
    bool ok = false;
    size_t size = 0;
    std::string firstBytes;
    std::string error;
};

// Starts a fetch and waits (generously) for its completion, which runs on the worker thread.
std::optional<Result> fetchAndWait(const std::string& address) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Result> result;
    platform::fetch(address, [&](bool ok, std::vector<uint8_t> body, std::string error) {
        Result r{ok, body.size(), std::string(body.begin(), body.begin() + std::min<size_t>(body.size(), 16)), error};
        std::lock_guard<std::mutex> lock(m);
        result = r;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return result.has_value(); });
    return result;
}

TEST(PlatformFetch, AnswersOfTheLocalServer) {
    LocalHttpServer server;
    ASSERT_NE(server.port(), 0);
    const std::string tooLarge = "answer larger than 32 MiB";
    struct Case {
        const char* path;
        bool ok;
        size_t size;
        std::string error;
    } cases[] = {
        {"/missing", false, 0, "HTTP 404"},
        {"/empty", false, 0, "empty answer"},
        {"/399", true, 11, ""},
        {"/hello", true, 5, ""},
        {"/big-declared", false, 0, tooLarge},
        {"/big-undeclared", false, 0, tooLarge},
        {"/at-cap", true, platform::maxFetchBytes, ""},
    };
    for (const auto& c : cases) {
        auto r = fetchAndWait(server.url(c.path));
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->ok, c.ok) << c.path;
        EXPECT_EQ(r->size, c.size) << c.path;
        EXPECT_EQ(r->error, c.error) << c.path;
    }
    auto hello = fetchAndWait(server.url("/hello"));
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->firstBytes, "hello");
}

TEST(PlatformFetch, FailuresCarryTheLibraryText) {
    for (const char* address : {"http://127.0.0.1:1/refused", "file:///etc/passwd"}) {
        auto r = fetchAndWait(address);
        ASSERT_TRUE(r) << address;
        EXPECT_FALSE(r->ok) << address;
        EXPECT_EQ(r->size, 0u) << address;
        EXPECT_FALSE(r->error.empty()) << address;
    }
}

TEST(PlatformFetch, AnAddressThatDoesNotParseIsAnsweredBeforeFetchReturns) {
    for (const char* address : {"", "not an address", "http://", "://x"}) {
        bool called = false;
        std::string error;
        platform::fetch(address, [&](bool ok, std::vector<uint8_t> body, std::string e) {
            called = true;
            error = e;
            EXPECT_FALSE(ok);
            EXPECT_TRUE(body.empty());
        });
        EXPECT_TRUE(called) << address;
        EXPECT_EQ(error, "not a valid address") << address;
    }
}

}  // namespace
}  // namespace orvel6
