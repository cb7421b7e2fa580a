// Services the application host gives the rest of the system: timers, clock, log, fetch, USB.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/downloads.h"

namespace orvel6 {

class Usb;

// Hands a closure to the main thread, which runs it at its next tick, in posting order.
// Callable from any thread; never runs the closure inline.
using Poster = std::function<void(std::function<void()>)>;

class Host {
public:
    using FetchDone =
        std::function<void(bool ok, const std::vector<uint8_t>& body, const std::string& error)>;
    // Ends a download: called on the main thread before its completion ran, the transfer stops
    // and the completion never runs. Harmless later, and empty when there is nothing to stop.
    using StopFetch = std::function<void()>;

    virtual ~Host() = default;

    // One-shot timer run on the main thread no earlier than `milliseconds` from now (negative
    // counts as 0). Ids count up from 1 and are never reused, so 0 can mean "no timer".
    virtual int callAfter(int milliseconds, std::function<void()> fn) = 0;
    // Drops a pending timer unrun; unknown, fired or cancelled ids (0 included) are ignored.
    virtual void cancel(int id) = 0;
    // One line to the system log; callable from any thread.
    virtual void log(const std::string& text) = 0;
    // Monotonic milliseconds; the epoch is arbitrary.
    virtual double nowMs() = 0;
    // The completion always runs later on the main thread, never inside fetch. A body larger
    // than the limit, or a download that lasts longer, ends as a failure.
    virtual StopFetch fetch(const std::string& address, const downloads::Limit& limit, FetchDone done) = 0;
    // The DFU device, or null where there is none.
    virtual Usb* usb() = 0;
};

}  // namespace orvel6
