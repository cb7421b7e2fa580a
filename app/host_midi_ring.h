// Host MIDI from the audio thread to the sender thread: one producer, one consumer, no lock,
// no allocation. Each side owns one index and publishes it with release ordering; the other
// reads it with acquire, so an event's bytes are visible before its slot counts as filled.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace orvel6 {

struct MidiEvent {
    uint8_t length = 0;  // 1..3
    std::array<uint8_t, 3> bytes{};
};

class HostMidiRing {
public:
    static constexpr int size = 1024;  // one slot stays free: 1023 events fit

    // Producer. False (the event dropped) when the ring is full or the length is not 1..3.
    bool push(const uint8_t* bytes, int length) {
        if (length < 1 || length > 3) return false;
        const int w = write.load(std::memory_order_relaxed);
        const int next = (w + 1) % size;
        if (next == read.load(std::memory_order_acquire)) return false;
        MidiEvent& e = ring[size_t(w)];
        e.length = uint8_t(length);
        for (int i = 0; i < length; ++i) e.bytes[size_t(i)] = bytes[i];
        write.store(next, std::memory_order_release);
        return true;
    }

    // Consumer. False when the ring is empty.
    bool pop(MidiEvent& out) {
        const int r = read.load(std::memory_order_relaxed);
        if (r == write.load(std::memory_order_acquire)) return false;
        out = ring[size_t(r)];
        read.store((r + 1) % size, std::memory_order_release);
        return true;
    }

private:
    std::array<MidiEvent, size> ring{};
    std::atomic<int> write{0};
    std::atomic<int> read{0};
};

}  // namespace orvel6
