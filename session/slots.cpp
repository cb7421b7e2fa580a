// Slot and session gestures: loading a slot, writing the edit buffer into one, reading the edit
// buffer again, dropping the project's preset, and the factory reset with its watchdog.
#include "session/device_session.h"

namespace orvel6 {

using protocol::Cmd;

namespace {

constexpr int loadBusyMs = 700;
constexpr int loadDelayMs = 500;
constexpr int loadSettleMs = 50;
constexpr int factoryResetTimeoutMs = 120000;
constexpr int factoryResetWatchdogMs = 180000;

}  // namespace

void DeviceSession::gestureLoadSlot(const JsonReader& g) {
    const int bank = g.integer("bank", 0, 0, 5);
    const int sub = g.integer("sub", 0, 0, 5);
    const int preset = g.integer("preset", 0, 0, 5);
    if (transport.isOpen()) {
        transport.sendProgramChange(model.presetChannel, bank, sub, preset);
        // Another preset: nothing pending for the old edit buffer may overwrite it.
        editBufferReplaced();
    }
    beginBusy("loading the preset", loadBusyMs, false);
}

void DeviceSession::gestureWrite(const JsonReader& g) {
    const bool toSlot = g.contains("bank");
    const protocol::Slot chosen{uint8_t(g.integer("bank", 0, 0, 5)), uint8_t(g.integer("sub", 0, 0, 5)),
                      uint8_t(g.integer("preset", 0, 0, 5))};
    if (!model.editBuffer || !transport.isOpen()) return;
    PresetImage copy = *model.editBuffer;
    if (toSlot) copy.setSlot(chosen);
    const std::optional<protocol::Slot> slot = storedSlot(copy);
    std::vector<uint8_t> deflated = copy.toDeflated();
    if (!slot || deflated.empty()) {
        host.log("DeviceSession: the edit buffer names no slot or cannot be written; nothing is stored");
        return;
    }
    const std::string label = labelFor(*slot);
    const int index = slotIndexOf(*slot);
    model.busy = "writing the preset";

    // Clean only once the slot has been read back holding what was written, and only when
    // nothing was edited since; the program change that loads the slot waits for the same.
    LibraryOp upload = uploadOp("writing " + label, *slot, deflated, listEntryOf(copy, *slot));
    upload.busyRetries = 3;
    enqueuePaced(std::move(upload));

    auto proven = std::make_shared<bool>(false);
    enqueueStoreProof("writing " + label, *slot, deflated, [this, copy, proven] {
        *proven = true;
        if (model.editBuffer && *model.editBuffer == copy) {
            model.dirty = false;
            model.original = copy;
            changed();
        }
    });

    LibraryOp load;
    load.label = "loading " + label;
    load.send = [this, slot = *slot, index, label, copy, proven] {
        if (!slotConfirmed(index) || !*proven) {
            model.dirty = true;
            ops.front().label = "writing " + label;
            finishOp(false, "ORVEL 6 does not hold it in the slot; the edit buffer keeps your changes");
            return;
        }
        if (!model.editBuffer || *model.editBuffer != copy) {
            // Loading the slot would replace the edits made during the write.
            model.dirty = true;
            ops.front().label = "writing " + label;
            endNote = "the preset was edited during the write: the slot is not loaded and your edits stay unsaved";
            later(0, [this, serial = opSerial] {
                if (serial == opSerial && opRunning) finishOp(true, "");
            });
            return;
        }
        transport.sendProgramChange(model.presetChannel, slot.bank, slot.sub, slot.num);
        editBufferReplaced();
        beginBusy("writing the preset", loadBusyMs, true);
    };
    load.delayMs = loadDelayMs;
    load.settleMs = loadSettleMs;
    enqueue(std::move(load));

    model.editBuffer->setSlot(*slot);
    changed();
}

void DeviceSession::gestureSync(const JsonReader& g) {
    const std::optional<std::string> action = g.findString("action");
    if (transport.isOpen() && model.firmware) {
        model.busy = action ? *action : readingScratchpadText;
        model.busyWait = action.has_value();
    }
    requestFreshSync();
}

void DeviceSession::gestureDiscardSession(const JsonReader&) {
    model.session.reset();
    model.sessionPending = false;
    changed();
}

void DeviceSession::gestureFactoryReset(const JsonReader&) {
    if (!transport.isOpen() || model.factoryResetting || opRunning) return;
    if (pendingBackup) {
        pendingBackup.reset();
        libraryReport("the backup was not made: the factory reset replaces what it would have saved", true);
    }
    model.factoryResetting = true;
    factoryResetAccepted = false;
    holdListReads = true;
    ops.clear();
    dropSlotChecks();

    LibraryOp reset;
    reset.label = "factory reset: ORVEL 6 restores its presets and settings";
    reset.send = [this] { send(Cmd::FACTORY_RESET); };
    reset.replyCmd = protocol::number(Cmd::FACTORY_RESET);
    reset.expectsReply = true;
    reset.timeoutMs = factoryResetTimeoutMs;
    reset.busyRetries = 0;
    // No answer while the port stays open: the reset did not happen, and nothing waits for it.
    reset.fallback = [this] {
        model.factoryResetting = false;
        ++factoryResetSeq;
        holdListReads = false;
        listWanted = true;
        heldMismatch = "the factory reset failed: no answer from ORVEL 6";
    };
    enqueue(std::move(reset));

    // The restart closes the port: the watchdog must outlive the link, so it checks its own
    // counter, not the generation.
    const int seq = ++factoryResetSeq;
    laterAlive(factoryResetWatchdogMs, [this, seq] {
        if (seq != factoryResetSeq || !model.factoryResetting) return;
        model.factoryResetting = false;
        holdListReads = false;
        // The list in the model may be stale: it is read at the next handshake.
        listWanted = true;
        libraryReport("ORVEL 6 did not come back after the factory reset: switch it off and on", true);
    });
}

}  // namespace orvel6
