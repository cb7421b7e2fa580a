/*
 * Checks the timer queue against a clock that the tests move by hand, then the fake host that
 * drives closures in 5 ms ticks. The queue reads the time through a callback and runs nothing by
 * itself: a test adds timers, moves the clock and calls runDue with nextId() as the limit. That
 * limit is taken before the run starts, which keeps timers made during the run for a later one.
 * Closures append to a list, so the order of running can be compared as a whole.
 */
#include "transport/timer_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_host.h"

namespace orvel6 {
namespace {

struct TimerQueueTest : ::testing::Test {
    double clock = 100.0;
    // Reads the member at every call, so changing clock is enough to move time for the queue.
    TimerQueue timers{[this] { return clock; }};
    std::vector<std::string> ran;

    std::function<void()> record(std::string name) {
        return [this, name] { ran.push_back(name); };
    }
};

TEST_F(TimerQueueTest, IdsCountFromOneAndAreNeverReused) {
    EXPECT_EQ(timers.add(0, record("a")), 1);
    EXPECT_EQ(timers.add(0, record("b")), 2);
    timers.runDue(timers.nextId());
    // Id 3 has not been given out yet; cancelling it must not use it up.
    timers.cancel(3);
    EXPECT_EQ(timers.add(0, record("c")), 3);
}

TEST_F(TimerQueueTest, RunsInDueOrderWithTiesByIdAndNotBeforeTime) {
    timers.add(20, record("late"));
    timers.add(10, record("tie1"));
    // Comes before "zero" whether its due time counts as 95 or as 100, because its id is the lower
    // one.
    timers.add(-5, record("negative"));
    timers.add(10, record("tie2"));
    timers.add(0, record("zero"));
    timers.runDue(timers.nextId());
    EXPECT_EQ(ran, (std::vector<std::string>{"negative", "zero"}));
    // 109.5 is half a millisecond before the ties at 110; reaching 110 exactly is enough to run
    // them.
    clock += 9.5;
    timers.runDue(timers.nextId());
    EXPECT_EQ(ran.size(), 2u);
    clock += 0.5;
    timers.runDue(timers.nextId());
    EXPECT_EQ(ran, (std::vector<std::string>{"negative", "zero", "tie1", "tie2"}));
    clock += 10;
    timers.runDue(timers.nextId());
    EXPECT_EQ(ran.back(), "late");
    EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(TimerQueueTest, TimersMadeWhileRunningWaitForTheNextRun) {
    for (int delay : {0, -5}) {
        ran.clear();
        timers.add(0, [this, delay] {
            ran.push_back("outer");
            // With a delay of -5 the inner timer is already overdue when it is made, yet its id is
            // not below the limit of the current run.
            timers.add(delay, record("inner"));
        });
        timers.runDue(timers.nextId());
        EXPECT_EQ(ran, std::vector<std::string>{"outer"}) << delay;
        timers.runDue(timers.nextId());
        EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner"})) << delay;
    }
}

TEST_F(TimerQueueTest, CancelRules) {
    // Captured by reference, since each id is known only after add returns.
    int second = 0;
    int self = 0;
    timers.add(0, [&] {
        ran.push_back("first");
        timers.cancel(second);
    });
    second = timers.add(0, record("second"));
    self = timers.add(0, [&] {
        ran.push_back("self");
        timers.cancel(self);
    });
    int fired = timers.add(0, record("fired"));
    // Ids start at one and 999 was not given out, so both calls must do nothing.
    timers.cancel(0);
    timers.cancel(999);
    timers.runDue(timers.nextId());
    timers.cancel(fired);
    // A timer cancelled by an earlier one in the same run is skipped, while cancelling itself from
    // inside changes nothing.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "self", "fired"}));

    int dropped = timers.add(0, record("dropped"));
    timers.cancel(dropped);
    timers.cancel(dropped);
    timers.runDue(timers.nextId());
    EXPECT_EQ(ran.size(), 3u);
}

TEST_F(TimerQueueTest, ClearDestroysClosuresUnrun) {
    auto token = std::make_shared<int>(1);
    timers.add(0, [token] {});
    timers.clear();
    // The closure held the second reference, so a count of 1 shows that it was destroyed and not
    // just forgotten.
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(timers.pending(), 0u);
}

TEST(FakeHost, TicksEveryFiveMillisecondsPostedClosuresBeforeTimers) {
    FakeHost host;
    std::vector<std::string> ran;
    host.callAfter(7, [&] { ran.push_back("timer@" + std::to_string(int(host.nowMs()))); });
    host.post([&] {
        ran.push_back("posted@" + std::to_string(int(host.nowMs())));
        host.post([&] { ran.push_back("again@" + std::to_string(int(host.nowMs()))); });
    });
    host.advance(3);
    EXPECT_TRUE(ran.empty());
    // The clock goes from 3 to 12 and passes the ticks at 5 and 10. The timer due at 7 waits for
    // 10, where the closure posted at 5 still goes first.
    host.advance(9);
    EXPECT_EQ(ran, (std::vector<std::string>{"posted@5", "again@10", "timer@10"}));
    EXPECT_DOUBLE_EQ(host.nowMs(), 12.0);
}

TEST(FakeHost, TimerMadeInAPostedClosureWaitsForTheNextTick) {
    FakeHost host;
    std::vector<double> ranAt;
    // The timer is due at once at tick 5, but it is made too late for that tick.
    host.post([&] { host.callAfter(0, [&] { ranAt.push_back(host.nowMs()); }); });
    host.advance(10);
    EXPECT_EQ(ranAt, std::vector<double>{10.0});
}

TEST(FakeHost, FetchesCompleteInAnyOrderAtTheNextTick) {
    FakeHost host;
    std::vector<std::string> got;
    for (const char* a : {"http://x/1", "http://x/2"}) {
        host.fetch(a, downloads::changeLog, [&got, a](bool ok, const std::vector<uint8_t>& body, const std::string& error) {
            got.push_back(std::string(a) + (ok ? " ok " : " failed ") + std::to_string(body.size()) + error);
        });
    }
    ASSERT_EQ(host.fetches.size(), 2u);
    EXPECT_EQ(host.fetches[1].address, "http://x/2");
    // Completed in reverse order; the callbacks follow the order of completion, not of the
    // requests, and wait for the tick.
    host.completeFetch(1, false, {}, "HTTP 404");
    host.completeFetch(0, true, {1, 2, 3});
    EXPECT_TRUE(got.empty());
    host.advance(5);
    EXPECT_EQ(got, (std::vector<std::string>{"http://x/2 failed 0HTTP 404", "http://x/1 ok 3"}));
}

}  // namespace
}  // namespace orvel6
