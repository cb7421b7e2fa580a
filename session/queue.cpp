// The one queue of library operations: one at a time, with answer time-outs and settle times,
// re-sends after refusals and silence, fallbacks, a quiet period around heavy uploads, the
// library status line and a task's progress.
#include "session/device_session.h"

namespace orvel6 {

namespace {

constexpr int quietPeriodMs = 500;
constexpr int listAfterOpMs = 300;
constexpr int listAfterCancelMs = 500;

}  // namespace

void DeviceSession::enqueue(LibraryOp op) {
    ops.push_back(std::move(op));
    if (!opRunning) runNextOp();
}

void DeviceSession::enqueuePaced(LibraryOp op) {
    op.paced = true;
    enqueue(std::move(op));
}

bool DeviceSession::pacedQueued() const {
    for (const auto& op : ops)
        if (op.paced) return true;
    return false;
}

void DeviceSession::runNextOp() {
    opSent = false;
    if (ops.empty()) {
        opRunning = false;
        endTask();
        if (model.libraryBusy) {
            model.libraryBusy = false;
            changed();
        }
        queueIdle();
        return;
    }
    if (!transport.isOpen()) {
        stopQueue();
        model.libraryBusy = false;
        const std::string status = withHeldFailures("no ORVEL 6 connected");
        clearBulkState();
        listDeferred = false;
        endTask();
        libraryReport(status, true);
        lostTaskStatusSeq = model.libraryStatusSeq;
        queueIdle();
        return;
    }
    LibraryOp& op = ops.front();
    if (op.paced && (model.readingPresetList || manifestScheduled || breatherActive)) {
        opRunning = opHeld = true;
        if (model.libraryBusy) return;
        model.libraryBusy = true;
        changed();
        return;
    }
    opRunning = true;
    opHeld = false;
    model.libraryBusy = true;
    model.libraryStatus = op.label + "\u2026";
    model.libraryError = false;
    ++model.libraryStatusSeq;
    if (!model.libraryTask.empty())
        model.libraryTaskDone = std::max(0, model.libraryTaskTotal - int(ops.size()));
    changed();

    const unsigned serial = ++opSerial;
    int delay = op.delayMs;
    // A late answer to an earlier operation of the same command must not be taken for this one.
    if (op.expectsReply && op.replyCmd == lateAnswerCmd) {
        const double wait = lateAnswerUntilMs - host.nowMs();
        if (wait > delay) delay = int(wait + 0.999);
    }
    if (delay < 1) {
        sendStep();
        return;
    }
    later(delay, [this, serial] {
        if (serial == opSerial) sendStep();
    });
}

void DeviceSession::sendStep() {
    if (!opRunning || ops.empty()) return;
    host.cancel(opTimer);
    const LibraryOp& op = ops.front();
    const unsigned serial = opSerial;
    if (op.settleMs < 1) {
        opTimer = later(op.timeoutMs, [this, serial] {
            opTimer = -1;
            if (serial == opSerial && opRunning) answerTimeout();
        });
    } else {
        opTimer = later(op.settleMs, [this, serial] {
            opTimer = -1;
            if (serial == opSerial && opRunning) finishOp(true, "");
        });
    }
    opSent = true;
    // A copy: the send may end the operation, which destroys the one in the queue.
    auto send = op.send;
    if (send) send();
}

void DeviceSession::answerTimeout() {
    if (ops.empty()) return;
    LibraryOp& op = ops.front();
    if (op.resendsLeft-- < 1) {
        // Its answer may still come, to be taken for the next operation of the command.
        noteLateAnswers(op);
        finishOp(false, "no answer from ORVEL 6");
        return;
    }
    host.log("DeviceSession: no answer to " + escapedForLog(op.label) + ", sending it again");
    ++model.silentRetries;
    opResent = true;
    resendOp();
}

void DeviceSession::resendOp() {
    // The same front operation starts again: status line, delay, timer, send. Its refusals keep
    // counting; the old attempt's timers are stale by opSerial.
    runNextOp();
}

void DeviceSession::noteLateAnswers(const LibraryOp& op) {
    if (!op.expectsReply) return;
    lateAnswerCmd = op.replyCmd;
    lateAnswerUntilMs = host.nowMs() + op.timeoutMs;
}

void DeviceSession::finishOp(bool ok, const std::string& detail) {
    if (!opRunning || ops.empty()) return;
    host.cancel(opTimer);
    opTimer = -1;
    ++opSerial;
    refusalCount = 0;
    LibraryOp op = std::move(ops.front());
    ops.pop_front();
    if (opResent) noteLateAnswers(op);
    opResent = false;
    opSent = false;

    // The slots' old checks go first: what the operation itself expects of them is recorded by
    // its onDone.
    if (!op.slots.empty()) forgetSlots(op.slots);
    if (ok && op.onDone) op.onDone();
    bool handled = ok;
    if (!ok && op.fallback) {
        host.log("DeviceSession: " + escapedForLog(op.label + " failed (" + detail + ")") + ", trying another way");
        op.fallback();
        handled = true;
    }
    if (op.paced) breather();
    if (handled && op.refreshListAfter && listWanted && !holdListReads) {
        if (!ops.empty() && pacedQueued())
            listDeferred = true;
        else
            scheduleManifest(listAfterOpMs);
    }
    // A dump or settings answer that comes later belongs to nobody.
    dumpExpected = false;
    copyPending = false;
    dumpChunks.reset();
    collectingGlobals = false;
    readBack.reset();
    settingsExpected.reset();

    if (!handled && op.continueOnFailure) {
        if (backupRunning) ++backupFailures;
        if (restoreRunning) ++restoreFailures;
        if (importRunning) ++importFailures;
        host.log("DeviceSession: " + escapedForLog(op.label + " failed: " + detail));
    } else if (!handled) {
        // A note of the task (a restore's skipped members, say) still belongs to its status.
        const std::string status =
            withHeldFailures(op.label + " failed: " + detail) + (endNote.empty() ? "" : "; " + endNote);
        clearBulkState();
        stopQueue();
        model.libraryBusy = false;
        model.busy.clear();
        if (listDeferred) {
            listDeferred = false;
            if (listWanted) scheduleManifest(listAfterOpMs);
        }
        endTask();
        libraryReport(status, true);
        // A failed operation stays shown across a port change, as a lost task does.
        lostTaskStatusSeq = model.libraryStatusSeq;
        queueIdle();
        return;
    }
    if (!ops.empty()) {
        runNextOp();
        return;
    }
    opRunning = opHeld = false;
    if (listDeferred) {
        listDeferred = false;
        if (listWanted && !holdListReads) scheduleManifest(listAfterOpMs);
    }
    model.libraryBusy = false;
    endTask();
    // A check that failed while the queue ran, or a note of the task's end, is what the status
    // says: never a bare " done".
    bool error = endNoteError;
    std::string status = op.label + " done";
    if (!heldMismatch.empty()) {
        status = heldMismatch;
        error = true;
    }
    if (!endNote.empty()) status += "; " + endNote;
    heldMismatch.clear();
    endNote.clear();
    endNoteError = false;
    if (!model.factoryResetting) model.libraryStatus = status;
    model.libraryError = error && !model.factoryResetting;
    ++model.libraryStatusSeq;
    // What went wrong with the presets stays shown across a port change.
    if (model.libraryError) lostTaskStatusSeq = model.libraryStatusSeq;
    changed();
    queueIdle();
}

void DeviceSession::stopQueue() {
    host.cancel(opTimer);
    opTimer = -1;
    ++opSerial;
    ops.clear();
    opRunning = opHeld = opSent = opResent = false;
    refusalCount = 0;
}

void DeviceSession::queueIdle() {
    // A backup kept while the list was read starts once nothing else runs.
    if (opRunning || !ops.empty() || !pendingBackup || !model.libraryLoaded) return;
    auto gesture = std::move(*pendingBackup);
    pendingBackup.reset();
    gestureBackup("backup", gesture);
}

void DeviceSession::clearBulkState() {
    clearBackupRestore();
    importRunning = false;
    importTotal = 0;
    importFailures = 0;
}

void DeviceSession::clearBackupRestore() {
    backupRunning = false;
    backupEntries.clear();
    backupFailures = 0;
    backupEmpty = 0;
    backupFileName.clear();
    backupDosDate = 33;
    backupDosTime = 0;
    restoreRunning = false;
    restoreFailures = 0;
    restoreHasSettings = false;
    holdListReads = false;
    heldMismatch.clear();
    endNote.clear();
    endNoteError = false;
}

void DeviceSession::breather() {
    breatherActive = true;
    host.cancel(breatherTimer);
    breatherTimer = later(quietPeriodMs, [this] {
        breatherTimer = -1;
        breatherActive = false;
        resumeQueue();
    });
}

void DeviceSession::resumeQueue() {
    if (opHeld && opRunning) runNextOp();
}

void DeviceSession::beginTask(const std::string& name) {
    model.libraryTask = name;
    model.libraryTaskTotal = int(ops.size());
    model.libraryTaskDone = 0;
    changed();
}

void DeviceSession::endTask() {
    if (model.libraryTask.empty()) return;
    model.libraryTask.clear();
    model.libraryTaskDone = 0;
    model.libraryTaskTotal = 0;
    changed();
}

void DeviceSession::cancelTask() {
    if (model.libraryTask.empty()) return;
    const bool restore = model.libraryTask == "restore";
    const bool import = model.libraryTask == "import";
    // The running operation's answer may still come; the next one of its kind must not take it.
    if (awaitingAnswer()) noteLateAnswers(ops.front());
    stopQueue();
    model.libraryBusy = false;

    collectingGlobals = false;
    globalsChunks.clear();
    globalsReceived = 0;
    dumpChunks.reset();
    // A dump that comes after the cancel offers no file and starts no upload.
    dumpExpected = false;
    copyPending = false;
    const std::string kept = pendingBackup ? "; the backup asked for meanwhile was not made" : "";
    pendingBackup.reset();
    listDeferred = false;
    // What was found not stored stays the error it is.
    const std::string status = withHeldFailures(
        std::string(restore  ? "restore stopped; the presets already written are in place"
                    : import ? "import stopped; the presets already written are in place"
                             : "backup stopped") +
        kept);
    const bool failures = !heldMismatch.empty() || !kept.empty();
    clearBulkState();
    endTask();

    model.libraryStatus = status;
    model.libraryError = failures;
    ++model.libraryStatusSeq;
    if (failures) lostTaskStatusSeq = model.libraryStatusSeq;
    changed();
    if (import || restore) {
        stoppedTaskStatusSeq = model.libraryStatusSeq;
        listWanted = true;
        scheduleManifest(listAfterCancelMs);
    }
}

void DeviceSession::libraryReport(const std::string& text, bool error) {
    model.libraryStatus = text;
    model.libraryError = error;
    ++model.libraryStatusSeq;
    if (error) host.log("DeviceSession: library: " + escapedForLog(text));
    changed();
}

}  // namespace orvel6
