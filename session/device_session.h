// The system's conversation with the ORVEL 6: the handshake and keepalive, the reading of the
// edit buffer and the preset list, the handling of everything the instrument sends, one queue of
// library operations, and the page's gestures. Main thread only; nothing is locked.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/device_model.h"
#include "model/firmware_progress.h"
#include "model/json_read.h"
#include "protocol/admin.h"
#include "protocol/commands.h"
#include "protocol/manifest.h"
#include "protocol/preset_image.h"
#include "protocol/sysex.h"
#include "protocol/zip.h"
#include "transport/host.h"
#include "transport/transport.h"

namespace orvel6 {

class FirmwareInstaller;

namespace testing {
struct SessionProbe;
}

// "bank.sub.preset", each counted from 1.
std::string slotLabel(int bank, int sub, int preset);
// A text as the instrument keeps it: whole, or cut where its metadata packet cuts it (an
// upload's long description or author is stored that way).
bool sameStoredText(const std::string& shown, const std::string& expected, size_t packetLimit);

class DeviceSession : private Transport::Listener {
public:
    // One operation of the queue. A builder that does not mention a field leaves it as given.
    struct LibraryOp {
        std::string label{};  // shown with "…" while it runs, " done" or " failed: …" at the end
        std::function<void()> send{};  // must be set
        uint8_t replyCmd = 0;
        bool expectsReply = false;   // an answer of replyCmd with a status byte ends it
        int timeoutMs = 0;           // answer time-out, when settleMs is 0
        bool completesOnListChange = false;
        int settleMs = 0;            // above 0: done this long after the send, whatever arrives
        int delayMs = 0;             // wait before sending
        int resendsLeft = 0;         // re-sends after a time-out
        int busyRetries = 3;         // re-sends after refusals
        bool continueOnFailure = false;
        bool paced = false;          // heavy: waits for quiet, starts the quiet period after
        bool refreshListAfter = false;
        bool completesOnListRead = false;
        std::function<void()> fallback{};  // run instead of failing
        std::function<void()> onDone{};
        std::vector<int> slots{};    // slot indexes it changes
        // When set, an answer of replyCmd is taken for this operation only when this holds, for
        // answers that carry what they answer (the serial a SET_SERIAL stored, say).
        std::function<bool(const sysex::Frame&)> answers{};
    };

    DeviceSession(DeviceModel& model, Transport& transport, Host& host,
                  std::function<void()> onChanged);
    ~DeviceSession() override;
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Calls the change callback; every model change the session makes ends with it.
    void changed();
    // The init preset file from the application's resources.
    void setInitImage(const std::vector<uint8_t>& file);
    // The one entry for the page's and the host's gestures; errors are caught and logged.
    void handleGesture(const nlohmann::json& gesture);
    void handleGestureChecked(const nlohmann::json& gesture);

    // Firmware and service page (firmware.cpp, service.cpp).
    // False when the text is not a JSON object (out is then left as it was).
    static bool parseFirmwareList(const std::string& text, bool includeBeta,
                                  std::vector<DeviceModel::FirmwareUpdate::Entry>& out);
    // The service password check; the build's own admin::checkPassword unless given another
    // (a build without a configured secret refuses every password).
    using PasswordCheck = std::function<bool(const std::string& password)>;
    void setPasswordCheck(PasswordCheck check);

private:
    friend struct testing::SessionProbe;

    struct SlotCheck {
        std::string label;
        int slot = 0;
        manifest::Entry expected;
        unsigned listSeq = 0;  // listRequests when it was recorded
    };

    // Listener slots, in the listener's order.
    void portChanged(bool open, const std::string& portName) override;
    void controlChange(int channel, int cc, int value) override;
    void programChange(int channel, int program) override;
    void sysExReceived(const sysex::Frame& frame) override;

    // Timers. `later` acts only while the session lives and the link generation is unchanged;
    // `laterAlive` only while the session lives (for purposes that outlive a port change).
    int later(int ms, std::function<void()> fn);
    int laterAlive(int ms, std::function<void()> fn);
    void send(protocol::Cmd cmd, const std::vector<uint8_t>& payload = {});
    void sendSlot(protocol::Cmd cmd, protocol::Slot slot, const std::vector<uint8_t>& payload = {});
    bool newProtocol() const;
    // Instrument texts for the log: control characters, backslashes and bytes past ASCII escaped.
    static std::string escapedForLog(const std::string& text);
    static const char* const readingScratchpadText;

