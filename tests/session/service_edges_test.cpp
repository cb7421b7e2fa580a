// Edges of the service page and the firmware panel: the lock-out across a port change, an
// unlock while unlocked, the restart watchdog of an earlier installation, the start delay after
// the switch into update mode, and the configurator's change log among the panel's answers.
#include <gtest/gtest.h>

#include "firmware_rig.h"

namespace orvel6 {
namespace {

using protocol::Cmd;

const std::string site = FirmwareRig::site;

TEST(ServiceEdges, TheLockOutSurvivesAPortChange) {
    ServiceRig rig;
    ASSERT_TRUE(rig.connect());
    rig.unlock("wrong");
    ASSERT_EQ(rig.model.admin.lockoutMs, 2000);
    rig.link.fakeClose();
    rig.host.advance(100);
    rig.link.fakeReopen();
    rig.host.advance(500);
    // Still waiting, and saying so.
    const int checks = rig.checks;
    rig.unlock();
    EXPECT_FALSE(rig.model.admin.unlocked);
    EXPECT_EQ(rig.checks, checks);
    EXPECT_EQ(rig.model.admin.status, "wait 2 s before trying again");
    rig.host.advance(1500);
    EXPECT_EQ(rig.model.admin.lockoutMs, 0);
    // And the next wait is longer.
    rig.unlock("wrong");
    EXPECT_EQ(rig.model.admin.lockoutMs, 4000);
}

TEST(ServiceEdges, AnUnlockWhileUnlockedChangesNothing) {
    ServiceRig rig;
    ASSERT_TRUE(rig.connect());
    rig.unlock();
    ASSERT_TRUE(rig.model.admin.unlocked);
    const int checks = rig.checks;
    const int seq = rig.model.admin.statusSeq;
    rig.unlock("wrong");
    EXPECT_TRUE(rig.model.admin.unlocked);
    EXPECT_EQ(rig.checks, checks) << "the password was checked again";
    EXPECT_EQ(rig.model.admin.lockoutMs, 0);
    EXPECT_EQ(rig.model.admin.statusSeq, seq);
}

// The installer is started 1500 ms after the switch into update mode, not earlier.
TEST(ServiceEdges, TheInstallerStarts1500MsAfterTheSwitch) {
    FirmwareRig rig;
    ASSERT_TRUE(rig.connect());
    rig.fetchImage(fixtures::firmwareImage(4096), "2.0.0");
    rig.gesture({{"type", "firmwareInstall"}});
    const double switched = rig.link.sentOf(Cmd::ENTER_UPDATE_MODE).at(0).atMs;
    ASSERT_TRUE(rig.host.advanceUntil([&] { return !rig.device.requests.empty(); }, 5000));
    EXPECT_NEAR(rig.device.requests.front().atMs - switched, 1500, FakeHost::tickMs);
}

// The watchdog of an installation the instrument came back from never fails the next one,
// whose wait is still under way when the earlier watchdog comes due.
TEST(ServiceEdges, AnEarlierInstallationsWatchdogLeavesTheNextAlone) {
    FirmwareRig rig;
    ASSERT_TRUE(rig.connect());
    rig.fetchImage(fixtures::firmwareImage(20000), "1.2.0");
    rig.gesture({{"type", "firmwareInstall"}});
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.progress().done; }, 60000));
    const double firstDone = rig.host.nowMs();
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.installationEnded(); }, 20000));
    ASSERT_EQ(rig.model.firmwareUpdate.result, "Firmware 1.2.0 installed");

    DfuseFake again(rig.host);
    rig.host.usbDevice = &again;
    rig.fetchImage(fixtures::firmwareImage(20000), "1.2.0");
    // The instrument stays silent after the second installation until the first's watchdog is due.
    rig.link.drop(testing::In, testing::command(Cmd::GET_VERSION), testing::FaultTransport::Rule::every);
    rig.gesture({{"type", "firmwareInstall"}});
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.progress().done; }, 60000));
    ASSERT_LT(rig.host.nowMs() - firstDone, 45000);
    rig.host.advance(45000 - (rig.host.nowMs() - firstDone) + 100);
    EXPECT_FALSE(rig.progress().failed) << rig.progress().error;
    EXPECT_TRUE(rig.model.firmwareUpdate.waitingForRestart);
    rig.link.clearRules();
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.installationEnded(); }, 40000));
    EXPECT_FALSE(rig.progress().failed) << rig.progress().error;
    EXPECT_EQ(rig.model.firmwareUpdate.result, "Firmware 1.2.0 installed");
}

TEST(ServiceEdges, AnOlderConfiguratorChangeLogIsDropped) {
    FirmwareRig rig;
    const std::string other = "https://mirror.example.com";
    rig.gesture({{"type", "firmwareList"}, {"url", other}});
    rig.gesture({{"type", "firmwareList"}, {"url", site}});
    ASSERT_TRUE(rig.answer(site + "/CHANGELOG.md", true, bytesOf("new log")));
    // The earlier log's download is stopped; should its answer still come, it is dropped.
    rig.answer(other + "/CHANGELOG.md", true, bytesOf("old log"));
    EXPECT_EQ(rig.model.firmwareUpdate.configuratorChangelog, "new log");
}

}  // namespace
}  // namespace orvel6
