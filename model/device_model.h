// The one record of everything the page shows: the connected instrument's state and the editor's own.
// Data members are public; the session, the host and the views read and write them on the main thread.
#pragma once

#include <array>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/firmware_progress.h"
#include "protocol/firmware_version.h"
#include "protocol/manifest.h"
#include "protocol/parameters.h"
#include "protocol/preset_image.h"
#include "protocol/voice_group_image.h"

namespace orvel6 {

class DeviceModel {
public:
    static constexpr int groupCount = 6;
    static constexpr int channelCount = 16;
    static constexpr int maxUndoDepth = 50;

    struct FirmwareUpdate {
        struct Entry {
            std::string version;  // "major.minor.patch"
            std::string file;     // image file name on the server
            bool beta = false;
        };

        bool available = false;  // a USB device interface exists, so firmware can be installed
        std::vector<Entry> list;  // newest first
        bool listLoading = false;
        std::string listError;
        std::string changelog;              // the firmware's change log, empty until fetched
        std::string changelogError;
        std::string configuratorChangelog;  // this program's change log, empty until fetched
        int changelogSeq = 0;
        std::string fetchedVersion;
        std::string fetchedFrom;
        std::vector<uint8_t> fetchedImage;  // loaded and checked, ready to install
        bool fetching = false;
        std::string fetchError;
        FirmwareProgress progress;  // the installer's latest report
        bool waitingForRestart = false;
        std::string result;  // final message of the last installation
    };

    struct Admin {
        bool unlocked = false;
        int lockoutMs = 0;  // wait before the next password attempt
        std::string status;
        bool error = false;
        int statusSeq = 0;
        double catchupDelta = -1.0;  // -1 until read
        double moveDetectDelta = -1.0;
        double moveThreshold = -1.0;
        double moveHysteresis = -1.0;
        double voiceLevelExponent = -1.0;
        int thdLevel = -1;
        int extInConsumerLevel = -1;
        std::string bootloaderStep;
    };

    struct Export {
        std::string fileName;  // suggested file name
        std::string data;      // the file's bytes in base64
        int seq = 0;           // raised with every export so the page saves each one once
    };

    int connection = 0;  // 0 no port, 1 connecting, 2 connected, 3 no response
    std::string port;
    std::string host;
    bool hostMidiIn = false;
    std::optional<FirmwareVersion> firmware;
    std::string serial;
    std::string uuid;
    int powerUps = -1;
    int totalMinutes = -1;
    int freeMemory = -1;
    int usedMemory = -1;
    int usbRecoveries = 0;
    int usbRefused = 0;
    int scheduleMisses = 0;
    int rxQueue = 0;
    int txQueue = 0;
    int refusals = 0;
    int upMinutes = 0;
    int diagnosticsVersion = 0;
    bool hasDiagnostics = false;
    int silentRetries = 0;
    bool subscribed = false;
    bool synced = false;
    bool readingScratchpad = false;
    bool readingPresetList = false;
    std::string busy;
    bool busyWait = true;
    bool factoryResetting = false;
    bool initAvailable = false;
    int undoDepth = 0;
    std::optional<PresetImage> editBuffer;
    std::optional<PresetImage> original;
    std::optional<VoiceGroupImage> copiedGroup;
    std::optional<PresetImage> session;
    bool sessionPending = false;
    int automationTarget = -1;  // -1 follows the page's selection
    bool hostPlaying = false;
    double hostBpm = 0;
    bool extInJack = false;
    int playingVoices = 0;  // bit v = voice v
    int keyIndex = -1;
    bool keyPressed = false;
    int keySeq = 0;
    int localControl = -1;
    int pgmIn = -1;
    int pgmOut = -1;
    int potCatchup = -1;
    int ledBrightness = -1;
    std::vector<manifest::Entry> presetList;
    bool libraryLoaded = false;
    int libraryVersion = 0;
    bool libraryBusy = false;
    std::string libraryStatus;
    std::string libraryTask;
    int libraryTaskDone = 0;
    int libraryTaskTotal = 0;
    bool libraryError = false;
    int libraryStatusSeq = 0;
    Export libraryExport;
    int lastSentGroup = -1;  // the editor's own CC 114, so its echo keeps the page's selection
    // Every CC 114 the editor sent whose echo has not come yet, oldest first: two quick
    // selections are echoed after the second is sent, and neither echo may reset the selection.
    std::deque<int> unechoedGroups;
    int deviceGroup = -1;
    int mode = 0;
    bool dirty = false;
    bool link = false;
    bool mpe = false;
    bool unison = false;
    int selectedGroup = 0;
    std::array<bool, groupCount> groupUnison{};
    std::array<bool, groupCount> groupDirty{};
    bool groupDirtyKnown = false;
    std::array<int, groupCount> groupVoices{};  // bit v = voice v
    std::array<int, groupCount> selectedLfo{};
    std::array<int, groupCount> selectedSource{};
    int presetChannel = 1;
    std::array<int, groupCount> groupChannels{2, 3, 4, 5, 6, 7};
    std::array<int, channelCount> rxSource{};       // by MIDI channel - 1; -1 none
    std::array<int, channelCount> rxDestination{};  // by MIDI channel - 1; -1 none
    FirmwareUpdate firmwareUpdate;
    Admin admin;
    std::set<int> selectedGroups{0};

    DeviceModel();

    void resetRxSelection();

    // Parameter and modulation access. A group argument that the edit buffer lacks makes writers
    // answer false and readers fall back to the row's default.
    static int valueOf(const VoiceGroupImage& group, const protocol::Parameter& p);
    static float floatOf(const VoiceGroupImage& group, const protocol::Parameter& p);
    int parameterValue(int group, const protocol::Parameter& p) const;
    int originalValue(int group, const protocol::Parameter& p) const;
    float parameterFloat(int group, const protocol::Parameter& p) const;
    bool setParameter(int group, const protocol::Parameter& p, float value, int value7);
    bool setModulation(int group, int source, int destination, float depth, bool positive, bool enabled);
    bool setDetached(int group, int source, bool detached);

    std::vector<int> editTargets() const;
    std::vector<int> groupsForChannel(int channel) const;
    void applyImage(PresetImage image);
    void compareSession();

    // Mirroring of the instrument's panel.
    bool applyControlChange(int channel, int cc, int value);
    void deviceSelectedGroup(int group);
    bool setCcFlag(int target, int group, bool in, bool on);
    bool applyNotify(int type, int target, int extra, int value);

    // Views for the page, the library, the change logs and the plug-in state.
    nlohmann::json toJson() const;
    nlohmann::json groupToJson(int group) const;
    nlohmann::json libraryJson() const;
    nlohmann::json changelogsJson() const;
    std::string toStateJson() const;
    void restoreFromStateJson(const std::string& text);

    // The edit buffer's voice group, or null when it is not held.
    const VoiceGroupImage* editGroup(int group) const;
    VoiceGroupImage* editGroup(int group);
};

// Text of a link state for the page.
const char* connectionText(int connection);

}  // namespace orvel6
