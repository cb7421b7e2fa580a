// Everything the instrument sends: readings, answers to the running operation, notifications,
// list changes, and the streams of the edit buffer, slot dumps and the global settings.
#include "session/device_session.h"

#include "model/base64.h"
#include "protocol/little_endian.h"
#include "protocol/notifications.h"

namespace orvel6 {

using protocol::Cmd;
using protocol::number;

namespace {

constexpr int refusalResendMs = 400;
constexpr int editBufferRetryMs = 500;
constexpr int editBufferResendMs = 300;
// An upload is thus sent at most four times: once by sendEditBuffer and three times more after
// refusals.
constexpr int maxEditBufferResends = 3;
// Compared with syncAttempts both when the instrument has no buffer to give and when a received
// image does not parse, so the two causes share one allowance.
constexpr int editBufferRequestsPerRead = 3;
constexpr size_t countersBytes = 8;
constexpr size_t diagnosticsBytes = 24;
constexpr size_t groupChannelBytes = 6;
constexpr double fractionScale = 16383.0;

// A 14-bit value of two payload bytes, high first; each byte masked to 7 bits first, since the
// payload is the instrument's and may carry anything.
int value14(const std::vector<uint8_t>& p, size_t at) { return (p[at] & 0x7F) << 7 | (p[at + 1] & 0x7F); }

// A payload under two bytes gives -1.0, which no real reading can produce since those lie in 0..1.
// The bytes 0x40 0x00 make 64 * 128 = 8192, and 8192 / 16383 is just over 0.5.
double fraction(const std::vector<uint8_t>& p) { return p.size() < 2 ? -1.0 : value14(p, 0) / fractionScale; }

bool isCmd(const sysex::Frame& f, Cmd cmd) { return f.cmd == number(cmd); }

// The file name of an exported preset: its slot counted from 1, then its name without the
// characters file systems refuse and without trailing blanks.
std::string exportFileName(const protocol::Slot& slot, const std::string& name) {
    std::string clean;
    for (char ch : name) {
        const bool refused = std::string_view("\\/:\"*?<>|").find(ch) != std::string_view::npos;
        // The cast matters where char is signed: bytes of 0x80 and up, as in UTF-8 letters, would
        // be negative there, count as below 0x20 and turn into underscores.
        clean += refused || (unsigned char)ch < 0x20 || ch == 0x7F ? '_' : ch;
    }
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
    // Bank 0, sub 2, num 4 with the name "Bass/Lead " gives "1-3-5 Bass_Lead.orv6". A name that is
    // empty or all blanks leaves just "1-3-5.orv6".
    std::string out = std::to_string(slot.bank + 1) + "-" + std::to_string(slot.sub + 1) + "-" +
                      std::to_string(slot.num + 1);
    if (!clean.empty()) out += " " + clean;
    return out + ".orv6";
}

}  // namespace

// The model must take the change before it is mirrored, because mirrorPanelEdit reads the depth,
// polarity and enabled state of a modulation cell back from the model.
void DeviceSession::controlChange(int channel, int cc, int value) {
    if (!model.applyControlChange(channel, cc, value)) return;
    mirrorPanelEdit(channel, cc, value);
    changed();
}

// The numbers are not needed, since the preset's content comes from the instrument.
// editBufferReplaced raises the epoch, so a re-send or flags watch still waiting for the previous
// preset does nothing when its timer fires.
void DeviceSession::programChange(int, int) {
    editBufferReplaced();
    beginBusy("loading the preset", 400, false);
}

// opSent is false between a refusal and the re-send, so a late answer to the refused attempt is
// not taken for the next one.
bool DeviceSession::awaitingAnswer() const { return opRunning && !opHeld && opSent && !ops.empty(); }

// An operation without an answers predicate accepts any frame with its reply command; with one,
// the predicate must also agree, as when a serial number has to match the one that was set.
bool DeviceSession::takesAnswer(const sysex::Frame& frame) const {
    if (!awaitingAnswer()) return false;
    const LibraryOp& op = ops.front();
    return op.expectsReply && op.replyCmd == frame.cmd && (!op.answers || op.answers(frame));
}

// Frames pass through stages, and the order matters. Commands that may come with an empty payload
// are handled first, and the empty check after them lets the later stages, operationAnswer,
// editBufferResult and presetFlagsAnswer among them, read payload[0] without testing the size. The
// running operation is then offered the frame before it is treated as edit buffer traffic.
void DeviceSession::sysExReceived(const sysex::Frame& frame) {
    const auto& p = frame.payload;
    switch (Cmd(frame.cmd)) {
        case Cmd::GET_SETTINGS:
            globalsChunk(frame);
            return;
        case Cmd::GET_VERSION:
            if (takesAnswer(frame)) finishOp(true, "");
            onVersion(protocol::readerText(p));
            return;
        case Cmd::GET_UUID:
        case Cmd::GET_SERIAL: {
            const std::string value = p.empty() ? "\u2014" : protocol::readerText(p);
            (isCmd(frame, Cmd::GET_UUID) ? model.uuid : model.serial) = value;
            // Only an answer carrying the serial asked for completes a SET_SERIAL.
            if (isCmd(frame, Cmd::GET_SERIAL) && takesAnswer(frame)) {
                model.admin.status = "serial number set: " + value;
                model.admin.error = false;
                // The number moves even when the same serial is set twice, so two equal status
                // texts can still be told apart.
                ++model.admin.statusSeq;
                changed();
                finishOp(true, "");
            }
            changed();
            return;
        }
        default:
            break;
    }
    // A reading too short to use also ends here, so it is not offered to the running operation.
    if (storeReading(frame)) return;
    switch (Cmd(frame.cmd)) {
        case Cmd::NOTIFY:
            notification(frame);
            return;
        case Cmd::PRESET_LIST_CHANGED:
            listChanged();
            return;
        case Cmd::GET_PRESET_LIST:
            manifestChunk(frame);
            return;
        default:
            break;
    }
    // Everything else carries its value or status in the payload.
    if (p.empty()) return;
    switch (Cmd(frame.cmd)) {
        case Cmd::SUBSCRIBE:
            model.subscribed = p[0] != 0;
            changed();
            return;
        case Cmd::GET_LOCAL_CONTROL: model.localControl = p[0] & 0x7F; changed(); return;
        case Cmd::GET_PGM_IN: model.pgmIn = p[0] & 0x7F; changed(); return;
        case Cmd::GET_PGM_OUT: model.pgmOut = p[0] & 0x7F; changed(); return;
        case Cmd::GET_POT_CATCHUP: model.potCatchup = p[0] & 0x7F; changed(); return;
        case Cmd::GET_LED_BRIGHTNESS: model.ledBrightness = p[0] & 0x7F; changed(); return;
        default:
            break;
    }
    // This must stay below the empty check, since operationAnswer reads the first payload byte.
    if (takesAnswer(frame)) {
        operationAnswer(frame);
        return;
    }
    switch (Cmd(frame.cmd)) {
        case Cmd::READ_SLOT:
            if (dumpExpected && protocol::Slot{frame.a, frame.b, frame.c} == dumpSlot) {
                // The awaited slot's dump; one arriving before the read was sent belongs to nobody.
                if (awaitingAnswer()) slotDump(frame);
            } else if (model.firmware && !newProtocol()) {
                // Before 1.2 the edit buffer comes as a slot stream; from 1.2 it comes as
                // GET_EDIT_BUFFER, so a slot stream nobody awaits is a late dump and is dropped.
                editBufferData(frame);
            }
            return;
        case Cmd::SET_EDIT_BUFFER_LEGACY:
        case Cmd::GET_EDIT_BUFFER:
            editBufferData(frame);
            return;
        case Cmd::SET_EDIT_BUFFER:
            editBufferResult(frame);
            return;
        case Cmd::SET_PRESET_FLAGS:
            presetFlagsAnswer(frame);
            return;
        default:
            return;
    }
}

// The result says whether the command is a reading, not whether a value was stored: a payload that
// is too short also returns true. Listeners are told through changed() only when something was
// written to the model.
bool DeviceSession::storeReading(const sysex::Frame& frame) {
    const auto& p = frame.payload;
    auto& admin = model.admin;
    bool stored = false;
    switch (Cmd(frame.cmd)) {
        case Cmd::GET_COUNTERS: {
            // Exactly 8 bytes are the counters as they stand; anything else is 7-bit packed.
            const auto bytes = p.size() == countersBytes ? p : sysex::decode7bit(p.data(), p.size());
            // The two forms cannot be confused by length: eight bytes are 64 bits, which at seven
            // bits a byte need at least ten packed bytes. A packed payload that decodes to less
            // than eight bytes leaves the old counters in place.
            if (bytes.size() >= countersBytes) {
                model.powerUps = int(le::read32(&bytes[0]));
                model.totalMinutes = int(le::read32(&bytes[4]));
                stored = true;
            }
            break;
        }
        // The decoded block holds free and used memory as 32-bit values at 0 and 4, six 16-bit
        // counters from 8 to 19 and the running time at 20, which makes the 24 bytes checked
        // below. A shorter block is ignored whole, so the model does not end up with a mix of old
        // and new figures.
        case Cmd::GET_DIAGNOSTICS: {
            if (p.empty()) return true;
            const auto d = sysex::decode7bit(p.data(), p.size());
            if (d.size() < diagnosticsBytes) return true;
            model.diagnosticsVersion = frame.a;
            model.freeMemory = int(le::read32(&d[0]));
            model.usedMemory = int(le::read32(&d[4]));
            int* counters[] = {&model.usbRecoveries, &model.usbRefused, &model.scheduleMisses,
                               &model.rxQueue, &model.txQueue, &model.refusals};
            // The order of the pointers is the order on the wire: the first counter is read at
            // offset 8 and the sixth at 18.
            for (size_t i = 0; i < std::size(counters); ++i) *counters[i] = le::read16(&d[8 + 2 * i]);
            // Milliseconds to whole minutes, the remainder dropped: 150000 becomes 2.
            model.upMinutes = int32_t(le::read32(&d[20])) / 60000;
            model.hasDiagnostics = true;
            stored = true;
            break;
        }
        case Cmd::GET_PRESET_CHANNEL:
            if (p.empty()) return true;
            // The wire counts channels from 0 and the model from 1, so a byte of 9 becomes channel
            // 10. The mask keeps the result within 1..16.
            model.presetChannel = (p[0] & 0x0F) + 1;
            stored = true;
            break;
        case Cmd::GET_GROUP_CHANNELS:
            // Either all six channels are replaced or none.
            if (p.size() < groupChannelBytes) return true;
            for (size_t g = 0; g < groupChannelBytes; ++g) model.groupChannels[g] = (p[g] & 0x0F) + 1;
            stored = true;
            break;
        // Unlike the channel and MPE readings, the level and threshold readings from here on are
        // stored even when the payload is too short: -1 then replaces the former value, so the
        // model shows that there is no reading.
        case Cmd::GET_CATCHUP_DELTA: admin.catchupDelta = fraction(p); stored = true; break;
        case Cmd::GET_MOVE_DETECT_DELTA: admin.moveDetectDelta = fraction(p); stored = true; break;
        case Cmd::GET_MOVE_THRESHOLD: admin.moveThreshold = fraction(p); stored = true; break;
        case Cmd::GET_MOVE_HYSTERESIS: admin.moveHysteresis = fraction(p); stored = true; break;
        case Cmd::GET_VOICE_LEVEL_EXPONENT: admin.voiceLevelExponent = fraction(p); stored = true; break;
        case Cmd::GET_THD_LEVEL: admin.thdLevel = p.empty() ? -1 : p[0] & 0x7F; stored = true; break;
        case Cmd::GET_EXT_IN_CONSUMER_LEVEL:
            admin.extInConsumerLevel = p.empty() ? -1 : p[0] & 0x7F;
            stored = true;
            break;
        case Cmd::GET_MPE:
            if (p.empty()) return true;
            model.mpe = p[0] != 0;
            stored = true;
            break;
        default:
            return false;
    }
    if (stored) changed();
    return true;
}

// Bit 0 of the first payload byte says whether the instrument accepted the operation. A refusal is
// retried up to the operation's busyRetries, except for a factory reset, whose first answer is
// final.
void DeviceSession::operationAnswer(const sysex::Frame& frame) {
    const bool accepted = (frame.payload[0] & 1) != 0;
    const bool factoryReset = isCmd(frame, Cmd::FACTORY_RESET);
    // With busyRetries of 3, the first three refusals raise refusalCount to 3 and lead to a
    // re-send. The fourth falls through to finishOp, and the text below reports refusalCount + 1,
    // so 4 times.
    if (!factoryReset && !accepted && refusalCount < ops.front().busyRetries) {
        ++refusalCount;
        // The timer belongs to the attempt that has just been answered; left running, it could
        // fire during the pause before the re-send.
        host.cancel(opTimer);
        opTimer = -1;
        host.log("DeviceSession: " + escapedForLog(ops.front().label) + " refused, sending it again (" +
                 std::to_string(refusalCount) + ")");
        // No answer of this attempt is awaited any more; the re-send makes the next attempt.
        opSent = false;
        // The operation may have ended, or another may have taken its place, before the pause is
        // over. The captured serial number tells them apart, so a later operation is not re-sent
        // on behalf of this one.
        later(refusalResendMs, [this, serial = opSerial] {
            if (serial != opSerial || !opRunning || ops.empty()) return;
            resendOp();
        });
        return;
    }
    if (factoryReset) {
        if (accepted) {
            factoryResetAccepted = true;
            model.libraryStatus = "factory reset done, ORVEL 6 is restarting";
        } else {
            // A refused reset will bring no restart, so the state set up for it is taken back,
            // including the hold that makes listChanged ignore list changes.
            model.factoryResetting = false;
            ++factoryResetSeq;
            holdListReads = false;
        }
    }
    const std::string detail = refusalCount > 0 ? "ORVEL 6 was busy and refused it " +
                                                      std::to_string(refusalCount + 1) +
                                                      " times; try it again in a moment"
                                                : "ORVEL 6 refused it";
    finishOp(accepted, detail);
}

// The model takes the notice before the switch, whose PANEL_KEY case reads the key state from the
// model. A payload under two bytes counts as value 0.
void DeviceSession::notification(const sysex::Frame& frame) {
    const auto& p = frame.payload;
    const int value = p.size() >= 2 ? value14(p, 0) : 0;
    const bool modelChanged = model.applyNotify(frame.a, frame.b, frame.c, value);
    switch (protocol::Notify(frame.a)) {
        case protocol::Notify::SCRATCHPAD:
            instrumentReplacedEditBuffer();
            beginBusy(readingScratchpadText, 400, false);
            break;
        case protocol::Notify::PANEL_KEY:
            // Acts on the release of the reload key, not on the press, so one keystroke starts one
            // read.
            if (model.keyIndex == protocol::reloadKeyCode && !model.keyPressed) {
                instrumentReplacedEditBuffer();
                beginBusy(readingScratchpadText, 600, false);
            }
            break;
        case protocol::Notify::EDIT_BUFFER_SLOT:
            // The instrument announces every upload of ours this way too: that is the buffer
            // just sent, read back with its undo history kept. Any other is a preset loaded
            // on the panel, as a program change is.
            if (ownUploadNotice()) {
                beginBusy(readingScratchpadText, 300, false);
            } else {
                editBufferReplaced();
                beginBusy("loading the preset", 300, false);
            }
            break;
        default:
            break;
    }
    if (modelChanged) changed();
}

// A list change can itself be the sign that the running operation is done, so that is settled
// first, even when the list is not wanted or its reads are on hold.
void DeviceSession::listChanged() {
    if (awaitingAnswer() && ops.front().completesOnListChange) finishOp(true, "");
    breather();
    if (!listWanted || holdListReads) return;
    // While paced operations are still queued, the read is only noted as due, rather than
    // scheduled once per list change.
    if (opRunning && pacedQueued())
        listDeferred = true;
    else
        scheduleManifest(300);
}

void DeviceSession::editBufferData(const sysex::Frame& frame) {
    if (frame.payload.size() == 1) {
        // The instrument has no edit buffer to give now.
        if (syncAttempts < editBufferRequestsPerRead) {
            scheduleSync(editBufferRetryMs);
        } else {
            syncAttempts = 0;
            // The allowance is used up, so the busy text is removed here; no image will arrive to
            // do it.
            if (model.readingScratchpad) {
                model.readingScratchpad = false;
                model.busy.clear();
                changed();
            }
        }
        return;
    }
    // Chunks are gathered until the stream is complete. The test for a positive total is needed
    // because an empty collection, with 0 received of 0, would otherwise count as complete.
    if (!gatherChunk(editChunks, frame, "an edit buffer stream") || editChunks.total <= 0 || editChunks.received != editChunks.total) return;
    const auto bytes = editChunks.image();
    // Reset before parsing, so the next stream starts empty whether or not this image is usable.
    editChunks.reset();
    std::string error;
    auto image = PresetImage::parse(bytes.data(), bytes.size(), error);
    // Only a GET_EDIT_BUFFER stream is requested again. An unreadable image from the other streams
    // is logged below and the busy state ends.
    if (!image && isCmd(frame, Cmd::GET_EDIT_BUFFER) && syncAttempts < editBufferRequestsPerRead) {
        host.log("DeviceSession: image rejected, reading again: " + error);
        scheduleSync(editBufferRetryMs);
        return;
    }
    syncAttempts = 0;
    // Cleared before the image is applied: from here on liveEdit stops recording, and
    // applyEditBuffer replays what was recorded so far.
    model.readingScratchpad = false;
    model.busy.clear();
    if (!image) {
        host.log("DeviceSession: image rejected: " + error);
        changed();
        return;
    }
    applyEditBuffer(std::move(*image));
}

// Puts a freshly read image into the model without losing what the user did while it was on its
// way. The selections are saved first because applyImage may replace them, and the recorded edits
// are laid over the image at the end.
void DeviceSession::applyEditBuffer(PresetImage image) {
    const auto lfo = model.selectedLfo;
    const auto source = model.selectedSource;
    model.applyImage(std::move(image));
    // Set by gestureSetParam when an LFO is chosen during a read. The choice is written into the
    // group headers as well, so the image and the model name the same selection.
    if (keepSelection) {
        model.selectedLfo = lfo;
        model.selectedSource = source;
        auto& groups = model.editBuffer->groups;
        for (size_t g = 0; g < groups.size() && g < lfo.size(); ++g) {
            groups[g].header[groupHeader::selectedLfo] = uint8_t(lfo[g]);
            groups[g].header[groupHeader::selectedSource] = uint8_t(source[g]);
        }
    }
    // The image becomes the baseline before the live edits are replayed, so those edits still show
    // as differences from it. With a dirty buffer, an existing original stays as the baseline.
    if (!model.dirty || !model.original) model.original = model.editBuffer;
    replayLiveEdits();
    model.compareSession();
    model.connection = 2;
    if (!newProtocol()) model.dirty = false;
    changed();
}

void DeviceSession::expectDump(protocol::Slot slot, std::optional<protocol::Slot> copyTo) {
    dumpSlot = slot;
    dumpExpected = true;
    // Chunks left from an earlier, unfinished dump must not be counted towards this one.
    dumpChunks.reset();
    // copyTarget keeps its old value when there is no copy, so it may be used only while
    // copyPending is set.
    copyPending = copyTo.has_value();
    if (copyTo) copyTarget = *copyTo;
}

// One dump serves four purposes, tested in this order: a read-back check, a backup, a copy to
// another slot and an export. Incomplete streams return early and leave the operation waiting for
// more chunks.
void DeviceSession::slotDump(const sysex::Frame& frame) {
    if (!gatherChunk(dumpChunks, frame, "a slot dump") || dumpChunks.total <= 0 || dumpChunks.received != dumpChunks.total) return;
    const auto bytes = dumpChunks.image();
    dumpChunks.reset();
    dumpExpected = false;
    if (readBack) {
        readBackDump(bytes);
        return;
    }
    if (backupRunning) {
        // An empty slot is a normal result in a backup and is merely counted, whereas a copy or an
        // export of one fails further down.
        if (bytes.empty()) {
            ++backupEmpty;
            finishOp(true, "");
            return;
        }
        // Stored as received, but only once it reads as a preset: a damaged dump in the file
        // would be lost at the restore.
        std::string error;
        if (!PresetImage::parse(bytes.data(), bytes.size(), error)) {
            finishOp(false, "not a readable preset (" + error + ")");
            return;
        }
        // The entry name uses the wire's numbers from 0, as in preset_0_2_4.bin, while the export
        // file name counts from 1.
        backupEntries.push_back({"preset_" + std::to_string(frame.a) + "_" + std::to_string(frame.b) + "_" +
                                     std::to_string(frame.c) + ".bin",
                                 bytes});
        finishOp(true, "");
        return;
    }
    // Taken and cleared before the checks, so a failed copy cannot turn the next dump into a copy.
    const bool copy = copyPending;
    copyPending = false;
    if (bytes.empty()) {
        finishOp(false, "the slot is empty");
        return;
    }
    std::string error;
    auto image = PresetImage::parse(bytes.data(), bytes.size(), error);
    if (!image) {
        finishOp(false, "not a readable preset (" + error + ")");
        return;
    }
    if (copy) {
        // The image names its own slot, so it must be changed before deflating. An export, by
        // contrast, hands out the bytes as received.
        image->setSlot(copyTarget);
        queueCopyUpload(dumpSlot, copyTarget, image->toDeflated());
    } else {
        offerExport(bytes, *image);
    }
    finishOp(true, "");
}

void DeviceSession::offerExport(const std::vector<uint8_t>& bytes, const PresetImage& image) {
    model.libraryExport.fileName = exportFileName(dumpSlot, image.name);
    model.libraryExport.data = toBase64(bytes);
    // Raised once name and data are in place; it also marks a second export of the same preset as
    // new.
    ++model.libraryExport.seq;
}

void DeviceSession::editBufferResult(const sysex::Frame& frame) {
    const bool loaded = (frame.payload[0] & 1) != 0;
    host.log(std::string("DeviceSession: SET_EDIT_BUFFER ") + (loaded ? "loaded" : "not loaded"));
    if (!loaded && !lastUpload.empty() && uploadResends < maxEditBufferResends) {
        ++uploadResends;
        // Not over another preset loaded meanwhile.
        later(editBufferResendMs, [this, epoch = editBufferEpoch] {
            // lastUpload is read when the timer fires, not when it is set, so an upload made in
            // the meantime is what goes out.
            if (epoch != editBufferEpoch || lastUpload.empty()) return;
            sendChunked(Cmd::SET_EDIT_BUFFER, lastUploadSlot, lastUpload);
        });
        return;
    }
    // Reached when the upload was loaded or the re-sends are used up. With nothing kept, a further
    // refusal cannot start another round.
    lastUpload.clear();
    beginBusy(readingScratchpadText, 400, false);
}

// Any answer, even a refusal, proves that the firmware knows the command, which presetFlagsWatch
// relies on. The flags in the answer overwrite those sendPresetFlags had entered in advance, so a
// refused change is undone in the model.
void DeviceSession::presetFlagsAnswer(const sysex::Frame& frame) {
    host.cancel(presetFlagsTimer);
    presetFlagsTimer = -1;
    presetFlagsAnswered = true;
    // A value of 5 means CC in on, CC out off and link on.
    const int flags = frame.payload[0] & 7;
    if (frame.a == 0) host.log("DeviceSession: SET_PRESET_FLAGS refused, flags " + std::to_string(flags));
    if (model.editBuffer) {
        auto& header = model.editBuffer->header;
        header[presetHeader::ccIn] = flags & 1;
        header[presetHeader::ccOut] = (flags >> 1) & 1;
        model.editBuffer->hasLink = true;
        model.editBuffer->link = (flags & 4) != 0;
    }
    model.link = (flags & 4) != 0;
    changed();
}

// Collects the settings stream, whose pieces may arrive in any order. Four prefix bytes give index
// and count, low seven bits first, the reverse of value14: a count sent as 2, 1 is 2 + 128 = 130.
void DeviceSession::globalsChunk(const sysex::Frame& frame) {
    const auto& p = frame.payload;
    if (!collectingGlobals || p.size() <= 3) return;
    const int index = (p[0] & 0x7F) | (p[1] & 0x7F) << 7;
    int count = (p[2] & 0x7F) | (p[3] & 0x7F) << 7;
    if (count == 0) count = 1;
    // A different count means another stream, so the pieces held so far are dropped.
    if (globalsChunks.size() != size_t(count)) {
        globalsChunks.assign(size_t(count), std::nullopt);
        globalsReceived = 0;
        globalsBytes = 0;
    }
    if (index >= count) return;
    auto& piece = globalsChunks[size_t(index)];
    // A repeated piece is ignored; counting it twice would end the stream with a gap in it.
    if (piece) return;
    globalsBytes += p.size() - sysex::chunkPrefixBytes;
    // The count comes from the wire, so the sum of the pieces is bounded here rather than trusted
    // to be reasonable.
    if (globalsBytes > sysex::maxPackedImageBytes) {
        dropSettingsStream();
        return;
    }
    piece.emplace(p.begin() + 4, p.end());
    if (++globalsReceived < count) return;
    settingsAnswered();
}

}  // namespace orvel6
