#include "support/fault_campaign.h"

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "model/base64.h"
#include "protocol/manifest.h"
#include "protocol/slots.h"
#include "protocol/sysex.h"
#include "protocol/zip.h"
#include "session/device_session.h"
#include "support/fake_host.h"
#include "support/fault_transport.h"
#include "support/model_fixtures.h"
#include "support/run_quiet.h"
#include "transport/simulated_transport.h"

namespace orvel6::testing {

using json = nlohmann::json;
using protocol::Cmd;

namespace {

constexpr int importFiles = 4;
constexpr double quietForMs = 1500;
constexpr double operationLimitMs = 400000;
constexpr int quietPeriodMs = 500;
constexpr int restoreUploadDelayMs = 1000;
constexpr int restoreVersionDelayMs = 800;
constexpr int settingsSettleMs = 400;

const char* actionName(FaultTransport::Action a) {
    switch (a) {
        case FaultTransport::Action::Drop: return "drop";
        case FaultTransport::Action::Delay: return "delay";
        case FaultTransport::Action::Repeat: return "repeat";
        case FaultTransport::Action::Rewrite: return "damage";
        default: return "none";
    }
}

// The instrument, the session on it, and a seeded source of faults.
class Campaign {
public:
    explicit Campaign(unsigned seed) : rng(seed) {
        sim.setImage(fixtures::quietPreset(3, "Campaign").toDeflated());
        session = std::make_unique<DeviceSession>(model, link, host, [] {});
        sim.rescan();
        host.advanceUntil([this] { return model.connection == 2; }, 5000);
        host.advance(1000);
        session->handleGesture({{"type", "manifest"}});
        runQuiet();
    }

    CampaignRun run(unsigned seed) {
        CampaignRun out;
        out.seed = seed;
        out.operations.push_back(importPhase());
        std::optional<std::vector<uint8_t>> archive;
        out.operations.push_back(backupPhase(archive));
        out.operations.push_back(factoryResetPhase());
        if (archive) out.operations.push_back(restorePhase(*archive));
        out.faults = std::move(faults);
        return out;
    }

private:
    FakeHost host;
    SimulatedTransport sim{host};
    FaultTransport link{host, sim};
    DeviceModel model;
    std::unique_ptr<DeviceSession> session;
    std::mt19937 rng;
    std::vector<std::string> faults;
    bool linkDown = false;
    unsigned phase = 0;

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    bool quiet() const {
        return !model.libraryBusy && model.libraryTask.empty() && !model.readingPresetList && model.connection == 2 &&
               !model.factoryResetting;
    }
    // True when the queue has been quiet for a while; the clock then stands where it began.
    bool runQuiet(double limitMs = operationLimitMs) {
        return advanceUntilQuiet(host, [this] { return quiet(); }, quietForMs, limitMs);
    }
    double quietAtMs() { return host.nowMs() - quietForMs; }

    std::vector<manifest::Entry> instrumentList() const {
        std::string error;
        return manifest::parse(sim.manifestBytes(), error).value_or(std::vector<manifest::Entry>{});
    }
    std::optional<std::vector<uint8_t>> instrumentBytes(int index) const {
        const auto slot = *protocol::slotAt(index);
        const auto image = sim.slotImage(slot.bank, slot.sub, slot.num);
        if (!image) return std::nullopt;
        return image->toDeflated();
    }