    // Connection and handshake (connection.cpp).
    void resetLinkState();
    void requestVersion();
    void versionCheck();
    void onVersion(const std::string& text);
    void firstVersionAnswer();
    void applyChunkSpacing();
    void keepalive();
    void requestSync();
    // A new read asked for by a user action: its re-asks start afresh.
    void requestFreshSync();
    void scheduleSync(int ms);
    void beginBusy(const std::string& text, int ms, bool wait);

    // Incoming messages (dispatch.cpp).
    bool storeReading(const sysex::Frame& frame);
    bool takesAnswer(const sysex::Frame& frame) const;
    void operationAnswer(const sysex::Frame& frame);
    void notification(const sysex::Frame& frame);
    void listChanged();
    void editBufferData(const sysex::Frame& frame);
    void applyEditBuffer(PresetImage image);
    void slotDump(const sysex::Frame& frame);
    void offerExport(const std::vector<uint8_t>& bytes, const PresetImage& image);
    void editBufferResult(const sysex::Frame& frame);
    void presetFlagsAnswer(const sysex::Frame& frame);
    void globalsChunk(const sysex::Frame& frame);
    // Called by the send of a slot read: its dump is awaited, and uploaded to copyTo when given
    // (a copy by transfer); a read without copyTo never leaves an earlier copy's target armed.
    void expectDump(protocol::Slot slot, std::optional<protocol::Slot> copyTo = std::nullopt);

    // Operation queue (queue.cpp).
    void enqueue(LibraryOp op);
    void enqueuePaced(LibraryOp op);
    void runNextOp();
    void sendStep();
    void answerTimeout();
    void resendOp();
    void finishOp(bool ok, const std::string& detail);
    void noteLateAnswers(const LibraryOp& op);
    // Empties the queue without running any completion; the running operation's timers go stale.
    void stopQueue();
    void clearBulkState();      // backup, restore, import and held list reads
    void clearBackupRestore();  // the same without the import counters
    bool pacedQueued() const;
    bool awaitingAnswer() const;  // the running operation's current attempt has been sent
    void breather();
    void resumeQueue();
    void beginTask(const std::string& name);
    void endTask();
    void cancelTask();
    void libraryReport(const std::string& text, bool error);
    void queueIdle();

    // Preset list and slot checks (preset_list.cpp).
    void scheduleManifest(int ms);
    void requestManifest();
    // A read asked for directly (the "manifest" gesture, a kept backup): a fresh round, or one
    // owed until the queue drains while a paced upload is under way.
    void readManifestNow();
    void manifestChunk(const sysex::Frame& frame);
    void manifestWatchdog(bool afterChunk);
    void manifestIdle();
    void manifestOver(bool ok, const std::string& detail);
    void expectSlotOp(const std::string& label, protocol::Cmd cmd, int slotA, int slotB);
    void verifySlotChecks();
    void forgetSlots(const std::vector<int>& slots);
    void dropSlotChecks();

    // Later concerns; each file replaces its outline.
    // gestures.cpp
    bool gestureLibrary(const std::string& type, const nlohmann::json& gesture);
    bool gestureFirmware(const std::string& type, const nlohmann::json& gesture);
    bool gestureBackup(const std::string& type, const nlohmann::json& gesture);
    bool gestureAdmin(const std::string& type, const nlohmann::json& gesture);
    // editing.cpp
    void mirrorPanelEdit(int channel, int cc, int value);
    // undo.cpp
    void undoClear();
    // library.cpp
    void queueCopyUpload(protocol::Slot from, protocol::Slot to, std::vector<uint8_t> deflated);

