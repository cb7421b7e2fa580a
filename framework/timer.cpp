/*
 * Wraps a repeating GLib timeout whose source id is nonzero exactly while the timer runs.
 */
#include "framework/timer.h"

#include <glib.h>

#include <algorithm>

namespace iplug {

std::unique_ptr<Timer> Timer::Create(Callback callback, int milliseconds) {
    return std::unique_ptr<Timer>(new Timer(std::move(callback), milliseconds));
}

Timer::Timer(Callback cb, int milliseconds) : callback(std::move(cb)) {
    // An interval of zero or less becomes 1 ms.
    sourceId = g_timeout_add(guint(std::max(1, milliseconds)), reinterpret_cast<GSourceFunc>(&Timer::fire), this);
}

Timer::~Timer() { Stop(); }

void Timer::Stop() {
    // The id makes a second Stop do nothing.
    if (sourceId) g_source_remove(sourceId);
    sourceId = 0;
}

int Timer::fire(void* self) {
    auto* timer = static_cast<Timer*>(self);
    // The callback may stop the timer but must not destroy it, because sourceId is read
    // afterwards.
    if (timer->callback) timer->callback(*timer);
    // The callback may have stopped the timer; its source is then already removed.
    return timer->sourceId ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace iplug
