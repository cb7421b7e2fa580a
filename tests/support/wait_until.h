// For threaded tests: runs `step` (a tick of the main loop, say) until `done` holds, with a
// generous limit; true when it held. Between steps it pauses a millisecond rather than spin, so
// that tests running side by side leave the threads they wait for a core.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace orvel6 {

inline bool stepUntil(const std::function<bool()>& done, const std::function<void()>& step,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace orvel6
