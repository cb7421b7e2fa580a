/*
 * Drives the password-protected service page through gestures and checks the outcome in the model,
 * in the frames sent to a simulated instrument, and in the fake host's downloads and log. An
 * unlock reads the advanced settings from the instrument; a setting is then written and read back,
 * and the model changes only with the answer. A bootloader is first downloaded and checked, and
 * only then reaches the USB device. Lock-outs, relocks and time limits run on the fake host's
 * clock, so they pass only when a test advances it. Tests that count frames clear the records
 * after the unlock, since the unlock itself sends requests.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "firmware_rig.h"
#include "protocol/admin.h"
#include "protocol/pbkdf2.h"
#include "support/service_secret.h"

namespace orvel6 {
namespace {

using protocol::Cmd;

const std::string site = FirmwareRig::site;

// If there is no such frame, the result is three bytes of 0xFF. SysEx data bytes end at 127, so
// this equals no payload a test expects, and a missing frame shows up as a failed comparison
// instead of a read past the end.
std::vector<uint8_t> payloadOf(const testing::FaultTransport& link, Cmd cmd, size_t index = 0) {
    auto sent = link.sentOf(cmd);
    return index < sent.size() ? sent[index].frame.payload : std::vector<uint8_t>{0xFF, 0xFF, 0xFF};
}

// The requests an unlock is expected to send while an instrument is connected, one for each
// advanced setting and one for the serial number.
const Cmd serviceReaders[] = {Cmd::GET_CATCHUP_DELTA, Cmd::GET_MOVE_DETECT_DELTA, Cmd::GET_MOVE_THRESHOLD,
                              Cmd::GET_MOVE_HYSTERESIS, Cmd::GET_THD_LEVEL, Cmd::GET_EXT_IN_CONSUMER_LEVEL,
                              Cmd::GET_VOICE_LEVEL_EXPONENT, Cmd::GET_SERIAL};

// Counts the commands that were sent at least once, not the frames: a request sent twice still
// adds one. The full result is therefore the size of the table, 8.
size_t readersSent(const testing::FaultTransport& link) {
    size_t n = 0;
    for (Cmd c : serviceReaders) n += link.sentOf(c).empty() ? 0 : 1;
    return n;
}

TEST(ServiceUnlock, TheTestsOwnSecretUnlocksThroughTheRealDerivation) {
    FirmwareRig rig;
    ASSERT_TRUE(rig.connect());
    // Replaces the rig's check with the one that derives from the tests' own secret, so that the
    // whole path from gesture to derivation is run.
    rig.session->setPasswordCheck(
        [](const std::string& p) { return fixtures::checkServicePassword(p); });
    rig.link.clearRecords();
    // Both differ from the right password in a single character, a blank at the end and a small
    // first letter, so they show that the input is neither trimmed nor matched regardless of case.
    for (const char* wrong : {"Orvel service 6 ", "orvel service 6"}) {
        rig.gesture({{"type", "adminUnlock"}, {"password", wrong}});
        EXPECT_FALSE(rig.model.admin.unlocked) << wrong;
        rig.host.advance(60000);  // past the lock-out
    }
    rig.gesture({{"type", "adminUnlock"}, {"password", fixtures::servicePassword}});
    EXPECT_TRUE(rig.model.admin.unlocked);
    EXPECT_EQ(rig.model.admin.status, "");
    EXPECT_FALSE(rig.model.admin.error);
    EXPECT_EQ(readersSent(rig.link), std::size(serviceReaders));
    rig.host.advance(100);
    EXPECT_GE(rig.model.admin.catchupDelta, 0.0);  // the instrument's answers arrived
    EXPECT_GE(rig.model.admin.thdLevel, 0);

    // The password goes nowhere: not into the log, the model or the page's view of it.
    const std::string view = rig.model.toJson().dump();
    EXPECT_EQ(view.find(fixtures::servicePassword), std::string::npos);
    // The search is for a fragment that the right password and both wrong ones contain, so a
    // failed attempt written to the log would be found as well.
    for (const std::string& line : rig.host.logLines) EXPECT_EQ(line.find("service 6"), std::string::npos) << line;
}

TEST(ServiceUnlock, ABuildWithoutASecretStaysLocked) {
    // With a secret configured the build's own check could accept a password, and the expectation
    // below would no longer hold.
    if (admin::serviceSecretSet()) GTEST_SKIP() << "this build was configured with a service secret";
    FirmwareRig rig;  // the build's own check
    for (const char* p : {"", "right", "password", "Orvel service 6"}) {
        rig.gesture({{"type", "adminUnlock"}, {"password", p}});
        EXPECT_FALSE(rig.model.admin.unlocked) << p;
        // Longer than the longest wait of 60 s. Otherwise the next password would be turned away
        // by the lock-out and not be checked at all.
        rig.host.advance(61000);
    }
}

// Wrong passwords wait 2, 4, 8, 16, 32 s, then 60 s; during a wait the password is not even
// checked, and the wait shown is the whole wait.
TEST(ServiceUnlock, TheLockOutGrowsAndThePasswordIsNotCheckedWhileWaiting) {
    ServiceRig rig;
    // The last value stands twice to show that the wait stops growing. Each right password tried
    // during a wait is refused without adding to the growth, or the next entry would not match.
    const int waits[] = {2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (int wait : waits) {
        rig.unlock("wrong");
        EXPECT_EQ(rig.model.admin.lockoutMs, wait);
        EXPECT_EQ(rig.model.admin.status, "wrong password");
        EXPECT_TRUE(rig.model.admin.error);
        const int checks = rig.checks;
        // Stops 10 ms before the end, where the right password must still be refused. The message
        // names the whole wait even so: after 1990 of 2000 ms it says 2 s.
        rig.host.advance(wait - 10);
        const int seq = rig.model.admin.statusSeq;
        rig.unlock("right");
        EXPECT_FALSE(rig.model.admin.unlocked) << wait;
        EXPECT_EQ(rig.checks, checks) << wait;
        EXPECT_EQ(rig.model.admin.status, "wait " + std::to_string(wait / 1000) + " s before trying again");
        // One refused attempt raises the sequence number by exactly one, even though no password
        // was checked.
        EXPECT_EQ(rig.model.admin.statusSeq, seq + 1);
        rig.host.advance(10);
        EXPECT_EQ(rig.model.admin.lockoutMs, 0) << wait;
    }
    // A right password resets the growth.
    rig.unlock("right");
    EXPECT_TRUE(rig.model.admin.unlocked);
    rig.gesture({{"type", "adminLock"}});
    EXPECT_FALSE(rig.model.admin.unlocked);
    rig.unlock("");
    // The failure before the right password led to a wait of 60 s. Starting at 2 s again shows
    // that the unlock cleared the count and that locking the page does not bring it back.
    EXPECT_EQ(rig.model.admin.lockoutMs, 2000);  // an empty password is a wrong one
}

// The end of a lock-out and the relock outlive a port change: otherwise a reconnect could lock
// the page for good, or leave it open for good.
TEST(ServiceUnlock, TimersThatOutliveAPortChange) {
    ServiceRig rig;
    ASSERT_TRUE(rig.connect());
    rig.unlock("wrong");
    rig.link.fakeClose();
    rig.host.advance(100);
    rig.link.fakeReopen();
    // The wait of 2 s began before the port closed, so 100 ms and these 2000 ms cover it. A timer
    // dropped with the old link would leave the lock-out standing.
    rig.host.advance(2000);
    EXPECT_EQ(rig.model.admin.lockoutMs, 0);

    rig.unlock("right");
    ASSERT_TRUE(rig.model.admin.unlocked);
    // The relock is measured from here, across the restart below; the reconnect must not start the
    // 15 minutes anew.
    const double unlockedAt = rig.host.nowMs();
    rig.link.clearRecords();
    rig.sim.sendSystemReset();  // the instrument restarts while the page is open
    // Both steps are waited for in turn. Without the first, the second would be satisfied at once
    // by the link that is about to go.
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.model.connection == 0; }, 5000));
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.model.connection == 2; }, 20000));
    // Back on the new link the advanced settings are read again.
    for (Cmd c : {Cmd::GET_CATCHUP_DELTA, Cmd::GET_THD_LEVEL, Cmd::GET_VOICE_LEVEL_EXPONENT})
        EXPECT_EQ(rig.link.sentOf(c).size(), 1u);
    EXPECT_TRUE(rig.model.admin.unlocked);
    rig.host.advanceUntil([&] { return !rig.model.admin.unlocked; }, 16 * 60 * 1000);
    EXPECT_FALSE(rig.model.admin.unlocked);
    // Fifteen minutes are 900000 ms, counted from the unlock. The 16 minutes allowed above only
    // keep the wait from running on if the relock does not come.
    EXPECT_NEAR(rig.host.nowMs() - unlockedAt, 15 * 60 * 1000, 10);
    EXPECT_EQ(rig.model.admin.status, "locked after 15 minutes without use");
    EXPECT_FALSE(rig.model.admin.error);
}

// Only service gestures count as use: a service gesture postpones the relock, an unknown
// gesture does not.
TEST(ServiceRelock, FifteenMinutesAfterTheLastServiceGesture) {
    ServiceRig rig;
    ASSERT_TRUE(rig.connect());
    rig.unlock();
    rig.host.advance(14 * 60 * 1000);
    // Comes a minute before the first relock would be due. If it did not count as use, the page
    // would lock during the second stretch of 14 minutes.
    rig.gesture({{"type", "adminRefresh"}});
    rig.host.advance(14 * 60 * 1000);
    rig.gesture({{"type", "noSuchGesture"}});
    rig.gesture({{"type", "sync"}});
    // Brings the clock to 10 ms short of 15 minutes after the refresh. The two gestures just
    // before would have moved the relock by 14 minutes if they counted.
    rig.host.advance(60 * 1000 - 10);
    EXPECT_TRUE(rig.model.admin.unlocked);
    rig.host.advance(10);
    EXPECT_FALSE(rig.model.admin.unlocked);
    EXPECT_EQ(rig.model.admin.status, "locked after 15 minutes without use");

    // A relock armed before a lock and a new unlock does nothing.
    rig.unlock();
    rig.host.advance(10 * 60 * 1000);
    rig.gesture({{"type", "adminLock"}});
    rig.unlock();
    // Now 16 minutes have passed since the first unlock and 6 since the second. The relock of the
    // first was due at 15 and must not have closed the page.
    rig.host.advance(6 * 60 * 1000);
    EXPECT_TRUE(rig.model.admin.unlocked);
}

TEST(ServiceGestures, WhileLockedTheyAreUnknown) {
    ServiceRig rig;
    ASSERT_TRUE(rig.connect());
    rig.link.clearRecords();
    // Remembered because the rig has already logged lines; the two gestures must add exactly one
    // line each.
    const size_t logs = rig.host.logLines.size();
    rig.gesture({{"type", "adminSet"}, {"id", "thdLevel"}, {"value", 3}});
    rig.gesture({{"type", "bootloaderFlash"}, {"url", site}, {"file", "a.bin"}});
    // Neither a frame nor a download may result: a locked page turns the gesture away before its
    // values are used.
    EXPECT_TRUE(rig.link.sent.empty());
    EXPECT_TRUE(rig.host.fetches.empty());
    ASSERT_EQ(rig.host.logLines.size(), logs + 2);
    EXPECT_NE(rig.host.logLines[logs].find("adminSet"), std::string::npos) << rig.host.logLines[logs];
}

// Fractions from 0 to 1 are scaled to 16383, cut to a whole number and sent as two 7-bit halves,
// the high one first: 0.5 gives 8191, which is 63 * 128 + 127, and 0.0001 gives 1. Levels are cut
// as well, so 2.99 becomes 2, and then held to their range. The huge values show that the limit is
// applied before the number becomes an integer.
TEST(ServiceSettings, ValuesAreClampedAndTheModelChangesWithTheAnswer) {
    struct Case {
        const char* id;
        double value;
        Cmd setter;
        std::vector<uint8_t> sent;
    } cases[] = {
        {"catchupDelta", 0.5, Cmd::SET_CATCHUP_DELTA, {63, 127}},
        {"moveDetectDelta", 1e300, Cmd::SET_MOVE_DETECT_DELTA, {127, 127}},
        {"moveThreshold", -0.25, Cmd::SET_MOVE_THRESHOLD, {0, 0}},
        {"moveHysteresis", 1.0, Cmd::SET_MOVE_HYSTERESIS, {127, 127}},
        {"voiceLevelExponent", 0.0001, Cmd::SET_VOICE_LEVEL_EXPONENT, {0, 1}},
        {"thdLevel", 7.9, Cmd::SET_THD_LEVEL, {4}},
        {"thdLevel", 2.99, Cmd::SET_THD_LEVEL, {2}},
        {"extInConsumerLevel", -3, Cmd::SET_EXT_IN_CONSUMER_LEVEL, {0}},
        {"extInConsumerLevel", 1e300, Cmd::SET_EXT_IN_CONSUMER_LEVEL, {1}},
    };
    for (const Case& c : cases) {
        ServiceRig rig;
        ASSERT_TRUE(rig.connect());
        rig.unlock();
        rig.host.advance(100);
        // The unlock's own requests and their answers are over after the 100 ms above, so the two
        // frames counted below come from the gesture.
        rig.link.clearRecords();
        const DeviceModel::Admin before = rig.model.admin;
        rig.gesture({{"type", "adminSet"}, {"id", c.id}, {"value", c.value}});
        EXPECT_EQ(payloadOf(rig.link, c.setter), c.sent) << c.id << " " << c.value;
        // The write is followed at once by the matching read, whose answer is what changes the
        // model.
        ASSERT_EQ(rig.link.sent.size(), 2u) << c.id;
        EXPECT_TRUE(rig.link.sent[1].isFrame(protocol::readerOf(c.setter))) << c.id;
        EXPECT_EQ(rig.model.admin.thdLevel, before.thdLevel);  // not before the answer
        rig.host.advance(100);
        if (c.setter == Cmd::SET_CATCHUP_DELTA) {
            // The value comes back as the instrument holds it, 8191 of 16383, and not as the 0.5
            // that was asked for.
            EXPECT_NEAR(rig.model.admin.catchupDelta, 8191.0 / 16383, 1e-9);
        }
        if (c.setter == Cmd::SET_THD_LEVEL) {
            EXPECT_EQ(rig.model.admin.thdLevel, c.sent[0]);
        }
    }
    ServiceRig rig;
    ASSERT_TRUE(rig.connect());
    rig.unlock();
    rig.link.clearRecords();
    // An unknown setting and a number given as text are both dropped without a frame.
    rig.gesture({{"type", "adminSet"}, {"id", "noSuchSetting"}, {"value", 1}});
    rig.gesture({{"type", "adminSet"}, {"id", "thdLevel"}, {"value", "3"}});  // wrong type
    EXPECT_TRUE(rig.link.sent.empty());
    // The page stays unlocked when the link goes, so the gestures below are still known and answer
    // with a status instead of being ignored.
    rig.link.fakeClose();
    rig.gesture({{"type", "adminSet"}, {"id", "thdLevel"}, {"value", 3}});
    EXPECT_EQ(rig.model.admin.status, "no ORVEL 6 connected");
    rig.gesture({{"type", "adminRefresh"}});
    EXPECT_EQ(rig.model.admin.status, "no ORVEL 6 connected");
    EXPECT_TRUE(rig.model.admin.error);
}

TEST(ServiceSerial, ChecksThenOneWriteThatTheFirmwareKeeps) {
    ServiceRig rig;
    ASSERT_TRUE(rig.connect());
    rig.unlock();
    // Covers both ends of the length, with 65 one over the limit, and characters outside the ASCII
    // letters and digits; the last entry ends in a letter that takes two bytes in UTF-8.
    struct Case {
        std::string serial, status;
    } refused[] = {
        {"", "the serial must be 1 to 64 characters"},
        {std::string(65, 'A'), "the serial must be 1 to 64 characters"},
        {"OR6-0001", "the serial takes ASCII letters and digits only"},
        {"OR6 0001", "the serial takes ASCII letters and digits only"},
        {"OR6\xc3\x9f", "the serial takes ASCII letters and digits only"},
    };
    rig.link.clearRecords();
    for (const Case& c : refused) {
        rig.gesture({{"type", "adminSetSerial"}, {"serial", c.serial}});
        EXPECT_EQ(rig.model.admin.status, c.status) << c.serial;
        EXPECT_TRUE(rig.model.admin.error);
    }
    EXPECT_TRUE(rig.link.sentOf(Cmd::SET_SERIAL).empty());

    // A write lost on the way to an instrument that has no serial yet.
    rig.link.drop(testing::Out, testing::command(Cmd::SET_SERIAL));
    // Must come before the first write that arrives: the instrument keeps its first serial, so a
    // lost write to one without a serial can no longer be tried afterwards.
    rig.gesture({{"type", "adminSetSerial"}, {"serial", "OR6A0001"}});
    rig.host.advance(5000);
    EXPECT_EQ(rig.model.admin.status, "ORVEL 6 did not take the serial number");
    EXPECT_TRUE(rig.model.admin.error);

    // 64 characters are the most that is accepted. The serial in the model is the one the
    // instrument reports, so it shows that the write arrived.
    rig.gesture({{"type", "adminSetSerial"}, {"serial", std::string(64, '7')}});
    rig.host.advance(5000);
    EXPECT_EQ(rig.model.serial, std::string(64, '7'));
    EXPECT_EQ(rig.model.admin.status, "serial number set: " + std::string(64, '7'));
    EXPECT_FALSE(rig.model.admin.error);

    // The firmware writes a serial only once: the second is reported as kept.
    rig.gesture({{"type", "adminSetSerial"}, {"serial", "OR6B0002"}});
    rig.host.advance(20000);
    EXPECT_EQ(rig.model.serial, std::string(64, '7'));
    EXPECT_EQ(rig.model.admin.status, "ORVEL 6 kept serial " + std::string(64, '7') + ": the firmware writes one only once");
    EXPECT_TRUE(rig.model.admin.error);
}

TEST(ServiceBootloader, FetchesTheBootloaderBesideTheFirmwareAndFlashesIt) {
    // The ending ".bin" is replaced by "_bootloader.bin"; a name without it, such as "image", just
    // gets the new ending.
    struct Case {
        const char* file;
        const char* fetched;
    } cases[] = {
        {"vantrel_orvel_6_v2_0_0_2612011415.bin", "vantrel_orvel_6_v2_0_0_2612011415_bootloader.bin"},
        {"image", "image_bootloader.bin"},
    };
    for (const Case& c : cases) {
        ServiceRig rig;
        // No instrument is connected in these cases, so neither the unlock nor the download
        // depends on the link.
        rig.unlock();
        rig.gesture({{"type", "bootloaderFlash"}, {"url", site}, {"file", c.file}});
        EXPECT_TRUE(rig.progress().running);
        EXPECT_EQ(rig.progress().stage, std::string("Loading ") + c.fetched);
        EXPECT_EQ(rig.model.admin.bootloaderStep, "bootloader");
        ASSERT_EQ(rig.host.fetchedAddresses, std::vector<std::string>{site + "/firmware/" + c.fetched});
    }

    // Through the ROM loader, which takes a bootloader.
    DfuseFake::Options rom;
    rom.romLoader = true;
    rom.flashFill = 0xFF;
    FirmwareRig base(rom);
    base.session->setPasswordCheck([](const std::string& p) { return p == "right"; });
    base.gesture({{"type", "adminUnlock"}, {"password", "right"}});
    base.gesture({{"type", "bootloaderFlash"}, {"url", site}, {"file", "a.bin"}});
    // The second argument makes an image that passes as a bootloader. Without it the image is
    // refused, as the test of failed downloads shows.
    const auto boot = fixtures::firmwareImage(8192, true);
    ASSERT_TRUE(base.answer(site + "/firmware/a_bootloader.bin", true, boot));
    ASSERT_TRUE(base.host.advanceUntil([&] { return base.progress().done || base.progress().failed; }, 600000));
    EXPECT_TRUE(base.progress().done) << base.progress().error;
    EXPECT_EQ(base.model.firmwareUpdate.result,
              "Bootloader written; ORVEL 6 restarts into update mode, now write the firmware");
    // After a bootloader the instrument comes back in update mode and not as a running ORVEL 6, so
    // there is no restart to wait for.
    EXPECT_FALSE(base.model.firmwareUpdate.waitingForRestart);
    // The whole image is compared from the start of flash, where the code of a bootloader has to
    // lie.
    EXPECT_EQ(base.device.flashAt(DfuseFake::flashBase, boot.size()), boot);
}

TEST(ServiceBootloader, FailedOrRefusedDownloads) {
    struct Case {
        const char* name;
        std::string url, file;
        bool fetched;
        bool ok;
        std::vector<uint8_t> body;
        std::string error;  // progress error, or the admin status for a refusal
    } cases[] = {
        {"fetch failed", site, "a.bin", true, false, {}, "the bootloader image could not be loaded (HTTP 404)"},
        {"not a bootloader", site, "a.bin", true, true, fixtures::firmwareImage(4096),
         "the bootloader image could not be loaded (this image is not a bootloader (its code is not at the start of flash))"},
        {"plain http", "http://updates.example.com", "a.bin", false, false, {},
         "the bootloader image could not be loaded (only https addresses are accepted)"},
        {"a path", site, "../a.bin", false, false, {}, "the bootloader image could not be loaded (not a plain file name)"},
    };
    for (const Case& c : cases) {
        ServiceRig rig;
        rig.unlock();
        rig.gesture({{"type", "bootloaderFlash"}, {"url", c.url}, {"file", c.file}});
        // A bad address or file name is refused before a download starts. It is therefore reported
        // in the page's status, and the progress does not begin to run.
        if (!c.fetched) {
            EXPECT_TRUE(rig.host.fetchedAddresses.empty()) << c.name;
            EXPECT_EQ(rig.model.admin.status, c.error) << c.name;
            EXPECT_FALSE(rig.progress().running) << c.name;
            continue;
        }
        ASSERT_EQ(rig.host.fetches.size(), 1u) << c.name;
        // The text for a failed download ends up in brackets in the progress error; a body that
        // did arrive is judged by its content.
        rig.host.completeFetch(0, c.ok, c.body, c.ok ? "" : "HTTP 404");
        rig.host.advance(1000);
        EXPECT_TRUE(rig.progress().failed) << c.name;
        EXPECT_FALSE(rig.progress().running) << c.name;
        EXPECT_EQ(rig.progress().error, c.error) << c.name;
        // The image is checked before the device is touched, so even a complete download of the
        // wrong kind leads to no USB request.
        EXPECT_TRUE(rig.device.requests.empty()) << c.name;
    }
}

// A lock, the idle relock or the session's end while the bootloader downloads: nothing is
// flashed when the download arrives.
TEST(ServiceBootloader, ALockOrTheSessionsEndDuringTheDownload) {
    const std::string locked = "the bootloader flash was stopped: the service page was locked";
    struct Case {
        const char* ending;
        std::string error;  // empty: the session is gone
    } cases[] = {
        {"adminLock", locked},
        // The relock comes after the download's own time limit, which ended it first.
        {"relock", "the bootloader image could not be loaded (no complete answer within 600 s)"},
        {"session end", ""},
    };
    for (const Case& c : cases) {
        // Copied into a string so that the comparisons below are made on the text and not on the
        // pointers.
        const std::string ending = c.ending;
        ServiceRig rig;
        rig.unlock();
        rig.gesture({{"type", "bootloaderFlash"}, {"url", site}, {"file", "a.bin"}});
        ASSERT_EQ(rig.host.fetches.size(), 1u);
        if (ending == "adminLock") rig.gesture({{"type", "adminLock"}});
        // These 900 s take in both limits: the download gives up at 600 s and the relock follows
        // at 900 s, so the error kept is the download's.
        if (ending == "relock") rig.host.advance(15 * 60 * 1000);
        if (ending == "session end") rig.session.reset();
        // The session is tested first, because the model is only of interest while there is one.
        ASSERT_FALSE(rig.session && rig.model.admin.unlocked) << ending;
        const int changes = rig.changes;
        // A stopped download is never answered; one still pending is answered too late.
        EXPECT_EQ(rig.host.fetches.empty(), bool(rig.session)) << ending;
        if (!rig.host.fetches.empty()) rig.host.completeFetch(0, true, fixtures::firmwareImage(8192, true));
        rig.host.advance(5000);
        EXPECT_TRUE(rig.device.requests.empty()) << ending;
        if (rig.session) {
            EXPECT_FALSE(rig.progress().running) << ending;  // nothing stays busy
            EXPECT_TRUE(rig.progress().failed) << ending;
            EXPECT_EQ(rig.progress().error, c.error) << ending;
        } else {
            // The count was taken after the session ended, so an equal number shows that the late
            // answer reported no change through it.
            EXPECT_EQ(rig.changes, changes) << ending;
        }
    }
}

}  // namespace
}  // namespace orvel6
