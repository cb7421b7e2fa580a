// A Host for tests: the test moves the clock by hand, and the host ticks every 5 ms of it as
// the real main loop does (posted closures first, then due timers). Fetches wait until the
// test completes them, in any order, or, with realFetch set, go to the platform's own fetch
// (a real download) and are answered at a tick of this clock; log lines are kept.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transport/host.h"
#include "transport/post_queue.h"
#include "transport/timer_queue.h"

namespace orvel6 {

class FakeHost : public Host {
public:
    static constexpr double tickMs = 5.0;

    struct PendingFetch {
        std::string address;
        FetchDone done;
        downloads::Limit limit;
        unsigned id = 0;
    };

    FakeHost();
    ~FakeHost() override;

    int callAfter(int milliseconds, std::function<void()> fn) override;
    void cancel(int id) override;
    void log(const std::string& text) override;
    double nowMs() override { return clockMs; }
    // A stopped fetch leaves `fetches` unanswered and is added to `stoppedAddresses`.
    StopFetch fetch(const std::string& address, const downloads::Limit& limit, FetchDone done) override;
    Usb* usb() override { return usbDevice; }

    // Thread-safe, like the real poster.
    void post(std::function<void()> fn);
    Poster poster();

    // Moves the clock forward by `ms`, ticking at every multiple of 5 ms passed or reached.
    void advance(double ms);
    // Ticks until `done` holds (checked before each step) or `limitMs` have passed; true when it held.
    bool advanceUntil(const std::function<bool()>& done, double limitMs);
    // One tick at the current time.
    void tick();

    // Completes the fetch at `index` of `fetches` (removing it); the caller's completion runs
    // at the next tick, as on the real host.
    void completeFetch(size_t index, bool ok, std::vector<uint8_t> body = {}, std::string error = {});

    size_t pendingTimers() const { return timers.pending(); }

    // Real fetches: blocks (in real time, at most `limit`) until every download started has
    // handed its answer to the main thread, then ticks once so the answers run. The clock does
    // not move while it waits. True when all answers arrived.
    bool waitForFetches(std::chrono::seconds limit = std::chrono::seconds(60));

    bool realFetch = false;
    std::vector<std::string> fetchedAddresses;  // every address asked for, in order
    std::vector<PendingFetch> fetches;
    std::vector<std::string> stoppedAddresses;
    std::vector<std::string> logLines;
    Usb* usbDevice = nullptr;

private:
    struct RealFetches;

    double clockMs = 0.0;
    unsigned lastFetchId = 0;
    TimerQueue timers;
    PostQueue posts;
    std::mutex logMutex;
    // Shared with the download threads, which may finish after this host is gone.
    std::shared_ptr<RealFetches> real;
};

}  // namespace orvel6
