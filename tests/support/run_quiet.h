// Advances a hand-clocked host until a condition has held for a while without a break: for
// runs whose end is a quiet session rather than one event.
#pragma once

#include <functional>

#include "support/fake_host.h"

namespace orvel6::testing {

// True once `quiet` has held for `forMs` in a row; false when `limitMs` pass first. The clock
// then stands `forMs` after the quiet began.
inline bool advanceUntilQuiet(FakeHost& host, const std::function<bool()>& quiet, double forMs, double limitMs) {
    double since = -1;
    const double until = host.nowMs() + limitMs;
    while (host.nowMs() < until) {
        if (!quiet())
            since = -1;
        else if (since < 0)
            since = host.nowMs();
        else if (host.nowMs() - since >= forMs)
            return true;
        host.advance(FakeHost::tickMs);
    }
    return false;
}

}  // namespace orvel6::testing
