/*
 * Fetches from a small HTTP server on this machine and checks what the completion receives: the
 * success flag, the body and the error text. fetchAndWait turns the asynchronous call into a
 * waiting one by having the worker thread store a Result under a mutex and wake the test.
 * Addresses that don't parse are the exception: they are answered inside the call itself, so their
 * test needs no waiting. Every server and port is made by the test that uses it.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/platform.h"
#include "support/local_http_server.h"

namespace orvel6 {
namespace {

// Keeps the size and at most the first 16 bytes of the body, so an answer of 32 MiB is not copied
// whole.
struct Result {
    bool ok = false;
    size_t size = 0;
    std::string firstBytes;
    std::string error;
};

// Starts a fetch and waits (generously) for its completion, which runs on the worker thread.
// The waiting state is shared with the completion, which may come after a wait that gave up.
constexpr platform::FetchBounds imageBounds{size_t(32) << 20, 600000};

std::optional<Result> fetchAndWait(const std::string& address, platform::FetchBounds bounds = imageBounds,
                                   bool stopAtOnce = false) {
    struct Wait {
        std::mutex m;
        std::condition_variable cv;
        std::optional<Result> result;
    };
    // The completion holds its own reference, so the mutex and the condition outlive this function
    // when the answer comes late.
    auto wait = std::make_shared<Wait>();
    auto stop = platform::fetch(address, bounds, [wait](bool ok, std::vector<uint8_t> body, std::string error) {
        Result r{ok, body.size(), std::string(body.begin(), body.begin() + std::min<size_t>(body.size(), 16)), error};
        std::lock_guard<std::mutex> lock(wait->m);
        wait->result = r;
        wait->cv.notify_all();
    });
    // Called right after the start. The completion still has to come, with "stopped" as its error.
    if (stopAtOnce) stop();
    std::unique_lock<std::mutex> lock(wait->m);
    // The condition is tested before sleeping, so a completion that ran earlier, even inside
    // fetch, is not missed. After 60 seconds without one the function returns an empty optional.
    wait->cv.wait_for(lock, std::chrono::seconds(60), [&] { return wait->result.has_value(); });
    return wait->result;
}

// A port of 127.0.0.1 that is bound but never listens, so a connection to it is refused; no
// fixed number that something else on the machine might use.
struct RefusingPort {
    RefusingPort() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still 0, which lets the system pick a free one; getsockname
        // then reads back which. If any step fails, port stays 0, and the test checks for that.
        socklen_t size = sizeof a;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), size) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
            port = ntohs(a.sin_port);
        }
    }
    // The socket stays bound for as long as the object lives, so no other program can start
    // listening on the port during the test.
    ~RefusingPort() {
        if (fd >= 0) close(fd);
    }
    int fd = -1;
    int port = 0;
};

TEST(PlatformFetch, AnswersOfTheLocalServer) {
    LocalHttpServer server;
    ASSERT_NE(server.port(), 0);
    // The text follows from the limit in imageBounds. A limit of 4 is worded in bytes, as a later
    // test shows.
    const std::string tooLarge = "answer larger than 32 MiB";
    // A body of exactly the limit is accepted, while an empty one counts as a failure.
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
        {"/to-hello", true, 5, ""},
        {"/big-declared", false, 0, tooLarge},
        {"/big-undeclared", false, 0, tooLarge},
        {"/at-cap", true, imageBounds.maxBytes, ""},
    };
    for (const auto& c : cases) {
        auto r = fetchAndWait(server.url(c.path));
        // An empty optional here means that no completion came within the wait.
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->ok, c.ok) << c.path;
        EXPECT_EQ(r->size, c.size) << c.path;
        EXPECT_EQ(r->error, c.error) << c.path;
    }
    auto hello = fetchAndWait(server.url("/hello"));
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->firstBytes, "hello");
}

// A server that trickles bytes ends at the overall limit, or at once when the caller stops it.
TEST(PlatformFetch, ATricklingServerEndsAtTheTimeLimitOrWhenStopped) {
    LocalHttpServer server;
    ASSERT_NE(server.port(), 0);
    auto timedOut = fetchAndWait(server.url("/trickle"), {size_t(1) << 20, 400});
    ASSERT_TRUE(timedOut);
    EXPECT_FALSE(timedOut->ok);
    // The first letter is left out so that the text matches with a capital or a small T.
    EXPECT_NE(timedOut->error.find("imed out"), std::string::npos) << timedOut->error;
    auto stopped = fetchAndWait(server.url("/trickle"), imageBounds, true);
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(stopped->ok);
    EXPECT_EQ(stopped->error, "stopped");
    // The answer has five bytes, one more than this limit allows.
    auto small = fetchAndWait(server.url("/hello"), {4, 30000});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->error, "answer larger than 4 bytes");
}

TEST(PlatformFetch, FailuresCarryTheLibraryTextAndOnlyTheWebIsFetched) {
    LocalHttpServer server;
    ASSERT_NE(server.port(), 0);
    RefusingPort refusing;
    ASSERT_NE(refusing.port, 0);
    for (const std::string& address : {"http://127.0.0.1:" + std::to_string(refusing.port) + "/refused",
                                       std::string("file:///etc/hostname"),
                                       server.url("/to-file")}) {
        auto r = fetchAndWait(address);
        ASSERT_TRUE(r) << address;
        EXPECT_FALSE(r->ok) << address;
        EXPECT_EQ(r->size, 0u) << address;
        // Only the presence of a text is checked, since its wording comes from the library.
        EXPECT_FALSE(r->error.empty()) << address;
    }
}

TEST(PlatformFetch, AnAddressThatDoesNotParseIsAnsweredBeforeFetchReturns) {
    for (const char* address : {"", "not an address", "http://", "://x"}) {
        bool called = false;
        std::string error;
        // Capturing locals by reference works only because the completion runs before fetch
        // returns. A later call would write to variables that no longer exist, which is why
        // fetchAndWait shares its state instead.
        platform::fetch(address, imageBounds, [&](bool ok, std::vector<uint8_t> body, std::string e) {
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
