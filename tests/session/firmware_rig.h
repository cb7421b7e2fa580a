// The real DeviceSession on the simulated instrument (behind the recording decorator) with a
// DfuSe fake as its USB device, all on one FakeHost clock: the firmware panel's and the service
// page's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session/device_session.h"
#include "support/dfuse_fake.h"
#include "support/fake_host.h"
#include "support/fault_transport.h"
#include "support/firmware_fixtures.h"
#include "support/protocol_fixtures.h"
#include "transport/simulated_transport.h"

namespace orvel6 {

struct FirmwareRig {
    static constexpr const char* site = "https://updates.example.com";
    static constexpr unsigned appStart = 0x08020000;

    explicit FirmwareRig(DfuseFake::Options options = {}, bool withUsb = true)
        : sim(host), link(host, sim), device(host, options) {
        if (withUsb) host.usbDevice = &device;
        sim.setImage(fixtures::sixGroupPreset().toDeflated());
        session = std::make_unique<DeviceSession>(model, link, host, [this] { ++changes; });
    }

    // Opens the simulated instrument's port and waits until the edit buffer has been read.
    bool connect() {
        sim.rescan();
        return host.advanceUntil([this] { return model.connection == 2; }, 20000);
    }

    void gesture(nlohmann::json g) { session->handleGesture(g); }

    // Keeps `image` as if it had been downloaded from the list under `version`.
    void fetchImage(const std::vector<uint8_t>& image, const std::string& version, const std::string& file = "a.bin") {
        gesture({{"type", "firmwareFetch"}, {"url", site}, {"file", file}, {"version", version}});
        ASSERT_FALSE(host.fetches.empty());
        host.completeFetch(host.fetches.size() - 1, true, image);
        host.tick();
    }

    // Completes the pending fetch of this address (the first one asked for).
    bool answer(const std::string& address, bool ok, std::vector<uint8_t> body = {}, std::string error = {}) {
        for (size_t i = 0; i < host.fetches.size(); ++i) {
            if (host.fetches[i].address != address) continue;
            host.completeFetch(i, ok, std::move(body), std::move(error));
            host.tick();
            return true;
        }
        return false;
    }

    const FirmwareProgress& progress() const { return model.firmwareUpdate.progress; }
    bool installationEnded() const {
        const auto& u = model.firmwareUpdate;
        return !u.waitingForRestart && !u.progress.running && (u.progress.failed || !u.result.empty());
    }

    FakeHost host;
    SimulatedTransport sim;
    testing::FaultTransport link;
    DfuseFake device;
    DeviceModel model;
    int changes = 0;
    std::unique_ptr<DeviceSession> session;
};

// A session whose password check counts its calls; "right" is the password.
struct ServiceRig : FirmwareRig {
    explicit ServiceRig(DfuseFake::Options options = {}) : FirmwareRig(options) {
        session->setPasswordCheck([this](const std::string& p) {
            ++checks;
            return p == "right";
        });
    }
    void unlock(const std::string& password = "right") { gesture({{"type", "adminUnlock"}, {"password", password}}); }
    int checks = 0;
};

inline std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace orvel6
