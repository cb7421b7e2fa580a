// A repeating timer on the main thread's GLib main loop.
#pragma once

#include <functional>
#include <memory>

namespace iplug {

class Timer {
public:
    using Callback = std::function<void(Timer&)>;

    // Starts at once; the callback runs every `milliseconds` while the main loop runs.
    static std::unique_ptr<Timer> Create(Callback callback, int milliseconds);
    ~Timer();

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // No callback runs after Stop returns; also done by the destructor.
    void Stop();

private:
    Timer(Callback callback, int milliseconds);
    static int fire(void* self);

    Callback callback;
    unsigned sourceId = 0;
};

}  // namespace iplug
