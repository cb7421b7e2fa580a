// Installations through the service page, checked on the loader's flash: the direct firmware
// installation into the instrument's own bootloader, and a bootloader written through the
// chip's ROM loader onto a flash that was not erased.
#include <gtest/gtest.h>

#include "firmware_rig.h"

namespace orvel6 {
namespace {

using protocol::Cmd;

constexpr const char* site = FirmwareRig::site;

bool isMassErase(const DfuseFake::Request& r) { return DfuseFake::isCommand(r, 0x41, 1); }

size_t massErases(const DfuseFake& device) {
    size_t n = 0;
    for (const auto& r : device.downloads()) n += isMassErase(r) ? 1 : 0;
    return n;
}

TEST(ServiceInstall, TheDirectWayRunsToItsEndAndWaitsForTheInstrument) {
    ServiceRig rig;
    ASSERT_TRUE(rig.connect());
    rig.unlock();
    ASSERT_TRUE(rig.model.admin.unlocked);
    const auto bootloaderBefore = rig.device.flashAt(DfuseFake::flashBase, FirmwareRig::appStart - DfuseFake::flashBase);
    const auto image = fixtures::firmwareImage(40000);
    rig.fetchImage(image, "2.0.0");
    rig.sim.firmwareVersion = "2.0.0";
    rig.link.clearRecords();
    rig.gesture({{"type", "firmwareInstall"}, {"direct", true}});
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.progress().done || rig.progress().failed; }, 120000));
    ASSERT_TRUE(rig.progress().done) << rig.progress().error;
    EXPECT_TRUE(rig.link.sentOf(Cmd::ENTER_UPDATE_MODE).empty());
    EXPECT_EQ(rig.device.flashAt(FirmwareRig::appStart, image.size()), image);
    EXPECT_EQ(rig.device.flashAt(DfuseFake::flashBase, bootloaderBefore.size()), bootloaderBefore)
        << "the bootloader's region was touched";
    EXPECT_EQ(massErases(rig.device), 0u);
    EXPECT_TRUE(rig.model.firmwareUpdate.waitingForRestart);
    EXPECT_EQ(rig.progress().stage, "Waiting for ORVEL 6 to restart");
    EXPECT_EQ(rig.model.firmwareUpdate.result, "");

    // The instrument restarts with the new firmware.
    rig.link.fakeClose();
    rig.link.fakeReopen();
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.installationEnded(); }, 20000));
    EXPECT_FALSE(rig.progress().failed) << rig.progress().error;
    EXPECT_EQ(rig.model.firmwareUpdate.result, "Firmware 2.0.0 installed");
}

TEST(ServiceBootloader, TheRomLoaderOnAFlashNotErasedGetsTheWholeFlashErased) {
    DfuseFake::Options rom;
    rom.romLoader = true;
    rom.flashFill = 0x00;  // nothing is written over bytes that were not erased
    ServiceRig rig(rom);
    rig.unlock();
    ASSERT_TRUE(rig.model.admin.unlocked);
    rig.gesture({{"type", "bootloaderFlash"}, {"url", site}, {"file", "a.bin"}});
    const auto boot = fixtures::firmwareImage(8192, true);
    ASSERT_TRUE(rig.answer(std::string(site) + "/firmware/a_bootloader.bin", true, boot));
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.progress().done || rig.progress().failed; }, 600000));
    EXPECT_TRUE(rig.progress().done) << rig.progress().error;
    EXPECT_EQ(massErases(rig.device), 1u);
    EXPECT_EQ(rig.device.flashAt(DfuseFake::flashBase, boot.size()), boot);
}

}  // namespace
}  // namespace orvel6
