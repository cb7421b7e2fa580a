// A Host for tests: the test moves the clock by hand, and the host ticks every 5 ms of it as
// the real main loop does (posted closures first, then due timers). Fetches wait until the
// test completes them, in any order; log lines are kept.
#pragma once

#include <cstddef>
#include <functional>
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
    };

    FakeHost();
    ~FakeHost() override;

    int callAfter(int milliseconds, std::function<void()> fn) override;
    void cancel(int id) override;
    void log(const std::string& text) override;
    double nowMs() override { return clockMs; }
    void fetch(const std::string& address, FetchDone done) override;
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

    std::vector<PendingFetch> fetches;
    std::vector<std::string> logLines;
    Usb* usbDevice = nullptr;

private:
    double clockMs = 0.0;
    TimerQueue timers;
    PostQueue posts;
    std::mutex logMutex;
};

}  // namespace orvel6