    // A seeded mix of faults on the frames an operation uses, and maybe a link lost mid-task.
    void injectFaults(const std::string& name, const std::vector<Cmd>& commands) {
        const int rules = uniform(1, 3);
        for (int k = 0; k < rules; ++k) {
            const Cmd cmd = commands[size_t(uniform(0, int(commands.size()) - 1))];
            const Direction direction = uniform(0, 1) ? In : Out;
            const int count = uniform(1, 3);
            const int skip = uniform(0, 40);
            const int kind = uniform(0, 3);
            FaultTransport::Rule* rule = nullptr;
            std::string what;
            if (kind == 0) {
                rule = &link.drop(direction, command(cmd), count);
                what = "drop";
            } else if (kind == 1) {
                const int ms = uniform(200, 4000);
                rule = &link.delay(direction, command(cmd), ms, count);
                what = "delay " + std::to_string(ms) + " ms";
            } else if (kind == 2) {
                rule = &link.repeat(direction, command(cmd), 1, count);
                what = "repeat";
            } else {
                // Damage that a frame's checksum does not catch: its address or chunk header.
                const int part = uniform(0, 2);
                rule = &link.rewrite(direction, command(cmd), [part](sysex::Frame& f) {
                    if (part == 0) f.a = uint8_t((f.a + 1) % 6);
                    if (part == 1 && !f.payload.empty()) f.payload[0] = uint8_t((f.payload[0] + 1) & 0x7F);
                    if (part == 2 && f.payload.size() > 4) f.payload.resize(f.payload.size() / 2);
                }, count);
                what = std::string("damage ") + (part == 0 ? "address" : part == 1 ? "chunk index" : "truncated");
            }
            rule->after(skip);
            faults.push_back(name + ": " + what + " " + (direction == In ? "in " : "out ") +
                             std::to_string(protocol::number(cmd)) + " x" + std::to_string(count) + " after " +
                             std::to_string(skip));
        }
        if (uniform(0, 9) < 3) {
            const int at = uniform(50, 8000), back = uniform(500, 3000);
            faults.push_back(name + ": link lost at " + std::to_string(at) + " ms for " + std::to_string(back) + " ms");
            host.callAfter(at, [this, back, p = phase] {
                if (p != phase || linkDown || !link.isOpen()) return;
                linkDown = true;
                link.fakeClose();
                host.callAfter(back, [this] { reopen(); });
            });
        }
    }
    void reopen() {
        if (!linkDown) return;
        linkDown = false;
        link.fakeReopen();
    }
    // Faults end with the operation: the link comes back and the session settles.
    void endFaults() {
        ++phase;
        link.clearRules();
        reopen();
        runQuiet();
    }

    CampaignOperation begin(const std::string& name, const json& gesture, const std::vector<Cmd>& commands) {
        CampaignOperation op;
        op.name = name;
        link.clearRecords();
        injectFaults(name, commands);
        const double start = host.nowMs();
        session->handleGesture(gesture);
        const bool ended = runQuiet();
        op.virtualMs = quietAtMs() - start;
        op.status = model.libraryStatus;
        op.error = model.libraryError || !ended;
        if (!ended) op.findings.push_back("did not end");
        return op;
    }
    static void lose(CampaignOperation& op, const std::string& what) {
        ++op.lostSilently;
        op.findings.push_back(what);
    }

    CampaignOperation importPhase() {
        std::set<int> targets;
        while (targets.size() < size_t(importFiles)) targets.insert(uniform(0, protocol::slotCount - 1));
        json files = json::array();
        std::map<int, std::string> names;
        int chunks = 0;
        for (int index : targets) {
            const auto slot = *protocol::slotAt(index);
            PresetImage image = fixtures::quietPreset(2, "C" + std::to_string(index));
            image.setSlot(slot);
            const auto deflated = image.toDeflated();
            chunks += int(sysex::chunkImage(deflated).size());
            names[index] = image.name;
            files.push_back({{"data", toBase64(deflated)}, {"bank", slot.bank}, {"sub", slot.sub}, {"preset", slot.num},
                             {"fileName", "f.orv6"}});
        }
        const auto before = instrumentList();
        CampaignOperation op = begin("import", {{"type", "slotImportBatch"}, {"files", files}},
                                     {Cmd::WRITE_SLOT, Cmd::PRESET_LIST_CHANGED, Cmd::GET_PRESET_LIST});
        op.floorMs = chunks * link.pacingMs + quietPeriodMs * (importFiles - 1);
        endFaults();
        const auto after = instrumentList();
        if (!op.error) {
            for (const auto& [index, name] : names) {
                if (after[size_t(index)].name == name) continue;
                op.falselyDone = true;
                lose(op, "slot " + std::to_string(index) + " lacks " + name);
            }
            for (size_t i = 0; i < after.size(); ++i)
                if (!names.count(int(i)) && !(after[i] == before[i])) lose(op, "slot " + std::to_string(i) + " changed");
        }
        return op;
    }

    CampaignOperation backupPhase(std::optional<std::vector<uint8_t>>& archive) {
        const json gesture = {{"type", "backup"}, {"dosDate", 0x5A21}, {"dosTime", 0x0800}};
        CampaignOperation op =
            begin("backup", gesture, {Cmd::READ_SLOT, Cmd::GET_SETTINGS, Cmd::GET_PRESET_LIST, Cmd::PRESET_LIST_CHANGED});
        const int exportSeq = model.libraryExport.seq;
        endFaults();
        if (!op.error) {
            std::string error;
            const auto members = zip::read(fromBase64(model.libraryExport.data), error);
            std::map<std::string, std::vector<uint8_t>> byName;
            if (members)
                for (const auto& m : *members) byName[m.name] = m.data;
            if (!byName.count("global_settings.json")) lose(op, "the settings are not in the file");
            for (int index = 0; index < protocol::slotCount; ++index) {
                const auto bytes = instrumentBytes(index);
                const auto slot = *protocol::slotAt(index);
                const std::string name = "preset_" + std::to_string(slot.bank) + "_" + std::to_string(slot.sub) + "_" +
                                         std::to_string(slot.num) + ".bin";
                const auto member = byName.find(name);
                if (bytes && (member == byName.end() || member->second != *bytes)) lose(op, name + " missing or changed");
                if (!bytes && member != byName.end()) lose(op, name + " stored for an empty slot");
            }
            op.falselyDone = op.lostSilently > 0;
            if (!op.falselyDone) archive = fromBase64(model.libraryExport.data);
        }
        if (!archive) {
            // The restore needs a file: a clean backup.
            session->handleGesture(gesture);
            runQuiet();
            if (!model.libraryError && model.libraryExport.seq != exportSeq) archive = fromBase64(model.libraryExport.data);
        }
        return op;
    }

