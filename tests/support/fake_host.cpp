/*
 * Two kinds of fetch share one host. By default a request waits in a list until the test answers
 * it; with the real kind switched on, the platform's download answers from its own thread. Either
 * way the answer becomes a posted closure, so callers see it during a tick. Ticks come from
 * stepping a hand-moved clock, which the timer queue reads through a lambda.
 */
#include "support/fake_host.h"

#include <cmath>
#include <condition_variable>
#include <utility>

#include "platform/platform.h"

namespace orvel6 {

// Held by shared pointer, so the mutex and counter outlive the host for as long as a download
// callback still refers to them.
struct FakeHost::RealFetches {
    std::mutex mutex;
    std::condition_variable answered;
    FakeHost* host = nullptr;  // null once the host is gone
    int inFlight = 0;
};

FakeHost::FakeHost() : timers([this] { return clockMs; }), real(std::make_shared<RealFetches>()) {
    real->host = this;
}

// Clearing the pointer under the lock means a late download either has already posted or sees null
// and drops its answer.
FakeHost::~FakeHost() {
    {
        std::lock_guard<std::mutex> lock(real->mutex);
        real->host = nullptr;
    }
    timers.clear();
}

int FakeHost::callAfter(int milliseconds, std::function<void()> fn) {
    return timers.add(milliseconds, std::move(fn));
}

void FakeHost::cancel(int id) { timers.cancel(id); }

void FakeHost::log(const std::string& text) {
    std::lock_guard<std::mutex> lock(logMutex);
    logLines.push_back(text);
}

Host::StopFetch FakeHost::fetch(const std::string& address, const downloads::Limit& limit, FetchDone done) {
    fetchedAddresses.push_back(address);
    if (!realFetch) {
        const unsigned id = ++lastFetchId;
        fetches.push_back({address, std::move(done), limit, id});
        // The search goes by id because positions shift as other fetches are completed or stopped.
        // Once the entry has left the list, stopping does nothing.
        return [this, id] {
            for (auto it = fetches.begin(); it != fetches.end(); ++it) {
                if (it->id != id) continue;
                stoppedAddresses.push_back(it->address);
                fetches.erase(it);
                return;
            }
        };
    }
    {
        // Counted before the download starts, since its callback may lower the count from another
        // thread at once.
        std::lock_guard<std::mutex> lock(real->mutex);
        ++real->inFlight;
    }
    // The stop function and the posted closure share this slot; emptying it silences an answer
    // already waiting in the queue.
    auto shared = std::make_shared<FetchDone>(std::move(done));
    auto stop = platform::fetch(address, {limit.maxBytes, limit.timeoutMs},
                                [state = real, shared](bool ok, std::vector<uint8_t> body, std::string error) {
                                    std::lock_guard<std::mutex> lock(state->mutex);
                                    // Lowering the count and posting happen under one lock, so a
                                    // waiter that sees zero knows the answer is queued.
                                    --state->inFlight;
                                    if (state->host)
                                        state->host->post([shared, ok, body = std::move(body), error = std::move(error)] {
                                            if (*shared) (*shared)(ok, body, error);
                                        });
                                    state->answered.notify_all();
                                });
    return [shared, stop] {
        *shared = nullptr;
        stop();
    };
}

bool FakeHost::waitForFetches(std::chrono::seconds limit) {
    bool all;
    {
        std::unique_lock<std::mutex> lock(real->mutex);
        all = real->answered.wait_for(lock, limit, [this] { return real->inFlight == 0; });
    }
    // The lock is released first because an answer run here may start another real fetch, which
    // takes the same mutex.
    tick();
    return all;
}

void FakeHost::post(std::function<void()> fn) { posts.post(std::move(fn)); }

Poster FakeHost::poster() {
    return [this](std::function<void()> fn) { post(std::move(fn)); };
}

void FakeHost::tick() { runMainStep(posts, timers); }

void FakeHost::advance(double ms) {
    const double end = clockMs + ms;
    for (;;) {
        // The next multiple of 5 strictly after now, so a boundary is not ticked twice. From 3
        // with ms = 10, ticks fall at 5 and 10 and the clock ends at 13.
        double next = (std::floor(clockMs / tickMs) + 1.0) * tickMs;
        if (next > end) break;
        clockMs = next;
        tick();
    }
    clockMs = end;
}

bool FakeHost::advanceUntil(const std::function<bool()>& done, double limitMs) {
    const double end = clockMs + limitMs;
    while (!done()) {
        // Tested after the condition, so the last step still counts. Steps are whole ticks: from 0
        // with a limit of 12, the clock stops at 15.
        if (clockMs >= end) return false;
        advance(tickMs);
    }
    return true;
}

void FakeHost::completeFetch(size_t index, bool ok, std::vector<uint8_t> body, std::string error) {
    if (index >= fetches.size()) return;
    // The completion is moved out before the erase destroys its entry.
    FetchDone done = std::move(fetches[index].done);
    fetches.erase(fetches.begin() + std::ptrdiff_t(index));
    post([done = std::move(done), ok, body = std::move(body), error = std::move(error)] {
        if (done) done(ok, body, error);
    });
}

}  // namespace orvel6
