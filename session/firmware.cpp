// Firmware list, download and installation: the firmware panel's gestures, the installer's
// progress in the model, and the wait for the instrument's return after an installation.
#include "session/device_session.h"

#include "model/base64.h"
#include "model/json_read.h"
#include "session/firmware_sources.h"
#include "transport/firmware_installer.h"

namespace orvel6 {

using protocol::Cmd;

namespace {

constexpr unsigned applicationAddress = 0x08020000;
constexpr int startAfterSwitchMs = 1500;  // time for the instrument to restart into update mode
constexpr int startDirectMs = 100;
// Counted from the installer's report that it is done, so the time spent writing the image does
// not use up any of these 45 seconds.
constexpr int restartWatchdogMs = 45000;

// Goes into fetchError from firmwareFetch, firmwareFile and firmwareInstall alike;
// installationEnded clears that field, so the notice does not outlive the installation it speaks
// of.
const char* const installBusyText = "a firmware installation is under way; wait until it has ended";

// restartWaitOver compares this text character by character with the version taken from the list,
// so its form must stay plain: 1, 10 and 2 give "1.10.2", with no padding or prefix.
std::string versionText(const FirmwareVersion& f) {
    return std::to_string(f.major) + "." + std::to_string(f.minor) + "." + std::to_string(f.patch);
}

}  // namespace

bool DeviceSession::parseFirmwareList(const std::string& text, bool includeBeta,
                                      std::vector<DeviceModel::FirmwareUpdate::Entry>& out) {
    return firmware::parseList(text, includeBeta, out);
}

// Returns false for a type it does not know, which lets handleGestureChecked go on to the next
// route. Each branch reads its fields before it calls the action, so a field of the wrong type
// ends the gesture before any state has changed.
bool DeviceSession::gestureFirmware(const std::string& type, const nlohmann::json& gesture) {
    JsonReader in(gesture, WrongType::Error);
    if (type == "firmwareList") {
        std::string url = in.string("url");
        bool beta = in.boolean("beta", false);
        firmwareList(url, beta);
    } else if (type == "firmwareFetch") {
        std::string url = in.string("url");
        std::string file = in.string("file");
        std::string version = in.string("version");
        firmwareFetch(url, file, version);
    } else if (type == "firmwareFile") {
        std::string data = in.string("data");
        std::string name = in.string("name");
        firmwareFile(data, name);
    } else if (type == "firmwareInstall") {
        firmwareInstall(in.boolean("direct", false));
    } else {
        return false;
    }
    return true;
}

// The wait for the restart counts as busy too: restartWaitOver empties the fetched image and its
// version, so an image loaded during the wait would be lost at its end.
bool DeviceSession::installationBusy() const {
    return model.firmwareUpdate.progress.running || model.firmwareUpdate.waitingForRestart;
}

// Starts a download in the slot after ending the one before it. The timer and the host's answer
// compete to call done: whichever comes first ends the other, and the sequence number taken here
// tells both whether the slot still belongs to them. The slot is captured by reference, so it has
// to be a member of the session.
void DeviceSession::fetchOnce(FetchSlot& slot, const std::string& address, const downloads::Limit& limit,
                              Host::FetchDone done) {
    stopFetch(slot);
    const unsigned seq = slot.seq;
    // Shared because both the timer's and the host's callback need it, and done has already been
    // moved away from the parameter.
    auto finish = std::make_shared<Host::FetchDone>(std::move(done));
    // The session's own limit ends a download that the host has not ended by then.
    slot.timer = laterAlive(limit.timeoutMs, [this, &slot, seq, finish, seconds = limit.timeoutMs / 1000] {
        if (seq != slot.seq) return;
        slot.timer = 0;
        // Raises the slot's sequence number before finish runs, so an answer that the host still
        // delivers afterwards is dropped and done is not called a second time.
        stopFetch(slot);
        (*finish)(false, {}, "no complete answer within " + std::to_string(seconds) + " s");
    });
    slot.stop = host.fetch(address, limit,
                           [this, token = std::weak_ptr<bool>(alive), &slot, seq, finish, maxBytes = limit.maxBytes](
                               bool ok, const std::vector<uint8_t>& body, const std::string& error) {
                               // The token comes first: once the session is gone, the slot is gone
                               // with it and its number must not be read.
                               if (!token.lock() || seq != slot.seq) return;
                               host.cancel(slot.timer);
                               slot.timer = 0;
                               // The slot is cleared before finish runs, so finish finds it idle
                               // and could start another download in it.
                               slot.stop = nullptr;
                               // The host was given the same limit, but the size is checked again
                               // here, so the callers do not depend on the host keeping to it. An
                               // answer of exactly maxBytes still passes.
                               if (ok && body.size() > maxBytes)
                                   (*finish)(false, {}, "answer too large");
                               else
                                   (*finish)(ok, body, error);
                           });
}

// Raising the number first makes callbacks of the running download stale, even one that arrives
// from inside stop(). The stop function is moved out of the slot before it is called, so a nested
// call finds nothing left to stop. The download's done callback is not run; the caller has to tidy
// up the model itself.
void DeviceSession::stopFetch(FetchSlot& slot) {
    ++slot.seq;
    host.cancel(slot.timer);
    slot.timer = 0;
    if (Host::StopFetch stop = std::move(slot.stop)) {
        slot.stop = nullptr;
        stop();
    }
}

// Removes a refusal that was shown while the installation ran. A finished firmware image does not
// lead here at once, because the wait for the restart still refuses new work; its watchdog or
// restartWaitOver calls this later.
void DeviceSession::installationEnded() { model.firmwareUpdate.fetchError.clear(); }

// Starts three downloads in slots of their own, so the list and the two change logs arrive in any
// order and one can fail without holding up the others. A refused address leaves the list shown so
// far in place.
void DeviceSession::firmwareList(const std::string& url, bool beta) {
    auto& update = model.firmwareUpdate;
    if (std::string reason = firmware::checkBaseAddress(url); !reason.empty()) {
        update.listError = "the firmware list could not be read (" + reason + ")";
        changed();
        return;
    }
    update.listLoading = true;
    update.listError.clear();
    update.list.clear();
    changed();

    // Each kind of answer carries its own counter: only the latest request of a kind is kept.
    fetchOnce(listFetch, url + "/firmwares.json", downloads::firmwareList,
              [this, beta](bool ok, const std::vector<uint8_t>& body, const std::string& error) {
        auto& u = model.firmwareUpdate;
        u.listLoading = false;
        if (!ok)
            u.listError = "the firmware list could not be read (" + error + ")";
        else if (!parseFirmwareList(std::string(body.begin(), body.end()), beta, u.list))
            u.listError = "the firmware list is not valid";
        changed();
    });
    fetchOnce(firmwareLogFetch, url + "/firmware/CHANGELOG.md", downloads::changeLog,
              [this](bool ok, const std::vector<uint8_t>& body, const std::string& error) {
        auto& u = model.firmwareUpdate;
        if (ok) {
            u.changelog.assign(body.begin(), body.end());
            u.changelogError.clear();
        } else {
            u.changelog.clear();
            u.changelogError = "the firmware change log could not be read (" + error + ")";
        }
        // Raised on failure as well, since the text has then been emptied and that is a change
        // too.
        ++u.changelogSeq;
        changed();
    });
    fetchOnce(configuratorLogFetch, url + "/CHANGELOG.md", downloads::changeLog,
              [this](bool ok, const std::vector<uint8_t>& body, const std::string&) {
        auto& u = model.firmwareUpdate;
        // A failed download keeps the text from the last good one and shows no error, unlike the
        // firmware's own change log above.
        if (ok) u.configuratorChangelog.assign(body.begin(), body.end());
        ++u.changelogSeq;
        changed();
    });
}

void DeviceSession::resetProgress() { model.firmwareUpdate.progress = FirmwareProgress{}; }

// Refuses with a reason while an installation is busy, or when the address or file name fails its
// check. Otherwise it empties the previous image before the download starts, so firmwareInstall
// has nothing to install until the new one has arrived and passed checkImage.
void DeviceSession::firmwareFetch(const std::string& url, const std::string& file, const std::string& version) {
    auto& update = model.firmwareUpdate;
    if (file.empty()) return;
    std::string refusal;
    if (installationBusy())
        refusal = installBusyText;
    else if (std::string reason = firmware::checkBaseAddress(url); !reason.empty())
        refusal = "the firmware image could not be loaded (" + reason + ")";
    else if (!firmware::isPlainFileName(file))
        refusal = "the firmware image could not be loaded (not a plain file name)";
    if (!refusal.empty()) {
        update.fetchError = refusal;
        changed();
        return;
    }
    update.fetching = true;
    update.fetchError.clear();
    update.fetchedVersion.clear();
    update.fetchedImage.clear();
    update.fetchedFrom = file;
    fetchedFromList = false;
    resetProgress();
    update.result.clear();
    changed();

    fetchOnce(imageFetch, url + "/firmware/" + file, downloads::firmwareImage,
              [this, version](bool ok, const std::vector<uint8_t>& body, const std::string& error) {
        auto& u = model.firmwareUpdate;
        u.fetching = false;
        // An empty reason means the image was accepted; a failed download and a refused image
        // share the same error path from here on.
        std::string reason = ok ? FirmwareInstaller::checkImage(body, false) : error;
        if (reason.empty()) {
            // A refusal made while this download ran is over now.
            u.fetchError.clear();
            u.fetchedImage = body;
            u.fetchedVersion = version;
            fetchedFromList = true;
        } else {
            u.fetchError = "the firmware image could not be loaded (" + reason + ")";
            u.fetchedFrom.clear();
        }
        changed();
    });
}

void DeviceSession::firmwareFile(const std::string& data, const std::string& name) {
    auto& update = model.firmwareUpdate;
    if (installationBusy()) {
        update.fetchError = installBusyText;
        changed();
        return;
    }
    // Decoded and checked before anything is reset, but a refused file still replaces the earlier
    // image: the fields below are emptied in both cases.
    std::vector<uint8_t> image = fromBase64(data);
    std::string reason = FirmwareInstaller::checkImage(image, false);
    // A local file supersedes any download still under way.
    stopFetch(imageFetch);
    // stopFetch keeps the download's callback from running, so the flag it would have cleared must
    // be cleared here, or the panel would show a download without end.
    update.fetching = false;
    // The version of a local file is read from its name and may be just the whole name, so
    // startInstall must not expect the instrument to report it.
    fetchedFromList = false;
    resetProgress();
    update.result.clear();
    update.fetchError.clear();
    update.fetchedVersion.clear();
    update.fetchedImage.clear();
    update.fetchedFrom = name;
    if (!reason.empty()) {
        update.fetchError = name + ": " + reason;
        update.fetchedFrom.clear();
    } else {
        update.fetchedImage = std::move(image);
        update.fetchedVersion = firmware::versionFromFileName(name);
    }
    changed();
}

// Does nothing without an image or USB access. A direct request while the service page is locked
// is not refused: it falls through to the ordinary way, which needs an open connection.
void DeviceSession::firmwareInstall(bool direct) {
    auto& update = model.firmwareUpdate;
    if (update.fetchedImage.empty() || !host.usb()) return;
    if (installationBusy()) {
        update.fetchError = installBusyText;
        changed();
        return;
    }
    // The direct way (the instrument already in update mode) only from the unlocked service page.
    if (direct && model.admin.unlocked) {
        startInstall(update.fetchedImage, false, applicationAddress, false, "firmware");
    } else if (transport.isOpen()) {
        startInstall(update.fetchedImage, true, applicationAddress, false, "");
    } else {
        resetProgress();
        update.progress.failed = true;
        update.progress.error = "no ORVEL 6 connected";
        changed();
    }
}

void DeviceSession::startInstall(const std::vector<uint8_t>& image, bool switchToUpdateMode, unsigned address,
                                 bool bootloader, const std::string& name) {
    auto& update = model.firmwareUpdate;
    Usb* usb = host.usb();
    resetProgress();
    if (!usb) {
        update.progress.failed = true;
        update.progress.error = "no USB access to ORVEL 6";
        changed();
        return;
    }
    // Set before the delayed start, so that installationBusy already refuses other work during the
    // 1500 ms in which the installer has not begun.
    update.progress.running = true;
    update.progress.stage = switchToUpdateMode ? "Switching ORVEL 6 to update mode" : "Looking for ORVEL 6 in update mode";
    update.result.clear();
    model.admin.bootloaderStep = name;
    changed();

    if (switchToUpdateMode) send(Cmd::ENTER_UPDATE_MODE);
    // Replacing the installer silences whatever the previous one still had pending.
    installer = std::make_unique<FirmwareInstaller>(*usb, host, [this](const FirmwareProgress& p) { installProgress(p); });
    installBootloader = bootloader;
    // installProgress compares this with the current generation to tell whether the link was
    // renewed during the installation.
    installGeneration = generation;
    // The version the instrument should come back with, when the image came with one.
    installVersion = !bootloader && fetchedFromList ? update.fetchedVersion : std::string();
    // The instrument closes its port on the way into update mode: the start outlives that.
    const unsigned seq = ++installSeq;
    // The image is captured by value, because the reference may point at fetchedImage, which can
    // change before the timer fires; the lambda is mutable so that its copy can be moved on.
    laterAlive(switchToUpdateMode ? startAfterSwitchMs : startDirectMs, [this, seq, image, address, bootloader]() mutable {
        if (seq == installSeq && installer) installer->install(std::move(image), address, bootloader);
    });
}

// Takes each report of the installer into the model. A bootloader ends the installation here;
// firmware goes on into the wait, which ends through restartWaitOver or, after 45 seconds, through
// the watchdog.
void DeviceSession::installProgress(const FirmwareProgress& p) {
    auto& update = model.firmwareUpdate;
    update.progress = p;
    if (p.failed || (p.done && installBootloader)) installationEnded();
    if (p.done) {
        if (installBootloader) {
            update.result = "Bootloader written; ORVEL 6 restarts into update mode, now write the firmware";
        } else {
            update.waitingForRestart = true;
            update.progress.stage = "Waiting for ORVEL 6 to restart";
            // A new number for the watchdog: a later startInstall or restartWaitOver raises it
            // again, and the old timer then does nothing.
            const unsigned seq = ++installSeq;
            laterAlive(restartWatchdogMs, [this, seq] {
                auto& u = model.firmwareUpdate;
                if (seq != installSeq || !u.waitingForRestart) return;
                u.waitingForRestart = false;
                u.progress.done = false;  // it did not end well after all
                u.progress.failed = true;
                u.progress.error = "ORVEL 6 did not come back: switch it off and on again";
                installationEnded();
                changed();
            });
            // The link came back while the installer was still at work: the version answered then
            // may predate the new firmware, so ask again; the answer ends the wait.
            if (transport.isOpen() && generation != installGeneration) reaskVersion();
        }
    }
    changed();
}

// Ends the wait once the instrument has reported its version; model.firmware must be set, as it is
// read without a check. With "1.3.0" expected and "1.2.1" reported, the result names both; with no
// expected version, it just names the reported one.
void DeviceSession::restartWaitOver() {
    auto& update = model.firmwareUpdate;
    update.waitingForRestart = false;
    ++installSeq;
    installationEnded();
    const std::string reported = versionText(*model.firmware);
    if (!installVersion.empty() && installVersion != reported)
        update.result = "ORVEL 6 came back with firmware " + reported + ", not the " + installVersion + " just installed";
    else
        update.result = "Firmware " + reported + " installed";
    installVersion.clear();
    // After a return the image is dropped, so another installation needs a new load. The failure
    // paths leave it in place, and the user can try again at once.
    update.fetchedImage.clear();
    update.fetchedVersion.clear();
    update.fetchedFrom.clear();
    fetchedFromList = false;
}

}  // namespace orvel6