    // Slots, the library, backup and restore: slots.cpp, library.cpp, library_import.cpp,
    // backup.cpp, restore.cpp. Every slot an upload stores is checked against the next preset
    // list requested after it (expectSlotContents); that list is read even when the page has
    // not asked for it.
    struct ImportItem {
        protocol::Slot slot{};
        std::vector<uint8_t> deflated;
        std::string displayName;
        manifest::Entry entry;  // what the list should show there afterwards
    };
    static constexpr const char* settingsMember = "global_settings.json";
    struct RestoreItem {
        protocol::Slot slot{};
        std::vector<uint8_t> bytes;
        manifest::Entry entry;
    };
    // False unless the object holds all three keys; each is read as an integer clamped to 0..5
    // (a key of another type throws JsonTypeError).
    static bool slotFrom(const nlohmann::json& object, const char* bankKey, const char* subKey,
                         const char* presetKey, protocol::Slot& slot);
    static int slotIndexOf(protocol::Slot slot);
    static std::string labelFor(protocol::Slot slot);
    // The list entry a slot shows once it holds the image.
    static manifest::Entry listEntryOf(const PresetImage& image, protocol::Slot slot);
    // An upload of deflated bytes into a slot: ends on PRESET_LIST_CHANGED or after its settle
    // time, and leaves a check of the slot for the next list.
    LibraryOp uploadOp(const std::string& label, protocol::Slot slot, std::vector<uint8_t> deflated,
                       manifest::Entry expected);
    // A fresh list read now, dropping one scheduled; the operation that sends it waits for it.
    void readListForOp();
    // A slot read whose dump ends it; with copyTo, the dump is then uploaded there.
    LibraryOp slotReadOp(const std::string& label, protocol::Slot slot, std::optional<protocol::Slot> copyTo = std::nullopt);
    // An operation that sends such a read and ends with it.
    LibraryOp listReadOp(const std::string& label);
    // After single-slot changes: the list is read when the page wants it or a check waits for it.
    void refreshListAfterChange();
    // The operation "refreshing the preset list" that does so.
    LibraryOp refreshOp();
    void gestureManifest();
    void gestureSlotImport(const JsonReader& gesture, protocol::Slot slot);
    void gestureImportBatch(const nlohmann::json& gesture);
    void startImportBatch(std::vector<ImportItem> items, int skipped);
    void gestureSlotCopy(const std::string& type, const nlohmann::json& gesture, protocol::Slot from);
    void gestureSlotMeta(const nlohmann::json& gesture, protocol::Slot slot);
    void copyByTransfer(protocol::Slot from, protocol::Slot to);
    void gestureBackupStart(const nlohmann::json& gesture);
    void finishBackupArchive(const std::set<int>& occupied);
    void gestureRestore(const nlohmann::json& gesture);
    struct RestoreCheck;
    void startRestore(RestoreCheck& checked);
    // Runs step(0) to step(count - 1), each saying how many bytes it read and made, as many at
    // once as fit one bounded step and the rest at later ticks; then `then`. Nothing runs once
    // the session is gone.
    struct StepRun;
    void inSteps(size_t count, std::function<size_t(size_t)> step, std::function<void()> then);
    void stepOn(std::shared_ptr<StepRun> run);
    // The settings text as SET_SETTINGS chunks: packed whole, cut into pieces of 81 bytes.
    static std::vector<std::vector<uint8_t>> settingsChunks(const std::vector<uint8_t>& settings);
    void finishRestore(bool hadSettings);
    // After a bulk task's final list read: the slots it did not name that changed meanwhile
    // (an upload gone astray), as a note; empty when none did or no list was known before.
    std::string changedOutside(const std::optional<std::vector<manifest::Entry>>& before,
                               const std::set<int>& named) const;
    // Why a backup or restore cannot start now; empty when it can.
    std::string bulkRefusal() const;
    // The slot checks of the core, for uploads: the slot should show `expected` in the next list.
    void expectSlotContents(const std::string& label, int slot, const manifest::Entry& expected);
    // The slot's last check passed and none is pending.
    bool slotConfirmed(int slot) const;

