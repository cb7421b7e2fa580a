// The edit buffer as a whole: the init preset, reloading, sending the edit buffer or the
// project's preset, copying and pasting voice groups, and the CC and link flags. Images go out
// deflated and chunked, paced by the transport; the model takes the instrument's answer.
#include <algorithm>

#include "protocol/slots.h"
#include "session/device_session.h"

namespace orvel6 {

using protocol::Cmd;

namespace {

constexpr int busyReadMs = 700;
constexpr int presetFlagsWatchMs = 2000;
constexpr int uploadSettleBaseMs = 800;
// How long after an upload's settle time the instrument's slot notice still counts as its echo.
constexpr int ownUploadNoticeSlackMs = 1000;
constexpr int reloadKey = 1;
constexpr int voiceKeyRowsForLink = 4;  // the container keeps the link only after all four rows

// These bits match the ones presetFlagsAnswer reads from the instrument's answer.
constexpr int flagCcIn = 1;
constexpr int flagCcOut = 2;
constexpr int flagLink = 4;

// The template's settings and sound into a voice group that keeps its voices and its number.
void takeSound(VoiceGroupImage& group, const VoiceGroupImage& from, int number) {
    group.header = from.header;
    group.header[groupHeader::number] = uint8_t(number);
    group.sound = from.sound;
}

}  // namespace

// A file that does not parse also removes a template loaded earlier, and gestureInit then does
// nothing.
void DeviceSession::setInitImage(const std::vector<uint8_t>& file) {
    std::string error;
    initImage = PresetImage::parse(file.data(), file.size(), error);
    model.initAvailable = initImage.has_value();
    if (!initImage) host.log("DeviceSession: init image rejected: " + error);
}

std::optional<protocol::Slot> DeviceSession::storedSlot(const PresetImage& image) {
    const protocol::Slot s = image.slot();
    if (!protocol::slotIndex(s)) return std::nullopt;
    return s;
}

// The pacing spreads the chunks over time, so the wait grows with the image: at a pacing of 10 ms,
// 30 chunks give 800 + 300 = 1100 ms.
int DeviceSession::uploadSettleMs(const std::vector<uint8_t>& deflated) const {
    return uploadSettleBaseMs + transport.pacingMs * int(sysex::chunkImage(deflated).size());
}

void DeviceSession::sendChunked(Cmd cmd, protocol::Slot slot, const std::vector<uint8_t>& bytes) {
    transport.sendPaced(protocol::number(cmd), slot.bank, slot.sub, slot.num, sysex::chunkImage(bytes));
    // Only uploads to the edit buffer are announced back as ours, so a write to a slot opens no
    // window. With a settle time of 1100 ms, a notice counts as the echo for 2100 ms from now; a
    // further upload sets the window anew.
    if (cmd == Cmd::SET_EDIT_BUFFER || cmd == Cmd::SET_EDIT_BUFFER_LEGACY)
        ownUploadNoticeUntilMs = host.nowMs() + uploadSettleMs(bytes) + ownUploadNoticeSlackMs;
}

bool DeviceSession::ownUploadNotice() {
    const bool own = host.nowMs() <= ownUploadNoticeUntilMs;
    // One upload excuses one notice. A second notice within the window is taken as a preset loaded
    // on the panel.
    ownUploadNoticeUntilMs = 0;
    return own;
}

// Both checks come before anything is sent, so an empty result means that nothing went out and the
// caller can leave the model as it is.
std::optional<DeviceSession::Upload> DeviceSession::prepareUpload(const PresetImage& image) {
    // Slot bytes outside 0..5 would be masked into another slot on the wire.
    const std::optional<protocol::Slot> slot = storedSlot(image);
    if (!slot) {
        host.log("DeviceSession: the preset names no slot, it is not sent");
        return std::nullopt;
    }
    std::vector<uint8_t> bytes = image.toDeflated();
    if (bytes.empty()) {
        host.log("DeviceSession: the preset could not be written for sending");
        return std::nullopt;
    }
    return Upload{*slot, std::move(bytes)};
}

// Keeps slot and bytes so that editBufferResult can send them again if the instrument does not
// load them, and gives the new upload its full number of re-sends. The model is not touched;
// callers that want the image there store it after a true result.
bool DeviceSession::sendEditBuffer(const PresetImage& image) {
    std::optional<Upload> upload = prepareUpload(image);
    if (!upload) return false;
    lastUploadSlot = upload->slot;
    lastUpload = std::move(upload->bytes);
    uploadResends = 0;
    sendChunked(Cmd::SET_EDIT_BUFFER, lastUploadSlot, lastUpload);
    return true;
}

// For when another preset takes the place of the current one. The raised epoch disarms waiting
// re-sends and the flags watch, and edits recorded for the old preset are dropped so that they are
// not replayed onto the new one. The undo history is left to the caller.
void DeviceSession::editBufferReplaced() {
    ++editBufferEpoch;
    lastUpload.clear();
    uploadResends = 0;
    editsDuringRead.clear();
}

// Unlike editBufferReplaced, this leaves the epoch and the kept upload alone, so a pending re-send
// stays valid, but it ends the undo history.
void DeviceSession::instrumentReplacedEditBuffer() {
    undoClear();
    editsDuringRead.clear();
}

void DeviceSession::gestureInit(const JsonReader& g) {
    const bool all = g.boolean("all", true);
    if (!initImage || !model.editBuffer || !transport.isOpen() || !newProtocol() || model.mpe) return;
    PresetImage image;
    if (all) {
        image = *initImage;
        // The template names a slot of its own; the buffer keeps the one it came from.
        image.setSlot(model.editBuffer->slot());
    } else {
        const auto& templates = initImage->groups;
        // A template group without voices is passed over, and the first one that has some supplies
        // the sound for each target.
        const auto t = std::find_if(templates.begin(), templates.end(),
                                    [](const VoiceGroupImage& q) { return !q.voices.empty(); });
        if (t == templates.end()) return;
        image = *model.editBuffer;
        for (int target : model.editTargets()) {
            for (VoiceGroupImage& q : image.groups)
                if (q.header[groupHeader::number] == target) takeSound(q, *t, target);
        }
    }
    // The model is not changed here, so a failed send leaves the editor showing what the
    // instrument still holds.
    if (!sendEditBuffer(image)) return;
    beginBusy("initialising the scratchpad", busyReadMs, true);
}

void DeviceSession::gestureReload(const JsonReader&) {
    if (!transport.isOpen() || !model.editBuffer) return;
    if (newProtocol()) {
        // Press, then release, as the key on the panel would send them; the release has to come
        // second.
        transport.sendSysEx(protocol::number(Cmd::PANEL_KEY), reloadKey, 1, 0, {});
        transport.sendSysEx(protocol::number(Cmd::PANEL_KEY), reloadKey, 0, 0, {});
    } else {
        // Older firmware reloads by loading the slot again: only a slot that exists.
        const std::optional<protocol::Slot> slot = storedSlot(*model.editBuffer);
        if (!slot) {
            host.log("DeviceSession: the edit buffer names no slot, it cannot be reloaded");
            return;
        }
        transport.sendProgramChange(model.presetChannel, slot->bank, slot->sub, slot->num);
    }
    editBufferReplaced();
    beginBusy("reloading the preset", busyReadMs, false);
}

void DeviceSession::gestureSendToDevice(const JsonReader&) {
    // A pending session preset takes precedence over the edit buffer.
    const bool fromSession = model.sessionPending && model.session;
    if (!fromSession && !model.editBuffer) return;
    if (!transport.isOpen() || !model.firmware) return;
    // A copy, because the model's session is reset and its edit buffer replaced further down.
    PresetImage image = fromSession ? *model.session : *model.editBuffer;
    if (newProtocol()) {
        if (!sendEditBuffer(image)) return;
    } else {
        // The legacy upload stores the preset in the slot it names: never in one it does not.
        const std::optional<Upload> upload = prepareUpload(image);
        if (!upload) return;
        sendChunked(Cmd::SET_EDIT_BUFFER_LEGACY, upload->slot, upload->bytes);
    }
    if (fromSession) {
        // Another preset: what was pending for the old one, and its undo history, end here.
        editBufferReplaced();
        undoClear();
    }
    model.editBuffer = std::move(image);
    model.session.reset();
    model.sessionPending = false;
    model.busy = "sending the parameters";
    beginBusy("sending the parameters", busyReadMs, true);
}

void DeviceSession::gestureCopyGroup(const JsonReader& g) {
    const int group = g.integer("group", 0, 0, DeviceModel::groupCount - 1);
    const VoiceGroupImage* from = model.editGroup(group);
    if (from == nullptr) return;
    model.copiedGroup = *from;
    changed();
}

// Works on a copy of the buffer, which enters the model only after it could be sent. The target
// group keeps its own voices and number, and a group the edit buffer lacks is turned away before
// it is used as an index.
void DeviceSession::gesturePasteGroup(const JsonReader& g) {
    const int group = g.integer("group", 0, 0, DeviceModel::groupCount - 1);
    if (!model.copiedGroup || model.editGroup(group) == nullptr || !transport.isOpen() || !newProtocol()) return;
    PresetImage copy = *model.editBuffer;
    takeSound(copy.groups[size_t(group)], *model.copiedGroup, group);
    if (!sendEditBuffer(copy)) return;
    model.editBuffer = std::move(copy);
    undoClear();
    changed();
}

// An absent flag means leave it as it is. With a group, CC in and out go into that group's header
// and the whole buffer is sent, while link has no effect; without one, the flags concern the
// preset and go through sendPresetFlags.
void DeviceSession::gestureSetFlags(const JsonReader& g) {
    const std::optional<int64_t> group = g.findInteger("group");
    const std::optional<bool> ccIn = g.findBool("ccIn");
    const std::optional<bool> ccOut = g.findBool("ccOut");
    const std::optional<bool> link = g.findBool("link");
    if (!model.editBuffer || !transport.isOpen() || !newProtocol()) return;
    if (group) {
        const int index = clampToInt(*group, 0, DeviceModel::groupCount - 1);
        if (model.editGroup(index) == nullptr) return;
        PresetImage copy = *model.editBuffer;
        VoiceGroupImage& target = copy.groups[size_t(index)];
        if (ccIn) target.header[groupHeader::ccIn] = *ccIn ? 1 : 0;
        if (ccOut) target.header[groupHeader::ccOut] = *ccOut ? 1 : 0;
        if (!sendEditBuffer(copy)) return;
        model.editBuffer = std::move(copy);
        changed();
        return;
    }
    int mask = 0, values = 0;
    // The mask says which flags to change and the values say to what: CC in on together with link
    // off gives mask 5 and values 1.
    const auto flag = [&](const std::optional<bool>& value, int bit) {
        if (!value) return;
        mask |= bit;
        if (*value) values |= bit;
    };
    flag(ccIn, flagCcIn);
    flag(ccOut, flagCcOut);
    flag(link, flagLink);
    if (mask != 0) sendPresetFlags(mask, values);
}

// The model shows the new flags at once, ahead of the answer that confirms or corrects them. If
// this firmware has been found not to answer the command, the whole edit buffer carries the flags
// instead.
void DeviceSession::sendPresetFlags(int mask, int values) {
    if (!model.editBuffer) return;
    PresetImage copy = *model.editBuffer;
    if (mask & flagCcIn) copy.header[presetHeader::ccIn] = (values & flagCcIn) ? 1 : 0;
    if (mask & flagCcOut) copy.header[presetHeader::ccOut] = (values & flagCcOut) ? 1 : 0;
    if (mask & flagLink) {
        copy.link = (values & flagLink) != 0;
        copy.hasLink = true;
        copy.keepVoiceKeyRows(voiceKeyRowsForLink);
    }
    model.editBuffer = copy;
    model.link = copy.link;
    changed();
    if (presetFlagsByEditBuffer) {
        sendEditBuffer(copy);
        return;
    }
    transport.sendSysEx(protocol::number(Cmd::SET_PRESET_FLAGS), uint8_t(mask), 0, 0, {uint8_t(values & 7)});
    host.cancel(presetFlagsTimer);
    // Remembered before the wait, so the watch can tell a lost answer from firmware that has not
    // answered this command before.
    const bool answeredBefore = presetFlagsAnswered;
    const unsigned epoch = editBufferEpoch;
    presetFlagsTimer = later(presetFlagsWatchMs, [this, mask, values, answeredBefore, epoch] {
        presetFlagsWatch(mask, values, answeredBefore, epoch);
    });
}

// Runs only if no answer came in time, since presetFlagsAnswer cancels the timer. Firmware that
// has answered before gets the command once more, without a new watch. Otherwise the command is
// taken as unknown, and later flag changes go straight into an edit buffer upload.
void DeviceSession::presetFlagsWatch(int mask, int values, bool answeredBefore, unsigned epoch) {
    presetFlagsTimer = -1;
    // Another preset loaded meanwhile must not be overwritten by the old buffer.
    if (epoch != editBufferEpoch || !model.editBuffer || !transport.isOpen()) return;
    if (answeredBefore) {
        host.log("DeviceSession: no answer to SET_PRESET_FLAGS yet, sending it again");
        transport.sendSysEx(protocol::number(Cmd::SET_PRESET_FLAGS), uint8_t(mask), 0, 0, {uint8_t(values & 7)});
        return;
    }
    presetFlagsByEditBuffer = true;
    host.log("DeviceSession: no answer to SET_PRESET_FLAGS, sending the edit buffer instead");
    sendEditBuffer(*model.editBuffer);
}

}  // namespace orvel6
