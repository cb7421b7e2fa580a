// The standalone host's own audio output and MIDI ports (RtAudio and RtMidi).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/app_settings.h"

class RtAudio;
class RtMidiIn;
class RtMidiOut;

namespace iplug {

// An output stream that asks `render` for each block, on the audio thread.
class AudioOutput {
public:
    // Non-interleaved channels of doubles.
    using Render = std::function<void(double** outputs, int channels, int frames)>;

    AudioOutput();
    ~AudioOutput();

    static std::vector<std::string> Drivers();
    static std::vector<std::string> Outputs(const std::string& driver);

    // Opens and starts the settings' output; false when no device could be opened.
    bool Open(const AppSettings& settings, int channels, Render render);
    // Stops the stream, waiting for a running block to end, and closes it.
    void Close();
    bool IsOpen() const;

private:
    static int callback(void* out, void* in, unsigned frames, double time, unsigned status, void* self);

    std::unique_ptr<RtAudio> audio;
    Render render;
    int channels = 0;
    std::vector<double*> pointers;
};

// The host's MIDI input and output: what arrives goes to `receive` on the MIDI thread.
class MidiPorts {
public:
    using Receive = std::function<void(const std::vector<unsigned char>& bytes)>;

    explicit MidiPorts(std::string clientName);
    ~MidiPorts();

    std::vector<std::string> Inputs();
    std::vector<std::string> Outputs();
    // Opens the ports of those names (empty: none); a name no longer present opens nothing.
    void Open(const std::string& input, const std::string& output, Receive receive);
    // The input first, so nothing arrives while the output closes.
    void Close();
    // Any thread.
    void Send(const std::vector<unsigned char>& bytes);

private:
    static void received(double, std::vector<unsigned char>* bytes, void* self);

    std::string client;
    std::unique_ptr<RtMidiIn> in;
    std::mutex outMutex;
    std::unique_ptr<RtMidiOut> out;
    Receive receive;
};

}  // namespace iplug