    // Gestures and editing: gestures.cpp, keys.cpp, editing.cpp, undo.cpp, edit_buffer.cpp,
    // globals.cpp, voices.cpp. Handlers read every key they need before they act, so a gesture
    // with a wrong-typed key (a JsonTypeError) changes nothing.
    using GestureHandler = void (DeviceSession::*)(const JsonReader&);
    struct GestureRoute {
        const char* type;
        GestureHandler handler;
    };
    static const GestureRoute ownGestures[];
    static const GestureRoute laterGestures[];
    bool routeGesture(const GestureRoute* routes, const std::string& type, const JsonReader& gesture);
    void gesturePanelKey(const JsonReader& gesture);
    void gestureSetMode(const JsonReader& gesture);
    void gestureSelectGroup(const JsonReader& gesture);
    void gestureSelectSource(const JsonReader& gesture);
    void gestureDiagnostics(const JsonReader& gesture);
    void gestureRescan(const JsonReader& gesture);
    void gestureHostMidi(const JsonReader& gesture);
    void gestureLibraryCancel(const JsonReader& gesture);
    // keys.cpp: the page's keyboard, wheels and the voice keys.
    void gestureNote(const JsonReader& gesture);
    void gestureWheel(const JsonReader& gesture);
    void gestureBend(const JsonReader& gesture);
    void gestureVoiceKey(const JsonReader& gesture);
    void gestureSetVoiceKey(const JsonReader& gesture);
    void voiceKeyRelease(int voice);
    // slots.cpp (the slot and session gestures).
    void gestureLoadSlot(const JsonReader& gesture);
    void gestureWrite(const JsonReader& gesture);
    void gestureSync(const JsonReader& gesture);
    void gestureDiscardSession(const JsonReader& gesture);
    void gestureFactoryReset(const JsonReader& gesture);
    // editing.cpp
    void gestureSetParam(const JsonReader& gesture);
    void gestureSetMod(const JsonReader& gesture);
    void gestureDetach(const JsonReader& gesture);
    void sendParameter(int group, const protocol::Parameter& p, float f, int value7, bool ownGroup);
    void sendModulation(int group, int source, int destination, float depth, bool positive, bool enabled,
                        bool ownGroup);
    // The channel of a voice group: the preset channel in MPE mode, else the group's own.
    int channelForGroup(int group) const;
    // The channel of an older firmware's control change for one voice group (the preset channel
    // for all groups when `spread`), after CC 114 with the group where it goes through the
    // preset channel.
    int legacyChannel(int group, bool spread);
    void selectGroupOnPresetChannel(int group);
    bool canSendEdits() const;  // the link is open and the firmware known
    // undo.cpp
    void undoPush(const std::string& key);
    void gestureUndo(const JsonReader& gesture);
    void gestureUndoGroup(const JsonReader& gesture);
    int restoreGroup(int group, const VoiceGroupImage& snapshot);
    // edit_buffer.cpp
    void gestureInit(const JsonReader& gesture);
    void gestureReload(const JsonReader& gesture);
    void gestureSendToDevice(const JsonReader& gesture);
    void gestureCopyGroup(const JsonReader& gesture);
    void gesturePasteGroup(const JsonReader& gesture);
    void gestureSetFlags(const JsonReader& gesture);
    // False (nothing sent) when the image cannot be written.
    bool sendEditBuffer(const PresetImage& image);
    void sendChunked(protocol::Cmd cmd, protocol::Slot slot, const std::vector<uint8_t>& bytes);
    int uploadSettleMs(const std::vector<uint8_t>& deflated) const;
    void sendPresetFlags(int mask, int values);
    void presetFlagsWatch(int mask, int values, bool answeredBefore, unsigned epoch);
    // Another preset takes the edit buffer's place: pending re-sends and watches of the old
    // buffer must not overwrite it.
    void editBufferReplaced();
    // True (once) for the instrument's slot notice that follows an upload of ours.
    bool ownUploadNotice();
    // The image's slot when its header bytes name one of the 216 (each 0..5).
    static std::optional<protocol::Slot> storedSlot(const PresetImage& image);
    // globals.cpp
    void gestureSetGlobal(const JsonReader& gesture);
    // The setter with the value, then its reader.
    void sendGlobalSetting(protocol::Cmd setter, int value);
    // voices.cpp
    void gestureAssignVoice(const JsonReader& gesture);
    void gestureUnison(const JsonReader& gesture);
    void gestureGroupUnison(const JsonReader& gesture);
    void sendUnison(int target, bool on);
    bool hasSetUnison() const;
    // The highest-numbered voice group holding voice v, or -1.
    int voiceOwner(int voice) const;

