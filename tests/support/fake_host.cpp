#include "support/fake_host.h"

#include <cmath>
#include <utility>

namespace orvel6 {

FakeHost::FakeHost() : timers([this] { return clockMs; }) {}

FakeHost::~FakeHost() { timers.clear(); }

int FakeHost::callAfter(int milliseconds, std::function<void()> fn) {
    return timers.add(milliseconds, std::move(fn));
}

void FakeHost::cancel(int id) { timers.cancel(id); }

void FakeHost::log(const std::string& text) {
    std::lock_guard<std::mutex> lock(logMutex);
    logLines.push_back(text);
}

void FakeHost::fetch(const std::string& address, FetchDone done) {
    fetches.push_back({address, std::move(done)});
}

void FakeHost::post(std::function<void()> fn) { posts.post(std::move(fn)); }

Poster FakeHost::poster() {
    return [this](std::function<void()> fn) { post(std::move(fn)); };
}

void FakeHost::tick() { runMainStep(posts, timers); }

void FakeHost::advance(double ms) {
    const double end = clockMs + ms;
    for (;;) {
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
        if (clockMs >= end) return false;
        advance(tickMs);
    }
    return true;
}

void FakeHost::completeFetch(size_t index, bool ok, std::vector<uint8_t> body, std::string error) {
    if (index >= fetches.size()) return;
    FetchDone done = std::move(fetches[index].done);
    fetches.erase(fetches.begin() + std::ptrdiff_t(index));
    post([done = std::move(done), ok, body = std::move(body), error = std::move(error)] {
        if (done) done(ok, body, error);
    });
}

}  // namespace orvel6