    CampaignOperation factoryResetPhase() {
        CampaignOperation op = begin("factory reset", {{"type", "factoryReset"}},
                                     {Cmd::FACTORY_RESET, Cmd::GET_VERSION, Cmd::GET_PRESET_LIST});
        endFaults();
        SimulatedTransport fresh(host);
        std::string error;
        const auto factory = manifest::parse(fresh.manifestBytes(), error).value_or(std::vector<manifest::Entry>{});
        if (!op.error && !(instrumentList() == factory)) {
            op.falselyDone = true;
            lose(op, "the instrument was not reset");
        }
        return op;
    }

    CampaignOperation restorePhase(const std::vector<uint8_t>& archive) {
        const auto before = instrumentList();
        CampaignOperation op = begin("restore", {{"type", "restore"}, {"data", toBase64(archive)}},
                                     {Cmd::WRITE_SLOT, Cmd::SET_SETTINGS, Cmd::PRESET_LIST_CHANGED, Cmd::GET_VERSION,
                                      Cmd::GET_PRESET_LIST});
        endFaults();
        std::string error;
        const auto members = zip::read(archive, error).value_or(std::vector<zip::Entry>{});
        int presets = 0, chunks = 0;
        const int settingsChunks = int(link.sentOf(Cmd::SET_SETTINGS).size());
        std::set<int> named;
        for (const auto& m : members) {
            if (m.name == "global_settings.json") continue;
            const int index = (m.name[7] - '0') * 36 + (m.name[9] - '0') * 6 + (m.name[11] - '0');
            named.insert(index);
            ++presets;
            chunks += int(sysex::chunkImage(m.data).size());
            if (!op.error && instrumentBytes(index) != m.data) lose(op, m.name + " not restored");
        }
        op.floorMs = settingsChunks * link.pacingMs + settingsSettleMs + chunks * link.pacingMs +
                     restoreUploadDelayMs * std::max(0, presets - 1) + restoreVersionDelayMs;
        const auto after = instrumentList();
        if (!op.error)
            for (size_t i = 0; i < after.size(); ++i)
                if (!named.count(int(i)) && !(after[i] == before[i])) lose(op, "slot " + std::to_string(i) + " changed");
        op.falselyDone = op.lostSilently > 0;
        return op;
    }

};

}  // namespace

int CampaignRun::lostSilently() const {
    int n = 0;
    for (const auto& op : operations) n += op.lostSilently;
    return n;
}

int CampaignRun::falselyDone() const {
    int n = 0;
    for (const auto& op : operations) n += op.falselyDone ? 1 : 0;
    return n;
}

CampaignRun runFaultCampaign(unsigned seed) { return Campaign(seed).run(seed); }

std::string describe(const CampaignRun& run) {
    std::string out;
    char line[512];
    for (const auto& op : run.operations) {
        const std::string ratio = op.floorMs > 0 ? std::to_string(op.virtualMs / op.floorMs).substr(0, 4) : "-";
        std::snprintf(line, sizeof line, "seed %u %-13s %9.0f ms (floor %7.0f, x%s) lost %d falsely done %d%s: %s\n",
                      run.seed, op.name.c_str(), op.virtualMs, op.floorMs, ratio.c_str(), op.lostSilently,
                      op.falselyDone ? 1 : 0, op.error ? " [error shown]" : "", op.status.substr(0, 160).c_str());
        out += line;
        for (const auto& f : op.findings) out += "    " + f + "\n";
    }
    for (const auto& f : run.faults) out += "  fault " + f + "\n";
    std::snprintf(line, sizeof line, "seed %u total: lost %d, falsely done %d\n", run.seed, run.lostSilently(),
                  run.falselyDone());
    return out + line;
}

}  // namespace orvel6::testing
