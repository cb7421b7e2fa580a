// The service page: unlock with the lock-out after wrong passwords, the idle relock, the
// advanced settings, the serial number, and the bootloader flash.
#include "session/device_session.h"

#include <algorithm>
#include <cmath>

#include "model/json_read.h"
#include "protocol/admin.h"
#include "protocol/sha256.h"
#include "session/firmware_sources.h"
#include "transport/firmware_installer.h"

namespace orvel6 {

using protocol::Cmd;

namespace {

// The idle relock reports "15 minutes" in a fixed text, so a change here must be made there too.
constexpr int relockMs = 15 * 60 * 1000;
constexpr int firstLockoutMs = 2000;
constexpr int longestLockoutMs = 60000;
// The largest number that two bytes of seven bits can carry, 127 * 128 + 127.
constexpr int fractionSteps = 16383;
constexpr unsigned bootloaderAddress = 0x08000000;
constexpr size_t longestSerial = 64;
constexpr int serialTimeoutMs = 3000;

const char* const notConnected = "no ORVEL 6 connected";

struct AdvancedSetting {
    const char* id;
    Cmd setter;
    int maximum;  // 0: a fraction sent as 14 bits; else a level 0..maximum in one byte
};

// Both reading and writing go through this table: readServiceValues asks for the reader of each
// row, and adminSet finds its row by id. A new row therefore needs a setter for which
// protocol::readerOf knows the reader.
constexpr AdvancedSetting advancedSettings[] = {
    {"catchupDelta", Cmd::SET_CATCHUP_DELTA, 0},
    {"moveDetectDelta", Cmd::SET_MOVE_DETECT_DELTA, 0},
    {"moveThreshold", Cmd::SET_MOVE_THRESHOLD, 0},
    {"moveHysteresis", Cmd::SET_MOVE_HYSTERESIS, 0},
    {"thdLevel", Cmd::SET_THD_LEVEL, 4},
    {"extInConsumerLevel", Cmd::SET_EXT_IN_CONSUMER_LEVEL, 1},
    {"voiceLevelExponent", Cmd::SET_VOICE_LEVEL_EXPONENT, 0},
};

// Keep this list in step with the branches of gestureAdmin. The last branch there tests no name,
// so a type added here without a branch of its own would run as a bootloader flash.
bool isServiceGesture(const std::string& type) {
    for (const char* t : {"adminUnlock", "adminLock", "adminSet", "adminSetSerial", "adminRefresh", "bootloaderFlash"})
        if (type == t) return true;
    return false;
}

bool isAsciiAlnum(unsigned char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

}  // namespace

void DeviceSession::setPasswordCheck(PasswordCheck check) { passwordCheck = std::move(check); }

// Returns true when the gesture was taken. False means either that it is no service gesture or
// that the page is locked; unlocking and locking are handled before that test because they must
// work in both states.
bool DeviceSession::gestureAdmin(const std::string& type, const nlohmann::json& gesture) {
    // Only service gestures count as use of the page; anything else leaves the relock alone.
    if (!isServiceGesture(type)) return false;
    JsonReader in(gesture, WrongType::Error);
    if (type == "adminUnlock") {
        std::string password = in.string("password");
        adminUnlock(password);
        // adminUnlock returns here after success, refusal and lock-out alike, so this copy of the
        // password is overwritten in each case.
        sha256::wipe(password.data(), password.size());
        return true;
    }
    if (type == "adminLock") {
        lockPage("");
        return true;
    }
    if (!model.admin.unlocked) return false;
    if (type == "adminSet") {
        std::string id = in.string("id");
        double value = in.number("value", 0.0);
        adminTouch();
        adminSet(id, value);
    } else if (type == "adminSetSerial") {
        std::string serial = in.string("serial");
        adminTouch();
        adminSetSerial(serial);
    } else if (type == "adminRefresh") {
        adminTouch();
        if (transport.isOpen())
            readServiceValues();
        else
            adminReport(notConnected, true);
    } else {
        std::string url = in.string("url");
        std::string file = in.string("file");
        adminTouch();
        bootloaderFlash(url, file);
    }
    return true;
}

// The counter rises with each report, so two equal texts in a row, such as a second "wrong
// password", can still be told apart.
void DeviceSession::adminReport(const std::string& text, bool error) {
    model.admin.status = text;
    model.admin.error = error;
    ++model.admin.statusSeq;
    changed();
}

// Restarts the idle time. The callback keeps the number it was started with, so one that belongs
// to an earlier touch, or to a page locked since, finds a newer relockSeq and does nothing.
void DeviceSession::adminTouch() {
    host.cancel(relockTimer);
    // The relock outlives port changes: a reconnect must not leave the page open for good.
    relockTimer = laterAlive(relockMs, [this, seq = ++relockSeq] {
        relockTimer = 0;
        if (seq != relockSeq || !model.admin.unlocked) return;
        lockPage("locked after 15 minutes without use");
    });
}

void DeviceSession::adminUnlock(const std::string& password) {
    auto& admin = model.admin;
    if (admin.unlocked) return;
    // During a wait the password is not even compared, and the attempt neither lengthens the wait
    // nor counts as a failure.
    if (admin.lockoutMs > 0) {
        const int seconds = (admin.lockoutMs + 999) / 1000;
        adminReport("wait " + std::to_string(seconds) + " s before trying again", true);
        return;
    }
    // An empty password, or no check set, takes the same path as a wrong password and starts a
    // wait too.
    if (!password.empty() && passwordCheck && passwordCheck(password)) {
        admin.unlocked = true;
        // The next wrong password after a success starts again at the shortest wait.
        unlockFailures = 0;
        admin.error = false;
        admin.status.clear();
        ++admin.statusSeq;
        adminTouch();
        if (transport.isOpen()) readServiceValues();
        changed();
        return;
    }
    // The wait doubles with each failure: 2, 4, 8, 16 and 32 s, then 64 s cut to 60 s. Limiting
    // the shift to 5 keeps the product small however many failures there are. The end of a wait
    // does not reset the count, so the next failure still waits longer.
    const int wait = std::min(firstLockoutMs << std::min(unlockFailures, 5), longestLockoutMs);
    admin.lockoutMs = wait;
    ++unlockFailures;
    // The end of the wait outlives port changes: a lost one would keep the page shut for good.
    laterAlive(wait, [this, seq = ++lockoutSeq] {
        if (seq != lockoutSeq) return;
        model.admin.lockoutMs = 0;
        changed();
    });
    adminReport("wrong password", true);
}

// Serves both the lock gesture, with an empty status, and the idle relock. Raising relockSeq as
// well as cancelling the timer voids a relock callback that still gets to run.
void DeviceSession::lockPage(const std::string& status) {
    auto& admin = model.admin;
    admin.unlocked = false;
    ++relockSeq;
    host.cancel(relockTimer);
    relockTimer = 0;
    // A bootloader still being downloaded is not flashed once the page is locked.
    if (bootloaderLoading) {
        // The download callback clears this flag first, so an installation already handed to
        // startInstall is not stopped by locking the page.
        bootloaderLoading = false;
        stopFetch(bootloaderFetch);
        resetProgress();
        model.firmwareUpdate.progress.failed = true;
        model.firmwareUpdate.progress.error = "the bootloader flash was stopped: the service page was locked";
        installationEnded();
    }
    admin.status = status;
    admin.error = false;
    ++admin.statusSeq;
    changed();
}

void DeviceSession::readServiceValues() {
    for (const AdvancedSetting& s : advancedSettings) send(protocol::readerOf(s.setter));
    send(Cmd::GET_SERIAL);
}

// An id that is not in the table is ignored without a report.
void DeviceSession::adminSet(const std::string& id, double value) {
    if (!transport.isOpen()) {
        adminReport(notConnected, true);
        return;
    }
    for (const AdvancedSetting& s : advancedSettings) {
        if (id != s.id) continue;
        if (s.maximum == 0)
            setAdminFraction(s.setter, protocol::readerOf(s.setter), value);
        else
            setAdminLevel(s.setter, protocol::readerOf(s.setter), s.maximum, value);
        return;
    }
}

void DeviceSession::setAdminFraction(Cmd setter, Cmd reader, double value) {
    const double v = clampToRange(value, 0.0, 1.0);
    // Truncates instead of rounding, then sends the high seven bits first: 0.5 gives 8191, sent as
    // 63 and 127, and 1.0 gives 127 and 127.
    const int w = std::clamp(int(std::trunc(v * fractionSteps)), 0, fractionSteps);
    send(setter, {uint8_t(w >> 7), uint8_t(w & 0x7F)});
    // Asked for after the write, so the reply tells what the instrument now holds rather than what
    // was requested.
    send(reader);
}

void DeviceSession::setAdminLevel(Cmd setter, Cmd reader, int maximum, double value) {
    // With a maximum of 4, a value of 2.9 is sent as 2 and 7 as 4. The level travels in one byte,
    // so a maximum in the table must stay below 128.
    const int level = int(std::trunc(clampToRange(value, 0.0, double(maximum))));
    send(setter, {uint8_t(level)});
    send(reader);
}

void DeviceSession::adminSetSerial(const std::string& serial) {
    // The length is counted in bytes, and the message repeats the limit of longestSerial as text.
    if (serial.empty() || serial.size() > longestSerial) {
        adminReport("the serial must be 1 to 64 characters", true);
        return;
    }
    if (!std::all_of(serial.begin(), serial.end(), [](char ch) { return isAsciiAlnum(static_cast<unsigned char>(ch)); })) {
        adminReport("the serial takes ASCII letters and digits only", true);
        return;
    }
    if (!transport.isOpen()) {
        adminReport(notConnected, true);
        return;
    }
    LibraryOp op;
    op.label = "setting the serial number";
    op.send = [this, serial] { send(Cmd::SET_SERIAL, std::vector<uint8_t>(serial.begin(), serial.end())); };
    // The write is confirmed by a GET_SERIAL frame, not by one with the number of SET_SERIAL.
    op.replyCmd = protocol::number(Cmd::GET_SERIAL);
    op.expectsReply = true;
    op.timeoutMs = serialTimeoutMs;
    op.busyRetries = 3;
    // Only a payload equal to the requested serial, byte for byte, counts as the answer; a frame
    // with the old serial does not.
    op.answers = [serial](const sysex::Frame& f) { return std::string(f.payload.begin(), f.payload.end()) == serial; };
    // The dash is what the model shows for an instrument that has no serial yet.
    const bool hasSerial = !model.serial.empty() && model.serial != "\u2014";
    // The serial is copied when the operation is built, so the message names the one known before
    // the attempt even if the model changes meanwhile.
    op.fallback = [this, kept = hasSerial ? model.serial : std::string()] {
        adminReport(kept.empty() ? "ORVEL 6 did not take the serial number"
                                 : "ORVEL 6 kept serial " + kept + ": the firmware writes one only once",
                    true);
    };
    enqueue(std::move(op));
}

void DeviceSession::bootloaderFlash(const std::string& url, const std::string& file) {
    // Tested before anything else, because the steps below reset the progress that a running
    // installation is using.
    if (installationBusy()) {
        adminReport("a firmware installation is under way; wait until it has ended", true);
        return;
    }
    if (!host.usb() || file.empty()) return;
    const std::string name = firmware::bootloaderFileName(file);
    std::string reason = firmware::checkBaseAddress(url);
    // The name is appended to the address below, so it must be a plain file name. A reason already
    // found for the address is kept.
    if (reason.empty() && !firmware::isPlainFileName(name)) reason = "not a plain file name";
    if (!reason.empty()) {
        adminReport("the bootloader image could not be loaded (" + reason + ")", true);
        return;
    }
    auto& update = model.firmwareUpdate;
    resetProgress();
    update.progress.running = true;
    update.progress.stage = "Loading " + name;
    update.result.clear();
    model.admin.bootloaderStep = "bootloader";
    // Set before the fetch starts, so that locking the page can stop the download and the callback
    // is what clears it.
    bootloaderLoading = true;
    changed();

    fetchOnce(bootloaderFetch, url + "/firmware/" + name, downloads::firmwareImage,
              [this](bool ok, const std::vector<uint8_t>& body, const std::string& error) {
        bootloaderLoading = false;
        // An empty text means no objection: the download, the image check and the lock state must
        // all leave it empty before the flash starts.
        std::string why = ok ? FirmwareInstaller::checkImage(body, true) : error;
        // The page was unlocked when the download began, but that may have changed by the time it
        // ends.
        if (why.empty() && !model.admin.unlocked) why = "the service page was locked";
        if (why.empty()) {
            startInstall(body, false, bootloaderAddress, true, "bootloader");
            return;
        }
        resetProgress();
        model.firmwareUpdate.progress.failed = true;
        model.firmwareUpdate.progress.error = "the bootloader image could not be loaded (" + why + ")";
        installationEnded();
        changed();
    });
}

}  // namespace orvel6
