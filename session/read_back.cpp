// Proof of what was stored: a slot an upload stored is read back once its list check has
// passed, and is done only when the dump has the sound, the texts and the category sent; the
// settings a restore sent are read back and compared the same way.
#include "session/device_session.h"

#include "protocol/slots.h"

namespace orvel6 {

using protocol::Cmd;

namespace {

constexpr int readBackTimeoutMs = 10000;
constexpr int settingsReadBackTimeoutMs = 4000;

// What the user would miss: the sound, the texts or the category; empty when they agree.
std::string difference(const PresetImage& stored, const PresetImage& sent) {
    if (!stored.sameSound(sent)) return "another sound";
    const auto same = sameStoredText;
    if (!same(stored.name, sent.name, manifest::packetNameBytes) ||
        !same(stored.description, sent.description, manifest::packetDescriptionBytes) ||
        !same(stored.author, sent.author, manifest::packetAuthorBytes))
        return "other texts";
    if (stored.category != sent.category) return "another category";
    return {};
}

bool sameSettings(const std::vector<uint8_t>& read, const std::vector<uint8_t>& sent) {
    const auto a = nlohmann::json::parse(read.begin(), read.end(), nullptr, false);
    const auto b = nlohmann::json::parse(sent.begin(), sent.end(), nullptr, false);
    if (!a.is_discarded() && !b.is_discarded()) return a == b;
    return read == sent;
}

}  // namespace

DeviceSession::LibraryOp DeviceSession::readBackOp(const std::string& label, protocol::Slot slot,
                                                   const std::vector<uint8_t>& sent, std::function<void()> onMatch) {
    std::string error;
    std::optional<PresetImage> image = PresetImage::parse(sent.data(), sent.size(), error);
    LibraryOp op = slotReadOp("reading " + labelFor(slot) + " back", slot);
    const int index = slotIndexOf(slot);
    op.send = [this, label, slot, index, image = std::move(image), onMatch = std::move(onMatch)] {
        // A slot whose list check failed is reported already; there is nothing to prove.
        if (mismatchedSlots.count(index)) {
            later(0, [this, serial = opSerial] {
                if (serial == opSerial && opRunning) finishOp(true, "");
            });
            return;
        }
        if (readBackSkipped) {
            if (onMatch) onMatch();
            later(0, [this, serial = opSerial] {
                if (serial == opSerial && opRunning) finishOp(true, "");
            });
            return;
        }
        readBack = ReadBack{label, index, image, onMatch};
        expectDump(slot);
        sendSlot(Cmd::READ_SLOT, slot);
    };
    op.timeoutMs = readBackTimeoutMs;
    op.resendsLeft = 1;
    op.fallback = [this, label, index] {
        readBack.reset();
        storeFailed(label, index, "ORVEL 6 did not send it back");
    };
    return op;
}

void DeviceSession::enqueueStoreProof(const std::string& label, protocol::Slot slot, const std::vector<uint8_t>& sent,
                                      std::function<void()> onMatch) {
    enqueue(listReadOp("refreshing the preset list"));
    enqueue(readBackOp(label, slot, sent, std::move(onMatch)));
}

DeviceSession::LibraryOp DeviceSession::taskEndOp(std::shared_ptr<std::string> label, std::function<void()> atEnd) {
    LibraryOp op;
    op.label = "checking what was stored";
    op.send = [this, label = std::move(label), atEnd = std::move(atEnd)] {
        if (!label->empty()) ops.front().label = *label;
        if (atEnd) atEnd();
    };
    op.settleMs = 1;
    return op;
}

void DeviceSession::readBackDump(const std::vector<uint8_t>& bytes) {
    ReadBack done = std::move(*readBack);
    readBack.reset();
    std::string why;
    std::string error;
    const std::optional<PresetImage> stored =
        bytes.empty() ? std::nullopt : PresetImage::parse(bytes.data(), bytes.size(), error);
    if (bytes.empty())
        why = "it is empty";
    else if (!stored)
        why = "it does not read as a preset (" + error + ")";
    else if (!done.sent)
        why = "what was sent cannot be compared";
    else if (std::string other = difference(*stored, *done.sent); !other.empty())
        why = "it holds " + other;
    if (!why.empty())
        storeFailed(done.label, done.slot, why);
    else if (done.onMatch)
        done.onMatch();
    finishOp(true, "");
}

void DeviceSession::storeFailed(const std::string& label, int slot, const std::string& why) {
    if (!protocol::isSlotIndex(slot)) return;
    mismatchedSlots.insert(slot);
    std::erase_if(slotChecks, [slot](const SlotCheck& c) { return c.slot == slot; });
    const std::string report =
        label + " failed: " + labelFor(*protocol::slotAt(slot)) + " does not hold what was sent (" + why + ")";
    host.log("DeviceSession: library: " + escapedForLog(report));
    heldMismatch += (heldMismatch.empty() ? "" : ", ") + report;
}

std::string DeviceSession::withHeldFailures(std::string status) const {
    if (!heldMismatch.empty()) status += "; " + heldMismatch;
    return status;
}

DeviceSession::LibraryOp DeviceSession::settingsReadBackOp(std::vector<uint8_t> sent) {
    LibraryOp op;
    op.label = "reading the settings back";
    op.send = [this, sent = std::move(sent)] {
        settingsExpected = sent;
        requestSettings();
    };
    op.timeoutMs = settingsReadBackTimeoutMs;
    op.resendsLeft = 1;
    op.fallback = [this] {
        settingsExpected.reset();
        heldMismatch += std::string(heldMismatch.empty() ? "" : ", ") +
                        "restoring the settings failed: ORVEL 6 did not send them back";
    };
    return op;
}

std::optional<std::vector<uint8_t>> DeviceSession::settingsFromChunks() const {
    if (globalsChunks.empty() || globalsReceived != int(globalsChunks.size())) return std::nullopt;
    // Every piece but the last is as long as the first, and the last no longer: a piece cut
    // short is a settings text cut short.
    const size_t piece = globalsChunks.front() ? globalsChunks.front()->size() : 0;
    std::vector<uint8_t> packed;
    for (size_t i = 0; i < globalsChunks.size(); ++i) {
        const auto& part = globalsChunks[i];
        if (!part) return std::nullopt;
        const bool last = i + 1 == globalsChunks.size();
        if (last ? part->size() > piece : part->size() != piece) return std::nullopt;
        packed.insert(packed.end(), part->begin(), part->end());
    }
    if (packed.empty()) return std::nullopt;
    return sysex::decode7bit(packed.data(), packed.size());
}

void DeviceSession::requestSettings() {
    stopCollectingGlobals();
    collectingGlobals = true;
    send(Cmd::GET_SETTINGS);
}

void DeviceSession::settingsAnswered() {
    const std::optional<std::vector<uint8_t>> settings = settingsFromChunks();
    globalsChunks.clear();
    globalsReceived = 0;
    collectingGlobals = false;
    if (!awaitingAnswer()) return;
    if (settingsExpected) {
        const std::vector<uint8_t> sent = std::move(*settingsExpected);
        settingsExpected.reset();
        if (!settings || !sameSettings(*settings, sent))
            heldMismatch += std::string(heldMismatch.empty() ? "" : ", ") +
                            "restoring the settings failed: ORVEL 6 holds other settings than the file's";
    } else if (backupRunning) {
        // Only a whole answer is stored: a shortened settings text would be restored as it is.
        if (settings && !settings->empty()) backupEntries.push_back({settingsMember, *settings});
    }
    finishOp(true, "");
}

}  // namespace orvel6
