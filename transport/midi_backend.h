// The few MIDI-library operations RtMidiTransport needs, behind a seam so tests can stand in
// for the library. The library's errors never cross it: they become empty names and null ports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvel6 {

enum class MidiApi { automatic, alsa, jack };

class MidiInputPort {
public:
    // Stops the library's delivery before it returns: no call of the receive function follows.
    virtual ~MidiInputPort() = default;
};

class MidiOutputPort {
public:
    virtual ~MidiOutputPort() = default;
    virtual void send(const std::vector<uint8_t>& bytes) = 0;
};

class MidiBackend {
public:
    // Called on the library's input thread with one whole message.
    using Receive = std::function<void(const std::vector<uint8_t>& message)>;

    virtual ~MidiBackend() = default;
    // Port names in the library's order; an error of the library ends the list there.
    virtual std::vector<std::string> inputNames() = 0;
    virtual std::vector<std::string> outputNames() = 0;
    // Null when the port cannot be opened. SysEx passes the input's filter; MIDI timing and
    // active sensing do not.
    virtual std::unique_ptr<MidiInputPort> openInput(int index, Receive receive) = 0;
    virtual std::unique_ptr<MidiOutputPort> openOutput(int index) = 0;
};

// The client name every port object of this program carries.
inline constexpr const char* midiClientName = "ORVEL 6 Configurator";

// RtMidi with the given API; `automatic` is ALSA, or JACK when the ALSA sequencer cannot be
// opened. Null when the library cannot start at all.
std::unique_ptr<MidiBackend> makeRtMidiBackend(MidiApi api);

}  // namespace orvel6
