// Host MIDI: filtered on the audio thread, handed over through a lock-free ring, sent to the
// instrument by a thread of its own.
#include <chrono>

#include "app/instance.h"

namespace orvel6 {
namespace {

// A host note on a key the page played this recently would collide with the page's own.
constexpr double pageKeyGuardMs = 250.0;
constexpr auto senderWait = std::chrono::milliseconds(5);

bool isChannelStatus(uint8_t status) { return status >= 0x80 && status <= 0xEF; }
bool isNote(uint8_t status) { return status >= 0x80 && status <= 0x9F; }

}  // namespace

void Instance::hostMidi(const unsigned char* bytes, int length) {
    if (!bytes || length < 1 || length > 3 || !hostMidiEnabled.load(std::memory_order_relaxed)) return;
    if (!isChannelStatus(bytes[0])) return;
    if (isNote(bytes[0]) && length >= 2) {
        const size_t key = bytes[1] & 0x7F;
        if (uiKeyDown[key].load(std::memory_order_relaxed)) return;
        if (clock() - uiKeyMs[key].load(std::memory_order_relaxed) < pageKeyGuardMs) return;
    }
    if (!midiRing.push(bytes, length)) return;
    // Without the lock: a wake-up missed here is made up by the sender's 5 ms wait.
    midiWake.notify_all();
}

void Instance::sendHostMidi() {
    std::unique_lock<std::mutex> lock(midiMutex);
    while (!midiStop) {
        midiWake.wait_for(lock, senderWait);
        MidiEvent e;
        while (!midiStop && midiRing.pop(e)) {
            if (transport) transport->sendRaw(e.bytes.data(), e.length);
        }
    }
}

void Instance::stopHostMidi() {
    {
        std::lock_guard<std::mutex> lock(midiMutex);
        midiStop = true;
    }
    midiWake.notify_all();
    if (midiThread.joinable()) midiThread.join();
}

}  // namespace orvel6
