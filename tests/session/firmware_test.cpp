/*
 * Plays the firmware panel's gestures into a real session and reads the outcome from the model,
 * from the list and the image downloads to an installation and the instrument's return. Downloads
 * stay pending in the fake host until a test answers them, so the order of answers is the test's
 * choice. Time passes only when the host is advanced, which makes waits of a minute cheap and
 * exact. An installation needs an image kept by an earlier fetch or file gesture and, unless it
 * takes the direct way, a connected instrument. What reached the instrument is read from the
 * recorded link, what reached the flash from the DfuSe fake.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "firmware_rig.h"
#include "model/base64.h"

namespace orvel6 {
namespace {

using protocol::Cmd;

// A std::string, since the rig's constant is a plain character pointer that cannot be joined to a
// literal with +.
const std::string site = FirmwareRig::site;
// The same refusal appears in two places: as the fetch error on the firmware panel and as the
// status on the service page.
const std::string busyText = "a firmware installation is under way; wait until it has ended";

// In DfuSe a download without data tells the loader to leave update mode and start the
// application. The value is the block number, which is 0 here.
bool isLeave(const DfuseFake::Request& r) { return r.value == 0 && r.data.empty(); }

// Keeps the model's order, so comparisons also check the sorting.
std::vector<std::string> versions(const DeviceModel& model) {
    std::vector<std::string> out;
    for (const auto& e : model.firmwareUpdate.list) out.push_back(e.version);
    return out;
}

// One gesture starts three independent downloads. The loading flag belongs to the list alone: it
// stays set while both change logs come in and falls with the list's own answer.
TEST(FirmwareList, AsksForTheListAndBothChangeLogsAndKeepsEachAnswer) {
    FirmwareRig rig;
    rig.gesture({{"type", "firmwareList"}, {"url", site}, {"beta", true}});
    EXPECT_EQ(rig.host.fetchedAddresses,
              (std::vector<std::string>{site + "/firmwares.json", site + "/firmware/CHANGELOG.md", site + "/CHANGELOG.md"}));
    EXPECT_TRUE(rig.model.firmwareUpdate.listLoading);

    // In any order, each answer writes only its own fields.
    ASSERT_TRUE(rig.answer(site + "/CHANGELOG.md", true, bytesOf("# Changelog\n")));
    // The host's error text ends up in parentheses behind the session's own sentence, and the
    // log's text stays empty.
    ASSERT_TRUE(rig.answer(site + "/firmware/CHANGELOG.md", false, {}, "no connection"));
    EXPECT_TRUE(rig.model.firmwareUpdate.listLoading);
    // Beta was asked for, so 1.2.1 is listed too; the bare string form of 2.0.0 counts as public.
    ASSERT_TRUE(rig.answer(site + "/firmwares.json", true,
                           bytesOf(R"({"1.2.1":{"file":"b.bin","visibility":"beta"},"2.0.0":"a.bin"})")));
    const auto& u = rig.model.firmwareUpdate;
    EXPECT_FALSE(u.listLoading);
    EXPECT_EQ(u.listError, "");
    EXPECT_EQ(versions(rig.model), (std::vector<std::string>{"2.0.0", "1.2.1"}));
    EXPECT_EQ(u.configuratorChangelog, "# Changelog\n");
    EXPECT_EQ(u.changelog, "");
    EXPECT_EQ(u.changelogError, "the firmware change log could not be read (no connection)");
    // Two change log answers have come in by now, one of them a failure.
    EXPECT_EQ(u.changelogSeq, 2);
}

// A failed download passes on the host's reason, while a body that is not a complete JSON object
// gets one fixed text. Either way the loading flag must fall, or the panel would go on showing a
// download that has ended.
TEST(FirmwareList, UnreadableLists) {
    struct Case {
        bool ok;
        std::string body, error, expected;
    } cases[] = {
        {false, "", "HTTP 404", "the firmware list could not be read (HTTP 404)"},
        {true, "[\"2.0.0\"]", "", "the firmware list is not valid"},
        {true, "{\"2.0.0\":", "", "the firmware list is not valid"},
    };
    for (const Case& c : cases) {
        FirmwareRig rig;
        rig.gesture({{"type", "firmwareList"}, {"url", site}});
        ASSERT_TRUE(rig.answer(site + "/firmwares.json", c.ok, bytesOf(c.body), c.error));
        EXPECT_EQ(rig.model.firmwareUpdate.listError, c.expected);
        EXPECT_FALSE(rig.model.firmwareUpdate.listLoading);
        EXPECT_TRUE(rig.model.firmwareUpdate.list.empty());
    }
}

// Only the latest download of each kind runs: an older list, change log or image is stopped
// when a newer one starts, and never replaces it.
TEST(FirmwareFetches, AnAnswerThatIsNotTheLatestOfItsKindIsDropped) {
    FirmwareRig rig;
    const std::string other = "https://mirror.example.com";
    rig.gesture({{"type", "firmwareList"}, {"url", other}});
    rig.gesture({{"type", "firmwareList"}, {"url", site}});
    // The newer gesture stops all three downloads of the older one. The two change logs do not
    // stop each other, although one gesture asks for both.
    EXPECT_EQ(rig.host.stoppedAddresses, (std::vector<std::string>{other + "/firmwares.json",
                                                                   other + "/firmware/CHANGELOG.md",
                                                                   other + "/CHANGELOG.md"}));
    ASSERT_TRUE(rig.answer(site + "/firmwares.json", true, bytesOf(R"({"2.0.0":"new.bin"})")));
    ASSERT_TRUE(rig.answer(site + "/firmware/CHANGELOG.md", true, bytesOf("new log")));
    // False means that the host holds no pending fetch of this address: the older download was
    // withdrawn, so a late answer has nowhere to go.
    EXPECT_FALSE(rig.answer(other + "/firmwares.json", true, bytesOf(R"({"1.0.0":"old.bin"})")));
    EXPECT_EQ(versions(rig.model), std::vector<std::string>{"2.0.0"});
    EXPECT_EQ(rig.model.firmwareUpdate.changelog, "new log");

    // The last argument sets the two images apart, so the comparison below shows which one was
    // kept.
    const auto imageA = fixtures::firmwareImage(4096, false, 1);
    const auto imageB = fixtures::firmwareImage(4096, false, 2);
    rig.gesture({{"type", "firmwareFetch"}, {"url", site}, {"file", "a.bin"}, {"version", "1.0.0"}});
    rig.gesture({{"type", "firmwareFetch"}, {"url", site}, {"file", "b.bin"}, {"version", "2.0.0"}});
    ASSERT_TRUE(rig.answer(site + "/firmware/b.bin", true, imageB));
    EXPECT_FALSE(rig.answer(site + "/firmware/a.bin", true, imageA));
    // A reference into the model, so the checks after the next gestures see the new state through
    // it.
    const auto& u = rig.model.firmwareUpdate;
    EXPECT_EQ(u.fetchedImage, imageB);
    EXPECT_EQ(u.fetchedVersion, "2.0.0");
    EXPECT_EQ(u.fetchedFrom, "b.bin");

    // A local file supersedes a download still under way.
    const auto local = fixtures::firmwareImage(2048, false, 3);
    rig.gesture({{"type", "firmwareFetch"}, {"url", site}, {"file", "c.bin"}, {"version", "3.0.0"}});
    // The gesture has no version key; 1.9.0 is taken from "_v1_9_0" in the name.
    rig.gesture({{"type", "firmwareFile"}, {"data", toBase64(local)}, {"name", "x_v1_9_0.bin"}});
    EXPECT_FALSE(rig.answer(site + "/firmware/c.bin", true, imageA));
    EXPECT_EQ(rig.host.stoppedAddresses.back(), site + "/firmware/c.bin");
    EXPECT_EQ(u.fetchedImage, local);
    EXPECT_EQ(u.fetchedVersion, "1.9.0");
    EXPECT_EQ(u.fetchedFrom, "x_v1_9_0.bin");
    // The stopped download will never answer, so the file gesture itself has to end the fetching
    // state.
    EXPECT_FALSE(u.fetching);
}

// A download that arrives whole can still be refused for its content: 511 bytes are too few where
// 600 pass, and a bootloader image is not accepted as an application. These refusals share the
// opening words of a failed download.
TEST(FirmwareFetches, ImageAnswers) {
    struct Case {
        const char* name;
        bool ok;
        std::vector<uint8_t> body;
        std::string error, fetchError;
    } cases[] = {
        {"kept", true, fixtures::firmwareImage(600), "", ""},
        {"fetch failed", false, {}, "no connection", "the firmware image could not be loaded (no connection)"},
        {"too small", true, fixtures::firmwareImage(511), "",
         "the firmware image could not be loaded (the file is too small to be a firmware image)"},
        {"a bootloader", true, fixtures::firmwareImage(600, true), "",
         "the firmware image could not be loaded (this image is not built for the application region (a bootloader image?))"},
    };
    for (const Case& c : cases) {
        FirmwareRig rig;
        rig.gesture({{"type", "firmwareFetch"}, {"url", site}, {"file", "a.bin"}, {"version", "2.0.0"}});
        EXPECT_TRUE(rig.model.firmwareUpdate.fetching) << c.name;
        ASSERT_TRUE(rig.answer(site + "/firmware/a.bin", c.ok, c.body, c.error)) << c.name;
        const auto& u = rig.model.firmwareUpdate;
        EXPECT_FALSE(u.fetching) << c.name;
        EXPECT_EQ(u.fetchError, c.fetchError) << c.name;
        // Image, file name and version are set together or not at all, so the panel cannot name a
        // file whose bytes were refused.
        EXPECT_EQ(u.fetchedImage.empty(), !c.fetchError.empty()) << c.name;
        EXPECT_EQ(u.fetchedFrom, c.fetchError.empty() ? "a.bin" : "") << c.name;
        EXPECT_EQ(u.fetchedVersion, c.fetchError.empty() ? "2.0.0" : "") << c.name;
    }
}

// Images come over https only (http only from this computer, as in the tests), and only by
// plain file names below the site's firmware folder; a refusal asks for nothing and keeps the
// image already loaded.
TEST(FirmwareFetches, AddressesAndFileNamesThatAreRefused) {
    struct Case {
        std::string url, file, reason;
    } cases[] = {
        {"http://updates.example.com", "a.bin", "only https addresses are accepted"},
        {"http://127.0.0.1.example.com", "a.bin", "only https addresses are accepted"},
        {"file:///etc", "passwd", "only https addresses are accepted"},
        {"https://updates.example.com?x=", "a.bin", "not a valid download address"},
        {site, "../a.bin", "not a plain file name"},
        {site, "sub/a.bin", "not a plain file name"},
        {site, "..", "not a plain file name"},
        {site, "a%2e.bin", "not a plain file name"},
    };
    for (const Case& c : cases) {
        FirmwareRig rig;
        const auto kept = fixtures::firmwareImage(1024);
        // Loaded first under another version, so that the checks below can tell a kept image from
        // an empty or replaced one.
        rig.fetchImage(kept, "1.0.0");
        // Forgets the address of the download just made; whatever appears here afterwards was
        // asked for by the refused gesture.
        rig.host.fetchedAddresses.clear();
        rig.gesture({{"type", "firmwareFetch"}, {"url", c.url}, {"file", c.file}, {"version", "2.0.0"}});
        const auto& u = rig.model.firmwareUpdate;
        EXPECT_TRUE(rig.host.fetchedAddresses.empty()) << c.url << " " << c.file;
        EXPECT_EQ(u.fetchError, "the firmware image could not be loaded (" + c.reason + ")") << c.url << " " << c.file;
        EXPECT_EQ(u.fetchedImage, kept);
        EXPECT_EQ(u.fetchedFrom, "a.bin");
        EXPECT_FALSE(u.fetching);
    }
    // The list goes through the same address check, but the reason is reported in the list's own
    // error field.
    FirmwareRig rig;
    rig.gesture({{"type", "firmwareList"}, {"url", "http://updates.example.com"}});
    EXPECT_TRUE(rig.host.fetchedAddresses.empty());
    EXPECT_EQ(rig.model.firmwareUpdate.listError, "the firmware list could not be read (only https addresses are accepted)");
    EXPECT_FALSE(rig.model.firmwareUpdate.listLoading);
}

// For a local file the error starts with the file's name, not with the sentence used for
// downloads. A name without a readable version is shown whole in the version's place.
TEST(FirmwareFile, VersionFromTheNameAndRejectedFiles) {
    struct Case {
        std::string name;
        std::vector<uint8_t> image;
        std::string version, fetchError;
    } cases[] = {
        {"vantrel_orvel_6_v1_2_1_2610221046.bin", fixtures::firmwareImage(700), "1.2.1", ""},
        {"update.bin", fixtures::firmwareImage(700), "update.bin", ""},
        {"a_vX_2_3.bin", fixtures::firmwareImage(700), "a_vX_2_3.bin", ""},
        {"boot.bin", fixtures::firmwareImage(700, true), "",
         "boot.bin: this image is not built for the application region (a bootloader image?)"},
        {"tiny.bin", {1, 2, 3}, "", "tiny.bin: the file is too small to be a firmware image"},
    };
    for (const Case& c : cases) {
        FirmwareRig rig;
        // A gesture is JSON, so the file's bytes travel as base64 text.
        rig.gesture({{"type", "firmwareFile"}, {"data", toBase64(c.image)}, {"name", c.name}});
        const auto& u = rig.model.firmwareUpdate;
        EXPECT_EQ(u.fetchError, c.fetchError) << c.name;
        EXPECT_EQ(u.fetchedVersion, c.version) << c.name;
        EXPECT_EQ(u.fetchedFrom, c.fetchError.empty() ? c.name : "") << c.name;
        EXPECT_EQ(u.fetchedImage, c.fetchError.empty() ? c.image : std::vector<uint8_t>{}) << c.name;
    }
}

// The name and the version are numbers here where text is expected. Each gesture is dropped as a
// whole: the valid data beside the wrong key is not used, and no download starts.
TEST(FirmwareFile, AWrongTypedKeyChangesNothing) {
    FirmwareRig rig;
    const auto kept = fixtures::firmwareImage(1024);
    rig.fetchImage(kept, "1.0.0");
    rig.gesture({{"type", "firmwareFile"}, {"data", toBase64(fixtures::firmwareImage(900))}, {"name", 5}});
    rig.gesture({{"type", "firmwareFetch"}, {"url", site}, {"file", "b.bin"}, {"version", 2}});
    EXPECT_EQ(rig.model.firmwareUpdate.fetchedImage, kept);
    EXPECT_EQ(rig.model.firmwareUpdate.fetchedFrom, "a.bin");
    EXPECT_TRUE(rig.host.fetches.empty());
}

// The whole road on the simulated instrument: the switch into update mode (the instrument
// closes its port; the start outlives that), the installer on the DfuSe fake, the wait, and the
// instrument's return with the new version. Installations shorter and longer than the
// instrument's restart.
TEST(FirmwareInstall, InstallsAndSeesTheInstrumentBack) {
    struct Case {
        const char* name;
        int sectorEraseMs;
        bool linkOpenAtDone;
    } cases[] = {
        {"shorter than the restart", 300, false},
        {"longer than the restart", 1200, true},
    };
    for (const Case& c : cases) {
        DfuseFake::Options options;
        // The erase time decides how long flashing lasts on the fake clock. With 300 ms it is done
        // while the instrument's port is still closed, with 1200 ms only after the port has opened
        // again; the session must recognise the return in both orders.
        options.sectorEraseMs = c.sectorEraseMs;
        FirmwareRig rig(options);
        ASSERT_TRUE(rig.connect()) << c.name;
        const auto image = fixtures::firmwareImage(40000);
        rig.fetchImage(image, "2.0.0");
        // The simulated instrument does not take its version from the flashed image, so the test
        // sets what it will report after the restart.
        rig.sim.firmwareVersion = "2.0.0";
        // Drops the connection's traffic, so the counts below cover the installation only.
        rig.link.clearRecords();

        rig.gesture({{"type", "firmwareInstall"}});
        EXPECT_TRUE(rig.progress().running) << c.name;
        EXPECT_EQ(rig.progress().stage, "Switching ORVEL 6 to update mode") << c.name;
        // The command is already out when the gesture returns, before the clock has moved.
        ASSERT_EQ(rig.link.sentOf(Cmd::ENTER_UPDATE_MODE).size(), 1u) << c.name;

        // Done means that the flashing has ended; the installation itself goes on until the
        // instrument has answered.
        ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.progress().done; }, 60000)) << c.name;
        const double doneAt = rig.host.nowMs();
        EXPECT_EQ(rig.link.isOpen(), c.linkOpenAtDone) << c.name;
        EXPECT_TRUE(rig.model.firmwareUpdate.waitingForRestart) << c.name;
        EXPECT_EQ(rig.progress().stage, "Waiting for ORVEL 6 to restart") << c.name;

        ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.installationEnded(); }, 60000)) << c.name;
        // Not by the 45 s watchdog: the instrument's answer ended the wait.
        EXPECT_LT(rig.host.nowMs() - doneAt, 15000) << c.name;
        const auto& u = rig.model.firmwareUpdate;
        EXPECT_FALSE(u.progress.failed) << c.name << ": " << u.progress.error;
        EXPECT_EQ(u.result, "Firmware 2.0.0 installed") << c.name;
        // Compares the fake's flash from the start of the application region, over the image's
        // full length.
        EXPECT_EQ(rig.device.flashAt(FirmwareRig::appStart, image.size()), image) << c.name;
        // A successful installation lets go of the image, which is why the second install gesture
        // below finds nothing to do.
        EXPECT_TRUE(u.fetchedImage.empty() && u.fetchedVersion.empty() && u.fetchedFrom.empty()) << c.name;

        // Nothing left to install; the watchdog that was armed does nothing later.
        rig.gesture({{"type", "firmwareInstall"}});
        // Longer than the 45 s watchdog, so a timer left armed would go off within this time and
        // turn the success into a failure.
        rig.host.advance(60000);
        EXPECT_EQ(rig.link.sentOf(Cmd::ENTER_UPDATE_MODE).size(), 1u) << c.name;
        EXPECT_FALSE(u.progress.failed) << c.name;
        EXPECT_EQ(u.result, "Firmware 2.0.0 installed") << c.name;
    }
}

// The simulated instrument keeps reporting 1.2.0 whatever is flashed, so the version that comes
// back differs from the one chosen in the list. This is told in the result and is not a failed
// installation.
TEST(FirmwareInstall, SaysSoWhenTheInstrumentComesBackWithAnotherVersion) {
    FirmwareRig rig;
    ASSERT_TRUE(rig.connect());
    rig.fetchImage(fixtures::firmwareImage(20000), "2.0.0");
    rig.gesture({{"type", "firmwareInstall"}});
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.installationEnded(); }, 120000));
    EXPECT_EQ(rig.model.firmwareUpdate.result, "ORVEL 6 came back with firmware 1.2.0, not the 2.0.0 just installed");

    // A local file carries no version to compare with.
    DfuseFake again(rig.host);  // the loader as it shows up for the next installation
    rig.host.usbDevice = &again;
    // The name yields 2.0.0 as the version to show, but that is only read from a file name: the
    // result below gives the 1.2.0 the instrument reports, without a complaint.
    rig.gesture({{"type", "firmwareFile"}, {"data", toBase64(fixtures::firmwareImage(20000))}, {"name", "x_v2_0_0.bin"}});
    rig.gesture({{"type", "firmwareInstall"}});
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.installationEnded(); }, 120000));
    EXPECT_EQ(rig.model.firmwareUpdate.result, "Firmware 1.2.0 installed");
}

TEST(FirmwareInstall, AnInstrumentThatDoesNotComeBackFailsAfter45Seconds) {
    FirmwareRig rig;
    ASSERT_TRUE(rig.connect());
    rig.fetchImage(fixtures::firmwareImage(20000), "2.0.0");
    // Swallows every version answer from here on. The rule comes after connect(), which needs that
    // answer; the flashing runs over USB and is not touched by it.
    rig.link.drop(testing::In, testing::command(Cmd::GET_VERSION), testing::FaultTransport::Rule::every);
    rig.gesture({{"type", "firmwareInstall"}});
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.progress().done; }, 60000));
    const double doneAt = rig.host.nowMs();
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.installationEnded(); }, 60000));
    // The moment of completion is only noticed on a tick of the clock, so the measured time may
    // fall short of 45 s by up to one tick.
    EXPECT_GE(rig.host.nowMs() - doneAt, 45000 - FakeHost::tickMs);
    const auto& u = rig.model.firmwareUpdate;
    EXPECT_FALSE(u.waitingForRestart);
    EXPECT_TRUE(u.progress.failed);
    EXPECT_FALSE(u.progress.done);  // never shown as a success beside the failure
    EXPECT_EQ(u.progress.error, "ORVEL 6 did not come back: switch it off and on again");
    EXPECT_EQ(u.result, "");
}

TEST(FirmwareInstall, AFailureWhileFlashingIsReportedAndTheDeviceIsNotLeft) {
    FirmwareRig rig;
    ASSERT_TRUE(rig.connect());
    const auto image = fixtures::firmwareImage(20000);
    rig.fetchImage(image, "2.0.0");
    // Request 1 is the DFU download and its value the block number. DfuSe numbers data blocks from
    // 2, so value 5 is the fourth block (2, 3, 4, 5), which the message below calls block 4. An
    // empty text lets a request pass.
    rig.device.refuse = [](const DfuseFake::Request& r) {
        return r.kind == DfuseFake::Kind::out && r.request == 1 && r.value == 5 ? "Input/Output Error" : "";
    };
    rig.gesture({{"type", "firmwareInstall"}});
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.progress().failed; }, 60000));
    // Gives a wrongly armed restart wait the time to show itself before the state is checked.
    rig.host.advance(60000);
    const auto& u = rig.model.firmwareUpdate;
    EXPECT_FALSE(u.progress.running);
    EXPECT_FALSE(u.waitingForRestart);
    // A result of 0 means that the error starts with this text; the block total and the device's
    // reason behind it are left open.
    EXPECT_EQ(u.progress.error.rfind("write refused at block 4 of ", 0), 0u) << u.progress.error;
    EXPECT_EQ(u.result, "");
    const auto downloads = rig.device.downloads();
    // Leaving would start an application that is only partly written.
    EXPECT_TRUE(std::none_of(downloads.begin(), downloads.end(), isLeave));
    EXPECT_EQ(u.fetchedImage, image);  // kept for another try
}

// While one installation runs or waits for the instrument, nothing else is loaded or flashed,
// and the running one's progress and image stay as they are.
TEST(FirmwareInstall, ASecondInstallationIsRefusedWhileOneRuns) {
    FirmwareRig rig;
    ASSERT_TRUE(rig.connect());
    const auto image = fixtures::firmwareImage(30000);
    rig.fetchImage(image, "2.0.0");
    rig.sim.firmwareVersion = "2.0.0";
    // The service page has to be unlocked, so that its gestures are refused for the running
    // installation and not for the lock.
    rig.session->setPasswordCheck([](const std::string& p) { return p == "right"; });
    rig.gesture({{"type", "adminUnlock"}, {"password", "right"}});
    ASSERT_TRUE(rig.model.admin.unlocked);
    rig.gesture({{"type", "firmwareInstall"}});

    // Each of these would load or flash something if no installation were running. The fetched
    // image is replaced by none of them, even though the file gesture brings a valid one.
    const nlohmann::json attempts[] = {
        {{"type", "firmwareFetch"}, {"url", site}, {"file", "b.bin"}, {"version", "3.0.0"}},
        {{"type", "firmwareFile"}, {"data", toBase64(fixtures::firmwareImage(900, false, 7))}, {"name", "b.bin"}},
        {{"type", "firmwareInstall"}},
        {{"type", "firmwareInstall"}, {"direct", true}},
        {{"type", "bootloaderFlash"}, {"url", site}, {"file", "b.bin"}},
    };
    auto tryAll = [&](const char* when) {
        for (const auto& g : attempts) {
            // A copy, because progress() returns a reference into the model, which would change
            // along with what it is compared to.
            const FirmwareProgress before = rig.progress();
            const int adminSeq = rig.model.admin.statusSeq;
            // Clears the text left by the previous attempt, so that a busy message found below
            // comes from this gesture.
            rig.model.firmwareUpdate.fetchError.clear();
            rig.gesture(g);
            const auto& u = rig.model.firmwareUpdate;
            EXPECT_EQ(u.progress.stage, before.stage) << when << " " << g.dump();
            EXPECT_EQ(u.progress.percent, before.percent) << when << " " << g.dump();
            EXPECT_EQ(u.progress.running, before.running) << when << " " << g.dump();
            EXPECT_EQ(u.fetchedImage, image) << when << " " << g.dump();
            EXPECT_EQ(u.fetchedVersion, "2.0.0") << when << " " << g.dump();
            // The bootloader gesture belongs to the service page and answers there. Its sequence
            // number must rise by one, which tells a repeated refusal from the old status still
            // standing.
            if (g["type"] == "bootloaderFlash") {
                EXPECT_EQ(rig.model.admin.statusSeq, adminSeq + 1) << when;
                EXPECT_EQ(rig.model.admin.status, busyText) << when;
                EXPECT_TRUE(rig.model.admin.error) << when;
            } else {
                EXPECT_EQ(u.fetchError, busyText) << when << " " << g.dump();
            }
        }
        EXPECT_TRUE(rig.host.fetches.empty()) << when;
        // The one command is that of the running installation; neither repeated install gesture
        // may send another.
        EXPECT_EQ(rig.link.sentOf(Cmd::ENTER_UPDATE_MODE).size(), 1u) << when;
    };
    // No time has passed since the install gesture, so the flashing has not begun and only the
    // session's own state can refuse.
    tryAll("before the delayed start");
    // Beyond 30 percent and not yet waiting, the installer is in the middle of its work on the
    // device.
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.progress().percent > 30; }, 60000));
    tryAll("while flashing");
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.model.firmwareUpdate.waitingForRestart; }, 60000));
    tryAll("while waiting for the instrument");
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.installationEnded(); }, 60000));
    EXPECT_EQ(rig.model.firmwareUpdate.result, "Firmware 2.0.0 installed");
    // The flash holds the first image in full, so none of the refused attempts got through to the
    // device.
    EXPECT_EQ(rig.device.flashAt(FirmwareRig::appStart, image.size()), image);
}

// The direct way goes straight to the USB device and sends no switch command. While the service
// page is locked, the direct key is ignored and the usual way is taken: the gesture is not
// refused.
TEST(FirmwareInstall, TheDirectWayNeedsTheUnlockedServicePage) {
    struct Case {
        const char* name;
        bool unlocked;
        bool direct;
        size_t switches;
        const char* stage;
        const char* step;
    } cases[] = {
        {"locked, direct", false, true, 1, "Switching ORVEL 6 to update mode", ""},
        {"unlocked, direct", true, true, 0, "Looking for ORVEL 6 in update mode", "firmware"},
        {"unlocked, not direct", true, false, 1, "Switching ORVEL 6 to update mode", ""},
    };
    for (const Case& c : cases) {
        FirmwareRig rig;
        ASSERT_TRUE(rig.connect()) << c.name;
        rig.session->setPasswordCheck([](const std::string& p) { return p == "right"; });
        if (c.unlocked) rig.gesture({{"type", "adminUnlock"}, {"password", "right"}});
        rig.fetchImage(fixtures::firmwareImage(1024), "2.0.0");
        rig.gesture({{"type", "firmwareInstall"}, {"direct", c.direct}});
        EXPECT_EQ(rig.link.sentOf(Cmd::ENTER_UPDATE_MODE).size(), c.switches) << c.name;
        EXPECT_EQ(rig.progress().stage, c.stage) << c.name;
        // The step is set only on the direct way; an ordinary installation leaves the service
        // page's display alone, even when it is unlocked.
        EXPECT_EQ(rig.model.admin.bootloaderStep, c.step) << c.name;
    }
}

TEST(FirmwareInstall, NothingToDoOrNobodyToInstallInto) {
    {
        // The image can be fetched without an instrument, but installing needs the link for the
        // switch command and so fails with a message.
        FirmwareRig rig;  // the link closed
        rig.fetchImage(fixtures::firmwareImage(1024), "2.0.0");
        rig.gesture({{"type", "firmwareInstall"}});
        EXPECT_TRUE(rig.progress().failed);
        EXPECT_EQ(rig.progress().error, "no ORVEL 6 connected");
    }
    {
        FirmwareRig rig;  // no image
        ASSERT_TRUE(rig.connect());
        // Taken after connecting, so that the equality below shows the gesture caused no change
        // notification at all.
        const int changes = rig.changes;
        rig.gesture({{"type", "firmwareInstall"}});
        EXPECT_EQ(rig.changes, changes);
        EXPECT_TRUE(rig.link.sentOf(Cmd::ENTER_UPDATE_MODE).empty());
    }
    {
        // Without a USB device installing is not available: the gesture is ignored and not
        // reported as a failure, and the instrument must not be sent into update mode with nothing
        // there to flash it.
        FirmwareRig rig({}, false);  // no USB device
        ASSERT_TRUE(rig.connect());
        EXPECT_FALSE(rig.model.firmwareUpdate.available);
        rig.fetchImage(fixtures::firmwareImage(1024), "2.0.0");
        rig.gesture({{"type", "firmwareInstall"}});
        EXPECT_FALSE(rig.progress().running || rig.progress().failed);
        EXPECT_TRUE(rig.link.sentOf(Cmd::ENTER_UPDATE_MODE).empty());
    }
}

// The host and the device outlive the session here, so whatever the installation left scheduled on
// the host must not reach back into the destroyed session or go on talking to the device.
TEST(FirmwareInstall, TheSessionsEndSilencesTheInstallation) {
    FirmwareRig rig;
    ASSERT_TRUE(rig.connect());
    rig.fetchImage(fixtures::firmwareImage(20000), "2.0.0");
    rig.gesture({{"type", "firmwareInstall"}});
    rig.host.advance(3000);
    rig.session.reset();
    // Counted after the session's end, so requests made while it was being destroyed do not
    // matter; only later ones would fail the test.
    const size_t requests = rig.device.requests.size();
    const int changes = rig.changes;
    // Two minutes cover the rest of the installation and the 45 s watchdog.
    rig.host.advance(120000);
    EXPECT_EQ(rig.changes, changes);
    EXPECT_EQ(rig.device.requests.size(), requests);
}

}  // namespace
}  // namespace orvel6
