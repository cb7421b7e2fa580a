// Backup of every stored preset and the global settings into one archive, handed to the page
// as the library's export file. The restore is in restore.cpp.
#include "session/device_session.h"

#include "model/base64.h"
#include "protocol/slots.h"

namespace orvel6 {

using protocol::Cmd;

namespace {

constexpr int settingsTimeoutMs = 4000;
constexpr int archiveTimeoutMs = 2000;
constexpr uint16_t defaultDosDate = 33;

std::string presetMember(int index) {
    const auto slot = *protocol::slotAt(index);
    return "preset_" + std::to_string(slot.bank) + "_" + std::to_string(slot.sub) + "_" + std::to_string(slot.num) +
           ".bin";
}

}  // namespace

bool DeviceSession::gestureBackup(const std::string& type, const nlohmann::json& gesture) {
    if (type != "backup" && type != "restore") return false;
    if (const std::string refusal = bulkRefusal(); !refusal.empty()) {
        libraryReport(refusal, true);
        return true;
    }
    if (type == "backup")
        gestureBackupStart(gesture);
    else
        gestureRestore(gesture);
    return true;
}

std::string DeviceSession::bulkRefusal() const {
    if (!backupRunning && !restoreRunning && !opRunning && ops.empty()) return {};
    if (!model.libraryTask.empty()) return "the " + model.libraryTask + " is still running";
    return "wait until the library operation under way has ended";
}

void DeviceSession::gestureBackupStart(const nlohmann::json& gesture) {
    const JsonReader g(gesture, WrongType::Error);
    const std::string fileName = g.string("fileName", "orvel6_backup.orv6-backup");
    const int dosDate = g.integer("dosDate", defaultDosDate, 0, 0xFFFF);
    const int dosTime = g.integer("dosTime", 0, 0, 0xFFFF);

    // A list that is owed or being read may not show a slot filled a moment ago: the backup
    // waits for the fresh one and is replayed at its end.
    const bool readOwed = model.readingPresetList || manifestScheduled || listDeferred || holdListReads ||
                          model.factoryResetting;
    if (!model.libraryLoaded || readOwed) {
        pendingBackup = gesture;
        listWanted = true;
        if (transport.isOpen() && !model.readingPresetList && !manifestScheduled && !model.factoryResetting)
            readManifestNow();
        return;
    }

    backupEntries.clear();
    backupFailures = 0;
    backupEmpty = 0;
    backupRunning = true;
    backupFileName = fileName;
    backupDosDate = uint16_t(dosDate);
    backupDosTime = uint16_t(dosTime);

    LibraryOp settings;
    settings.label = "reading the settings";
    settings.send = [this] { requestSettings(); };
    settings.timeoutMs = settingsTimeoutMs;
    settings.busyRetries = 1;
    // An answer that never came whole: the presets are still saved, and the status says that
    // the settings are not in the file.
    settings.fallback = [] {};
    enqueue(std::move(settings));

    // Every slot is read: the list cannot tell an empty slot from a preset without texts and
    // category, and an empty slot answers an empty dump, which is not stored.
    std::set<int> occupied;
    for (int index = 0; index < protocol::slotCount; ++index) {
        if (size_t(index) < model.presetList.size() && !model.presetList[size_t(index)].empty) occupied.insert(index);
        const protocol::Slot slot = *protocol::slotAt(index);
        LibraryOp read = slotReadOp("backing up " + labelFor(slot) + " (" + std::to_string(index + 1) + ")", slot);
        read.busyRetries = 1;
        enqueue(std::move(read));
    }

    LibraryOp archive;
    archive.label = "backup of " + std::to_string(protocol::slotCount) + " presets and the settings";
    archive.send = [this, occupied] { finishBackupArchive(occupied); };
    archive.timeoutMs = archiveTimeoutMs;
    enqueue(std::move(archive));
    beginTask("backup");
}

void DeviceSession::finishBackupArchive(const std::set<int>& occupied) {
    std::set<std::string> stored;
    for (const zip::Entry& e : backupEntries) stored.insert(e.name);
    const bool hasSettings = stored.count(settingsMember) != 0;
    const size_t presets = stored.size() - (hasSettings ? 1 : 0);

    // What the list shows but the instrument sent nothing for.
    std::vector<std::string> missing;
    if (!hasSettings) missing.push_back("the settings");
    for (int index : occupied) {
        if (stored.count(presetMember(index))) continue;
        const auto slot = *protocol::slotAt(index);
        missing.push_back(slotLabel(slot.bank, slot.sub, slot.num));
    }

    ops.front().label = "backup of " + std::to_string(presets) + (presets == 1 ? " preset" : " presets") +
                        (hasSettings ? " and the settings" : "");
    model.libraryExport.fileName = backupFileName;
    model.libraryExport.data = toBase64(zip::write(backupEntries, backupDosDate, backupDosTime));
    ++model.libraryExport.seq;

    backupRunning = false;
    backupEntries.clear();
    backupFailures = 0;
    backupEmpty = 0;
    backupFileName.clear();
    backupDosDate = defaultDosDate;
    backupDosTime = 0;
    if (!missing.empty()) {
        std::string list;
        for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
        endNote = "ORVEL 6 sent nothing for " + list + ": not in the file";
        endNoteError = true;
    }
    changed();
    // Ends after this send step; the operation's own serial keeps a stale end from another.
    later(0, [this, serial = opSerial] {
        if (serial == opSerial && opRunning) finishOp(true, "");
    });
}

}  // namespace orvel6
