// The hub of the application host: the 5 ms main-thread step, the hand-over from other threads,
// and the services the rest of the system gets as its Host.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transport/host.h"
#include "transport/post_queue.h"
#include "transport/timer_queue.h"
#include "transport/usb.h"

namespace orvel6 {

class Instance : private Host {
public:
    // The plug-in class's services to the Instance.
    class Shell {
    public:
        virtual ~Shell() = default;
        // Null outside the standalone application.
        virtual Usb* usb() = 0;
    };

    explicit Instance(Shell& shell);
    ~Instance() override;

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    int callAfter(int milliseconds, std::function<void()> fn) override;
    void cancel(int id) override;
    void log(const std::string& text) override;
    double nowMs() override;
    void fetch(const std::string& address, FetchDone done) override;
    Usb* usb() override;

    // Thread-safe: the closure runs at the next tick.
    void post(std::function<void()> fn);
    Poster poster();
    // Main thread, every 5 ms.
    void tick();

private:
    Shell& shell;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    TimerQueue timers;
    // Shared with posters and fetch completions, so that a hand-over after the Instance has
    // gone is dropped without touching it.
    std::shared_ptr<PostQueue> postQueue = std::make_shared<PostQueue>();
};

}  // namespace orvel6
