// For threaded tests: runs `step` (a tick of the main loop, say) until `done` holds, with a
// generous limit; true when it held.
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
        std::this_thread::yield();
    }
    return true;
}

}  // namespace orvel6