    // Firmware list, download and installation (firmware.cpp).
    void firmwareList(const std::string& url, bool beta);
    void firmwareFetch(const std::string& url, const std::string& file, const std::string& version);
    void firmwareFile(const std::string& data, const std::string& name);
    void firmwareInstall(bool direct);
    void startInstall(const std::vector<uint8_t>& image, bool switchToUpdateMode, unsigned address,
                      bool bootloader, const std::string& name);
    void installProgress(const FirmwareProgress& progress);
    // The instrument's first version answer while it was awaited after an installation.
    void restartWaitOver();
    // An installation runs, or its end waits for the instrument's return.
    bool installationBusy() const;
    void resetProgress();
    // One download of a kind at a time: starting one stops the one before it, and each ends
    // within its limit's time, as a failure when the server has not finished by then.
    struct FetchSlot {
        unsigned seq = 0;
        int timer = 0;
        Host::StopFetch stop;
    };
    // Host::fetch whose completion does nothing once the session is gone or the slot has moved on.
    void fetchOnce(FetchSlot& slot, const std::string& address, const downloads::Limit& limit, Host::FetchDone done);
    void stopFetch(FetchSlot& slot);
    // Clears what the refusals made while it ran left behind.
    void installationEnded();

    // Service page (service.cpp).
    void adminReport(const std::string& text, bool error);
    void adminTouch();  // restarts the idle relock
    void adminUnlock(const std::string& password);
    void lockPage(const std::string& status);
    void adminSet(const std::string& id, double value);
    void setAdminFraction(protocol::Cmd setter, protocol::Cmd reader, double value);
    void setAdminLevel(protocol::Cmd setter, protocol::Cmd reader, int maximum, double value);
    void adminSetSerial(const std::string& serial);
    void readServiceValues();  // the advanced settings and the serial
    void bootloaderFlash(const std::string& url, const std::string& file);

    DeviceModel& model;
    Transport& transport;
    Host& host;
    std::function<void()> onChanged;
    // Held weakly by every timer closure, so none touches the session once it is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // Connection.
    unsigned generation = 0;
    int versionAttempts = 0;
    int keepaliveTimer = -1;
    int syncAttempts = 0;
    unsigned syncSeq = 0;
    unsigned readSeq = 0;
    bool keepSelection = false;

    // Incoming streams.
    sysex::ChunkAssembler editChunks;
    sysex::ChunkAssembler dumpChunks;
    protocol::Slot dumpSlot{};
    bool dumpExpected = false;
    protocol::Slot copyTarget{};
    bool copyPending = false;
    bool collectingGlobals = false;
    std::vector<std::optional<std::vector<uint8_t>>> globalsChunks;
    int globalsReceived = 0;

    // Operation queue.
    std::deque<LibraryOp> ops;
    bool opRunning = false;
    bool opHeld = false;
    bool opSent = false;       // the current attempt's send has run
    bool opResent = false;     // the running operation was sent again after a time-out
    bool breatherActive = false;
    int breatherTimer = -1;
    int opTimer = -1;
    unsigned opSerial = 0;
    int refusalCount = 0;
    bool holdListReads = false;
    // After an operation that was sent again ends, a late answer of its command may still come:
    // the next operation awaiting that command is not sent before this time.
    uint8_t lateAnswerCmd = 0;
    double lateAnswerUntilMs = 0;
    // libraryStatusSeq of the "no ORVEL 6 connected" report of a lost task, of a failed
    // operation, or of a report that a slot does not hold what was stored; a reopening keeps
    // that report until a newer status replaces it.
    int lostTaskStatusSeq = -1;
    // The status of an import or restore that Cancel stopped: a slot check its final list read
    // fails is added to it rather than shown in its place, so "stopped" is still said.
    int stoppedTaskStatusSeq = -1;

    // Preset list.
    bool listWanted = false;
    sysex::ChunkAssembler manifestChunks;
    int manifestAttempts = 0;
    int manifestTimer = -1;
    unsigned manifestSeq = 0;
    bool manifestScheduled = false;
    bool listDeferred = false;
    unsigned listRequests = 0;
    std::optional<std::map<int, manifest::Entry>> slotBaseline;
    std::set<int> unknownSlots;
    // Slots an operation changed, with listRequests at that time: unpredictable until a list
    // requested afterwards has arrived, whether or not a projection was held then.
    std::map<int, unsigned> changedSlots;
    std::vector<SlotCheck> slotChecks;

