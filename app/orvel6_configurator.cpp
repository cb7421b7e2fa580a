/*
 * Ties the framework's callbacks to one Instance and lends that Instance the framework's services.
 * Host MIDI, host parameter changes, page messages and saved state go into the Instance; page
 * scripts, parameter writes and editor heights come back out through the Shell overrides. Closures
 * from the USB device take a separate path through a relay that the device's callback co-owns,
 * which queues, forwards or drops them under one mutex. The order of construction and destruction
 * matters, because the timer, the relay and the device all touch the Instance or are touched by
 * it.
 */
#include "app/orvel6_configurator.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <nlohmann/json.hpp>

#include "app/page_files.h"
#include "framework/resources.h"
#include "platform/platform.h"
#include "protocol/parameters.h"
#include "transport/libusb_device.h"

namespace {

using orvel6::protocol::Parameter;

bool contains(const std::string& lowered, const char* part) { return lowered.find(part) != std::string::npos; }

// The first match wins, so a section containing both "lfo" and "env" becomes "Quad LFO". A section
// that matches nothing keeps its own spelling apart from a capital first letter, and an empty one
// stays empty.
std::string sectionName(const std::string& section) {
    std::string l = section;
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (contains(l, "lfo")) return "Quad LFO";
    if (contains(l, "reson")) return "BBD Resonator";
    if (contains(l, "exciter")) return "Exciter";
    if (contains(l, "env")) return "Envelope";
    if (contains(l, "macro") || contains(l, "attenuverter")) return "Macros";
    if (contains(l, "group")) return "Voice Group";
    std::string out = section;
    if (!out.empty()) out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

std::string hostParameterName(const Parameter& p) {
    std::string name = sectionName(p.section) + ": " + p.label;
    // The lfo index counts from 0 and the shown number from 1; a negative index means the
    // parameter gets no number.
    if (p.lfo >= 0) name += " " + std::to_string(p.lfo + 1);
    return name;
}

// The normalised form of a 7-bit default: 64 sits at the middle.
double normalizedDefault(int v) {
    if (v < 0) return 0.0;
    // The halves are scaled separately because there are 64 steps below the middle and only 63
    // above it: 32 gives 0.25, 64 gives 0.5 and 127 gives 1.0. Dividing by 127 would put 64
    // slightly above the middle.
    if (v <= 64) return v / 64.0 * 0.5;
    return (v - 64) / 63.0 * 0.5 + 0.5;
}

}  // namespace

void UsbRelay::attach(orvel6::Instance& instance) {
    std::lock_guard lock(mutex);
    if (closed) return;
    target = &instance;
    // Handed over with the lock held, so a post() from another thread cannot overtake the older
    // closures. The mutex is not recursive, so Instance::post must not call back into this relay.
    for (auto& fn : waiting) target->post(std::move(fn));
    waiting.clear();
}

void UsbRelay::close() {
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex);
        closed = true;
        // post() uses the target under the same mutex, so once close() returns no thread is still
        // inside a forwarded call and the Instance can be destroyed.
        target = nullptr;
        dropped.swap(waiting);
    }
    // The closures go outside the lock: they may hold what takes it again.
}

void UsbRelay::post(std::function<void()> fn) {
    std::lock_guard lock(mutex);
    if (closed) return;
    if (target) target->post(std::move(fn));
    else waiting.push_back(std::move(fn));
}

iplug::Config Orvel6Configurator::configuration() {
    iplug::Config c;
    // This count has to cover each index that declareParameters() fills, the automation target
    // included.
    c.nParams = orvel6::Instance::hostParameterCount;
    c.nPresets = 0;
    c.channelIOStr = "0-2";
    c.pluginName = pluginName;
    c.productName = pluginName;
    c.mfrName = "Vantrel";
    c.vendorVersion = iplug::PackVersion(2, 0, 3);
    c.uniqueId = "Ov6c";
    c.mfrId = "Vntl";
    c.latency = 0;
    c.plugDoesMidiIn = true;
    c.plugDoesMidiOut = true;
    c.plugDoesMPE = false;
    c.plugDoesChunks = true;
    c.plugType = iplug::EPluginType::Instrument;
    c.plugHasUI = true;
    c.plugWidth = 1340;
    c.plugHeight = 900;
    c.plugMinWidth = 900;
    // The same 500 is the lower bound in fittedHeight(); change both together.
    c.plugMinHeight = 500;
    c.plugMaxWidth = 4096;
    c.plugMaxHeight = 4096;
    c.plugHostResize = true;
    c.bundleId = "com.vantrel.orvel6configurator";
    c.appGroupId = "group.com.vantrel.orvel6configurator";
    return c;
}

