// The page's picture of the instrument and the editor, rebuilt in full for every push.
#include "model/device_model.h"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "model/json_out.h"
#include "model/shipped_texts.h"

namespace orvel6 {

namespace {

using json = nlohmann::json;

bool speaksEditorProtocol(const std::optional<FirmwareVersion>& firmware) {
    return firmware && (firmware->major > 1 || (firmware->major == 1 && firmware->minor >= 2));
}

std::string versionNumbers(const FirmwareVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

json deviceJson(const DeviceModel& m) {
    json device = {
        {"version", m.firmware ? versionNumbers(*m.firmware) : std::string()},
        {"build", m.firmware ? m.firmware->build : std::string()},
        {"serial", m.serial},
        {"uuid", m.uuid},
        {"powerUps", m.powerUps},
        {"totalMinutes", m.totalMinutes},
        {"silentRetries", m.silentRetries},
    };
    if (m.hasDiagnostics) {
        device["diagnostics"] = {
            {"freeMemory", m.freeMemory},       {"usedMemory", m.usedMemory},
            {"usbRecoveries", m.usbRecoveries}, {"usbRefused", m.usbRefused},
            {"scheduleMisses", m.scheduleMisses}, {"rxQueue", m.rxQueue},
            {"txQueue", m.txQueue},             {"refusals", m.refusals},
            {"upMinutes", m.upMinutes},
        };
    }
    return device;
}

json sessionJson(const DeviceModel& m) {
    json session = {{"pending", m.sessionPending}};
    if (m.session) {
        session["name"] = m.session->name;
        session["slot"] = m.session->slotName();
    }
    return session;
}

const char* readingText(const DeviceModel& m) {
    if (m.readingPresetList) return "preset list";
    if (m.readingScratchpad) return "scratchpad";
    return "";
}

void addEditBuffer(json& preset, const PresetImage& image) {
    const auto& keys = image.voiceKeys;
    json voiceKeys = json::array();
    for (size_t v = 0; v < keys[0].size(); ++v) {
        voiceKeys.push_back({{"note", keys[0][v]}, {"velocity", keys[1][v]},
                             {"aftertouch", keys[2][v]}, {"modwheel", keys[3][v]}});
    }
    preset["slot"] = image.slotName();
    preset["bank"] = image.header[0];
    preset["sub"] = image.header[1];
    preset["num"] = image.header[2];
    preset["name"] = image.name;
    preset["category"] = image.category;
    preset["author"] = image.author;
    preset["description"] = image.description;
    preset["noteKeys"] = keys[0];
    preset["noteVelocities"] = keys[1];
    preset["voiceKeys"] = std::move(voiceKeys);
}

json presetJson(const DeviceModel& m) {
    json preset = json::object();
    if (m.editBuffer) addEditBuffer(preset, *m.editBuffer);
    preset["dirty"] = m.dirty;
    if (m.groupDirtyKnown) preset["groupDirty"] = m.groupDirty;
    preset["link"] = m.link;
    preset["ccIn"] = m.editBuffer ? int(m.editBuffer->header[3]) : 1;
    preset["ccOut"] = m.editBuffer ? int(m.editBuffer->header[4]) : 1;
    preset["unison"] = m.unison;
    preset["selectedGroup"] = m.selectedGroup;
    preset["mode"] = m.mode;
    preset["mpe"] = m.mpe;
    preset["channel"] = m.presetChannel;
    return preset;
}

json globalsJson(const DeviceModel& m) {
    return {
        {"local", m.localControl}, {"pgmIn", m.pgmIn},           {"pgmOut", m.pgmOut},
        {"catchup", m.potCatchup}, {"brightness", m.ledBrightness}, {"presetChannel", m.presetChannel},
        {"mpe", m.mpe},            {"groupChannels", m.groupChannels},
    };
}

json adminJson(const DeviceModel::Admin& a) {
    return {
        {"unlocked", a.unlocked},
        {"lockoutMs", a.lockoutMs},
        {"status", a.status},
        {"error", a.error},
        {"statusSeq", a.statusSeq},
        {"bootloaderStep", a.bootloaderStep},
        {"advanced",
         {
             {"catchupDelta", jsonNumber(a.catchupDelta)},
             {"moveDetectDelta", jsonNumber(a.moveDetectDelta)},
             {"moveThreshold", jsonNumber(a.moveThreshold)},
             {"moveHysteresis", jsonNumber(a.moveHysteresis)},
             {"voiceLevelExponent", jsonNumber(a.voiceLevelExponent)},
             {"thdLevel", a.thdLevel},
             {"extInConsumerLevel", a.extInConsumerLevel},
         }},
    };
}

json firmwareUpdateJson(const DeviceModel::FirmwareUpdate& f) {
    json list = json::array();
    for (const auto& e : f.list) list.push_back({{"version", e.version}, {"file", e.file}, {"beta", e.beta}});
    return {
        {"available", f.available},
        {"list", std::move(list)},
        {"listLoading", f.listLoading},
        {"listError", f.listError},
        {"changelogSeq", f.changelogSeq},
        {"changelogError", f.changelogError},
        {"fetchedVersion", f.fetchedVersion},
        {"fetchedFrom", f.fetchedFrom},
        {"fetchedBytes", f.fetchedImage.size()},
        {"fetching", f.fetching},
        {"fetchError", f.fetchError},
        {"stage", f.progress.stage},
        {"percent", jsonNumber(f.progress.percent)},
        // Between the installer's end and the instrument's return the installation is not over.
        {"running", f.progress.running || f.waitingForRestart},
        {"done", f.progress.done && !f.waitingForRestart},
        {"failed", f.progress.failed},
        {"error", f.progress.error},
        {"result", f.result},
    };
}

json libraryStatusJson(const DeviceModel& m) {
    const auto used = std::count_if(m.presetList.begin(), m.presetList.end(),
                                    [](const manifest::Entry& e) { return !e.empty; });
    return {
        {"loaded", m.libraryLoaded},     {"version", m.libraryVersion},
        {"used", used},                  {"busy", m.libraryBusy},
        {"status", m.libraryStatus},     {"error", m.libraryError},
        {"statusSeq", m.libraryStatusSeq}, {"exportSeq", m.libraryExport.seq},
        {"task", m.libraryTask},         {"done", m.libraryTaskDone},
        {"total", m.libraryTaskTotal},
    };
}

}  // namespace

json DeviceModel::toJson() const {
    json groups = json::array();
    for (int g = 0; g < groupCount; ++g) groups.push_back(groupToJson(g));
    return {
        {"connection", connectionText(connection)},
        {"port", port.empty() ? json(nullptr) : json(port)},
        {"firmware", firmware ? json(firmware->toString()) : json(nullptr)},
        {"device", deviceJson(*this)},
        {"editorApi", speaksEditorProtocol(firmware)},
        {"initAvailable", initAvailable},
        {"automationTarget", automationTarget},
        {"extInJack", extInJack},
        {"playing", playingVoices},
        {"key", {{"index", keyIndex}, {"pressed", keyPressed}, {"seq", keySeq}}},
        {"hasCopiedGroup", copiedGroup.has_value()},
        {"transport", {{"playing", hostPlaying}, {"bpm", jsonNumber(hostBpm)}}},
        {"session", sessionJson(*this)},
        {"subscribed", subscribed},
        {"synced", synced},
        {"reading", readingText(*this)},
        {"busy", busy},
        {"busyWait", !busy.empty() && busyWait},
        {"undo", undoDepth},
        {"factoryResetting", factoryResetting},
        {"host", host},
        {"hostMidiIn", hostMidiIn},
        {"version", std::string(configuratorVersion())},
        {"preset", presetJson(*this)},
        {"globals", globalsJson(*this)},
        {"groups", std::move(groups)},
        {"admin", adminJson(admin)},
        {"firmwareUpdate", firmwareUpdateJson(firmwareUpdate)},
        {"library", libraryStatusJson(*this)},
        {"ui", {{"selected", selectedGroups}, {"targets", editTargets()}}},
    };
}

}  // namespace orvel6
