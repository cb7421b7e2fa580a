// The plug-in base: parameters, state chunks, the editor's web view, page messages and host
// identification. A host (the standalone application, or a test playing one) creates the plug-in
// with an InstanceInfo naming itself and drives it through the Host* calls below.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "framework/iparam.h"
#include "framework/iplug_types.h"

namespace iplug {

class IPlugAPIBase {
public:
    IPlugAPIBase(const InstanceInfo& info, const Config& config);
    virtual ~IPlugAPIBase() = default;

    IPlugAPIBase(const IPlugAPIBase&) = delete;
    IPlugAPIBase& operator=(const IPlugAPIBase&) = delete;

    const Config& GetConfig() const { return config; }
    int NParams() const { return int(params.size()); }
    // Null for an index out of range.
    IParam* GetParam(int index);
    const IParam* GetParam(int index) const;

    // --- what the plug-in calls -------------------------------------------------------------
    void BeginInformHostOfParamChange(int index);
    void EndInformHostOfParamChange(int index);
    // Sets a parameter from the plug-in and tells the host its new normalised value.
    void SetParameterValue(int index, double normalized);
    bool IsStandalone() const;
    const std::string& GetHostName() const { return hostName; }
    ITimeInfo GetTimeInfo() const;

    void SetCustomUrlScheme(const std::string& scheme) { urlScheme = scheme; }
    const std::string& GetCustomUrlScheme() const { return urlScheme; }
    // Runs when the editor opens, before OnUIOpen.
    void SetEditorInitFunc(std::function<void()> fn) { editorInit = std::move(fn); }
    // Loads a file of the resources' "web" folder through the custom scheme.
    void LoadIndexHtml(const std::string& file, const std::string& bundleId);
    // Dropped when no editor is open (the view itself drops scripts it cannot run yet).
    void EvaluateJavaScript(const std::string& script);
    bool EditorIsOpen() const { return view != nullptr; }
    // Resizes the editor within its limits and asks the host to follow.
    void EditorResize(int width, int height);
    int GetEditorWidth() const { return editorWidth; }
    int GetEditorHeight() const { return editorHeight; }

    // The framework's senders that script the page with values of their own.
    virtual void SendParameterValueFromDelegate(int index, double value, bool normalized);
    virtual void SendControlValueFromDelegate(int tag, double normalized);
    virtual void SendControlMsgFromDelegate(int tag, int msgTag, const std::string& data);
    virtual void SendArbitraryMsgFromDelegate(int msgTag, const std::string& data);
    virtual void SendMidiMsgFromDelegate(const IMidiMsg& msg);

    // --- what the plug-in overrides ----------------------------------------------------------
    virtual void ProcessBlock(sample** inputs, sample** outputs, int nFrames) {}
    virtual void ProcessMidiMsg(const IMidiMsg& msg) {}
    virtual void OnParamChange(int index, EParamSource source, int sampleOffset) {}
    virtual void OnUIOpen() {}
    virtual void OnUIClose() {}
    // The JSON text that the page passed to IPlugSendMsg. The base handles the framework's own
    // messages; true when the message was taken.
    virtual bool OnMessageFromWebView(const char* json);
    // The same for a message its receiver has parsed already, so that it is parsed only once.
    bool OnParsedMessageFromWebView(const nlohmann::json& message);
    virtual void OnHostIdentified() {}
    virtual bool SerializeState(IByteChunk& chunk) const { return true; }
    // Returns the position after what was read.
    virtual int UnserializeState(const IByteChunk& chunk, int startPos) { return startPos; }

    // --- what the host calls -----------------------------------------------------------------
    // A parameter moved in the host (automation, a generic editor).
    void HostSetParameterNormalized(int index, double normalized);
    void HostIdentified(const std::string& name);
    // The host's editor window opened with this view in it; CloseWindow before the view goes.
    void OpenWindow(IEditorView& editorView);
    void CloseWindow();
    // The host resized the editor's window (no call back to the host).
    void HostResizedEditor(int width, int height);
    int NOutputChannels() const { return outputChannels; }

protected:
    IHostDelegate* hostDelegate() const { return host; }

private:
    void handleFrameworkMessage(const std::string& msg, int index, double value);

    Config config;
    IHostDelegate* host;
    std::vector<std::unique_ptr<IParam>> params;
    std::string hostName;
    std::string urlScheme;
    std::function<void()> editorInit;
    IEditorView* view = nullptr;
    int editorWidth;
    int editorHeight;
    int outputChannels = 0;
};

// The plug-in base of the standalone application's build.
class IPlugAPP : public IPlugAPIBase {
public:
    using IPlugAPIBase::IPlugAPIBase;
    // MIDI out to the standalone host's own MIDI output.
    void SendMidiMsg(const IMidiMsg& msg);
};

}  // namespace iplug
