// The system's one link to the instrument, and the callbacks through which it reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/sysex.h"

namespace orvel6 {

class Transport {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // The link opened (with the input port's name) or closed (with an empty name).
        virtual void portChanged(bool open, const std::string& portName) = 0;
        virtual void controlChange(int channel, int cc, int value) = 0;
        virtual void programChange(int channel, int program) = 0;
        virtual void sysExReceived(const sysex::Frame& frame) = 0;
    };

    virtual ~Transport() = default;

    virtual void rescan() = 0;
    virtual bool isOpen() const = 0;
    virtual std::string portName() const = 0;
    // Channels are 1..16 on both sides; data bytes are masked to seven bits.
    virtual void sendControlChange(int channel, int cc, int value) = 0;
    // Bank select (CC 0) with `bank`, CC 32 with `sub`, then the program change.
    virtual void sendProgramChange(int channel, int bank, int sub, int program) = 0;
    virtual void sendNote(int channel, int note, int velocity, bool on) = 0;
    // A channel message of 1 to 3 bytes, passed on unchanged; may be called off the main thread.
    virtual void sendRaw(const unsigned char* bytes, int length) {}
    // 0..16383, centre 8192.
    virtual void sendPitchBend(int channel, int value) = 0;
    // One frame, sent at once (not behind paced frames still waiting).
    virtual void sendSysEx(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c,
                           const std::vector<uint8_t>& payload) = 0;
    virtual void setPacing(int ms) { pacingMs = ms < 1 ? 1 : ms; }
    // One frame per payload, `pacingMs` apart; returns at once.
    virtual void sendPaced(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c,
                           const std::vector<std::vector<uint8_t>>& payloads) = 0;
    virtual void sendSystemReset() = 0;

    // Written on the main thread, read by a pacer thread.
    std::atomic<int> pacingMs{10};
    // Not owned; a listener adds itself on construction and removes itself on destruction.
    std::vector<Listener*> listeners;

protected:
    // Calls every listener over a copy of the list taken now, so a callback may add or remove
    // listeners; one removed meanwhile is skipped.
    void notifyListeners(const std::function<void(Listener&)>& call);
};

}  // namespace orvel6
