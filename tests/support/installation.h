// An installer on a DfuSe fake and a FakeHost, keeping every progress record it reports.
#pragma once

#include "support/dfuse_fake.h"
#include "support/fake_host.h"
#include "transport/firmware_installer.h"

#include <memory>
#include <vector>

namespace orvel6 {

struct Installation {
    explicit Installation(DfuseFake::Options options = {})
        : device(host, options),
          installer(std::make_unique<FirmwareInstaller>(
              device, host, [this](const FirmwareProgress& p) { reports.push_back(p); }))
    {
    }

    bool ended() const { return !reports.empty() && (reports.back().done || reports.back().failed); }

    // Runs the clock until the installation has ended, or for at most limitMs.
    bool runToEnd(double limitMs = 1'000'000) { return host.advanceUntil([this] { return ended(); }, limitMs); }

    // Image bytes that are neither erased flash nor the fake's old contents.
    static std::vector<uint8_t> pattern(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(1 + (i * 7 + i / 251) % 250);
        return bytes;
    }

    FakeHost host;
    DfuseFake device;
    std::vector<FirmwareProgress> reports;
    std::unique_ptr<FirmwareInstaller> installer;
};

}  // namespace orvel6
