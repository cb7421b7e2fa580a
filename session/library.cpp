// Preset library operations: the library gestures, the uploads with their checks, and the copy
// made by reading a slot and writing it again. Imports are in library_import.cpp.
#include "session/device_session.h"

#include "protocol/slots.h"

namespace orvel6 {

using protocol::Cmd;

namespace {

// These limits are set per operation: a transfer or a list read gets many seconds, a plain slot
// command only a few.
constexpr int readTimeoutMs = 10000;
constexpr int uploadTimeoutMs = 12000;
constexpr int listReadTimeoutMs = 14000;
constexpr int slotCommandTimeoutMs = 3000;
constexpr int moveTimeoutMs = 6000;
constexpr int metadataRetries = 10;
constexpr int categoryMax = 127;

// The copy needs firmware 1.1.0 or later.
bool copyUnsupported(const std::optional<FirmwareVersion>& firmware) {
    // Only 1.0.x counts as too old. Firmware that is not known yet does not block the copy; should
    // the command then fail, the operation's fallback copies by transfer.
    return firmware && firmware->major == 1 && firmware->minor == 0;
}

}  // namespace

// The key names are parameters because a copy gesture carries two addresses, "bank" and "toBank"
// for example. Each part is read with the range 0 to 5, and a missing key returns false with the
// slot untouched.
bool DeviceSession::slotFrom(const nlohmann::json& object, const char* bankKey, const char* subKey,
                             const char* presetKey, protocol::Slot& slot) {
    if (!object.is_object()) return false;
    const JsonReader g(object, WrongType::Error);
    if (!g.contains(bankKey) || !g.contains(subKey) || !g.contains(presetKey)) return false;
    // Read all three before storing any, so that a wrong type leaves the slot as it was.
    const protocol::Slot read{uint8_t(g.integer(bankKey, 0, 0, 5)), uint8_t(g.integer(subKey, 0, 0, 5)),
                    uint8_t(g.integer(presetKey, 0, 0, 5))};
    slot = read;
    return true;
}

// Turns an address without an index into -1, so callers that index a list with the result must
// check it first.
int DeviceSession::slotIndexOf(protocol::Slot slot) { return protocol::slotIndex(slot).value_or(-1); }

std::string DeviceSession::labelFor(protocol::Slot slot) { return slotLabel(slot.bank, slot.sub, slot.num); }

// Predicts the list entry the instrument should show for this preset, for expectSlotContents to
// compare with the list. The texts are cut by bytes to the field sizes, because an uncut long name
// would never match its stored form.
manifest::Entry DeviceSession::listEntryOf(const PresetImage& image, protocol::Slot slot) {
    manifest::Entry e;
    e.bank = slot.bank;
    e.sub = slot.sub;
    e.num = slot.num;
    // The list keeps what fits its fields; a preset without texts and category shows as empty.
    e.name = manifest::cutUtf8(image.name, manifest::nameBytes);
    e.description = manifest::cutUtf8(image.description, manifest::descriptionBytes);
    e.author = manifest::cutUtf8(image.author, manifest::authorBytes);
    e.category = image.category;
    // Judged from the texts after cutting and from the category alone; the sound data plays no
    // part.
    e.empty = e.name.empty() && e.description.empty() && e.author.empty() && e.category == 0;
    return e;
}

// An upload counts as finished when the list changes, not on a reply, and onDone then registers
// what the slot should show. The operation owns its bytes, so the caller's copy may go away while
// it waits in the queue.
DeviceSession::LibraryOp DeviceSession::uploadOp(const std::string& label, protocol::Slot slot, std::vector<uint8_t> deflated,
                                                 manifest::Entry expected) {
    LibraryOp op;
    op.label = label;
    op.timeoutMs = uploadTimeoutMs;
    // The settle time is worked out from the bytes, so this must stay ahead of the capture below
    // that moves them away.
    op.settleMs = uploadSettleMs(deflated);
    op.completesOnListChange = true;
    op.busyRetries = 3;
    const int index = slotIndexOf(slot);
    op.slots = {index};
    op.send = [this, slot, bytes = std::move(deflated)] { sendChunked(Cmd::WRITE_SLOT, slot, bytes); };
    op.onDone = [this, label, index, expected = std::move(expected)] { expectSlotContents(label, index, expected); };
    return op;
}

// Starts the read with a fresh count of attempts and clears the marks of a deferred or scheduled
// read, since this one takes their place.
void DeviceSession::readListForOp() {
    manifestAttempts = 0;
    // This read is the one owed.
    listDeferred = false;
    ++manifestSeq;
    manifestScheduled = false;
    requestManifest();
}

DeviceSession::LibraryOp DeviceSession::slotReadOp(const std::string& label, protocol::Slot slot, std::optional<protocol::Slot> copyTo) {
    LibraryOp op;
    op.label = label;
    op.send = [this, slot, copyTo] {
        // The expectation is set before the request goes out, so that the arriving dump finds it.
        // With copyTo empty the read is a plain export; otherwise the target slot travels along
        // with it.
        expectDump(slot, copyTo);
        sendSlot(Cmd::READ_SLOT, slot);
    };
    op.timeoutMs = readTimeoutMs;
    return op;
}

// Finishes when a list has been read, so operations queued behind it can count on the fresh list.
DeviceSession::LibraryOp DeviceSession::listReadOp(const std::string& label) {
    LibraryOp op;
    op.label = label;
    op.send = [this] { readListForOp(); };
    op.timeoutMs = listReadTimeoutMs;
    op.completesOnListRead = true;
    return op;
}

void DeviceSession::refreshListAfterChange() {
    // Without a page that asked for the list or a slot check waiting for it, a change causes no
    // read.
    if (listWanted || !slotChecks.empty()) scheduleManifest(0);
}

// Queues the refresh as an operation of its own, so that it takes its turn behind those already
// waiting. It expects no reply, only a settle time of 1 ms.
DeviceSession::LibraryOp DeviceSession::refreshOp() {
    LibraryOp op;
    op.label = "refreshing the preset list";
    op.send = [this] { refreshListAfterChange(); };
    op.settleMs = 1;
    return op;
}

// Returns true when the type was taken up, even if the operation itself is then refused or
// reported as failed. False means an unknown type or an incomplete slot address.
bool DeviceSession::gestureLibrary(const std::string& type, const nlohmann::json& gesture) {
    // The batch import and the list request carry no slot of their own, so they must be handled
    // before slotFrom, which would turn them away.
    if (type == "slotImportBatch") {
        gestureImportBatch(gesture);
        return true;
    }
    if (type == "manifest") {
        gestureManifest();
        return true;
    }
    protocol::Slot slot{};
    if (!slotFrom(gesture, "bank", "sub", "preset", slot)) return false;
    const JsonReader g(gesture, WrongType::Error);
    const std::string label = labelFor(slot);
    if (type == "slotExport") {
        enqueue(slotReadOp("reading " + label, slot));
    } else if (type == "slotImport") {
        gestureSlotImport(g, slot);
    } else if (type == "slotDelete") {
        LibraryOp del;
        del.label = "deleting " + label;
        del.send = [this, slot] { sendSlot(Cmd::DELETE_SLOT, slot); };
        del.replyCmd = protocol::number(Cmd::DELETE_SLOT);
        del.expectsReply = true;
        del.timeoutMs = slotCommandTimeoutMs;
        del.slots = {slotIndexOf(slot)};
        // What the list should show: nothing.
        del.onDone = [this, slot, text = del.label] {
            // Only the address is filled in; the remaining fields keep the defaults of an unused
            // entry.
            manifest::Entry empty;
            empty.bank = slot.bank;
            empty.sub = slot.sub;
            empty.num = slot.num;
            expectSlotContents(text, slotIndexOf(slot), empty);
        };
        enqueuePaced(std::move(del));
    } else if (type == "slotCopy" || type == "slotMove" || type == "slotSwap") {
        gestureSlotCopy(type, gesture, slot);
    } else if (type == "slotMeta") {
        gestureSlotMeta(gesture, slot);
    } else {
        return false;
    }
    return true;
}

// Names the slots that differ between the two lists although the task did not write them, as in "2
// slots not named changed meanwhile: " and their labels. The result is empty when nothing differs,
// when there was no earlier list, or when the sizes differ and the entries cannot be paired.
std::string DeviceSession::changedOutside(const std::optional<std::vector<manifest::Entry>>& before,
                                          const std::set<int>& named) const {
    if (!before || before->size() != model.presetList.size()) return {};
    std::string labels;
    int count = 0;
    for (size_t i = 0; i < before->size(); ++i) {
        if (named.count(int(i)) || (*before)[i] == model.presetList[i]) continue;
        const auto slot = *protocol::slotAt(int(i));
        labels += (labels.empty() ? "" : ", ") + slotLabel(slot.bank, slot.sub, slot.num);
        ++count;
    }
    if (count == 0) return {};
    return std::to_string(count) + (count == 1 ? " slot" : " slots") + " not named changed meanwhile: " + labels;
}

void DeviceSession::gestureManifest() {
    // The wish is noted before the connection is checked, so it stands even when nothing can be
    // read now; refreshListAfterChange looks at it later.
    listWanted = true;
    if (transport.isOpen()) readManifestNow();
}

// Queues the reads of the sounds first, then the command. When the command is done, its onDone
// puts the list read, the read-backs and the end of the task at the head of the queue.
void DeviceSession::gestureSlotCopy(const std::string& type, const nlohmann::json& gesture, protocol::Slot from) {
    protocol::Slot to{};
    // A slot copied, moved or swapped onto itself is dropped without a report.
    if (!slotFrom(gesture, "toBank", "toSub", "toPreset", to) || to == from) return;
    const bool copy = type == "slotCopy";
    if (copy && copyUnsupported(model.firmware)) {
        libraryReport("copying a slot needs firmware 1.1.0 or later", true);
        return;
    }
    const Cmd cmd = copy ? Cmd::COPY_SLOT : type == "slotMove" ? Cmd::MOVE_SLOT : Cmd::SWAP_SLOTS;
    const std::string label = std::string(copy ? "copying " : cmd == Cmd::MOVE_SLOT ? "moving " : "swapping ") +
                              labelFor(from) + (cmd == Cmd::SWAP_SLOTS ? " with " : " to ") + labelFor(to);
    // An accepted command whose slot byte was damaged on the way went to another slot, and the
    // list shows nothing amiss when the slot already held a preset of the same texts: what each
    // slot must hold afterwards is read before the command and compared after its list check.
    struct Proof {
        // The slot is where the sound must end up, the origin where it lies before the command. A
        // swap of A and B gives two proofs: B with the sound of A, and A with the sound of B.
        protocol::Slot slot, origin;
        ExpectedSound sound;
    };
    // The sound sits behind a shared pointer because it is empty now: the read ahead of the
    // command fills it, and the read-back long after compares with it.
    std::vector<Proof> proofs{{to, from, std::make_shared<std::optional<std::vector<uint8_t>>>()}};
    if (cmd == Cmd::SWAP_SLOTS) proofs.push_back({from, to, std::make_shared<std::optional<std::vector<uint8_t>>>()});
    // These must be queued ahead of the command, since a move or a swap changes what the origin
    // holds.
    for (const Proof& p : proofs) enqueue(soundReadOp(label, p.origin, p.sound));

    LibraryOp op;
    op.label = label;
    op.send = [this, cmd, from, to] { sendSlot(cmd, from, {to.bank, to.sub, to.num}); };
    op.replyCmd = protocol::number(cmd);
    op.expectsReply = true;
    op.timeoutMs = moveTimeoutMs;
    op.refreshListAfter = true;
    op.onDone = [this, label, cmd, from, to, proofs] {
        // Earlier mismatch marks on these slots are out of date once the command has written them,
        // so they go before the new checks are set up.
        for (const Proof& p : proofs) mismatchedSlots.erase(slotIndexOf(p.slot));
        expectSlotOp(label, cmd, slotIndexOf(from), slotIndexOf(to));
        // Next, ahead of what waits behind the command: the list read, then each slot read back.
        std::vector<LibraryOp> next{listReadOp("refreshing the preset list")};
        for (const Proof& p : proofs) next.push_back(readBackOp(label, p.slot, p.sound, "what " + labelFor(p.origin) + " held"));
        next.push_back(taskEndOp(std::make_shared<std::string>(label)));
        // Inserting at the very front relies on the finished command having left the queue.
        // queueCopyUpload inserts one place further back, because its read is still at the front.
        ops.insert(ops.begin(), std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
    };
    // Only a copy can be replaced by reading and writing; a move or a swap that fails has no
    // second way.
    if (copy) op.fallback = [this, from, to] { copyByTransfer(from, to); };
    enqueuePaced(std::move(op));
}

void DeviceSession::copyByTransfer(protocol::Slot from, protocol::Slot to) {
    // The failed copy has left the queue already: this runs next.
    ops.push_front(slotReadOp("copying " + labelFor(from) + " to " + labelFor(to) + " by transfer", from, to));
}

// The bytes are uploaded just as they were read. Parsing them serves only to predict the list
// entry for the target slot.
void DeviceSession::queueCopyUpload(protocol::Slot from, protocol::Slot to, std::vector<uint8_t> deflated) {
    std::string error;
    const auto image = PresetImage::parse(deflated.data(), deflated.size(), error);
    const manifest::Entry expected = image ? listEntryOf(*image, to) : manifest::Entry{};
    const std::string copyLabel = "copying " + labelFor(from) + " to " + labelFor(to);
    LibraryOp upload = uploadOp("writing the copy into " + labelFor(to), to, deflated, expected);
    // Set by hand, because this operation is inserted directly and does not pass through
    // enqueuePaced.
    upload.paced = true;
    // The copy's own slots stay out of forgetSlots: the check below is what it expects there.
    upload.slots.clear();
    upload.onDone = [this, copyLabel, from, to, expected] {
        expectSlotOp(copyLabel, Cmd::COPY_SLOT, slotIndexOf(from), slotIndexOf(to));
        expectSlotContents(copyLabel, slotIndexOf(to), expected);
    };
    // Right after the running transfer read, ahead of what waited behind the copy.
    const auto at = ops.empty() ? ops.end() : ops.begin() + 1;
    // Inserting can invalidate iterators, so each next position comes from the one just returned.
    // The queue then runs: transfer read, upload, list read, read-back.
    auto next = ops.insert(at, std::move(upload));
    next = ops.insert(next + 1, listReadOp("refreshing the preset list"));
    ops.insert(next + 1, readBackOp(copyLabel, to, deflated));
}

// Sends up to two packets, one with name, author and category, the other with the description.
// Fields that are absent stay out of the packet, and a gesture with none of them queues nothing.
void DeviceSession::gestureSlotMeta(const nlohmann::json& gesture, protocol::Slot slot) {
    // Values of other types are ignored here, not refused.
    const JsonReader g(gesture, WrongType::Absent);
    const std::optional<std::string> name = g.findString("name");
    const std::optional<std::string> author = g.findString("author");
    const std::optional<std::string> description = g.findString("description");
    std::optional<int> category;
    if (const auto value = g.findInteger("category")) category = clampToInt(*value, 0, categoryMax);
    const std::string label = labelFor(slot);
    const int index = slotIndexOf(slot);
    // What the list should show once each packet is stored, from the list known now: an
    // accepted packet that went to another slot must not pass as done.
    std::optional<manifest::Entry> expected;
    // Without a loaded list, or for a slot shown as empty, there is nothing to compare with, and
    // the reply alone decides. An index of -1 turns into a huge size_t here and fails the size
    // test before it could be used.
    if (model.libraryLoaded && size_t(index) < model.presetList.size() && !model.presetList[size_t(index)].empty)
        expected = model.presetList[size_t(index)];
    // Takes expected by reference but copies it into each onDone at the time of the call. With a
    // new name and a new description, the first check expects the new name with the old
    // description, the second expects both.
    const auto queueMetadata = [&](const std::string& text, std::vector<uint8_t> packet, int resends) {
        LibraryOp op;
        op.label = text + label;
        op.send = [this, slot, packet = std::move(packet)] { sendSlot(Cmd::SET_SLOT_METADATA, slot, packet); };
        op.replyCmd = protocol::number(Cmd::SET_SLOT_METADATA);
        op.expectsReply = true;
        op.timeoutMs = slotCommandTimeoutMs;
        op.resendsLeft = resends;
        op.busyRetries = metadataRetries;
        op.slots = {index};
        if (expected) {
            op.onDone = [this, label = op.label, index, entry = *expected] {
                expectSlotContents(label, index, entry);
                refreshListAfterChange();
            };
        }
        enqueuePaced(std::move(op));
    };
    if (name || author || category) {
        if (expected) {
            // Cut just as in listEntryOf, so that a long text compares equal to what the list can
            // hold.
            if (name) expected->name = manifest::cutUtf8(*name, manifest::nameBytes);
            if (author) expected->author = manifest::cutUtf8(*author, manifest::authorBytes);
            if (category) expected->category = uint8_t(*category);
        }
        queueMetadata("renaming ", manifest::buildMetadataPacket(name, category, std::nullopt, author), 0);
    }
    if (description) {
        // Changed only after the first packet was queued; any earlier, the check of that packet
        // would expect a description not yet sent.
        if (expected) expected->description = manifest::cutUtf8(*description, manifest::descriptionBytes);
        queueMetadata("describing ", manifest::buildMetadataPacket(std::nullopt, std::nullopt, description, std::nullopt), 1);
    }
}

}  // namespace orvel6
