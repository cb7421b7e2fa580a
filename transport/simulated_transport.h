// An ORVEL 6 simulated in-process: the whole instrument's state in memory, answering the
// session's messages as the instrument does, with its delays, so the system runs without hardware.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/manifest.h"
#include "protocol/notifications.h"
#include "protocol/preset_image.h"
#include "transport/host.h"
#include "transport/transport.h"

namespace orvel6 {

class SimulatedTransport : public Transport {
public:
    static constexpr const char* simulatedPortName = "ORVEL 6 (simulated)";
    static constexpr int slotCount = manifest::slotCount;

    // How long the instrument takes to answer, from the command's arrival: what a floor of an
    // operation's time must count besides the waits the protocol mandates.
    static constexpr int answerMs = 4;          // a short answer
    static constexpr int streamFirstMs = 6;     // a chunked answer's first chunk
    static constexpr int streamEachMs = 3;      // each further chunk
    static constexpr int listChangedMs = 30;    // the notice of a changed list, after the change
    static constexpr int notifyMs = 3;          // any other notice
    static constexpr int resetAnswerMs = 400;   // a factory reset's answer
    static constexpr int resetCloseMs = 900;    // ... its restart closes the port
    static constexpr int resetReopenMs = 3500;  // ... and opens it again
    // An upload of `chunks` frames stored; its list notice comes listChangedMs later.
    static constexpr int storedMs(int chunks) { return 10 * chunks + 60; }
    // The last chunk of a chunked answer of `chunks` frames.
    static constexpr int streamMs(int chunks) { return streamFirstMs + streamEachMs * (chunks - 1); }

    explicit SimulatedTransport(Host& host);
    ~SimulatedTransport() override;
    SimulatedTransport(const SimulatedTransport&) = delete;
    SimulatedTransport& operator=(const SimulatedTransport&) = delete;

    // The init preset file: it becomes the edit buffer (at slot 1.1.1, named like library entry 0)
    // and the sound every built-in preset plays. Bytes that do not parse leave both empty.
    void setImage(const std::vector<uint8_t>& presetFile);

    void rescan() override;
    bool isOpen() const override { return connected; }
    std::string portName() const override;
    void sendControlChange(int channel, int cc, int value) override;
    void sendProgramChange(int channel, int bank, int sub, int program) override;
    void sendNote(int channel, int note, int velocity, bool on) override;
    void sendPitchBend(int channel, int value) override {}
    void sendSysEx(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c,
                   const std::vector<uint8_t>& payload) override;
    void sendPaced(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c,
                   const std::vector<std::vector<uint8_t>>& payloads) override;
    void sendSystemReset() override;

    // The preset list as the instrument sends it before deflating (35,432 bytes).
    std::vector<uint8_t> manifestBytes() const;
    // The preset a slot holds: its uploaded file, else the built-in sound under the slot's texts.
    std::optional<PresetImage> slotImage(int bank, int sub, int num) const;
    // The global settings text the instrument holds.
    const std::vector<uint8_t>& settings() const { return settingsJson; }

private:
    Host& host;
    bool connected = false;
    int generation = 0;
    std::optional<PresetImage> editBuffer;
    std::optional<PresetImage> templateImage;
    std::vector<manifest::Entry> library;
    std::map<int, std::vector<uint8_t>> storedImages;
    std::vector<uint8_t> settingsJson;
    std::string serial;
    std::string deviceUuid = "5a1e0000-5e1f-4c0d-9e11-000000000001";

public:
    // The version reported to GET_VERSION; the Instance may overwrite it.
    std::string firmwareVersion = "1.2.0";

private:
    std::string buildStamp = "2610021200";
    int mode = 0;
    int selectedGroup = 0;
    bool edited = false;
    double listBusyUntil = 0;
    int presetChannel = 0;
    std::vector<int> groupChannels{1, 2, 3, 4, 5, 6};
    int localControl = 1;
    int pgmIn = 1;
    int pgmOut = 1;
    int potCatchup = 1;
    int ledBrightness = 2;
    int mpe = 0;
    int catchupDelta = 819;
    int moveDetectDelta = 80;
    int moveThreshold = 128;
    int moveHysteresis = 62;
    int spareServiceFlag = 1;
    int thdLevel = 2;
    int extInConsumerLevel = 1;
    int voiceLevelExponent = 0;
    int powerUps = 17;
    int totalMinutes = 4321;
    // Held weakly by every scheduled closure: whatever the host does with pending timers, none
    // of them touches the transport once it is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    using Payload = std::vector<uint8_t>;

    // Timing primitives: every delayed effect goes through later.
    void later(int ms, std::function<void()> fn);
    void reply(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c, Payload payload, int ms);
    void replyStream(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c, const Payload& image);
    void notify(protocol::Notify type, int b, int c, int value);
    void setConnected(bool on);
    void touched();
    void manifestChanged();
    std::vector<int> editGroups(int a) const;
    void resetLibrary();

    // Channel messages.
    int groupOfChannel(int channel) const;
    void setUnisonByControl(int channel, bool on);
    void moveVoiceByControl(int channel, int cc, int voice);

    // SysEx commands (simulated_commands.cpp, simulated_editing.cpp, simulated_settings.cpp).
    struct SettingRow;
    static const SettingRow* settingRow(uint8_t setter);
    bool answerQuery(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c, const Payload& payload);
    bool applyLibraryCommand(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c, const Payload& payload);
    bool applyEditCommand(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c, const Payload& payload);
    bool applySetting(uint8_t cmd, const Payload& payload);
    bool answerSetting(uint8_t cmd);
    void readSlot(uint8_t a, uint8_t b, uint8_t c);
    void sendSettings();
    void sendPresetList();
    void sendDiagnostics();
    // Slots are indexes 0..215, none where the address named no slot.
    void slotOperation(uint8_t cmd, std::optional<int> source, const Payload& payload);
    bool slotMetadata(std::optional<int> slot, const Payload& packet);
    void deleteSlot(std::optional<int> slot);
    void setControl(uint8_t a, uint8_t b, const Payload& payload);
    void setDetachButton(uint8_t a, int w);
    void setModulationCell(uint8_t a, uint8_t source, uint8_t destination, const Payload& payload);
    void panelKey(int key, bool pressed);
    void setPresetFlags(uint8_t a, int l);
    void setUnison(uint8_t a, int l);
    void restart(int closeMs, int reopenMs);

    // Paced uploads.
    void uploadSettings(const std::vector<Payload>& payloads);
    void uploadImage(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c, const std::vector<Payload>& payloads);
};

}  // namespace orvel6
