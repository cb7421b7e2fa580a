/*
 * Finds, reads and writes the settings as a small INI text with an audio and a midi section.
 * Reading starts from a default AppSettings and overwrites a field only when its line is usable,
 * so a damaged or partial file still gives a complete result. Writing uses the same sections and
 * keys, and the two functions must change together. File access itself goes through the platform
 * functions.
 */
#include "framework/app_settings.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/platform.h"

namespace iplug {

namespace {

namespace fs = std::filesystem;

// A settings file is a few lines; anything larger is not ours.
constexpr size_t maxSettingsBytes = 64 * 1024;

// Including '\r' lets files with CRLF line ends be read, since getline removes only the '\n'. Text
// of nothing but blanks becomes empty.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Leaves `out` as it was unless the whole text is a number within the range: for the sample rate
// "44100" is taken, but "44100 Hz", "4000" and an empty text keep the earlier value.
void readInt(const std::string& text, int& out, int lo, int hi) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && end == text.data() + text.size() && v >= lo && v <= hi) out = v;
}

// Names are written on one line each; a line break in a device name would end it early.
std::string oneLine(const std::string& s) {
    std::string out;
    for (char c : s) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    return out;
}

}  // namespace

std::string SettingsPath(const std::string& folder) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    // A relative XDG_CONFIG_HOME is ignored in favour of HOME, so the place does not depend on the
    // working directory.
    if (config && *config == '/') base = config;
    else if (const char* home = std::getenv("HOME"); home && *home) base = fs::path(home) / ".config";
    else return {};
    return (base / folder / "settings.ini").string();
}

std::optional<AppSettings> ReadSettings(const std::string& path) {
    const std::optional<std::vector<uint8_t>> bytes = platform::readRegularFile(path, maxSettingsBytes);
    if (!bytes) return std::nullopt;
    std::istringstream in(std::string(bytes->begin(), bytes->end()));
    AppSettings s;
    std::string section;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        // The name between the brackets is kept untrimmed, so "[ audio ]" does not match the audio
        // section.
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // The first '=' divides the line, so a device name may contain further ones: "output=A=B"
        // gives the value "A=B".
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        // "output" occurs in both sections, hence the choice by section first. Unknown sections
        // and keys are passed over, and a repeated key takes its last usable value.
        if (section == "audio") {
            if (key == "driver") s.audioDriver = value;
            else if (key == "output") s.audioOutput = value;
            else if (key == "samplerate") readInt(value, s.sampleRate, 8000, 384000);
            else if (key == "buffer") readInt(value, s.bufferSize, 16, 8192);
        } else if (section == "midi") {
            if (key == "input") s.midiInput = value;
            else if (key == "output") s.midiOutput = value;
        }
    }
    return s;
}

bool WriteSettings(const std::string& path, const AppSettings& s) {
    // SettingsPath returns an empty path when it finds no config folder.
    if (path.empty()) return false;
    std::error_code ec;
    // The error code keeps this call from throwing; it is not looked at, as a missing folder makes
    // the write below fail.
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ostringstream text;
    text << "[audio]\ndriver=" << oneLine(s.audioDriver) << "\noutput=" << oneLine(s.audioOutput)
         << "\nsamplerate=" << s.sampleRate << "\nbuffer=" << s.bufferSize << "\n\n[midi]\ninput="
         << oneLine(s.midiInput) << "\noutput=" << oneLine(s.midiOutput) << "\n";
    const std::string written = text.str();
    return platform::writeFileAtomically(path, std::vector<uint8_t>(written.begin(), written.end()));
}

}  // namespace iplug