    // Gestures.
    // Per voice: a newer audition of one voice supersedes its older one, never another voice's.
    std::array<int, DeviceModel::groupCount> auditionSeq{};
    // A note's release goes where its note-on went, whatever changed in between.
    struct SoundingNote {
        int channel = -1;  // -1: nothing sounding
        int note = 0;
    };
    std::array<int, 128> keyboardChannels{};  // by note: the channel it sounds on, 0 for none
    std::array<SoundingNote, DeviceModel::groupCount> voiceKeyNotes{};
    std::array<SoundingNote, DeviceModel::groupCount> auditionNotes{};
    // Raised when another preset takes the edit buffer's place (a slot load, a program change,
    // a session preset sent); a read-back of the buffer just sent leaves it.
    unsigned editBufferEpoch = 0;
    // Until then the instrument's slot notice is the echo of the edit buffer just uploaded.
    double ownUploadNoticeUntilMs = 0;

    // Undo.
    std::deque<PresetImage> undoStack;
    std::string undoLastKey;
    double undoLastPushMs = 0;
    double undoGroupUntilMs = 0;
    bool undoGroupPushed = false;

    // Edit buffer and preset flags.
    std::optional<PresetImage> initImage;
    std::vector<uint8_t> lastUpload;
    protocol::Slot lastUploadSlot{};
    int uploadResends = 0;
    int presetFlagsTimer = -1;
    bool presetFlagsByEditBuffer = false;
    bool presetFlagsAnswered = false;

    // Library, backup and restore.
    bool importRunning = false;
    int importTotal = 0;
    int importFailures = 0;
    bool backupRunning = false;
    std::vector<zip::Entry> backupEntries;
    int backupFailures = 0;
    int backupEmpty = 0;
    std::string backupFileName;
    uint16_t backupDosDate = 33;
    uint16_t backupDosTime = 0;
    bool restoreRunning = false;
    int restoreFailures = 0;
    bool restoreHasSettings = false;
    std::optional<nlohmann::json> pendingBackup;
    // Slots whose latest check failed.
    std::set<int> mismatchedSlots;
    // Found while operations ran: shown when the queue drains, in place of its " done".
    std::string heldMismatch;
    // Added to the queue's final status when it drains (a restore's skipped members, say).
    std::string endNote;
    bool endNoteError = false;

    // Slots, service page, firmware.
    int factoryResetSeq = 0;
    int unlockFailures = 0;
    int lockoutSeq = 0;
    int relockSeq = 0;
    std::unique_ptr<FirmwareInstaller> installer;
    unsigned installSeq = 0;

    // Firmware and service page, beyond what a port change resets (firmware.cpp, service.cpp).
    // One slot per kind of download: only the latest of a kind runs and is answered.
    FetchSlot listFetch;
    FetchSlot firmwareLogFetch;
    FetchSlot configuratorLogFetch;
    FetchSlot imageFetch;  // stopped by local files too
    FetchSlot bootloaderFetch;
    bool bootloaderLoading = false;  // a bootloader download is under way
    bool fetchedFromList = false;    // the kept image was downloaded with a version
    bool installBootloader = false;
    unsigned installGeneration = 0;  // the link generation when the installation started
    std::string installVersion;      // the version the instrument should come back with
    int relockTimer = 0;
    PasswordCheck passwordCheck = [](const std::string& password) { return admin::checkPassword(password); };

    // What the model must not lose while the instrument's edit buffer is read back, nor keep
    // once the instrument has replaced it (editing.cpp, edit_buffer.cpp, connection.cpp).
    // The instrument builds its answer when it is asked: a live edit sent after the request is
    // missing from the image that arrives, so the latest of each (by key: what it edits, in
    // which group) is kept from the request on and applied again to that image.
    struct LiveEdit {
        std::string key;
        std::function<void()> apply;  // changes the model only; the instrument has it already
    };
    std::vector<LiveEdit> editsDuringRead;
    // Applies the edit to the model now, and keeps it while a read of the edit buffer is under way.
    void liveEdit(std::string key, std::function<void()> apply);
    // The voice leaves its owner and joins the target (-1: no group), in the model only.
    void assignVoiceInModel(int voice, int target);
    void editParameter(int group, const protocol::Parameter& p, float f, int value7);
    void editModulation(int group, int source, int destination, float depth, bool positive, bool enabled);
    void replayLiveEdits();
    // The instrument replaced its edit buffer itself: neither undo nor a kept edit may reach it.
    void instrumentReplacedEditBuffer();
    // An image's slot and deflated bytes for an upload; none (logged) when its slot bytes name
    // no slot of the 216 or it cannot be written.
    struct Upload {
        protocol::Slot slot;
        std::vector<uint8_t> bytes;
    };
    std::optional<Upload> prepareUpload(const PresetImage& image);
    // The version asked again after an installation, with the firmware kept: its answer ends
    // the wait for the instrument's return. Every version request raises versionSeq, so only the
    // latest request's check runs.
    void reaskVersion();
    unsigned versionSeq = 0;
    bool versionReasked = false;
    // ChunkAssembler::add, except that a stream whose first chunk announces more than a chunked
    // transfer carries drops what was gathered, and is logged.
    bool gatherChunk(sysex::ChunkAssembler& chunks, const sysex::Frame& frame, const char* stream);
    size_t globalsBytes = 0;  // of the settings pieces held
    // Settings pieces past the largest packed image: dropped, and the read fails (logged).
    void dropSettingsStream();
    void stopCollectingGlobals();

