// The real DeviceSession on the simulated instrument, behind the recording and fault-injecting
// decorator, on a hand-clocked host; and a probe into the session's queue and list state.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/base64.h"
#include "model/device_model.h"
#include "protocol/commands.h"
#include "session/device_session.h"
#include "support/fake_host.h"
#include "support/fault_transport.h"
#include "support/model_fixtures.h"
#include "transport/simulated_transport.h"

namespace orvel6::testing {

using protocol::Cmd;
using protocol::number;
using Bytes = std::vector<uint8_t>;
using Op = DeviceSession::LibraryOp;

// The session's own members, for what its later gestures will build and read.
struct SessionProbe {
    DeviceSession& s;

    void enqueue(Op op) { s.enqueue(std::move(op)); }
    void enqueuePaced(Op op) { s.enqueuePaced(std::move(op)); }
    void beginTask(const std::string& name) { s.beginTask(name); }
    void cancelTask() { s.cancelTask(); }
    void expectDump(protocol::Slot slot) { s.expectDump(slot); }
    void expectCopy(protocol::Slot slot, protocol::Slot to) { s.expectDump(slot, to); }
    void expectSlotOp(const std::string& label, Cmd cmd, int a, int b) { s.expectSlotOp(label, cmd, a, b); }
    void readManifestNow() { s.readManifestNow(); }
    void setListWanted() { s.listWanted = true; }
    void holdListReads(bool on) { s.holdListReads = on; }
    void keepBackup(nlohmann::json gesture) { s.pendingBackup = std::move(gesture); }
    bool backupKept() const { return s.pendingBackup.has_value(); }
    void setBackupRunning() { s.backupRunning = true; }
    size_t backupEntries() const { return s.backupEntries.size(); }
    void setCollectingGlobals() {
        s.collectingGlobals = true;
        s.globalsChunks.clear();
        s.globalsReceived = 0;
    }
    void setImportRunning() { s.importRunning = true; }
    int importFailures() const { return s.importFailures; }
    int refusalCount() const { return s.refusalCount; }
    size_t queued() const { return s.ops.size(); }
    bool running() const { return s.opRunning; }
    bool dumpExpected() const { return s.dumpExpected; }
    bool copyPending() const { return s.copyPending; }
    size_t slotChecks() const { return s.slotChecks.size(); }
    void beginBusy(const std::string& text, int ms, bool wait) { s.beginBusy(text, ms, wait); }
    // Stored slots are taken as done without their read-back: a fault the session cannot see.
    void skipReadBack() { s.readBackSkipped = true; }
};

class SessionTest : public ::testing::Test {
protected:
    static constexpr double openMs = 300;  // the simulated port opens 300 ms after a rescan

    FakeHost host;
    std::unique_ptr<SimulatedTransport> sim = std::make_unique<SimulatedTransport>(host);
    std::unique_ptr<FaultTransport> link = std::make_unique<FaultTransport>(host, *sim);
    DeviceModel model;
    std::unique_ptr<DeviceSession> session;
    int changes = 0;

    void SetUp() override { sim->setImage(fixtures::quietPreset(6, "Edit Buffer").toDeflated()); }

    void create() {
        session = std::make_unique<DeviceSession>(model, *link, host, [this] { ++changes; });
    }
    SessionProbe probe() { return SessionProbe{*session}; }

    // Creates the session and opens the port; the clock stands at the opening.
    void open(const std::string& version = "1.2.0") {
        sim->firmwareVersion = version;
        create();
        sim->rescan();
        host.advance(openMs);
    }
    // Opens and lets the handshake and the first edit-buffer read finish.
    void connect(const std::string& version = "1.2.0") {
        open(version);
        ASSERT_TRUE(host.advanceUntil([this] { return model.connection == 2; }, 3000));
        host.advance(50);
    }
    // Connects with the preset list read.
    void connectWithList() {
        create();
        probe().setListWanted();
        sim->rescan();
        host.advance(openMs);
        ASSERT_TRUE(host.advanceUntil([this] { return model.libraryLoaded && !model.readingPresetList; }, 5000));
        host.advance(600);
    }

    // Frames the session sent, as "cmd@time" texts, from the record `from` on.
    std::vector<std::string> sentFrames(size_t from = 0) const {
        std::vector<std::string> out;
        for (size_t i = from; i < link->sent.size(); ++i) {
            const auto& r = link->sent[i];
            if (r.kind != FaultTransport::Record::Kind::SysEx) continue;
            out.push_back(std::to_string(r.frame.cmd) + "@" + std::to_string(int(r.atMs)));
        }
        return out;
    }
    std::vector<double> timesOf(Cmd cmd) const {
        std::vector<double> out;
        for (const auto& r : link->sentOf(cmd)) out.push_back(r.atMs);
        return out;
    }
    bool logged(const std::string& line) const {
        for (const auto& l : host.logLines)
            if (l == line) return true;
        return false;
    }
    void forge(Cmd cmd, Bytes payload, uint8_t a = 0, uint8_t b = 0, uint8_t c = 0) {
        link->forge({number(cmd), a, b, c, std::move(payload)});
    }
};

}  // namespace orvel6::testing
