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

// Seven-bit bytes in groups of a prefix and up to seven data bytes, the prefix naming no byte
// beyond its group's: a text cut inside a group ends in a prefix alone or one naming more.
bool wholePacking(const std::vector<uint8_t>& packed) {
    if (packed.empty() || packed.size() % 8 == 1) return false;
    for (uint8_t byte : packed)
        if (byte & 0x80) return false;
    const size_t lastGroup = packed.size() - 1 - (packed.size() - 1) % 8;
    const size_t dataBytes = packed.size() - lastGroup - 1;
    return (packed[lastGroup] >> dataBytes) == 0;
}

// The instrument's settings are a JSON text: one that does not parse was cut short.
bool isJson(const std::vector<uint8_t>& text) {
    return !nlohmann::json::parse(text.begin(), text.end(), nullptr, false).is_discarded();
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
    return readBackOp(label, slot, std::make_shared<std::optional<std::vector<uint8_t>>>(sent), "what was sent",
                      std::move(onMatch));
}

DeviceSession::LibraryOp DeviceSession::readBackOp(const std::string& label, protocol::Slot slot,
                                                   ExpectedSound expected, std::string what,
                                                   std::function<void()> onMatch) {
    LibraryOp op = slotReadOp("reading " + labelFor(slot) + " back", slot);
    const int index = slotIndexOf(slot);
    op.send = [this, label, slot, index, expected = std::move(expected), what, onMatch = std::move(onMatch)] {
        // A slot whose list check failed is reported already; there is nothing to prove.
        if (mismatchedSlots.count(index)) {
            finishOpSoon();
            return;
        }
        if (readBackSkipped) {
            if (onMatch) onMatch();
            finishOpSoon();
            return;
        }
        ReadBack wanted{label, index, std::nullopt, false, what, onMatch, nullptr};
        if (const auto& bytes = *expected; bytes && bytes->empty()) {
            wanted.empty = true;
        } else if (bytes) {
            std::string error;
            wanted.sent = PresetImage::parse(bytes->data(), bytes->size(), error);
        }
        readBack = std::move(wanted);
        expectDump(slot);
        sendSlot(Cmd::READ_SLOT, slot);
    };
    op.timeoutMs = readBackTimeoutMs;
    op.resendsLeft = 1;
    op.fallback = [this, label, index, what] {
        readBack.reset();
        storeFailed(label, index, "ORVEL 6 did not send it back", what);
    };
    return op;
}

DeviceSession::LibraryOp DeviceSession::soundReadOp(const std::string& label, protocol::Slot slot, ExpectedSound into) {
    LibraryOp op = slotReadOp(label, slot);
    op.send = [this, label, slot, into = std::move(into)] {
        // Nothing will be compared with it.
        if (readBackSkipped) {
            finishOpSoon();
            return;
        }
        readBack = ReadBack{label, slotIndexOf(slot), std::nullopt, false, {}, {}, into};
        expectDump(slot);
        sendSlot(Cmd::READ_SLOT, slot);
    };
    op.timeoutMs = readBackTimeoutMs;
    op.resendsLeft = 1;
    return op;
}

void DeviceSession::finishOpSoon() {
    later(0, [this, serial = opSerial] {
        if (serial == opSerial && opRunning) finishOp(true, "");
    });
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
    std::string error;
    const std::optional<PresetImage> stored =
        bytes.empty() ? std::nullopt : PresetImage::parse(bytes.data(), bytes.size(), error);
    if (done.before) {
        if (!bytes.empty() && !stored) {
            finishOp(false, labelFor(*protocol::slotAt(done.slot)) + " does not read as a preset (" + error + ")");
            return;
        }
        *done.before = bytes;
        finishOp(true, "");
        return;
    }
    std::string why;
    if (bytes.empty())
        why = done.empty ? "" : "it is empty";
    else if (!stored)
        why = "it does not read as a preset (" + error + ")";
    else if (done.empty)
        why = "it holds a preset";
    else if (!done.sent)
        why = "what was sent cannot be compared";
    else if (std::string other = difference(*stored, *done.sent); !other.empty())
        why = "it holds " + other;
    if (!why.empty())
        storeFailed(done.label, done.slot, why, done.what);
    else if (done.onMatch)
        done.onMatch();
    finishOp(true, "");
}

void DeviceSession::storeFailed(const std::string& label, int slot, const std::string& why, const std::string& what) {
    if (!protocol::isSlotIndex(slot)) return;
    mismatchedSlots.insert(slot);
    std::erase_if(slotChecks, [slot](const SlotCheck& c) { return c.slot == slot; });
    const std::string report =
        label + " failed: " + labelFor(*protocol::slotAt(slot)) + " does not hold " + what + " (" + why + ")";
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
    // Every piece but the last is a full one, all of one length, and the last is neither empty
    // nor longer: a piece cut short is a settings text cut short.
    const size_t count = globalsChunks.size();
    const size_t piece = globalsChunks.front() ? globalsChunks.front()->size() : 0;
    if (count > 1 && piece < settingsPieceBytes) return std::nullopt;
    std::vector<uint8_t> packed;
    for (size_t i = 0; i < count; ++i) {
        const auto& part = globalsChunks[i];
        if (!part) return std::nullopt;
        const bool last = i + 1 == count;
        if (last ? part->size() > piece || part->empty() : part->size() != piece) return std::nullopt;
        packed.insert(packed.end(), part->begin(), part->end());
    }
    if (!wholePacking(packed)) return std::nullopt;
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
        if (settings && !settings->empty() && isJson(*settings)) backupEntries.push_back({settingsMember, *settings});
    }
    finishOp(true, "");
}

}  // namespace orvel6
