// MidiBackend over RtMidi. Every port object gets an error callback that ignores everything, so
// the library neither prints nor throws after creation; failures show as ports that are not open.
#include <rtmidi/RtMidi.h>

#include "transport/midi_backend.h"

namespace orvel6 {
namespace {

void ignoreError(RtMidiError::Type, const std::string&, void*) {}

RtMidi::Api rtApi(MidiApi api) {
    return api == MidiApi::jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

template <typename Port>
std::vector<std::string> portNames(Port& probe) {
    std::vector<std::string> names;
    try {
        unsigned count = probe.getPortCount();
        for (unsigned i = 0; i < count; ++i) names.push_back(probe.getPortName(i));
    } catch (const RtMidiError&) {
    }
    return names;
}

class RtInputPort : public MidiInputPort {
public:
    explicit RtInputPort(MidiBackend::Receive r) : receive(std::move(r)) {}

    ~RtInputPort() override {
        if (!in) return;
        // Closing the port ends the library's input thread; only then may the callback go.
        try {
            in->closePort();
        } catch (const RtMidiError&) {
        }
        in.reset();
    }

    static void callback(double, std::vector<unsigned char>* message, void* self) {
        if (message) static_cast<RtInputPort*>(self)->receive(*message);
    }

    MidiBackend::Receive receive;
    std::unique_ptr<RtMidiIn> in;
};

class RtOutputPort : public MidiOutputPort {
public:
    ~RtOutputPort() override {
        if (!out) return;
        try {
            out->closePort();
        } catch (const RtMidiError&) {
        }
    }

    void send(const std::vector<uint8_t>& bytes) override {
        try {
            out->sendMessage(bytes.data(), bytes.size());
        } catch (const RtMidiError&) {
        }
    }

    std::unique_ptr<RtMidiOut> out;
};

class RtMidiBackend : public MidiBackend {
public:
    explicit RtMidiBackend(RtMidi::Api a)
        : api(a),
          probeIn(std::make_unique<RtMidiIn>(a, midiClientName, 100)),
          probeOut(std::make_unique<RtMidiOut>(a, midiClientName)) {
        probeIn->setErrorCallback(ignoreError);
        probeOut->setErrorCallback(ignoreError);
    }

    std::vector<std::string> inputNames() override { return portNames(*probeIn); }
    std::vector<std::string> outputNames() override { return portNames(*probeOut); }

    std::unique_ptr<MidiInputPort> openInput(int index, Receive receive) override {
        auto port = std::make_unique<RtInputPort>(std::move(receive));
        try {
            port->in = std::make_unique<RtMidiIn>(api, midiClientName, 1024);
            port->in->setErrorCallback(ignoreError);
            // Filter and callback before the port opens: the library drops what comes first otherwise.
            port->in->ignoreTypes(false, true, true);
            port->in->setCallback(&RtInputPort::callback, port.get());
            port->in->openPort(unsigned(index), "ORVEL 6 in");
        } catch (const RtMidiError&) {
            return nullptr;
        }
        if (!port->in->isPortOpen()) return nullptr;
        return port;
    }

    std::unique_ptr<MidiOutputPort> openOutput(int index) override {
        auto port = std::make_unique<RtOutputPort>();
        try {
            port->out = std::make_unique<RtMidiOut>(api, midiClientName);
            port->out->setErrorCallback(ignoreError);
            port->out->openPort(unsigned(index), "ORVEL 6 out");
        } catch (const RtMidiError&) {
            return nullptr;
        }
        if (!port->out->isPortOpen()) return nullptr;
        return port;
    }

private:
    RtMidi::Api api;
    std::unique_ptr<RtMidiIn> probeIn;
    std::unique_ptr<RtMidiOut> probeOut;
};

std::unique_ptr<MidiBackend> tryBackend(MidiApi api) {
    try {
        return std::make_unique<RtMidiBackend>(rtApi(api));
    } catch (const RtMidiError&) {
        return nullptr;
    }
}

}  // namespace

std::unique_ptr<MidiBackend> makeRtMidiBackend(MidiApi api) {
    if (api != MidiApi::automatic) return tryBackend(api);
    // The library's own default throws on a machine without the ALSA sequencer and may pick
    // another API elsewhere, so the choice is made here.
    if (auto alsa = tryBackend(MidiApi::alsa)) return alsa;
    return tryBackend(MidiApi::jack);
}

}  // namespace orvel6
