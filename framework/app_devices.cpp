/*
 * Finds audio and MIDI devices by name, opens them, and passes blocks and messages between the
 * libraries' threads and two stored callbacks, `render` and `receive`. Names are looked up again
 * at each opening, because the libraries address devices by a number that can change. Both classes
 * close what they had before they open anything, so a stored callback is not replaced while an old
 * stream or input still uses it. Library exceptions end here: callers see a false, an empty list
 * or a port that stays closed. The MIDI output is shared between threads under `outMutex`.
 */
#include "framework/app_devices.h"

#include <RtAudio.h>
#include <RtMidi.h>

#include <algorithm>
#include <cstring>

namespace iplug {

namespace {

// The library reports its errors by exceptions and by this callback; we use neither to talk to
// the user, only the results.
void quietAudio(RtAudioError::Type, const std::string&) {}
void quietMidi(RtMidiError::Type, const std::string&, void*) {}

// An unknown or empty name gives UNSPECIFIED, which the two callers treat differently: openApi
// skips it, while AudioOutput::Outputs hands it to RtAudio, which then picks an API itself.
RtAudio::Api apiNamed(const std::string& name) {
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    for (RtAudio::Api api : apis) {
        if (RtAudio::getApiDisplayName(api) == name) return api;
    }
    return RtAudio::UNSPECIFIED;
}

std::vector<std::string> outputNames(RtAudio& audio) {
    std::vector<std::string> names;
    unsigned count = audio.getDeviceCount();
    for (unsigned i = 0; i < count; ++i) {
        RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
        // Devices that could not be probed and those with inputs only are left out, so a position
        // in this list is not a device id.
        if (info.probed && info.outputChannels > 0) names.push_back(info.name);
    }
    return names;
}

// The first API that can be opened and has an output, for settings that name none.
std::unique_ptr<RtAudio> openApi(const std::string& driver) {
    // A named driver is the only candidate: if it is unknown or has no output, the result is null
    // and no other API is tried in its place.
    std::vector<RtAudio::Api> apis;
    if (!driver.empty()) apis.push_back(apiNamed(driver));
    else RtAudio::getCompiledApi(apis);
    for (RtAudio::Api api : apis) {
        if (api == RtAudio::UNSPECIFIED || api == RtAudio::RTAUDIO_DUMMY) continue;
        try {
            auto audio = std::make_unique<RtAudio>(api);
            audio->showWarnings(false);
            // An API without outputs is destroyed at the end of this pass, before the next one is
            // tried.
            if (!outputNames(*audio).empty()) return audio;
        } catch (const RtAudioError&) {
        }
    }
    return nullptr;
}

template <class Port>
std::unique_ptr<Port> makePort(const std::string& client) {
    // ALSA first; JACK where the sequencer cannot be opened.
    for (RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
        // The constructors throw when the API cannot be opened, which leads to the next API in the
        // list; null means that neither worked.
        try {
            std::unique_ptr<Port> port;
            if constexpr (std::is_same_v<Port, RtMidiIn>) port = std::make_unique<RtMidiIn>(api, client, 1024);
            else port = std::make_unique<RtMidiOut>(api, client);
            // Once a callback is set, RtMidi reports errors to it instead of throwing. A failed
            // openPort can therefore return normally, and MidiPorts::Open has to ask isPortOpen.
            port->setErrorCallback(&quietMidi, nullptr);
            return port;
        } catch (const RtMidiError&) {
        }
    }
    return nullptr;
}

// The position of a name is its port number, which openNamed relies on, so nothing may be filtered
// or sorted here. A null port gives an empty list, and an exception ends the list at the names
// read so far.
template <class Port>
std::vector<std::string> portNames(Port* port) {
    std::vector<std::string> names;
    if (!port) return names;
    try {
        unsigned count = port->getPortCount();
        for (unsigned i = 0; i < count; ++i) names.push_back(port->getPortName(i));
    } catch (const RtMidiError&) {
    }
    return names;
}

// Leaves the port closed when the name is empty or absent. Of two ports with the same name the
// first is opened; `ownName` is what our end of the connection is called.
template <class Port>
void openNamed(std::unique_ptr<Port>& port, const std::string& name, const std::string& ownName) {
    if (!port || name.empty()) return;
    std::vector<std::string> names = portNames(port.get());
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return;
    try {
        port->openPort(unsigned(it - names.begin()), ownName);
    } catch (const RtMidiError&) {
    }
}

}  // namespace

AudioOutput::AudioOutput() = default;
// Defined here and not in the header, because destroying the unique_ptr needs the complete RtAudio
// type.
AudioOutput::~AudioOutput() { Close(); }

std::vector<std::string> AudioOutput::Drivers() {
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    std::vector<std::string> names;
    for (RtAudio::Api api : apis) {
        if (api != RtAudio::RTAUDIO_DUMMY) names.push_back(RtAudio::getApiDisplayName(api));
    }
    return names;
}

std::vector<std::string> AudioOutput::Outputs(const std::string& driver) {
    try {
        RtAudio audio(apiNamed(driver));
        audio.showWarnings(false);
        return outputNames(audio);
    } catch (const RtAudioError&) {
        return {};
    }
}

bool AudioOutput::Open(const AppSettings& settings, int channelCount, Render renderer) {
    // The old stream must have ended first: its callback reads `render`, `channels` and
    // `pointers`, which are replaced below.
    Close();
    audio = openApi(settings.audioDriver);
    if (!audio) return false;
    try {
        RtAudio::StreamParameters out;
        // The default device stays chosen when the stored name is empty or no longer present. The
        // search below does not stop at a match, so the last of several devices with the same name
        // is taken.
        out.deviceId = audio->getDefaultOutputDevice();
        unsigned count = audio->getDeviceCount();
        for (unsigned i = 0; i < count; ++i) {
            RtAudio::DeviceInfo info = audio->getDeviceInfo(i);
            if (info.probed && info.outputChannels > 0 && info.name == settings.audioOutput) out.deviceId = i;
        }
        out.nChannels = unsigned(std::max(1, channelCount));
        RtAudio::StreamOptions options;
        options.flags = RTAUDIO_NONINTERLEAVED;
        // RtAudio may change this number to what the device accepts; the callback goes by the
        // frame count it is given with each block.
        unsigned frames = unsigned(settings.bufferSize);
        // All that the callback reads is set before the stream starts, and `pointers` gets its
        // full size here so that the audio thread does not have to allocate.
        channels = int(out.nChannels);
        pointers.assign(size_t(channels), nullptr);
        render = std::move(renderer);
        audio->openStream(&out, nullptr, RTAUDIO_FLOAT64, unsigned(settings.sampleRate), &frames,
                          &AudioOutput::callback, this, &options, &quietAudio);
        audio->startStream();
        return true;
    } catch (const RtAudioError&) {
        audio.reset();
        return false;
    }
}

// The callback holds a plain pointer to this object, so the stream has to end before the object
// does. The reset is outside the try block and also happens when stopping or closing throws.
void AudioOutput::Close() {
    if (!audio) return;
    try {
        if (audio->isStreamRunning()) audio->stopStream();
        if (audio->isStreamOpen()) audio->closeStream();
    } catch (const RtAudioError&) {
    }
    audio.reset();
}

bool AudioOutput::IsOpen() const { return audio && audio->isStreamOpen(); }

int AudioOutput::callback(void* out, void*, unsigned frames, double, unsigned, void* data) {
    auto* self = static_cast<AudioOutput*>(data);
    auto* samples = static_cast<double*>(out);
    // The buffer holds one whole channel after another: with 2 channels of 512 frames, channel 0
    // starts at sample 0 and channel 1 at sample 512.
    for (int c = 0; c < self->channels; ++c) self->pointers[size_t(c)] = samples + size_t(c) * frames;
    if (self->render) self->render(self->pointers.data(), self->channels, int(frames));
    else std::memset(samples, 0, sizeof(double) * frames * size_t(self->channels));
    // Zero tells RtAudio to keep the stream running.
    return 0;
}

MidiPorts::MidiPorts(std::string clientName) : client(std::move(clientName)) {}
MidiPorts::~MidiPorts() { Close(); }

std::vector<std::string> MidiPorts::Inputs() {
    // A client of its own, which opens no port and is gone on return, so listing does not disturb
    // the ports in use.
    auto lister = makePort<RtMidiIn>(client);
    return portNames(lister.get());
}

std::vector<std::string> MidiPorts::Outputs() {
    auto lister = makePort<RtMidiOut>(client);
    return portNames(lister.get());
}

void MidiPorts::Open(const std::string& input, const std::string& output, Receive onReceive) {
    // Cancels the old input callback before `receive` is replaced, as the MIDI thread reads it
    // without a lock.
    Close();
    receive = std::move(onReceive);
    if (!output.empty()) {
        auto port = makePort<RtMidiOut>(client);
        openNamed(port, output, "host out");
        // Taken only for handing over the finished port, so a Send on another thread does not wait
        // while the port is being opened.
        std::lock_guard lock(outMutex);
        if (port && port->isPortOpen()) out = std::move(port);
    }
    if (!input.empty()) {
        auto port = makePort<RtMidiIn>(client);
        openNamed(port, input, "host in");
        if (port && port->isPortOpen()) {
            // Lets SysEx through, but drops timing and active sensing messages.
            port->ignoreTypes(false, true, true);
            port->setCallback(&MidiPorts::received, this);
            in = std::move(port);
        }
    }
}

void MidiPorts::Close() {
    if (in) {
        try {
            in->cancelCallback();
            in->closePort();
        } catch (const RtMidiError&) {
        }
        in.reset();
    }
    // Waits for a Send in progress, which holds the same lock while it uses the port.
    std::lock_guard lock(outMutex);
    out.reset();
}

void MidiPorts::Send(const std::vector<unsigned char>& bytes) {
    // Held through the whole send, so Close cannot destroy the port in the middle of it; with no
    // output open the message is dropped.
    std::lock_guard lock(outMutex);
    if (!out) return;
    try {
        out->sendMessage(&bytes);
    } catch (const RtMidiError&) {
    }
}

void MidiPorts::received(double, std::vector<unsigned char>* bytes, void* data) {
    auto* self = static_cast<MidiPorts*>(data);
    if (bytes && self->receive) self->receive(*bytes);
}

}  // namespace iplug