    // Proof of what was stored (read_back.cpp): a slot an upload stored is read back, after its
    // list check, and is done only when the dump has the sound, texts and category sent; the
    // settings a restore sent are read back too.
    // What a slot must be found holding: a deflated preset, or no bytes for an empty slot;
    // unset until it is known (a native copy, move or swap reads its slots before the command).
    using ExpectedSound = std::shared_ptr<std::optional<std::vector<uint8_t>>>;
    // The read of the slot, compared with `sent`; onMatch runs only when it matched.
    LibraryOp readBackOp(const std::string& label, protocol::Slot slot, const std::vector<uint8_t>& sent,
                         std::function<void()> onMatch = {});
    // The same read, compared with what `expected` holds once it runs; `what` names that in an
    // error ("what was sent", "what 1.1.4 held").
    LibraryOp readBackOp(const std::string& label, protocol::Slot slot, ExpectedSound expected, std::string what,
                         std::function<void()> onMatch = {});
    // Reads what the slot holds before a command moves it elsewhere, into `into`; a dump that
    // is not a preset fails the operation, since nothing could be proven.
    LibraryOp soundReadOp(const std::string& label, protocol::Slot slot, ExpectedSound into);
    // The list read and then the read-back of a slot just stored, queued at `at` (or the end).
    void enqueueStoreProof(const std::string& label, protocol::Slot slot, const std::vector<uint8_t>& sent,
                           std::function<void()> onMatch = {});
    void readBackDump(const std::vector<uint8_t>& bytes);
    // The last operation of a task whose read-backs follow its list read: it carries the
    // task's final label, set when that read was sent.
    // atEnd runs as it is sent (a read that must not meet the read-backs, say).
    LibraryOp taskEndOp(std::shared_ptr<std::string> label, std::function<void()> atEnd = {});
    // The slot does not hold what was stored: an error naming it, kept to the task's end.
    void storeFailed(const std::string& label, int slot, const std::string& why,
                     const std::string& what = "what was sent");
    // Ends the running operation as done right after its send step.
    void finishOpSoon();
    // A task's final text with the failures found while it ran.
    std::string withHeldFailures(std::string status) const;
    // A list read failed: a backup kept for it is dropped, and this says so (empty when none was).
    std::string keptBackupDropped();
    // The settings just uploaded, read back and compared with what was sent.
    LibraryOp settingsReadBackOp(std::vector<uint8_t> sent);
    // What a complete settings answer holds, or nothing when a chunk is missing or cut short.
    std::optional<std::vector<uint8_t>> settingsFromChunks() const;
    // Asks for the settings, collecting their chunks afresh.
    void requestSettings();
    // Every chunk of a settings answer has come: stored by a backup, compared by a restore.
    void settingsAnswered();
    struct ReadBack {
        std::string label;
        int slot = -1;
        std::optional<PresetImage> sent;
        bool empty = false;  // the slot must be empty
        std::string what;
        std::function<void()> onMatch;
        ExpectedSound before;  // set: the dump is what the slot holds before a command
    };
    // The packed settings text is cut into pieces of this length; an instrument may send longer ones.
    static constexpr size_t settingsPieceBytes = 81;
    std::optional<ReadBack> readBack;
    std::optional<std::vector<uint8_t>> settingsExpected;
    // Test seam: when set, stored slots are taken as done without their read-back (so that the
    // fault campaign can show it sees what the session does not).
    bool readBackSkipped = false;
    // The instrument accepted the factory reset under way: only then is its return the reset's end.
    bool factoryResetAccepted = false;
};

}  // namespace orvel6
