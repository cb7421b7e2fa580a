// The standalone host's audio and MIDI settings, kept in settings.ini.
#pragma once

#include <optional>
#include <string>

namespace iplug {

struct AppSettings {
    std::string audioDriver;  // the audio API's display name; empty: the first one with devices
    std::string audioOutput;  // device name; empty: the API's default output
    int sampleRate = 48000;
    int bufferSize = 512;
    std::string midiInput;  // port name; empty: none
    std::string midiOutput;
    bool operator==(const AppSettings&) const = default;
};

// "<$XDG_CONFIG_HOME or ~/.config>/<folder>/settings.ini"; empty when neither is known.
std::string SettingsPath(const std::string& folder);

// Defaults for what the file lacks or does not hold as expected; nothing when it cannot be read.
std::optional<AppSettings> ReadSettings(const std::string& path);
// Through a temporary file renamed over the old one; creates the folder.
bool WriteSettings(const std::string& path, const AppSettings& settings);

}  // namespace iplug
