// A MIDI library stand-in for RtMidiTransport tests: ports the test lists by name, messages the
// test delivers (from any thread), and every message sent, with its departure time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transport/midi_backend.h"

namespace orvel6 {

struct FakeMidiPorts {
    struct Sent {
        int output;  // which opened output, counting from 1
        std::vector<uint8_t> bytes;
        std::chrono::steady_clock::time_point at;
    };

    // Set by the test before a rescan (under `mutex` once other threads run).
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    bool failInputOpen = false;
    bool failOutputOpen = false;

    // Calls the open input's receive function; false when no input is open.
    bool deliver(const std::vector<uint8_t>& message);
    std::vector<Sent> sentMessages();
    std::vector<std::vector<uint8_t>> sentBytes();
    void clearSent();
    // Waits until `count` messages have been sent in all, or `limit` passes.
    bool waitForSent(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20));
    int openInputPort();  // index of the open input, -1 when none

    std::mutex mutex;
    std::condition_variable sentCv;
    std::vector<Sent> sent;
    MidiBackend::Receive receive;
    int inputPort = -1;
    int outputsOpened = 0;
};

// The backend hands out ports that report into `ports`, which the test keeps.
std::unique_ptr<MidiBackend> makeFakeMidiBackend(std::shared_ptr<FakeMidiPorts> ports);

}  // namespace orvel6
