// Reading the instrument's preset list, with its re-requests and give-ups, and the checks that
// an acknowledged copy, move or swap really shows in the next list.
#include "session/device_session.h"

#include <algorithm>

#include "protocol/slots.h"

namespace orvel6 {

using protocol::Cmd;

namespace {

// The watchdog restarts with each chunk, so it limits silence, not the length of the whole read.
// Three requests without any answer give up after about 9 s.
constexpr int listWatchdogMs = 3000;
constexpr int listRequestsPerRead = 3;
// The list inflates to manifest::listBytes; anything far larger is not a list.
constexpr size_t listInflateCap = 2 * manifest::listBytes;

// Two empty slots agree whatever texts they carry. Bank, sub and num are not compared, since a
// check is already tied to its slot.
bool sameContents(const manifest::Entry& shown, const manifest::Entry& expected) {
    const auto sameText = sameStoredText;
    if (shown.empty != expected.empty) return false;
    return shown.empty || (sameText(shown.name, expected.name, manifest::packetNameBytes) &&
                           sameText(shown.description, expected.description, manifest::packetDescriptionBytes) &&
                           sameText(shown.author, expected.author, manifest::packetAuthorBytes) &&
                           shown.category == expected.category);
}

// Dereferences slotAt unchecked, so the index must be valid; the methods that add slot checks test
// isSlotIndex first.
std::string labelOf(int index) {
    const auto slot = *protocol::slotAt(index);
    return slotLabel(slot.bank, slot.sub, slot.num);
}

}  // namespace

// The arguments are not interchangeable: only the expected text may be longer than the packet
// limit, and its cut form then counts as equal.
bool sameStoredText(const std::string& shown, const std::string& expected, size_t packetLimit) {
    return shown == expected || shown == manifest::cutUtf8(expected, packetLimit);
}

// Takes zero-based numbers and shows them from one: 0, 1, 2 gives "1.2.3".
std::string slotLabel(int bank, int sub, int preset) {
    return std::to_string(bank + 1) + "." + std::to_string(sub + 1) + "." + std::to_string(preset + 1);
}

// A later call replaces an earlier one: the raised manifestSeq makes the older timer return
// without a request. While manifestScheduled is set, runNextOp holds paced operations back.
void DeviceSession::scheduleManifest(int ms) {
    const unsigned seq = ++manifestSeq;
    manifestScheduled = true;
    later(ms, [this, seq] {
        if (seq != manifestSeq) return;
        manifestScheduled = false;
        manifestAttempts = 0;
        requestManifest();
    });
}

void DeviceSession::readManifestNow() {
    manifestAttempts = 0;
    // Never over a paced upload under way (held, in its delay or sent); a read the running
    // operation waits for goes now.
    // Nor within an import or restore, which reads the list once at its end.
    const bool taskHolds = holdListReads && !model.libraryTask.empty();
    if (opRunning && !ops.empty() && !ops.front().completesOnListRead && (ops.front().paced || taskHolds)) {
        // finishOp picks this up and schedules the read once the queue has run dry, if a list is
        // still wanted.
        listDeferred = true;
        return;
    }
    requestManifest();
}

// Leaves manifestAttempts to its callers: a new read sets it to zero first, while the watchdog
// calls again without a reset and so uses up the same allowance.
void DeviceSession::requestManifest() {
    if (!transport.isOpen()) return;
    manifestChunks.reset();
    ++manifestAttempts;
    // Numbers the requests. Slot checks and changed slots store this number to tell whether an
    // arriving list was asked for before or after them.
    ++listRequests;
    send(Cmd::GET_PRESET_LIST);
    if (!model.readingPresetList) {
        model.readingPresetList = true;
        changed();
    }
    host.cancel(manifestTimer);
    manifestTimer = later(listWatchdogMs, [this] { manifestWatchdog(false); });
}

void DeviceSession::manifestChunk(const sysex::Frame& frame) {
    if (!gatherChunk(manifestChunks, frame, "a preset list stream")) return;
    if (manifestChunks.total <= 0 || manifestChunks.received < manifestChunks.total) {
        // Only a running watchdog is restarted; a chunk that arrives when none runs does not start
        // one.
        if (manifestTimer >= 0) {
            host.cancel(manifestTimer);
            manifestTimer = later(listWatchdogMs, [this] { manifestWatchdog(true); });
        }
        return;
    }
    host.cancel(manifestTimer);
    manifestTimer = -1;
    const auto deflated = manifestChunks.image();
    manifestChunks.reset();
    manifestIdle();

    std::string error;
    std::optional<std::vector<manifest::Entry>> entries;
    const auto bytes = PresetImage::inflate(deflated.data(), deflated.size(), listInflateCap);
    if (bytes.empty())
        error = "the data does not inflate";
    else
        entries = manifest::parse(bytes, error);
    // An unreadable list is not requested again, and the model keeps the list it had.
    if (!entries) {
        libraryReport("the preset list could not be read: " + error + keptBackupDropped(), true);
        manifestOver(false, "the preset list could not be read");
        return;
    }
    model.presetList = std::move(*entries);
    model.libraryLoaded = true;
    ++model.libraryVersion;
    // Must come before manifestOver, which can finish the waiting operation and start a read-back
    // that looks in mismatchedSlots.
    verifySlotChecks();
    changed();
    manifestOver(true, "");
    queueIdle();
}

// Chunks do not reset the attempts, so a stream that keeps breaking off also ends after the third
// request. afterChunk only chooses the message.
void DeviceSession::manifestWatchdog(bool afterChunk) {
    manifestTimer = -1;
    if (manifestAttempts < listRequestsPerRead) {
        requestManifest();
        return;
    }
    manifestChunks.reset();
    manifestIdle();
    const char* detail = afterChunk ? "the preset list arrived incomplete" : "ORVEL 6 did not send its preset list";
    libraryReport(detail + keptBackupDropped(), true);
    manifestOver(false, detail);
}

// Not a plain getter: it drops the pending backup and returns the words for the report, or nothing
// if none was pending.
std::string DeviceSession::keptBackupDropped() {
    if (!pendingBackup) return {};
    pendingBackup.reset();
    return "; the backup asked for was not made, since it needs the list";
}

// Held paced operations do not resume here but when the quiet period started by breather ends.
void DeviceSession::manifestIdle() {
    model.readingPresetList = false;
    breather();
}

void DeviceSession::manifestOver(bool ok, const std::string& detail) {
    if (!awaitingAnswer() || !ops.front().completesOnListRead) return;
    // finishOp may append " failed: " and the detail, so the status says that the operation itself
    // was done and only the list read failed.
    if (!ok) ops.front().label += " done, but reading the preset list";
    finishOp(ok, detail);
}

// Keeps a projection of the list with each acknowledged operation applied in turn. After copies 0
// to 1 and 1 to 2, slot 2 is expected to hold what slot 0 held, even before a new list arrives.
void DeviceSession::expectSlotOp(const std::string& label, Cmd cmd, int a, int b) {
    if (!protocol::isSlotIndex(a) || !protocol::isSlotIndex(b) || !model.libraryLoaded) return;
    if (!slotBaseline) {
        slotBaseline.emplace();
        for (size_t i = 0; i < model.presetList.size(); ++i) (*slotBaseline)[int(i)] = model.presetList[i];
        // The list may not show yet what operations changed since it was requested.
        unknownSlots.clear();
        for (const auto& [slot, seq] : changedSlots) unknownSlots.insert(slot);
    }
    auto& projection = *slotBaseline;
    const auto known = [this](int s) { return !unknownSlots.count(s) && !changedSlots.count(s); };
    const auto entryAt = [&projection](int s) {
        auto it = projection.find(s);
        return it != projection.end() ? it->second : manifest::Entry{};
    };
    // An entry moved into another slot carries that slot's numbers.
    const auto placed = [](manifest::Entry e, int s) {
        const auto slot = *protocol::slotAt(s);
        e.bank = slot.bank;
        e.sub = slot.sub;
        e.num = slot.num;
        return e;
    };
    const bool aKnown = known(a), bKnown = known(b);
    // Both are copies taken before the projection changes; a swap would otherwise read back what
    // it had just written.
    const manifest::Entry oldA = entryAt(a), oldB = entryAt(b);
    std::vector<std::pair<int, bool>> toCheck;
    if (cmd == Cmd::SWAP_SLOTS) {
        projection[a] = placed(oldB, a);
        projection[b] = placed(oldA, b);
        // Whether a slot can be predicted follows its contents: b can be checked if a was known,
        // and the other way round.
        toCheck = {{b, aKnown}, {a, bKnown}};
    } else if (cmd == Cmd::MOVE_SLOT) {
        projection[b] = placed(oldA, b);
        projection[a] = placed(manifest::Entry{}, a);
        // The source of a move ends up empty whatever it held, so it can be checked even when its
        // contents were unknown.
        toCheck = {{b, aKnown}, {a, true}};
    } else {
        projection[b] = placed(oldA, b);
        toCheck = {{b, aKnown}};
    }
    for (const auto& [slot, predictable] : toCheck) {
        std::erase_if(slotChecks, [s = slot](const SlotCheck& c) { return c.slot == s; });
        if (predictable) {
            unknownSlots.erase(slot);
            changedSlots.erase(slot);
            slotChecks.push_back({label, slot, projection[slot], listRequests});
        } else {
            // Without a check, the slot stays unknown, and so does whatever a later operation
            // copies out of it.
            unknownSlots.insert(slot);
        }
    }
}

void DeviceSession::verifySlotChecks() {
    // A slot changed at request 4 is settled by the list of request 5, but not by that of request
    // 4, which may predate the change.
    std::erase_if(changedSlots, [this](const auto& changedAt) { return changedAt.second < listRequests; });
    std::vector<std::string> lines;
    std::string firstLabel;
    std::vector<SlotCheck> waiting;
    for (auto& check : slotChecks) {
        // The list that just arrived was requested before the operation was acknowledged.
        if (check.listSeq >= listRequests) {
            waiting.push_back(std::move(check));
            continue;
        }
        const size_t at = size_t(check.slot);
        const manifest::Entry shown = at < model.presetList.size() ? model.presetList[at] : manifest::Entry{};
        if (sameContents(shown, check.expected)) {
            mismatchedSlots.erase(check.slot);
            continue;
        }
        mismatchedSlots.insert(check.slot);
        std::string line = labelOf(check.slot);
        line += shown.empty ? " is empty" : " holds \"" + shown.name + "\"";
        line += check.expected.empty ? " (expected empty)" : " (expected \"" + check.expected.name + "\")";
        lines.push_back(std::move(line));
        if (firstLabel.empty()) firstLabel = check.label;
    }
    slotChecks = std::move(waiting);
    // While operations run or checks wait, later predictions still build on the projection; after
    // that the next one starts afresh from the current list.
    if (slotChecks.empty() && !opRunning) {
        slotBaseline.reset();
        unknownSlots.clear();
    }
    if (lines.empty()) return;
    std::string joined;
    for (const auto& line : lines) joined += (joined.empty() ? "" : ", ") + line;
    const std::string report = firstLabel + " failed: ORVEL 6 reported it done, but the preset list shows " + joined;
    if (!opRunning) {
        // If the status of a stopped import or restore is still showing, the report is added to it
        // instead of replacing it.
        const bool stopped = model.libraryStatusSeq == stoppedTaskStatusSeq;
        libraryReport(stopped ? model.libraryStatus + "; " + report : report, true);
        lostTaskStatusSeq = model.libraryStatusSeq;
        return;
    }
    // The operations still running would cover it with their own status lines.
    host.log("DeviceSession: library: " + escapedForLog(report));
    // finishOp puts this in the final status, so the queue does not end with a bare "done".
    heldMismatch += (heldMismatch.empty() ? "" : ", ") + report;
}

// For contents the caller knows itself, so neither the projection nor a loaded list is needed. The
// new check replaces the slot's old check and mismatch.
void DeviceSession::expectSlotContents(const std::string& label, int slot, const manifest::Entry& expected) {
    if (!protocol::isSlotIndex(slot)) return;
    std::erase_if(slotChecks, [slot](const SlotCheck& c) { return c.slot == slot; });
    mismatchedSlots.erase(slot);
    slotChecks.push_back({label, slot, expected, listRequests});
}

// A check still waiting for its list counts as not confirmed; a slot with neither check nor
// mismatch counts as confirmed.
bool DeviceSession::slotConfirmed(int slot) const {
    if (mismatchedSlots.count(slot)) return false;
    return std::none_of(slotChecks.begin(), slotChecks.end(), [slot](const SlotCheck& c) { return c.slot == slot; });
}

void DeviceSession::forgetSlots(const std::vector<int>& slots) {
    for (int slot : slots) {
        if (!protocol::isSlotIndex(slot)) continue;
        changedSlots[slot] = listRequests;
        std::erase_if(slotChecks, [slot](const SlotCheck& c) { return c.slot == slot; });
        // Without a projection nothing need be marked: expectSlotOp takes the unknown slots from
        // changedSlots when it builds one.
        if (slotBaseline) unknownSlots.insert(slot);
    }
}

// listRequests is not reset, so request numbers keep rising across a drop.
void DeviceSession::dropSlotChecks() {
    slotBaseline.reset();
    unknownSlots.clear();
    changedSlots.clear();
    slotChecks.clear();
    mismatchedSlots.clear();
}

}  // namespace orvel6
