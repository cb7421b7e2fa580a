// Work on many files or members in bounded steps, so that a large or crafted batch never holds
// the main loop: as much as fits one step runs at once, the rest at the following ticks.
#include <algorithm>

#include "session/device_session.h"

namespace orvel6 {

namespace {

// A few milliseconds of inflating and checking at most: a dozen real presets, or four of the
// largest containers read.
constexpr size_t stepBytes = size_t(1) << 20;

}  // namespace

struct DeviceSession::StepRun {
    size_t next = 0;
    size_t count = 0;
    std::function<size_t(size_t)> step;
    std::function<void()> then;
};

void DeviceSession::inSteps(size_t count, std::function<size_t(size_t)> step, std::function<void()> then) {
    stepOn(std::make_shared<StepRun>(StepRun{0, count, std::move(step), std::move(then)}));
}

void DeviceSession::stepOn(std::shared_ptr<StepRun> run) {
    size_t used = 0;
    while (run->next < run->count && used < stepBytes) used += std::max<size_t>(1, run->step(run->next++));
    if (run->next < run->count) {
        laterAlive(0, [this, run] { stepOn(run); });
        return;
    }
    run->then();
}

}  // namespace orvel6
