// The standalone host: it creates the plug-in, keeps its audio and MIDI settings in settings.ini,
// runs the plug-in's audio output and MIDI ports, and stands for the host to the plug-in.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app_devices.h"
#include "framework/app_settings.h"
#include "framework/iplug_plugin.h"

namespace iplug {

struct AppHostOptions {
    std::string settingsFolder;  // below the XDG config folder
    std::string midiClientName;
    // False for MIDI ports that must never be offered for the host's own MIDI.
    std::function<bool(const std::string& port)> offerMidiPort;
    // No audio or MIDI objects at all; the settings are read but never written on their own.
    bool noIo = false;
};

class IPlugAPPHost : public IHostDelegate {
public:
    using PluginFactory = std::function<std::unique_ptr<IPlugAPP>(const InstanceInfo&)>;

    IPlugAPPHost(const PluginFactory& create, AppHostOptions options);
    // Audio and MIDI input stop before the plug-in goes.
    ~IPlugAPPHost() override;

    IPlugAPPHost(const IPlugAPPHost&) = delete;
    IPlugAPPHost& operator=(const IPlugAPPHost&) = delete;

    IPlugAPP& Plugin() { return *plugin; }
    bool NoIo() const { return options.noIo; }

    // Reads the settings, then sets up audio and MIDI; false when the audio could not start.
    bool Init();
    bool TryToChangeAudioDriverType();
    bool InitMidi();
    bool TryToChangeAudio();

    const AppSettings& Settings() const { return settings; }
    std::string SettingsFile() const;
    // The preferences' OK: keeps and writes the settings (also without I/O), then reopens the
    // devices (not without I/O). False when the file could not be written.
    bool ApplySettings(const AppSettings& chosen);

    std::vector<std::string> AudioDrivers() const;
    std::vector<std::string> AudioOutputs(const std::string& driver) const;
    // Only the ports that may be offered.
    std::vector<std::string> MidiInputs();
    std::vector<std::string> MidiOutputs();

    // Where the plug-in's editor size requests go (the main window).
    void SetEditorResizeHandler(std::function<void(int, int)> fn) { onEditorResize = std::move(fn); }

    // IHostDelegate
    bool IsStandalone() const override { return true; }
    void BeginInformHostOfParamChange(int) override {}
    void InformHostOfParamChange(int, double) override {}
    void EndInformHostOfParamChange(int) override {}
    void SendMidiMsg(const IMidiMsg& msg) override;
    void EditorResized(int width, int height) override;

private:
    void receiveMidi(const std::vector<unsigned char>& bytes);
    std::vector<std::string> offered(std::vector<std::string> names) const;

    AppHostOptions options;
    AppSettings settings;
    std::unique_ptr<IPlugAPP> plugin;
    std::unique_ptr<AudioOutput> audio;
    std::unique_ptr<MidiPorts> midi;
    std::function<void(int, int)> onEditorResize;
};

}  // namespace iplug
