// The link to the instrument: construction, port changes, the version handshake, the keepalive,
// pacing, and the reading of the edit buffer.
#include "session/device_session.h"

#include <cstdio>

#include "transport/firmware_installer.h"

namespace orvel6 {

using protocol::Cmd;

namespace {

// Three requests 2000 ms apart make a round, so silence is reported 6 s after the first request;
// the next round starts 5 s later.
constexpr int versionCheckMs = 2000;
constexpr int versionPauseMs = 5000;
constexpr int versionRequestsPerRound = 3;
constexpr int keepaliveMs = 10000;
constexpr int firstSyncMs = 100;
constexpr int firstManifestMs = 900;
constexpr int factoryResetNoticeMs = 8000;
// With no answer at all, a read asks at 0, 2 and 4 s. Each request restarts the watchdog, so the
// read is given up 8 s after the last one, at 12 s.
constexpr int syncReaskMs = 2000;
constexpr int syncWatchdogMs = 8000;
constexpr int syncRequestsPerRead = 3;

constexpr uint8_t subscribeEnd = 0;
constexpr uint8_t subscribeKeep = 1;
constexpr uint8_t subscribeStart = 2;

}  // namespace

// Compared by content with model.busy to tell a plain read, which other work may replace on
// display, from work that must stay shown.
const char* const DeviceSession::readingScratchpadText = "reading the scratchpad";

DeviceSession::DeviceSession(DeviceModel& m, Transport& t, Host& h, std::function<void()> cb)
    : model(m), transport(t), host(h), onChanged(std::move(cb)) {
    transport.listeners.push_back(this);
    model.firmwareUpdate.available = host.usb() != nullptr;
    // A port that was open before the session registered is handled as if it had just opened;
    // otherwise the handshake would wait for the next port change.
    if (transport.isOpen()) portChanged(true, transport.portName());
}

DeviceSession::~DeviceSession() {
    host.cancel(keepaliveTimer);
    ++generation;
    // Callbacks still queued in the host hold a weak token to this; once it has expired they
    // return without touching the destroyed session.
    alive.reset();
    if (model.subscribed && transport.isOpen()) send(Cmd::SUBSCRIBE, {subscribeEnd});
    auto& ls = transport.listeners;
    for (auto it = ls.begin(); it != ls.end();) it = *it == this ? ls.erase(it) : it + 1;
}

void DeviceSession::changed() {
    if (onChanged) onChanged();
}

// Survives a port change and is dropped only when the session goes away. The returned id is what
// host.cancel takes.
int DeviceSession::laterAlive(int ms, std::function<void()> fn) {
    return host.callAfter(ms, [token = std::weak_ptr<bool>(alive), fn = std::move(fn)] {
        if (token.lock()) fn();
    });
}

// Bound to the present link as well: the generation is captured now, and portChanged raises it, so
// a callback armed for an earlier link does nothing.
int DeviceSession::later(int ms, std::function<void()> fn) {
    return laterAlive(ms, [this, gen = generation, fn = std::move(fn)] {
        if (gen == generation) fn();
    });
}

void DeviceSession::send(Cmd cmd, const std::vector<uint8_t>& payload) {
    transport.sendSysEx(protocol::number(cmd), 0, 0, 0, payload);
}

void DeviceSession::sendSlot(Cmd cmd, protocol::Slot slot, const std::vector<uint8_t>& payload) {
    transport.sendSysEx(protocol::number(cmd), slot.bank, slot.sub, slot.num, payload);
}

bool DeviceSession::newProtocol() const { return protocol::speaksNewProtocol(model.firmware); }

// Printable ASCII passes through; other bytes become \xNN, so a newline reads \x0A and cannot
// split a log line. The backslash is escaped too, as \x5C, which keeps a literal one distinct from
// an escape.
std::string DeviceSession::escapedForLog(const std::string& text) {
    std::string out;
    for (unsigned char ch : text) {
        if (ch >= 0x20 && ch < 0x7F && ch != '\\') {
            out += char(ch);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", ch);
            out += hex;
        }
    }
    return out;
}

// The announced count is checked before the frame is added. A refused stream also loses the chunks
// gathered so far, and the false returned then comes with a log line.
bool DeviceSession::gatherChunk(sysex::ChunkAssembler& chunks, const sysex::Frame& frame, const char* stream) {
    if (!sysex::announcesTooManyChunks(frame)) return chunks.add(frame);
    chunks.reset();
    host.log(std::string("DeviceSession: ") + stream + " dropped: it announces more than " +
             std::to_string(sysex::maxChunks) + " chunks");
    return false;
}

void DeviceSession::stopCollectingGlobals() {
    collectingGlobals = false;
    globalsChunks.clear();
    globalsReceived = 0;
    globalsBytes = 0;
}

// Collecting stops first; then, if the operation in progress awaits an answer, it is failed at
// once instead of being left to its timeout.
void DeviceSession::dropSettingsStream() {
    stopCollectingGlobals();
    host.log("DeviceSession: a settings stream dropped: it passes " + std::to_string(sysex::maxPackedImageBytes) +
             " bytes");
    if (awaitingAnswer()) finishOp(false, "the settings are larger than ORVEL 6 can send");
}

void DeviceSession::portChanged(bool open, const std::string& portName) {
    // Raised before anything else is armed, so timers set through later() for the previous link
    // are void while those of the new handshake count.
    ++generation;
    host.cancel(keepaliveTimer);
    keepaliveTimer = -1;
    // A backup kept for the list counts too: dropped without a word, it would simply never run.
    const bool workLost = !ops.empty() || !model.libraryTask.empty() || pendingBackup.has_value();
    // Both this text and workLost are taken before resetLinkState, which stops the queue, ends the
    // task and drops the pending backup they are derived from.
    const std::string lostStatus = withHeldFailures("no ORVEL 6 connected");

    model.port = portName;
    model.firmware.reset();
    model.serial.clear();
    model.uuid.clear();
    model.powerUps = -1;
    model.totalMinutes = -1;
    model.subscribed = false;
    model.synced = false;
    model.readingScratchpad = false;
    model.readingPresetList = false;
    model.busy.clear();

    undoClear();
    resetLinkState();
    // Back to the slow pace until a version is known; onVersion then sets the interval that fits
    // the firmware.
    transport.setPacing(protocol::slowPacingMs);

    model.libraryLoaded = false;
    model.libraryBusy = false;
    // A task lost with the link stays reported until a newer status replaces it.
    if (workLost) {
        libraryReport(lostStatus, true);
        lostTaskStatusSeq = model.libraryStatusSeq;
    } else if (model.libraryStatusSeq != lostTaskStatusSeq) {
        model.libraryStatus.clear();
        model.libraryError = false;
    }

    if (open) {
        model.connection = 1;
        versionAttempts = 0;
        versionReasked = false;
        changed();
        requestVersion();
    } else {
        model.connection = 0;
        changed();
    }
}

// Drops what belongs to one link: half-received streams, queued work, timers and pending requests.
// Model fields such as firmware and serial are cleared by portChanged itself.
void DeviceSession::resetLinkState() {
    manifestChunks.reset();
    dumpChunks.reset();
    editChunks.reset();
    dumpExpected = false;
    copyPending = false;

    host.cancel(manifestTimer);
    manifestTimer = -1;
    ++manifestSeq;
    stopQueue();
    lateAnswerCmd = 0;
    breatherActive = manifestScheduled = listDeferred = false;
    host.cancel(breatherTimer);
    breatherTimer = -1;
    endTask();

    lastUpload.clear();
    uploadResends = 0;
    editsDuringRead.clear();
    presetFlagsByEditBuffer = false;
    presetFlagsAnswered = false;
    host.cancel(presetFlagsTimer);
    presetFlagsTimer = -1;

    dropSlotChecks();
    // The import counters stay as they are.
    clearBackupRestore();
    pendingBackup.reset();
    stopCollectingGlobals();
}

void DeviceSession::requestVersion() {
    if (!transport.isOpen()) return;
    ++versionAttempts;
    send(Cmd::GET_VERSION);
    // One chain of checks: a newer request supersedes the check of an older one.
    later(versionCheckMs, [this, seq = ++versionSeq] {
        if (seq == versionSeq) versionCheck();
    });
}

// Runs when a request's time is up. It asks again while the round has requests left; after that, a
// first handshake shows state 3 and pauses, whereas a re-ask simply ends.
void DeviceSession::versionCheck() {
    if (model.firmware && !versionReasked) return;
    if (versionAttempts < versionRequestsPerRound) {
        requestVersion();
        return;
    }
    if (versionReasked) {
        // The firmware is known: no "no response" rounds; the restart watchdog reports.
        versionReasked = false;
        return;
    }
    model.connection = 3;
    changed();
    // The sequence number is captured without raising it, so any request sent during the pause
    // voids this new round.
    later(versionPauseMs, [this, seq = versionSeq] {
        if (seq != versionSeq || model.firmware) return;
        versionAttempts = 0;
        requestVersion();
    });
}

// The known firmware stays in place, so the answer takes the re-ask branch of onVersion and the
// first-answer work is not repeated.
void DeviceSession::reaskVersion() {
    versionReasked = true;
    versionAttempts = 0;
    requestVersion();
}

void DeviceSession::onVersion(const std::string& text) {
    const bool wasKnown = model.firmware.has_value();
    auto version = FirmwareVersion::parse(text);
    if (!version) {
        // The firmware already known stays: one damaged answer does not undo the handshake.
        host.log("DeviceSession: unparseable version '" + escapedForLog(text) + "'");
        return;
    }
    model.firmware = std::move(version);
    // Comes before the follow-up requests, so the pacing already matches the firmware when they go
    // out.
    applyChunkSpacing();
    if (!wasKnown) {
        firstVersionAnswer();
    } else if (versionReasked) {
        versionReasked = false;
        ++versionSeq;  // answered: the pending check does nothing
        if (model.firmwareUpdate.waitingForRestart) restartWaitOver();
        changed();
    }
}

void DeviceSession::firstVersionAnswer() {
    host.log("DeviceSession: ORVEL 6 " + escapedForLog(model.firmware->toString()));
    if (model.admin.unlocked) {
        for (Cmd reader : {Cmd::GET_CATCHUP_DELTA, Cmd::GET_MOVE_DETECT_DELTA, Cmd::GET_MOVE_THRESHOLD,
                           Cmd::GET_MOVE_HYSTERESIS, Cmd::GET_THD_LEVEL, Cmd::GET_EXT_IN_CONSUMER_LEVEL,
                           Cmd::GET_VOICE_LEVEL_EXPONENT})
            send(reader);
    }
    // Whether the reset was accepted before the link dropped decides between the two reports; the
    // instrument being back proves nothing by itself.
    if (model.factoryResetting && !factoryResetAccepted) {
        // Back without having answered the reset: nothing says it happened.
        model.factoryResetting = false;
        ++factoryResetSeq;
        holdListReads = false;
        libraryReport("the factory reset was not confirmed: the link was lost before ORVEL 6 answered it", true);
        // Marks the message as one that portChanged keeps through the next port change, like the
        // report of a lost task.
        lostTaskStatusSeq = model.libraryStatusSeq;
    } else if (model.factoryResetting) {
        model.factoryResetting = false;
        ++factoryResetSeq;
        model.libraryStatus = "factory reset complete: ORVEL 6 is back with its original presets and settings";
        model.libraryError = false;
        const int seq = ++model.libraryStatusSeq;
        changed();
        later(factoryResetNoticeMs, [this, seq] {
            // A status reported during the 8 s has raised the number, and this timer must not wipe
            // it.
            if (model.libraryStatusSeq != seq) return;
            model.libraryStatus.clear();
            changed();
        });
    }
    if (model.firmwareUpdate.waitingForRestart) restartWaitOver();
    for (Cmd reader : {Cmd::GET_SERIAL, Cmd::GET_UUID, Cmd::GET_COUNTERS, Cmd::GET_PRESET_CHANNEL,
                       Cmd::GET_GROUP_CHANNELS, Cmd::GET_MPE, Cmd::GET_LOCAL_CONTROL, Cmd::GET_PGM_IN,
                       Cmd::GET_PGM_OUT, Cmd::GET_POT_CATCHUP, Cmd::GET_LED_BRIGHTNESS})
        send(reader);
    // Firmware with the older protocol gets neither the subscription nor the keepalive that
    // maintains it.
    if (newProtocol()) {
        send(Cmd::SUBSCRIBE, {subscribeStart});
        keepalive();
    }
    syncAttempts = 0;
    // The edit buffer is asked for first, after 100 ms; the preset list, if wanted, follows at 900
    // ms.
    scheduleSync(firstSyncMs);
    if (listWanted) scheduleManifest(firstManifestMs);
    changed();
}

void DeviceSession::applyChunkSpacing() {
    const int interval = protocol::chunkSpacingMs(model.firmware);
    // A repeated version answer normally gives the same interval, so it neither sets the pacing
    // again nor adds a log line.
    if (transport.pacingMs == interval) return;
    transport.setPacing(interval);
    host.log("DeviceSession: image chunks " + std::to_string(interval) + " ms apart");
}

void DeviceSession::keepalive() {
    // One chain only: arming again replaces the one armed.
    host.cancel(keepaliveTimer);
    keepaliveTimer = later(keepaliveMs, [this] {
        keepaliveTimer = -1;
        if (transport.isOpen() && newProtocol()) send(Cmd::SUBSCRIBE, {subscribeKeep});
        keepalive();
    });
}

// The last call wins: each one voids the sync still waiting, so a burst of calls ends in one read,
// timed from the latest.
void DeviceSession::scheduleSync(int ms) {
    const unsigned seq = ++syncSeq;
    later(ms, [this, seq] {
        if (seq == syncSeq) requestSync();
    });
}

// Starts with a full allowance of three requests, whatever an earlier read used up.
void DeviceSession::requestFreshSync() {
    syncAttempts = 0;
    requestSync();
}

void DeviceSession::requestSync() {
    if (!transport.isOpen() || !model.firmware) return;
    editChunks.reset();
    ++syncAttempts;
    send(newProtocol() ? Cmd::GET_EDIT_BUFFER : Cmd::GET_EDIT_BUFFER_LEGACY);
    // Text set by other work stays; the read shows its own only when nothing else is displayed.
    if (model.busy.empty()) {
        model.busy = readingScratchpadText;
        model.busyWait = false;
    }
    keepSelection = false;
    // Skipped on a re-ask, where the flag is still set: edits made since the first request must
    // outlive the repetition.
    if (!model.readingScratchpad) {
        // A read of its own: edits kept for an earlier one are in what the instrument now holds.
        editsDuringRead.clear();
        model.readingScratchpad = true;
        changed();
    }
    // Voids the watchdog and re-ask timers of the previous request, leaving one pair in force.
    const unsigned seq = ++readSeq;
    later(syncWatchdogMs, [this, seq] {
        if (seq != readSeq || !model.readingScratchpad) return;
        // The read is over; the next one gets its own re-asks.
        syncAttempts = 0;
        model.readingScratchpad = false;
        model.busy.clear();
        changed();
    });
    later(syncReaskMs, [this, seq] {
        // Once an answer has begun, with a chunk total known, asking again would discard its
        // chunks; a stalled one is left to the watchdog.
        if (seq != readSeq || !model.readingScratchpad || editChunks.total > 0) return;
        if (syncAttempts >= syncRequestsPerRead) return;
        host.log("DeviceSession: no answer to GET_EDIT_BUFFER, asking again");
        ++model.silentRetries;
        requestSync();
    });
}

// Work already shown keeps its text, and a second caller can only turn waiting on. A plain
// scratchpad read gives way to the new text. In either case a read of the edit buffer follows
// after ms.
void DeviceSession::beginBusy(const std::string& text, int ms, bool wait) {
    if (!model.busy.empty() && model.busy != readingScratchpadText) {
        if (wait) model.busyWait = true;
    } else {
        // Must precede the assignment to busy: the emptiness test keeps a waiting flag left from
        // finished work out of the new one.
        model.busyWait = wait || (!model.busy.empty() && model.busyWait);
        model.busy = text;
    }
    // Sending the parameters reads back the buffer just sent: its undo history stays.
    if (text != readingScratchpadText && text != "sending the parameters") undoClear();
    syncAttempts = 0;
    scheduleSync(ms);
    changed();
}

}  // namespace orvel6
