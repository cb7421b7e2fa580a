// Plain types shared by the plug-in base and its hosts: state chunks, MIDI messages, the host's
// time information, and the two sides a plug-in talks to (its host and its editor view).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace iplug {

using sample = double;

// Who changed a parameter.
enum EParamSource { kReset, kHost, kPresetRecall, kUI, kDelegate, kUnknown };

enum class EPluginType { Effect, Instrument, MidiEffect };

// The bytes of a saved plug-in state.
class IByteChunk {
public:
    void PutBytes(const void* data, size_t size);
    void Clear() { bytes.clear(); }
    int Size() const { return int(bytes.size()); }
    const uint8_t* GetData() const { return bytes.data(); }
    const std::vector<uint8_t>& Bytes() const { return bytes; }

private:
    std::vector<uint8_t> bytes;
};

struct IMidiMsg {
    int mOffset = 0;
    uint8_t mStatus = 0;
    uint8_t mData1 = 0;
    uint8_t mData2 = 0;
};

struct ITimeInfo {
    double mTempo = 120.0;
    bool mTransportIsRunning = false;
};

// What the host of a plug-in offers it: the standalone application or a test's stand-in.
class IHostDelegate {
public:
    virtual ~IHostDelegate() = default;
    virtual bool IsStandalone() const = 0;
    virtual void BeginInformHostOfParamChange(int index) = 0;
    virtual void InformHostOfParamChange(int index, double normalized) = 0;
    virtual void EndInformHostOfParamChange(int index) = 0;
    // MIDI from the plug-in to the host's output.
    virtual void SendMidiMsg(const IMidiMsg& msg) = 0;
    // The plug-in asked for a new editor size (already kept within its limits).
    virtual void EditorResized(int width, int height) = 0;
    virtual ITimeInfo TimeInfo() const { return {}; }
};

// The editor's web view as the plug-in sees it.
class IEditorView {
public:
    virtual ~IEditorView() = default;
    virtual void LoadUri(const std::string& uri) = 0;
    // Runs the script in the page, without completion; the view drops it when it cannot run it.
    virtual void EvaluateJavaScript(const std::string& script) = 0;
};

// Given by the host when it creates a plug-in.
struct InstanceInfo {
    IHostDelegate* host = nullptr;
};

// The plug-in's fixed settings.
struct Config {
    int nParams = 0;
    int nPresets = 0;
    std::string channelIOStr;
    std::string pluginName;
    std::string productName;
    std::string mfrName;
    int vendorVersion = 0;  // 0xVVVVRRMM
    std::string uniqueId;
    std::string mfrId;
    int latency = 0;
    bool plugDoesMidiIn = false;
    bool plugDoesMidiOut = false;
    bool plugDoesMPE = false;
    bool plugDoesChunks = false;
    EPluginType plugType = EPluginType::Effect;
    bool plugHasUI = false;
    int plugWidth = 0;
    int plugHeight = 0;
    int plugMinWidth = 0;
    int plugMinHeight = 0;
    int plugMaxWidth = 0;
    int plugMaxHeight = 0;
    bool plugHostResize = false;
    std::string bundleId;
    std::string appGroupId;
};

// An editor's width or height kept within its limits; a maximum of 0 sets no limit.
constexpr int LimitEditorSize(int v, int min, int max) {
    if (max > 0 && v > max) v = max;
    return v < min ? min : v;
}

// The framework's packed version: major in the top 16 bits, then minor and patch in 8 bits each.
constexpr int PackVersion(int major, int minor, int patch) { return (major << 16) | (minor << 8) | patch; }

}  // namespace iplug
