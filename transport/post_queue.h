// The hand-over to the main thread, and the main loop's step over it and the timers. The
// application's Instance and the tests' hand-clocked host share both, so the order of a tick
// has one implementation.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "transport/timer_queue.h"

namespace orvel6 {

// Closures handed over from any thread, taken in posting order by the main thread.
class PostQueue {
public:
    // Thread-safe; empty closures and closures posted after close() are dropped.
    void post(std::function<void()> fn);
    std::vector<std::function<void()>> take();
    // Drops what waits and refuses what comes later (the owner is going away).
    void close();

private:
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    bool accepting = true;
};

// One step of the main loop: the closures posted since the last step, then the timers that are
// due, then `rest` with the clock reading the timers used. Timers made anywhere during the step
// (in closures or in timer callbacks) wait for the next. The closures taken are destroyed only
// when `rest` has returned, so what they hold lives through the whole step.
void runMainStep(PostQueue& posts, TimerQueue& timers, const std::function<void(double now)>& rest = nullptr);

}  // namespace orvel6
