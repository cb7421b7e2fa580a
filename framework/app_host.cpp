/*
 * Ties one plug-in to the audio and MIDI devices that the settings name. Init and ApplySettings
 * run the same sequence: a new audio object, then the MIDI ports, then the audio stream, which
 * needs the object from the first step. Blocks and incoming messages reach the plug-in through
 * lambdas that capture this host, so the devices must stop before the plug-in is destroyed. With
 * `noIo` both device pointers stay null, and the methods that use them return early.
 */
#include "framework/app_host.h"

#include <algorithm>
#include <cstring>

namespace iplug {

// The plug-in receives a pointer to this host while it is still being constructed. The device
// pointers are null at that point, so a MIDI message sent that early is dropped by SendMidiMsg.
IPlugAPPHost::IPlugAPPHost(const PluginFactory& create, AppHostOptions opts) : options(std::move(opts)) {
    plugin = create(InstanceInfo{this});
}

IPlugAPPHost::~IPlugAPPHost() {
    if (audio) audio->Close();
    if (midi) midi->Close();
    plugin.reset();
}

std::string IPlugAPPHost::SettingsFile() const { return SettingsPath(options.settingsFolder); }

bool IPlugAPPHost::Init() {
    // An unreadable file leaves the default settings in place and does not make Init fail.
    if (auto read = ReadSettings(SettingsFile())) settings = *read;
    TryToChangeAudioDriverType();
    InitMidi();
    return TryToChangeAudio();
}

// Only replaces the audio object; no device is opened until TryToChangeAudio.
bool IPlugAPPHost::TryToChangeAudioDriverType() {
    if (audio) audio->Close();
    audio.reset();
    if (options.noIo) return true;
    audio = std::make_unique<AudioOutput>();
    return true;
}

bool IPlugAPPHost::InitMidi() {
    if (midi) midi->Close();
    midi.reset();
    if (options.noIo) return true;
    midi = std::make_unique<MidiPorts>(options.midiClientName);
    std::vector<std::string> inputs = MidiInputs();
    std::vector<std::string> outputs = MidiOutputs();
    // A stored port that may not be offered (any longer) is not opened either.
    auto allowed = [](const std::vector<std::string>& names, const std::string& n) {
        // A name that is not offered becomes empty, which MidiPorts::Open takes as no port.
        return std::find(names.begin(), names.end(), n) != names.end() ? n : std::string();
    };
    midi->Open(allowed(inputs, settings.midiInput), allowed(outputs, settings.midiOutput),
               [this](const std::vector<unsigned char>& bytes) { receiveMidi(bytes); });
    return true;
}

bool IPlugAPPHost::TryToChangeAudio() {
    if (options.noIo || !audio) return true;
    // At least one channel is opened even for a plug-in without outputs; the loop after
    // ProcessBlock then fills that channel with zeros.
    int channels = std::max(1, plugin->NOutputChannels());
    return audio->Open(settings, channels, [this](double** outputs, int n, int frames) {
        plugin->ProcessBlock(nullptr, outputs, frames);
        // Channels the plug-in does not fill stay silent.
        for (int c = plugin->NOutputChannels(); c < n; ++c) std::memset(outputs[c], 0, sizeof(double) * size_t(frames));
    });
}

bool IPlugAPPHost::ApplySettings(const AppSettings& chosen) {
    settings = chosen;
    // The devices are reopened with the new settings even when writing fails; only the return
    // value tells of it.
    bool written = WriteSettings(SettingsFile(), settings);
    if (!options.noIo) {
        TryToChangeAudioDriverType();
        InitMidi();
        TryToChangeAudio();
    }
    return written;
}

std::vector<std::string> IPlugAPPHost::AudioDrivers() const { return AudioOutput::Drivers(); }

std::vector<std::string> IPlugAPPHost::AudioOutputs(const std::string& driver) const {
    return AudioOutput::Outputs(driver);
}

std::vector<std::string> IPlugAPPHost::offered(std::vector<std::string> names) const {
    if (!options.offerMidiPort) return names;
    names.erase(std::remove_if(names.begin(), names.end(), [this](const std::string& n) { return !options.offerMidiPort(n); }),
                names.end());
    return names;
}

std::vector<std::string> IPlugAPPHost::MidiInputs() {
    MidiPorts lister(options.midiClientName);
    return offered(lister.Inputs());
}

std::vector<std::string> IPlugAPPHost::MidiOutputs() {
    MidiPorts lister(options.midiClientName);
    return offered(lister.Outputs());
}

void IPlugAPPHost::SendMidiMsg(const IMidiMsg& msg) {
    if (!midi) return;
    std::vector<unsigned char> bytes{msg.mStatus, msg.mData1, msg.mData2};
    // Program change (0xC0 to 0xDF covers it and channel pressure) has a single data byte: 0xC0
    // with data 5 goes out as two bytes, while a note on keeps all three.
    if (msg.mStatus >= 0xC0 && msg.mStatus <= 0xDF) bytes.pop_back();
    midi->Send(bytes);
}

void IPlugAPPHost::receiveMidi(const std::vector<unsigned char>& bytes) {
    // Channel messages only; the plug-in takes no SysEx from the host.
    if (bytes.empty() || bytes[0] < 0x80 || bytes[0] >= 0xF0) return;
    IMidiMsg msg;
    msg.mStatus = bytes[0];
    // Shorter messages are padded with zero, so a two-byte program change arrives with mData2 = 0.
    msg.mData1 = bytes.size() > 1 ? bytes[1] : 0;
    msg.mData2 = bytes.size() > 2 ? bytes[2] : 0;
    plugin->ProcessMidiMsg(msg);
}

void IPlugAPPHost::EditorResized(int width, int height) {
    if (onEditorResize) onEditorResize(width, height);
}

}  // namespace iplug
