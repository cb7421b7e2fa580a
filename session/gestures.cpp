// Gesture dispatch: the page's and the host's gestures by type, in a fixed order of matching,
// and the gestures too small for a file of their own (panel keys, mode, selections, diagnostics,
// rescan, host MIDI, cancel).
#include <algorithm>
#include <exception>

#include "protocol/controls.h"
#include "session/device_session.h"

namespace orvel6 {

using protocol::Cmd;

namespace {

// Keys are numbered from 0, so gesturePanelKey gives 11 as the highest.
constexpr int panelKeyCount = 12;
constexpr int sourceCount = VoiceGroupImage::modulationSources;

// A gesture type is outside text: the log gets it escaped and of bounded length.
constexpr size_t loggedTypeBytes = 64;

}  // namespace

// Matched before the library and firmware delegates are asked.
const DeviceSession::GestureRoute DeviceSession::ownGestures[] = {
    {"undo", &DeviceSession::gestureUndo},
    {"init", &DeviceSession::gestureInit},
    {"setMod", &DeviceSession::gestureSetMod},
    {"detach", &DeviceSession::gestureDetach},
    {"setParam", &DeviceSession::gestureSetParam},
    {"undoGroup", &DeviceSession::gestureUndoGroup},
    {"reload", &DeviceSession::gestureReload},
    {"assignVoice", &DeviceSession::gestureAssignVoice},
    {"setGlobal", &DeviceSession::gestureSetGlobal},
    {"setFlags", &DeviceSession::gestureSetFlags},
    {"panelKey", &DeviceSession::gesturePanelKey},
    {"setMode", &DeviceSession::gestureSetMode},
    {"selectGroup", &DeviceSession::gestureSelectGroup},
    {"unison", &DeviceSession::gestureUnison},
    {"groupUnison", &DeviceSession::gestureGroupUnison},
    {"loadSlot", &DeviceSession::gestureLoadSlot},
    {"selectSource", &DeviceSession::gestureSelectSource},
    {"voiceKey", &DeviceSession::gestureVoiceKey},
    {"setVoiceKey", &DeviceSession::gestureSetVoiceKey},
    {"diagnostics", &DeviceSession::gestureDiagnostics},
    {"sync", &DeviceSession::gestureSync},
    {"sendToDevice", &DeviceSession::gestureSendToDevice},
    {"discardSession", &DeviceSession::gestureDiscardSession},
    {"write", &DeviceSession::gestureWrite},
    {"copyGroup", &DeviceSession::gestureCopyGroup},
    {"pasteGroup", &DeviceSession::gesturePasteGroup},
    {"rescan", &DeviceSession::gestureRescan},
    {"note", &DeviceSession::gestureNote},
    {"wheel", &DeviceSession::gestureWheel},
    {"bend", &DeviceSession::gestureBend},
    {"factoryReset", &DeviceSession::gestureFactoryReset},
    {nullptr, nullptr},
};

// Matched after the library and firmware delegates, before the backup and service ones.
const DeviceSession::GestureRoute DeviceSession::laterGestures[] = {
    {"libraryCancel", &DeviceSession::gestureLibraryCancel},
    {"hostMidi", &DeviceSession::gestureHostMidi},
    {nullptr, nullptr},
};

// The outer guard for gestures: an exception thrown while one is read or carried out ends that
// gesture with a log line and does not reach the caller. Changes made before the throw stay, which
// is why handlers should read all their fields first.
void DeviceSession::handleGesture(const nlohmann::json& gesture) {
    try {
        handleGestureChecked(gesture);
    } catch (const std::exception& e) {
        // The texts of the reading errors name keys and types, never values.
        host.log(std::string("DeviceSession: bad gesture: ") + e.what());
    }
}

// The first route that knows the type takes the gesture and the rest are not asked, so a type
// added to an earlier table hides the same type further down. Each delegate must return false for
// types that are not its own.
void DeviceSession::handleGestureChecked(const nlohmann::json& gesture) {
    const JsonReader g(gesture, WrongType::Error);
    const std::string type = g.string("type");
    if (routeGesture(ownGestures, type, g)) return;
    if (gestureLibrary(type, gesture) || gestureFirmware(type, gesture)) return;
    if (routeGesture(laterGestures, type, g)) return;
    if (gestureBackup(type, gesture) || gestureAdmin(type, gesture)) return;
    // Cut first and escaped afterwards, so that no escape sequence is split; the logged text can
    // therefore be longer than 64 characters. The dots show that something was cut off.
    const std::string shown = escapedForLog(type.substr(0, loggedTypeBytes)) + (type.size() > loggedTypeBytes ? "..." : "");
    host.log("DeviceSession: unknown gesture '" + shown + "'");
}

// Stops at the entry with a null type, so each table must end with one, or the loop would run past
// its end. Returns true once the handler has run, even if that handler chose to do nothing.
bool DeviceSession::routeGesture(const GestureRoute* routes, const std::string& type, const JsonReader& gesture) {
    for (const GestureRoute* r = routes; r->type != nullptr; ++r) {
        if (type == r->type) {
            (this->*(r->handler))(gesture);
            return true;
        }
    }
    return false;
}

// Sent only over an open connection with the new protocol; otherwise the key is dropped without a
// message. The model is not touched here.
void DeviceSession::gesturePanelKey(const JsonReader& g) {
    const int key = g.integer("key", 0, 0, panelKeyCount - 1);
    const bool on = g.boolean("on", false);
    if (!transport.isOpen() || !newProtocol()) return;
    transport.sendSysEx(protocol::number(Cmd::PANEL_KEY), uint8_t(key), on ? 1 : 0, 0, {});
}

// Any number other than 0 counts as mode 1. The model follows right after sending, without waiting
// for an answer, and stays as it is when the mode cannot be sent.
void DeviceSession::gestureSetMode(const JsonReader& g) {
    const int mode = g.integer("mode", 0) != 0 ? 1 : 0;
    if (!transport.isOpen() || !newProtocol()) return;
    transport.sendSysEx(protocol::number(Cmd::SET_MODE), uint8_t(mode), 0, 0, {});
    model.mode = mode;
    changed();
}

// Without "add" the group replaces the selection; with it the group is toggled. The last one
// cannot be removed, so the selection does not become empty here: adding 2 to {1, 2} leaves {1},
// but adding 2 to {2} leaves {2}.
void DeviceSession::gestureSelectGroup(const JsonReader& g) {
    const int index = g.integer("index", 0, 0, DeviceModel::groupCount - 1);
    const bool add = g.boolean("add", false);
    std::set<int>& selected = model.selectedGroups;
    if (!add) {
        selected = {index};
    } else if (selected.count(index) != 0 && selected.size() > 1) {
        selected.erase(index);
    } else {
        selected.insert(index);
    }
    if (transport.isOpen() && !model.link) selectGroupOnPresetChannel(index);
    changed();
}

// Stores the source for every group being edited, even when nothing can be sent, so the page also
// follows the choice offline. Sending is decided group by group: one SysEx message each with the
// new protocol, else a control change on the group's legacy channel.
void DeviceSession::gestureSelectSource(const JsonReader& g) {
    const int source = g.integer("source", 0, 0, sourceCount - 1);
    if (model.readingScratchpad) keepSelection = true;
    for (int group : model.editTargets()) {
        // The group becomes an array index below, where a negative number would turn into a huge
        // one.
        if (group < 0 || group >= DeviceModel::groupCount) continue;
        model.selectedSource[size_t(group)] = source;
        if (!canSendEdits()) continue;
        if (newProtocol()) {
            transport.sendSysEx(protocol::number(Cmd::SET_CONTROL), uint8_t(group), protocol::cc::modulationSource,
                                0, {uint8_t(source), 0});
        } else {
            transport.sendControlChange(legacyChannel(group, false), protocol::cc::modulationSource, source);
        }
    }
    changed();
}

// Just asks for the diagnostics; nothing in the model changes until an answer is handled
// elsewhere.
void DeviceSession::gestureDiagnostics(const JsonReader&) {
    if (transport.isOpen()) send(Cmd::GET_DIAGNOSTICS);
}

void DeviceSession::gestureRescan(const JsonReader&) { transport.rescan(); }

// A gesture without "on" switches the host's MIDI input off, as false is the default.
void DeviceSession::gestureHostMidi(const JsonReader& g) {
    model.hostMidiIn = g.boolean("on", false);
    changed();
}

void DeviceSession::gestureLibraryCancel(const JsonReader&) { cancelTask(); }

}  // namespace orvel6
