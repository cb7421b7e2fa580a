// The keepalive is one chain per link, whatever path arms it again.
#include <gtest/gtest.h>

#include "firmware_rig.h"

namespace orvel6 {
namespace {

using protocol::Cmd;

// An installation longer than the instrument's restart: the link is back before the installer
// ends, so the version is asked again and answered as a first answer a second time on that link.
TEST(Keepalive, ASecondFirstVersionAnswerOnOneLinkArmsNoSecondChain) {
    DfuseFake::Options options;
    options.sectorEraseMs = 1200;
    FirmwareRig rig(options);
    ASSERT_TRUE(rig.connect());
    rig.fetchImage(fixtures::firmwareImage(40000), "2.0.0");
    rig.sim.firmwareVersion = "2.0.0";
    rig.gesture({{"type", "firmwareInstall"}});
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.progress().done; }, 60000));
    ASSERT_TRUE(rig.link.isOpen()) << "the link must be back before the installer ends";
    rig.link.clearRecords();
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.installationEnded(); }, 60000));
    ASSERT_EQ(rig.model.firmwareUpdate.result, "Firmware 2.0.0 installed");
    ASSERT_EQ(rig.link.receivedOf(Cmd::GET_VERSION).size(), 1u) << "the version answered again on the same link";

    rig.link.clearRecords();
    rig.host.advance(40000);
    size_t keeps = 0;
    for (const auto& r : rig.link.sentOf(Cmd::SUBSCRIBE)) keeps += r.frame.payload == std::vector<uint8_t>{1} ? 1 : 0;
    EXPECT_EQ(keeps, 4u) << "one keepalive every 10 s";
}

}  // namespace
}  // namespace orvel6
