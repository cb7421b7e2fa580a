#include "app/instance.h"

#include <chrono>
#include <utility>

#include "platform/platform.h"

namespace orvel6 {
namespace {

double steadyMs() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return double(ns.count()) / 1'000'000.0;
}

}  // namespace

Instance::Instance(Shell& s) : shell(s), timers(steadyMs) {}

Instance::~Instance() {
    *alive = false;
    postQueue->close();
    timers.clear();
}

int Instance::callAfter(int milliseconds, std::function<void()> fn) {
    return timers.add(milliseconds, std::move(fn));
}

void Instance::cancel(int id) { timers.cancel(id); }

void Instance::log(const std::string& text) { platform::log(text); }

double Instance::nowMs() { return steadyMs(); }

void Instance::fetch(const std::string& address, FetchDone done) {
    platform::fetch(address, [queue = postQueue, alive = alive, done = std::move(done)](
                                 bool ok, std::vector<uint8_t> body, std::string error) mutable {
        queue->post([alive = std::move(alive), done = std::move(done), ok, body = std::move(body),
                     error = std::move(error)] {
            if (*alive && done) done(ok, body, error);
        });
    });
}

Usb* Instance::usb() { return shell.usb(); }

void Instance::post(std::function<void()> fn) { postQueue->post(std::move(fn)); }

Poster Instance::poster() {
    return [queue = postQueue](std::function<void()> fn) { queue->post(std::move(fn)); };
}

void Instance::tick() { runMainStep(*postQueue, timers); }

}  // namespace orvel6
