// The real DeviceSession on the simulated instrument behind the recording decorator, on a
// hand-clocked host, connected and with the edit buffer read; gestures go in as JSON and the
// wire is read back as text lines.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/commands.h"
#include "protocol/preset_image.h"
#include "protocol/sysex.h"
#include "session/device_session.h"
#include "support/fake_host.h"
#include "support/fault_transport.h"
#include "support/model_fixtures.h"
#include "transport/simulated_transport.h"

namespace orvel6::testing {

using json = nlohmann::json;
using protocol::Cmd;

// The three firmware families the editing road tells apart.
enum class Firmware { V11, V12NoUnison, V12 };

inline const char* firmwareName(Firmware f) {
    switch (f) {
    case Firmware::V11: return "1.1";
    case Firmware::V12NoUnison: return "1.2 before SET_UNISON";
    case Firmware::V12: return "1.2";
    }
    return "?";
}

// One wire line: channel messages as the decorator writes them, SysEx with its payload bytes.
// A chunked upload shows as one line at its first chunk ("upload 37 2 0 5"), its other chunks
// as nothing.
inline std::string wireLine(const FaultTransport::Record& r) {
    if (r.kind != FaultTransport::Record::Kind::SysEx) return r.text();
    if (r.paced) {
        const auto& p = r.frame.payload;
        if (p.size() < 2 || p[0] != 0 || p[1] != 0) return "";
        return "upload " + std::to_string(r.frame.cmd) + " " + std::to_string(r.frame.a) + " " +
               std::to_string(r.frame.b) + " " + std::to_string(r.frame.c);
    }
    std::string line = "sysex " + std::to_string(r.frame.cmd) + " " + std::to_string(r.frame.a) + " " +
                       std::to_string(r.frame.b) + " " + std::to_string(r.frame.c) + " [";
    for (size_t i = 0; i < r.frame.payload.size(); ++i) line += (i ? " " : "") + std::to_string(r.frame.payload[i]);
    return line + "]";
}

struct GestureRig {
    FakeHost host;
    SimulatedTransport sim{host};
    FaultTransport link{host, sim};
    DeviceModel model;
    std::unique_ptr<DeviceSession> session;
    int changes = 0;

    // A session connected to an instrument of that firmware whose edit buffer is `preset`.
    explicit GestureRig(Firmware firmware = Firmware::V12, const PresetImage& preset = fixtures::quietPreset(3, "Rig")) {
        sim.setImage(preset.toDeflated());
        if (firmware == Firmware::V11) sim.firmwareVersion = "1.1.0";
        if (firmware == Firmware::V12NoUnison) {
            link.rewrite(In, command(Cmd::GET_VERSION), [](sysex::Frame& f) {
                const std::string text = "v1.2.0 (build: 2609201647)";
                f.payload.assign(text.begin(), text.end());
            }, FaultTransport::Rule::every);
        }
        session = std::make_unique<DeviceSession>(model, link, host, [this] { ++changes; });
        sim.rescan();
        EXPECT_TRUE(host.advanceUntil([this] { return model.connection == 2 && model.busy.empty(); }, 5000))
            << "the session did not read the edit buffer";
        settle();
    }

    // Lets the handshake's last reads and answers pass, then forgets what was sent.
    void settle() {
        host.advance(1000);
        link.clearRecords();
        taken.clear();
        host.logLines.clear();
        changes = 0;
    }

    void gesture(const json& g) { session->handleGesture(g); }

    // What the session sent since the records were last cleared, without the keepalive.
    std::vector<std::string> wire() const {
        std::vector<std::string> lines;
        for (const auto& r : link.sent) {
            if (r.kind == FaultTransport::Record::Kind::Pacing) continue;
            if (r.isFrame(Cmd::SUBSCRIBE)) continue;
            if (std::string line = wireLine(r); !line.empty()) lines.push_back(line);
        }
        return lines;
    }
    std::vector<std::string> take() {
        std::vector<std::string> lines = wire();
        taken.insert(taken.end(), link.sent.begin(), link.sent.end());
        link.clearRecords();
        return lines;
    }
    std::vector<FaultTransport::Record> taken;  // what take() cleared

    // The last image sent chunked under `cmd`, put together from the wire.
    std::optional<PresetImage> lastUpload(Cmd cmd) const {
        sysex::ChunkAssembler chunks;
        std::optional<PresetImage> image;
        std::vector<FaultTransport::Record> all = taken;
        all.insert(all.end(), link.sent.begin(), link.sent.end());
        for (const auto& r : all) {
            if (!r.isFrame(cmd)) continue;
            if (!chunks.add(r.frame)) continue;
            if (chunks.total > 0 && chunks.received == chunks.total) {
                const std::vector<uint8_t> bytes = chunks.image();
                std::string error;
                image = PresetImage::parse(bytes.data(), bytes.size(), error);
                chunks.reset();
            }
        }
        return image;
    }

    bool logged(const std::string& text) const {
        for (const std::string& line : host.logLines)
            if (line == text) return true;
        return false;
    }
};

}  // namespace orvel6::testing