Orvel6Configurator::Orvel6Configurator(const iplug::InstanceInfo& info, orvel6::InstanceSeams seams)
    : IPlugAPP(info, configuration()) {
    declareParameters(*this);
    // Read as any opened preset is: a regular file within the same limit, or no init image.
    std::vector<uint8_t> image =
        platform::readRegularFile(resourcesFolder() + "/init.orv6", orvel6::pagefiles::maxOpenedFileBytes)
            .value_or(std::vector<uint8_t>());
    std::string simulate = platform::environment("ORVEL6_SIMULATE");
    orvel6::Instance::Shell& shell = *this;
    // The Instance may call the Shell overrides from its own constructor. That works because the
    // members are already initialised here, so usb() can fill usbDevice and the relay can queue
    // while `instance` is still null.
    instance = std::make_unique<orvel6::Instance>(shell, std::move(image), simulate, std::move(seams));
    usbRelay->attach(*instance);
    // Started after the Instance is stored, since the callback dereferences it without a check.
    tickTimer = iplug::Timer::Create([this](iplug::Timer&) { instance->tick(); }, 5);
    SetCustomUrlScheme("orvel6");
    SetEditorInitFunc([this] { LoadIndexHtml("index.html", GetConfig().bundleId); });
}

// The order is deliberate: first no more ticks, then no more USB hand-overs, then the Instance,
// and last the device, because usb() gave the Instance a plain pointer to it.
Orvel6Configurator::~Orvel6Configurator() {
    tickTimer.reset();
    usbRelay->close();
    instance.reset();
    usbDevice.reset();
}

void Orvel6Configurator::declareParameters(iplug::IPlugAPIBase& plugin) {
    const auto& rows = orvel6::protocol::parameters;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Parameter& p = rows[i];
        // The row number is the host's parameter index, so inserting or reordering rows renumbers
        // the parameters a host addresses.
        iplug::IParam* param = plugin.GetParam(int(i));
        std::string name = hostParameterName(p);
        if (p.kind == orvel6::protocol::kindSwitch) {
            param->InitBool(name, false, "off", "on");
        } else if (p.kind == orvel6::protocol::kindChoice) {
            std::vector<std::string> texts;
            for (int k = 0; k < p.choiceCount && k < orvel6::protocol::maxChoices; ++k) {
                // A null choice becomes an empty text instead of being skipped, so the choices
                // after it keep their index.
                texts.emplace_back(p.choices[size_t(k)] ? p.choices[size_t(k)] : "");
            }
            param->InitEnum(name, 0, std::move(texts));
        } else {
            param->InitDouble(name, normalizedDefault(p.defaultValue), 0.0, 1.0, 0.0001);
        }
    }
    plugin.GetParam(automationTarget)
        ->InitEnum("Automation target", 0,
                   {"Plugin selection", "Voice Group 1", "Voice Group 2", "Voice Group 3", "Voice Group 4",
                    "Voice Group 5", "Voice Group 6"});
}

void Orvel6Configurator::ProcessBlock(iplug::sample**, iplug::sample** outputs, int nFrames) {
    if (outputs && nFrames > 0) {
        for (int c = 0; c < NOutputChannels(); ++c) {
            // Clears whatever the buffer held, as the plug-in produces no sound of its own; a
            // channel without a buffer is skipped.
            if (outputs[c]) std::memset(outputs[c], 0, sizeof(iplug::sample) * size_t(nFrames));
        }
    }
    if (!IsStandalone()) {
        iplug::ITimeInfo time = GetTimeInfo();
        instance->setTransport(time.mTransportIsRunning, time.mTempo);
    }
}

