// The configurator as a plug-in of our framework: it declares the host parameters, creates the
// Instance and the 5 ms timer that drives it, points the editor at the page, hands the framework's
// events to the Instance, and gives the Instance the services it needs from the framework.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/instance.h"
#include "framework/iplug_plugin.h"
#include "framework/timer.h"

namespace orvel6 {
class LibusbDevice;
}

// Passes the USB worker's hand-overs to the Instance. The device is made inside the Instance's
// constructor, before the plug-in holds the Instance: hand-overs made until then wait here. The
// plug-in empties and closes the relay before the Instance goes, so the worker never reaches an
// Instance that is being destroyed, nor a member that the destructor is resetting.
class UsbRelay {
public:
    // Hands what waited over and forwards from now on.
    void attach(orvel6::Instance& instance);
    // Drops what waits and everything that comes later.
    void close();
    // Any thread.
    void post(std::function<void()> fn);

private:
    std::mutex mutex;
    orvel6::Instance* target = nullptr;
    bool closed = false;
    std::vector<std::function<void()>> waiting;
};

class Orvel6Configurator : public iplug::IPlugAPP, private orvel6::Instance::Shell {
public:
    static constexpr const char* pluginName = "ORVEL 6 Configurator";
    static constexpr int automationTarget = orvel6::Instance::automationTargetIndex;

    // `seams` are for tests; the application leaves them at their defaults.
    explicit Orvel6Configurator(const iplug::InstanceInfo& info, orvel6::InstanceSeams seams = {});
    ~Orvel6Configurator() override;

    // The framework configuration the class is built with.
    static iplug::Config configuration();

    void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;
    void ProcessMidiMsg(const iplug::IMidiMsg& msg) override;
    void OnParamChange(int index, iplug::EParamSource source, int sampleOffset) override;
    void OnUIOpen() override;
    void OnUIClose() override;
    bool OnMessageFromWebView(const char* json) override;
    void OnHostIdentified() override;
    bool SerializeState(iplug::IByteChunk& chunk) const override;
    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;

    // The page hears only the Instance's scripts.
    void SendParameterValueFromDelegate(int, double, bool) override {}
    void SendControlValueFromDelegate(int, double) override {}
    void SendControlMsgFromDelegate(int, int, const std::string&) override {}
    void SendArbitraryMsgFromDelegate(int, const std::string&) override {}
    void SendMidiMsgFromDelegate(const iplug::IMidiMsg&) override {}

    // For the host harness and the window tests; main thread.
    orvel6::Instance& hub() { return *instance; }

    // The height the editor gets for a requested one on a screen of that usable height.
    static int fittedHeight(int requested, int screenHeight);
    // Declares the host parameters on a plug-in base made with configuration() (also for the
    // plug-in bundle's description).
    static void declareParameters(iplug::IPlugAPIBase& plugin);

private:
    // Instance::Shell
    void evalJs(const std::string& script) override;
    double hostNormalized(int index) override;
    void setHostNormalized(int index, double normalized) override;
    void fitHeight(int height) override;
    bool isStandalone() override;
    std::string hostName() override;
    std::string resourcesFolder() override;
    orvel6::Usb* usb() override;

    std::shared_ptr<UsbRelay> usbRelay = std::make_shared<UsbRelay>();
    std::unique_ptr<orvel6::Instance> instance;
    std::unique_ptr<iplug::Timer> tickTimer;
    // Made by the first usb() call in the standalone application; the destructor releases it
    // after the Instance.
    std::unique_ptr<orvel6::LibusbDevice> usbDevice;
};
