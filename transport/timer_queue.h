// One-shot timers in due order, on a clock the owner chooses (the steady clock in the
// application, a hand-advanced clock in tests).
#pragma once

#include <functional>
#include <map>

namespace orvel6 {

class TimerQueue {
public:
    using Clock = std::function<double()>;

    explicit TimerQueue(Clock clock);

    double now() const { return clock(); }
    // Ids from 1, never reused. A negative delay counts as 0.
    int add(int delayMs, std::function<void()> fn);
    // Unknown, fired and cancelled ids are ignored.
    void cancel(int id);
    // The id the next timer will get. A tick takes it first thing, so that timers made
    // anywhere during the tick (in posted closures or in timer callbacks) wait for the next one.
    int nextId() const { return nextTimerId; }
    // Runs, earliest first (ties by id), every timer with an id below `idLimit` that is due at
    // the clock's current reading (read once, and returned).
    double runDue(int idLimit);
    // Destroys every pending closure unrun.
    void clear();
    size_t pending() const { return timers.size(); }

private:
    struct TimerEntry {
        double dueMs;
        std::function<void()> fn;
    };

    Clock clock;
    std::map<int, TimerEntry> timers;
    int nextTimerId = 1;
};

}  // namespace orvel6