void Orvel6Configurator::ProcessMidiMsg(const iplug::IMidiMsg& msg) {
    SendMidiMsg(msg);
    const unsigned char bytes[3] = {msg.mStatus, msg.mData1, msg.mData2};
    // Program change (0xC0 to 0xCF) and channel pressure (0xD0 to 0xDF) carry one data byte, so
    // 0xC5 is passed as 2 bytes and 0x90 as 3.
    instance->hostMidi(bytes, msg.mStatus >= 0xC0 && msg.mStatus <= 0xDF ? 2 : 3);
}

void Orvel6Configurator::OnParamChange(int index, iplug::EParamSource source, int) {
    // Changes from any source other than the host stop here.
    if (source == iplug::kHost) instance->hostParamChanged(index);
}

void Orvel6Configurator::OnUIOpen() { instance->pageOpen(true); }

void Orvel6Configurator::OnUIClose() { instance->pageOpen(false); }

// Returns true only when the Instance took the message.
bool Orvel6Configurator::OnMessageFromWebView(const char* json) {
    if (!json) return false;
    // Parsed once: what is not the configurator's own goes on to the framework as it stands.
    const nlohmann::json message = orvel6::Instance::parseMessage(json);
    if (instance->takeMessage(message)) return true;
    OnParsedMessageFromWebView(message);
    return false;
}

void Orvel6Configurator::OnHostIdentified() { instance->setHostName(hostName()); }

bool Orvel6Configurator::SerializeState(iplug::IByteChunk& chunk) const {
    std::string text = instance->deviceModel().toStateJson();
    // The text is written with no length in front, so it has to be the last thing in the chunk:
    // UnserializeState() takes everything up to the end.
    chunk.PutBytes(text.data(), text.size());
    return true;
}

int Orvel6Configurator::UnserializeState(const iplug::IByteChunk& chunk, int startPos) {
    // An empty chunk or a start outside it leaves the state alone and returns the position
    // unchanged. Otherwise, with 100 bytes and a start of 20, 80 bytes are loaded and 100 is
    // returned.
    if (startPos < 0 || startPos >= chunk.Size()) return startPos;
    const char* first = reinterpret_cast<const char*>(chunk.GetData()) + startPos;
    instance->loadState(std::string(first, size_t(chunk.Size() - startPos)));
    return chunk.Size();
}

void Orvel6Configurator::evalJs(const std::string& script) { EvaluateJavaScript(script); }

double Orvel6Configurator::hostNormalized(int index) {
    const iplug::IParam* p = GetParam(index);
    return p ? p->GetNormalized() : 0.0;
}

void Orvel6Configurator::setHostNormalized(int index, double normalized) {
    // The begin and end calls bracket the write, so the host sees it as one complete edit.
    BeginInformHostOfParamChange(index);
    SetParameterValue(index, normalized);
    EndInformHostOfParamChange(index);
}

int Orvel6Configurator::fittedHeight(int requested, int screenHeight) {
    // Leaves 60 free on the screen without letting the limit fall below 500. On a screen of 900, a
    // request for 1000 gives 840 and one for 300 gives 500; on a screen of 520 the result is 500
    // for any request.
    int limit = screenHeight < 561 ? 500 : screenHeight - 60;
    if (requested < 500) return 500;
    return std::min(requested, limit);
}

void Orvel6Configurator::fitHeight(int height) {
    EditorResize(GetEditorWidth(), fittedHeight(height, platform::screenHeight()));
}

bool Orvel6Configurator::isStandalone() { return IsStandalone(); }

std::string Orvel6Configurator::hostName() { return IsStandalone() ? "Standalone" : GetHostName(); }

std::string Orvel6Configurator::resourcesFolder() { return iplug::BundleResourcePath(GetConfig().bundleId); }

orvel6::Usb* Orvel6Configurator::usb() {
    if (!IsStandalone()) return nullptr;
    if (!usbDevice) {
        usbDevice = std::make_unique<orvel6::LibusbDevice>(
            [relay = usbRelay](std::function<void()> fn) { relay->post(std::move(fn)); });
    }
    return usbDevice.get();
}
