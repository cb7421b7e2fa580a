// A Shell for tests of the Instance: it records the scripts run on the page, holds the host's
// parameter values, and plays the page's side of the protocol (requests with ids, their answers,
// the model pushes). InstanceRig puts one together with an Instance on a clock the test moves by
// hand, ticking every 5 ms of it as the plug-in class's timer does.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/instance.h"

namespace orvel6 {

class SimulatedTransport;
namespace testing {
class FaultTransport;
}
namespace testing {
class FaultTransport;
}

class TestShell : public Instance::Shell {
public:
    // The eight operations, in slot order.
    void evalJs(const std::string& script) override;
    double hostNormalized(int index) override;
    void setHostNormalized(int index, double normalized) override;
    void fitHeight(int height) override { fitHeights.push_back(height); }
    bool isStandalone() override { return standalone; }
    std::string hostName() override { return name; }
    std::string resourcesFolder() override { return resources; }
    Usb* usb() override { return usbDevice; }

    // The host's side: moves parameter `index` as an automation lane would.
    void moveHost(Instance& instance, int index, double normalized);

    // The page's side. Sends a request with the next id and returns that id.
    int request(Instance& instance, const std::string& method, nlohmann::json args = nlohmann::json::array());
    int gesture(Instance& instance, nlohmann::json g) { return request(instance, "gesture", {std::move(g)}); }
    // The answers the page received for `id`, in order (exactly one is expected).
    std::vector<nlohmann::json> answersTo(int id) const;
    // The single answer to `id`, or null when there is none yet.
    nlohmann::json answer(int id) const;
    // The last model pushed, or null.
    nlohmann::json lastModel() const { return models.empty() ? nlohmann::json() : models.back(); }

    bool standalone = true;
    std::string name = "Standalone";
    std::string resources;
    Usb* usbDevice = nullptr;

    std::vector<std::string> scripts;
    std::vector<nlohmann::json> models;
    // Off, model pushes are recorded as scripts only (a long run in real time need not parse them).
    bool parseModels = true;
    std::map<int, std::vector<nlohmann::json>> answers;
    std::vector<int> fitHeights;
    std::array<double, Instance::hostParameterCount> hostValues{};
    // Every write of a host value, as (index, normalized).
    std::vector<std::pair<int, double>> hostWrites;
    // When set, every write is reported back to this Instance at once, as hosts that tell a
    // plug-in about its own changes do.
    Instance* reportWritesTo = nullptr;

private:
    int nextId = 1;
};

// A recording decorator that owns the transport it wraps and counts its rescans, for a seam's
// wrapTransport.
std::unique_ptr<testing::FaultTransport> recordingTransport(Host& host, std::unique_ptr<Transport> chosen,
                                                            int& rescans);

// True when the script is the Instance's push of the whole model to the page.
bool isModelPush(std::string_view script);

// The init preset the rig's simulated instrument starts from: six quiet groups named "Init".
std::vector<uint8_t> testInitImage();

class InstanceRig {
public:
    // With `simulate` empty the Instance takes the MIDI ports; `seams` may add what the test
    // needs. Without a clock of its own there, the Instance runs on the rig's hand-moved clock.
    // `usb` is the shell's USB device from the start (the session reads it once, when it is made).
    explicit InstanceRig(const std::string& simulate = "1", std::vector<uint8_t> initImage = testInitImage(),
                         Instance::Seams seams = {}, Usb* usb = nullptr);
    ~InstanceRig();

    double nowMs() const { return clockMs->load(); }
    // Moves the clock forward by `ms`, ticking at every multiple of 5 ms passed or reached.
    void advance(double ms);
    // Ticks until `done` holds (checked before each step) or `limitMs` have passed.
    bool advanceUntil(const std::function<bool()>& done, double limitMs = 10000);
    // Opens the page, asks for the preset list, and waits until the instrument is connected.
    bool connect(double limitMs = 20000);
    int connection() const { return instance->deviceModel().connection; }

    TestShell shell;
    std::shared_ptr<std::atomic<double>> clockMs = std::make_shared<std::atomic<double>>(1000.0);
    // The simulated instrument when there is one, and the recording decorator around the
    // transport the Instance chose (both owned by the Instance).
    SimulatedTransport* sim = nullptr;
    testing::FaultTransport* link = nullptr;
    // Calls of the transport's rescan.
    int rescans = 0;
    std::unique_ptr<Instance> instance;
};

}  // namespace orvel6
