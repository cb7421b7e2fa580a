#include "transport/timer_queue.h"

#include <utility>

namespace orvel6 {

TimerQueue::TimerQueue(Clock c) : clock(std::move(c)) {}

int TimerQueue::add(int delayMs, std::function<void()> fn) {
    int id = nextTimerId++;
    double delay = delayMs < 0 ? 0.0 : double(delayMs);
    timers.emplace(id, TimerEntry{clock() + delay, std::move(fn)});
    return id;
}

void TimerQueue::cancel(int id) {
    auto it = timers.find(id);
    if (it == timers.end()) return;
    // The closure may cancel or add timers from its destructor: take it out first.
    auto fn = std::move(it->second.fn);
    timers.erase(it);
}

double TimerQueue::runDue(int idLimit) {
    const double now = clock();
    for (;;) {
        auto best = timers.end();
        // The limit keeps back timers made during the tick, even when a clock that has not
        // moved makes them due already.
        for (auto it = timers.begin(); it != timers.end() && it->first < idLimit; ++it) {
            if (best == timers.end() || it->second.dueMs < best->second.dueMs) best = it;
        }
        if (best == timers.end() || best->second.dueMs > now) return now;
        auto fn = std::move(best->second.fn);
        timers.erase(best);
        fn();
    }
}

void TimerQueue::clear() {
    auto old = std::move(timers);
    timers.clear();
    old.clear();
}

}  // namespace orvel6
