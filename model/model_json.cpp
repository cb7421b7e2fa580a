// The page's picture of the instrument and the editor, rebuilt in full for every push.
#include "model/device_model.h"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "model/json_build.h"
#include "model/json_out.h"
#include "model/shipped_texts.h"

namespace orvel6 {

namespace {

using json = nlohmann::json;

// True from 1.2 on: 1.1.9 fails, 1.2.0 and 2.0.0 pass. With no firmware known the answer is false.
bool speaksEditorProtocol(const std::optional<FirmwareVersion>& firmware) {
    return firmware && (firmware->major > 1 || (firmware->major == 1 && firmware->minor >= 2));
}

// The build is left out, since deviceJson sends it under its own key.
std::string versionNumbers(const FirmwareVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

json diagnosticsJson(const DeviceModel& m) {
    return JsonObject()
        .add("freeMemory", m.freeMemory)
        .add("usedMemory", m.usedMemory)
        .add("usbRecoveries", m.usbRecoveries)
        .add("usbRefused", m.usbRefused)
        .add("scheduleMisses", m.scheduleMisses)
        .add("rxQueue", m.rxQueue)
        .add("txQueue", m.txQueue)
        .add("refusals", m.refusals)
        .add("upMinutes", m.upMinutes)
        .take();
}

// The version and build keys are present even when no firmware is known, then as empty strings.
// toJson's own firmware key is null in that case.
json deviceJson(const DeviceModel& m) {
    JsonObject device;
    device.add("version", m.firmware ? versionNumbers(*m.firmware) : std::string())
        .add("build", m.firmware ? m.firmware->build : std::string())
        .add("serial", m.serial)
        .add("uuid", m.uuid)
        .add("powerUps", m.powerUps)
        .add("totalMinutes", m.totalMinutes);
    // Without diagnostics the key is missing altogether, so the page can tell unknown figures from
    // real zeros.
    if (m.hasDiagnostics) device.add("diagnostics", diagnosticsJson(m));
    return device.add("silentRetries", m.silentRetries).take();
}

json sessionJson(const DeviceModel& m) {
    JsonObject session;
    session.add("pending", m.sessionPending);
    // Name and slot appear only while there is a session; pending is sent either way.
    if (m.session) session.add("name", m.session->name).add("slot", m.session->slotName());
    return session.take();
}

const char* readingText(const DeviceModel& m) {
    // The preset list wins if both flags are set. An empty string means that neither is being
    // read.
    if (m.readingPresetList) return "preset list";
    if (m.readingScratchpad) return "scratchpad";
    return "";
}

// Turns the image's four rows, one per property, into one object per voice: voice 2 takes
// keys[0][2] as its note, keys[1][2] as its velocity, and so on. The length comes from row 0, so
// the other rows must be at least as long.
json voiceKeysJson(const PresetImage& image) {
    const auto& keys = image.voiceKeys;
    json voices = json::array();
    // nlohmann::json has no reserve of its own, so the underlying array is reached by reference.
    // This works only because the value was created as an array; on another type get_ref throws.
    voices.get_ref<json::array_t&>().reserve(keys[0].size());
    for (size_t v = 0; v < keys[0].size(); ++v) {
        voices.push_back(JsonObject()
                             .add("note", keys[0][v])
                             .add("velocity", keys[1][v])
                             .add("aftertouch", keys[2][v])
                             .add("modwheel", keys[3][v])
                             .take());
    }
    return voices;
}

// Adds to the caller's object instead of returning one, so these keys end up beside the dirty and
// link keys in presetJson. The first two rows of voiceKeys are sent twice, flat as noteKeys and
// noteVelocities and again inside each voice object.
void addEditBuffer(JsonObject& preset, const PresetImage& image) {
    preset.add("slot", image.slotName())
        .add("bank", image.header[presetHeader::bank])
        .add("sub", image.header[presetHeader::sub])
        .add("num", image.header[presetHeader::num])
        .add("name", image.name)
        .add("category", image.category)
        .add("author", image.author)
        .add("description", image.description)
        .add("noteKeys", image.voiceKeys[0])
        .add("noteVelocities", image.voiceKeys[1])
        .add("voiceKeys", voiceKeysJson(image));
}

// With no edit buffer the slot, name and text keys are missing, while the state kept in the model
// itself is still sent.
json presetJson(const DeviceModel& m) {
    JsonObject preset;
    if (m.editBuffer) addEditBuffer(preset, *m.editBuffer);
    preset.add("dirty", m.dirty);
    // Left out until applyNotify has seen a first dirty report for a group, because until then the
    // flags hold no reported state.
    if (m.groupDirtyKnown) preset.add("groupDirty", m.groupDirty);
    // With no edit buffer there is no header to read, and both controller flags are sent as 1.
    return preset.add("link", m.link)
        .add("ccIn", m.editBuffer ? int(m.editBuffer->header[presetHeader::ccIn]) : 1)
        .add("ccOut", m.editBuffer ? int(m.editBuffer->header[presetHeader::ccOut]) : 1)
        .add("unison", m.unison)
        .add("selectedGroup", m.selectedGroup)
        .add("mode", m.mode)
        .add("mpe", m.mpe)
        .add("channel", m.presetChannel)
        .take();
}

// The preset channel and mpe are also sent in presetJson, there as channel and mpe. Both places
// read the same fields, so they agree within one push.
json globalsJson(const DeviceModel& m) {
    return JsonObject()
        .add("local", m.localControl)
        .add("pgmIn", m.pgmIn)
        .add("pgmOut", m.pgmOut)
        .add("catchup", m.potCatchup)
        .add("brightness", m.ledBrightness)
        .add("presetChannel", m.presetChannel)
        .add("mpe", m.mpe)
        .add("groupChannels", m.groupChannels)
        .take();
}

json adminJson(const DeviceModel::Admin& a) {
    // The nested object is finished first and then moved into the outer one, which saves a copy.
    json advanced = JsonObject()
                        .add("catchupDelta", jsonNumber(a.catchupDelta))
                        .add("moveDetectDelta", jsonNumber(a.moveDetectDelta))
                        .add("moveThreshold", jsonNumber(a.moveThreshold))
                        .add("moveHysteresis", jsonNumber(a.moveHysteresis))
                        .add("voiceLevelExponent", jsonNumber(a.voiceLevelExponent))
                        .add("thdLevel", a.thdLevel)
                        .add("extInConsumerLevel", a.extInConsumerLevel)
                        .take();
    return JsonObject()
        .add("unlocked", a.unlocked)
        .add("lockoutMs", a.lockoutMs)
        .add("status", a.status)
        .add("error", a.error)
        .add("statusSeq", a.statusSeq)
        .add("bootloaderStep", a.bootloaderStep)
        .add("advanced", std::move(advanced))
        .take();
}

// Neither the fetched image nor the changelog text is included: the image is represented by its
// size, the changelog by its sequence number, and the texts come from changelogsJson.
json firmwareUpdateJson(const DeviceModel::FirmwareUpdate& f) {
    json list = json::array();
    for (const auto& e : f.list)
        list.push_back(JsonObject().add("version", e.version).add("file", e.file).add("beta", e.beta).take());
    // If the installer has finished but waitingForRestart is set, the page sees running true and
    // done false. When the wait is cleared, done turns true.
    return JsonObject()
        .add("available", f.available)
        .add("list", std::move(list))
        .add("listLoading", f.listLoading)
        .add("listError", f.listError)
        .add("changelogSeq", f.changelogSeq)
        .add("changelogError", f.changelogError)
        .add("fetchedVersion", f.fetchedVersion)
        .add("fetchedFrom", f.fetchedFrom)
        .add("fetchedBytes", f.fetchedImage.size())
        .add("fetching", f.fetching)
        .add("fetchError", f.fetchError)
        .add("stage", f.progress.stage)
        .add("percent", jsonNumber(f.progress.percent))
        // Between the installer's end and the instrument's return the installation is not over.
        .add("running", f.progress.running || f.waitingForRestart)
        .add("done", f.progress.done && !f.waitingForRestart)
        .add("failed", f.progress.failed)
        .add("error", f.progress.error)
        .add("result", f.result)
        .take();
}

// Kept small because it goes out with each push: the preset rows and the export data are left to
// libraryJson, which sends the export under the same sequence number as exportSeq here.
json libraryStatusJson(const DeviceModel& m) {
    // Counts the occupied slots only: three entries of which one is marked empty give 2. The total
    // key below belongs to the running task and is not the counterpart of this number.
    const auto used = std::count_if(m.presetList.begin(), m.presetList.end(),
                                    [](const manifest::Entry& e) { return !e.empty; });
    return JsonObject()
        .add("loaded", m.libraryLoaded)
        .add("version", m.libraryVersion)
        .add("used", used)
        .add("busy", m.libraryBusy)
        .add("status", m.libraryStatus)
        .add("error", m.libraryError)
        .add("statusSeq", m.libraryStatusSeq)
        .add("exportSeq", m.libraryExport.seq)
        .add("task", m.libraryTask)
        .add("done", m.libraryTaskDone)
        .add("total", m.libraryTaskTotal)
        .take();
}

// The sequence number lets a reader notice a second press of the same key, for which index and
// pressed would look unchanged.
json keyJson(const DeviceModel& m) {
    return JsonObject().add("index", m.keyIndex).add("pressed", m.keyPressed).add("seq", m.keySeq).take();
}

// The selection is stored state, while the targets are worked out by editTargets at the moment of
// the push.
json uiJson(const DeviceModel& m) {
    return JsonObject().add("selected", m.selectedGroups).add("targets", m.editTargets()).take();
}

}  // namespace

// Reads the model without changing it. A key added here is sent with every push, so bulky data
// belongs in a view of its own, as with libraryJson and changelogsJson.
json DeviceModel::toJson() const {
    json groups = json::array();
    groups.get_ref<json::array_t&>().reserve(groupCount);
    // Pushed in ascending order, so the position in the array is the group number. Exactly
    // groupCount groups are sent, even if the edit buffer's image holds more.
    for (int g = 0; g < groupCount; ++g) groups.push_back(groupToJson(g));
    // An unknown port or firmware is an explicit null, while several of the nested objects drop
    // the key instead. The busyWait flag counts only while there is a busy text, so a leftover
    // flag has no effect once busy is empty.
    return JsonObject()
        .add("connection", connectionText(connection))
        .add("port", port.empty() ? json(nullptr) : json(port))
        .add("firmware", firmware ? json(firmware->toString()) : json(nullptr))
        .add("device", deviceJson(*this))
        .add("editorApi", speaksEditorProtocol(firmware))
        .add("initAvailable", initAvailable)
        .add("automationTarget", automationTarget)
        .add("extInJack", extInJack)
        .add("playing", playingVoices)
        .add("key", keyJson(*this))
        .add("hasCopiedGroup", copiedGroup.has_value())
        .add("transport", JsonObject().add("playing", hostPlaying).add("bpm", jsonNumber(hostBpm)).take())
        .add("session", sessionJson(*this))
        .add("subscribed", subscribed)
        .add("synced", synced)
        .add("reading", readingText(*this))
        .add("busy", busy)
        .add("busyWait", !busy.empty() && busyWait)
        .add("undo", undoDepth)
        .add("factoryResetting", factoryResetting)
        .add("host", host)
        .add("hostMidiIn", hostMidiIn)
        .add("version", std::string(configuratorVersion()))
        .add("preset", presetJson(*this))
        .add("globals", globalsJson(*this))
        .add("groups", std::move(groups))
        .add("admin", adminJson(admin))
        .add("firmwareUpdate", firmwareUpdateJson(firmwareUpdate))
        .add("library", libraryStatusJson(*this))
        .add("ui", uiJson(*this))
        .take();
}

}  // namespace orvel6
