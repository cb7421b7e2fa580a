// The LV2 wrapper: plays the host's part of the plug-in base inside an LV2 host, as the standalone
// host does in the application. The host parameters are the plug-in's first control input ports;
// then come a MIDI atom input (also carrying the host's time:Position), a MIDI atom output and the
// audio outputs. The state is one property; the editor opens in the LV2 UI of the same binary,
// which reaches the plug-in through instance access and the editor interface below.
#pragma once

#include <memory>
#include <string>

#include "framework/iplug_plugin.h"

namespace iplug {

// Defined by the product: its plug-in class, and the configuration it is built with (known before
// any instance exists, for the descriptor).
std::unique_ptr<IPlugAPIBase> CreateLV2Plugin(const InstanceInfo& info);
Config LV2PluginConfig();

// The names a bundle and its binary are known by, all derived from the configuration.
std::string LV2PluginUri(const Config& config);
inline std::string LV2UiUri(const Config& config) { return LV2PluginUri(config) + "#ui"; }
inline std::string LV2StateUri(const Config& config) { return LV2PluginUri(config) + "#state"; }
inline std::string LV2EditorUri(const Config& config) { return LV2PluginUri(config) + "#editor"; }

// Port indexes after the host parameters.
struct LV2Ports {
    int parameters;
    int midiIn() const { return parameters; }
    int midiOut() const { return parameters + 1; }
    int audioOut(int channel) const { return parameters + 2 + channel; }
};

// What the UI offers the plug-in while the editor is open.
class LV2EditorSide {
public:
    virtual ~LV2EditorSide() = default;
    // A host parameter set by the plug-in, as the port's plain value.
    virtual void WriteParameter(int index, float plain) = 0;
    // The plug-in begins or ends a change of a parameter (a host records automation in between).
    virtual void Touch(int index, bool grabbed) = 0;
    // The plug-in asked for a new editor size (already kept within its limits).
    virtual void Resize(int width, int height) = 0;
};

// The plug-in's extension data under LV2EditorUri: what its UI calls, on the main thread. The
// handle is the plug-in instance's (instance access).
struct LV2EditorInterface {
    // Opens the editor in the view; false when an editor is open already.
    bool (*open)(void* handle, IEditorView* view, LV2EditorSide* side);
    // Closes it; the view may go afterwards.
    void (*close)(void* handle);
    // The page's IPlugSendMsg object, as JSON text.
    void (*message)(void* handle, const char* json);
    // The host resized the editor; the size the editor keeps, within its limits, is written back.
    void (*resized)(void* handle, int* width, int* height);
    // The editor's current size.
    void (*size)(void* handle, int* width, int* height);
    // The custom scheme the editor's page is served through.
    std::string (*urlScheme)(void* handle);
};

}  // namespace iplug
