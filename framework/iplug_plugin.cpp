/*
 * Holds the plug-in's parameters and passes their changes between the host, the plug-in and the
 * web page. A parameter message from the page comes in as JSON and ends in the same calls the
 * plug-in makes itself: the value is stored, the host is told and OnParamChange follows. Moves
 * from the host take a separate path that does not report back to it. Towards the page, the
 * senders build JavaScript calls, which are dropped while view is null. OpenWindow sets view and
 * CloseWindow clears it, so CloseWindow must run before the view is destroyed.
 */
#include "framework/iplug_plugin.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace iplug {

namespace {

// "inputs-outputs", such as "0-2"; the count of outputs.
int outputsOf(const std::string& channelIO) {
    // For "0-2" the dash is at 1 and the digits after it give 2. Reading stops at the first
    // non-digit, so "1-1 2-2" gives 1.
    size_t dash = channelIO.find('-');
    if (dash == std::string::npos) return 0;
    int n = 0;
    const char* first = channelIO.data() + dash + 1;
    const char* last = channelIO.data() + channelIO.size();
    auto [end, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || n < 0) return 0;
    return std::min(n, 64);
}

int jsonInt(const nlohmann::json& j, const char* key, int fallback) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return fallback;
    double v = it->get<double>();
    // The range is checked before the cast, because converting a double outside int's range is
    // undefined. As a negated test it also turns NaN away. A fraction is cut off: 3.7 becomes 3.
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return fallback;
    return int(v);
}

double jsonDouble(const nlohmann::json& j, const char* key, double fallback) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return fallback;
    return it->get<double>();
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace

IPlugAPIBase::IPlugAPIBase(const InstanceInfo& info, const Config& c)
    : config(c), host(info.host), editorWidth(c.plugWidth), editorHeight(c.plugHeight),
      outputChannels(outputsOf(c.channelIOStr)) {
    params.reserve(size_t(std::max(0, c.nParams)));
    // Each parameter is allocated on its own, since the atomic inside IParam cannot be moved.
    // GetParam's pointers therefore stay valid for the plug-in's life.
    for (int i = 0; i < c.nParams; ++i) params.push_back(std::make_unique<IParam>());
}

IParam* IPlugAPIBase::GetParam(int index) {
    if (index < 0 || index >= NParams()) return nullptr;
    return params[size_t(index)].get();
}

const IParam* IPlugAPIBase::GetParam(int index) const {
    if (index < 0 || index >= NParams()) return nullptr;
    return params[size_t(index)].get();
}

void IPlugAPIBase::BeginInformHostOfParamChange(int index) {
    if (host && GetParam(index)) host->BeginInformHostOfParamChange(index);
}

void IPlugAPIBase::EndInformHostOfParamChange(int index) {
    if (host && GetParam(index)) host->EndInformHostOfParamChange(index);
}

void IPlugAPIBase::SetParameterValue(int index, double normalized) {
    IParam* p = GetParam(index);
    if (!p) return;
    p->SetNormalized(normalized);
    // The host gets the value read back after rounding and limiting, not the one passed in.
    // OnParamChange comes last and already finds the new value stored.
    if (host) host->InformHostOfParamChange(index, p->GetNormalized());
    OnParamChange(index, kUI, -1);
}

bool IPlugAPIBase::IsStandalone() const { return host && host->IsStandalone(); }

ITimeInfo IPlugAPIBase::GetTimeInfo() const { return host ? host->TimeInfo() : ITimeInfo{}; }

void IPlugAPIBase::LoadIndexHtml(const std::string& file, const std::string& bundleId) {
    // Needs an open editor and a scheme set beforehand; otherwise nothing is loaded.
    if (!view || urlScheme.empty()) return;
    // The host part names the bundle; the scheme handler serves the resources' web folder.
    view->LoadUri(urlScheme + "://" + (bundleId.empty() ? std::string("localhost") : bundleId) + "/" + file);
}

void IPlugAPIBase::EvaluateJavaScript(const std::string& script) {
    if (view) view->EvaluateJavaScript(script);
}

void IPlugAPIBase::EditorResize(int width, int height) {
    // With limits of 300 to 800, a width of 1000 is stored and reported as 800.
    width = LimitEditorSize(width, config.plugMinWidth, config.plugMaxWidth);
    height = LimitEditorSize(height, config.plugMinHeight, config.plugMaxHeight);
    editorWidth = width;
    editorHeight = height;
    if (host) host->EditorResized(width, height);
}

