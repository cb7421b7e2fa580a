#include "transport/post_queue.h"

#include <utility>

namespace orvel6 {

void PostQueue::post(std::function<void()> fn) {
    if (!fn) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (accepting) posted.push_back(std::move(fn));
}

std::vector<std::function<void()>> PostQueue::take() {
    std::vector<std::function<void()>> batch;
    std::lock_guard<std::mutex> lock(mutex);
    batch.swap(posted);
    return batch;
}

void PostQueue::close() {
    std::vector<std::function<void()>> dropped;
    std::lock_guard<std::mutex> lock(mutex);
    accepting = false;
    dropped.swap(posted);
    // `dropped` is destroyed after the lock is released, so a closure's destructor may post.
}

void runMainStep(PostQueue& posts, TimerQueue& timers, const std::function<void(double now)>& rest) {
    const int timerLimit = timers.nextId();
    // Destroyed at the very end of the step.
    std::vector<std::function<void()>> batch = posts.take();
    for (auto& fn : batch) fn();
    const double now = timers.runDue(timerLimit);
    if (rest) rest(now);
}

}  // namespace orvel6
