// A Transport::Listener that writes every callback as one line of text, for exact comparisons.
#pragma once

#include <string>
#include <vector>

#include "transport/transport.h"

namespace orvel6 {

// Registers itself with a transport on construction and turns its callbacks into text lines in
// `events`, in the order they come. A test acts on the transport, then compares what `take`
// returns, which also empties the record for the next step. SysEx lines give only the payload's
// size, so whole frames are kept in `frames`, which `take` leaves alone.
class RecordingListener : public Transport::Listener {
public:
    explicit RecordingListener(Transport& t) : transport(&t) { t.listeners.push_back(this); }
    ~RecordingListener() override { detach(); }

    // Also before the transport is destroyed; afterwards the listener no longer touches it.
    void detach() {
        if (!transport) return;
        auto& ls = transport->listeners;
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
        for (auto it = ls.begin(); it != ls.end();) it = *it == this ? ls.erase(it) : it + 1;
        transport = nullptr;
    }

    void portChanged(bool open, const std::string& name) override {
        // No space after "closed": an empty name gives exactly that word.
        events.push_back(open ? "open " + name : "closed" + name);
    }
    void controlChange(int channel, int cc, int value) override {
        events.push_back("cc " + std::to_string(channel) + " " + std::to_string(cc) + " " +
                         std::to_string(value));
    }
    void programChange(int channel, int program) override {
        events.push_back("pc " + std::to_string(channel) + " " + std::to_string(program));
    }
    void sysExReceived(const sysex::Frame& f) override {
        events.push_back("sysex " + std::to_string(f.cmd) + " " + std::to_string(f.a) + " " +
                         std::to_string(f.b) + " " + std::to_string(f.c) + " payload " +
                         std::to_string(f.payload.size()));
        frames.push_back(f);
    }

    std::vector<std::string> take() {
        auto out = std::move(events);
        // A moved-from vector has unspecified contents; clearing makes it surely empty.
        events.clear();
        return out;
    }

    Transport* transport;
    std::vector<std::string> events;
    std::vector<sysex::Frame> frames;
};

}  // namespace orvel6