void IPlugAPIBase::HostResizedEditor(int width, int height) {
    editorWidth = width;
    editorHeight = height;
}

void IPlugAPIBase::SendParameterValueFromDelegate(int index, double value, bool normalized) {
    const IParam* p = GetParam(index);
    if (!p) return;
    double n = normalized ? value : p->ToNormalized(value);
    EvaluateJavaScript("SPVFD(" + std::to_string(index) + "," + number(n) + ")");
}

void IPlugAPIBase::SendControlValueFromDelegate(int tag, double normalized) {
    EvaluateJavaScript("SCVFD(" + std::to_string(tag) + "," + number(normalized) + ")");
}

// Dumping the data as JSON yields a quoted, escaped string that JavaScript reads as one argument.
// The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw.
void IPlugAPIBase::SendControlMsgFromDelegate(int tag, int msgTag, const std::string& data) {
    EvaluateJavaScript("SCMFD(" + std::to_string(tag) + "," + std::to_string(msgTag) + "," +
                       nlohmann::json(data).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")");
}

void IPlugAPIBase::SendArbitraryMsgFromDelegate(int msgTag, const std::string& data) {
    EvaluateJavaScript("SAMFD(" + std::to_string(msgTag) + "," +
                       nlohmann::json(data).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")");
}

void IPlugAPIBase::SendMidiMsgFromDelegate(const IMidiMsg& msg) {
    EvaluateJavaScript("SMMFD(" + std::to_string(msg.mStatus) + "," + std::to_string(msg.mData1) + "," +
                       std::to_string(msg.mData2) + ")");
}

bool IPlugAPIBase::OnMessageFromWebView(const char* json) {
    if (!json) return false;
    // With exceptions turned off, malformed text parses to a discarded value, which fails the
    // object test in OnParsedMessageFromWebView and returns false.
    return OnParsedMessageFromWebView(nlohmann::json::parse(json, nullptr, false));
}

bool IPlugAPIBase::OnParsedMessageFromWebView(const nlohmann::json& j) {
    if (!j.is_object()) return false;
    auto msg = j.find("msg");
    if (msg == j.end() || !msg->is_string()) return false;
    const std::string& name = msg->get_ref<const std::string&>();
    static const char* const known[] = {"SPVFUI", "BPCFUI", "EPCFUI", "SAMFUI", "SMMFUI", "SKPFUI"};
    if (std::find(std::begin(known), std::end(known), name) == std::end(known)) return false;
    // A known name returns true even when nothing acts on it. Without paramIdx the index is -1,
    // which GetParam rejects.
    handleFrameworkMessage(name, jsonInt(j, "paramIdx", -1), jsonDouble(j, "value", 0.0));
    return true;
}

void IPlugAPIBase::handleFrameworkMessage(const std::string& msg, int index, double value) {
    // Parameter gestures of a framework-made page; the other messages have no receiver here.
    if (!GetParam(index)) return;
    if (msg == "SPVFUI") SetParameterValue(index, value);
    else if (msg == "BPCFUI") BeginInformHostOfParamChange(index);
    else if (msg == "EPCFUI") EndInformHostOfParamChange(index);
}

// The LV2 wrapper calls this from its audio thread, so an OnParamChange override must be fit to
// run there.
void IPlugAPIBase::HostSetParameterNormalized(int index, double normalized) {
    IParam* p = GetParam(index);
    if (!p) return;
    p->SetNormalized(normalized);
    OnParamChange(index, kHost, -1);
}

void IPlugAPIBase::HostIdentified(const std::string& name) {
    hostName = name;
    OnHostIdentified();
}

void IPlugAPIBase::OpenWindow(IEditorView& editorView) {
    // Set before the two callbacks, so that they can already load a page or run scripts.
    view = &editorView;
    if (editorInit) editorInit();
    OnUIOpen();
    // A freshly opened page learns every value, as a framework-made page expects.
    for (int i = 0; i < NParams(); ++i) SendParameterValueFromDelegate(i, params[size_t(i)]->GetNormalized(), true);
}

void IPlugAPIBase::CloseWindow() {
    // A second close does nothing. OnUIClose runs while view is still set, so it can send a last
    // script.
    if (!view) return;
    OnUIClose();
    view = nullptr;
}

void IPlugAPP::SendMidiMsg(const IMidiMsg& msg) {
    if (IHostDelegate* h = hostDelegate()) h->SendMidiMsg(msg);
}

}  // namespace iplug
