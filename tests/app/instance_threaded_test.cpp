/*
 * Checks the Instance across threads: closures posted from other threads and fetches answered by a
 * local HTTP server must run inside tick, on the thread that calls it. tickUntil plays the main
 * loop by ticking until a condition holds, and its result tells whether it did. The last test
 * destroys the Instance while a fetch is pending and watches the callback being discarded.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/instance.h"
#include "support/test_shell.h"
#include "support/local_http_server.h"
#include "support/wait_until.h"

namespace orvel6 {
namespace {

bool tickUntil(Instance& instance, const std::function<bool()>& done) {
    return stepUntil(done, [&] { instance.tick(); });
}

TEST(InstanceThreaded, ClosuresPostedFromAnotherThreadRunInOrderAtOneTick) {
    TestShell shell;
    Instance instance(shell, {}, "1");
    std::vector<int> ran;
    // The poster is fetched on the main thread, before the new thread starts, so the new thread
    // uses only its own copy of it.
    std::thread other([&, poster = instance.poster()] {
        for (int i = 0; i < 10; ++i) poster([&ran, i] { ran.push_back(i); });
    });
    // Joining first puts all ten closures in the queue, so the single tick below must drain it
    // completely.
    other.join();
    instance.tick();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(InstanceThreaded, PostersOnManyThreadsLoseNothing) {
    TestShell shell;
    Instance instance(shell, {}, "1");
    constexpr int threads = 4, each = 2000;
    std::vector<std::vector<int>> seen(threads);
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&, t, poster = instance.poster()] {
            // The lists need no lock: the posting threads never touch them, and the closures that
            // do run one after another in tick.
            for (int i = 0; i < each; ++i) poster([&seen, t, i] { seen[size_t(t)].push_back(i); });
        });
    }
    // Ticking starts while the threads may still be posting, so the queue is filled and drained at
    // the same time. The end is reached at 4 * 2000 = 8000 entries.
    bool all = tickUntil(instance, [&] {
        size_t n = 0;
        for (auto& s : seen) n += s.size();
        return n == size_t(threads * each);
    });
    // The joins come before the assertion because a failed ASSERT leaves the test, and destroying
    // a joinable std::thread terminates the program.
    for (auto& p : posters) p.join();
    ASSERT_TRUE(all);
    for (auto& s : seen) {
        // Order is promised within one thread only. Closures of different threads may interleave,
        // so each list is checked on its own.
        for (int i = 0; i < each; ++i) ASSERT_EQ(s[size_t(i)], i);
    }
}

TEST(InstanceThreaded, FetchCompletesOnTheMainThread) {
    LocalHttpServer server;
    ASSERT_NE(server.port(), 0);
    TestShell shell;
    Instance instance(shell, {}, "1");
    const auto mainThread = std::this_thread::get_id();
    std::string got;
    bool done = false;
    instance.fetch(server.url("/hello"), downloads::changeLog, [&](bool ok, const std::vector<uint8_t>& body, const std::string&) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        got.assign(body.begin(), body.end());
        done = true;
    });
    ASSERT_TRUE(tickUntil(instance, [&] { return done; }));
    EXPECT_EQ(got, "hello");
}

TEST(InstanceThreaded, FetchResultArrivingAfterDestructionCallsNothing) {
    LocalHttpServer server;
    ASSERT_NE(server.port(), 0);
    TestShell shell;
    auto instance = std::make_unique<Instance>(shell, std::vector<uint8_t>{}, "1");
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    std::atomic<bool> called{false};
    // The token moves into the callback, so the weak pointer expires only once the callback itself
    // has been destroyed.
    instance->fetch(server.url("/gate"), downloads::changeLog, [token = std::move(token), &called](bool, const std::vector<uint8_t>&,
                                                                             const std::string&) { called = true; });
    // The gate is opened only after this reset, so the answer arrives when there is no Instance
    // left to receive it.
    instance.reset();
    server.openGate();
    // The completion is dropped on the worker thread once the answer is in; then the token goes.
    EXPECT_TRUE(stepUntil([&] { return watch.expired(); }, [] {}));
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace orvel6
