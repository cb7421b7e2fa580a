// The version asked again when an installation ends while the link is already back: the answer
// ends the wait without a second handshake, and a silent instrument gets no rounds of "no
// response" on top of the restart watchdog.
#include <gtest/gtest.h>

#include <vector>

#include "firmware_rig.h"

namespace orvel6 {
namespace {

using protocol::Cmd;

// Connected, the image kept, and the installation run until its end while the instrument's
// port has come back (the erase outlasts the instrument's restart).
struct Reask {
    FirmwareRig rig{[] {
        DfuseFake::Options options;
        options.sectorEraseMs = 1200;
        return options;
    }()};
    double doneAt = 0;

    bool installUntilDone() {
        if (!rig.connect()) return false;
        rig.fetchImage(fixtures::firmwareImage(40000), "2.0.0");
        rig.sim.firmwareVersion = "2.0.0";
        rig.gesture({{"type", "firmwareInstall"}});
        if (!rig.host.advanceUntil([&] { return rig.progress().done; }, 60000) || !rig.link.isOpen()) return false;
        doneAt = rig.host.nowMs();
        return true;
    }
    std::vector<double> sentSinceDone(Cmd cmd) const {
        std::vector<double> times;
        for (const auto& r : rig.link.sentOf(cmd))
            if (r.atMs >= doneAt) times.push_back(r.atMs);
        return times;
    }
};

TEST(VersionReask, TheAnswerEndsTheWaitWithoutASecondHandshake) {
    Reask r;
    ASSERT_TRUE(r.installUntilDone());
    ASSERT_TRUE(r.rig.host.advanceUntil([&] { return r.rig.installationEnded(); }, 10000));
    EXPECT_EQ(r.rig.model.firmwareUpdate.result, "Firmware 2.0.0 installed");
    r.rig.host.advance(20000);
    EXPECT_EQ(r.sentSinceDone(Cmd::GET_VERSION).size(), 1u);
    for (Cmd again : {Cmd::GET_SERIAL, Cmd::GET_EDIT_BUFFER})
        EXPECT_TRUE(r.sentSinceDone(again).empty()) << int(protocol::number(again));
    for (const auto& s : r.rig.link.sentOf(Cmd::SUBSCRIBE))
        if (s.atMs >= r.doneAt) {
            EXPECT_EQ(s.frame.payload, std::vector<uint8_t>{1}) << "only the keepalive";
        }
    EXPECT_EQ(r.rig.model.connection, 2);
}

TEST(VersionReask, ASilentInstrumentGetsOneRoundAndTheWatchdogSpeaks) {
    Reask r;
    ASSERT_TRUE(r.installUntilDone());
    r.rig.link.drop(testing::In, testing::command(Cmd::GET_VERSION), testing::FaultTransport::Rule::every);
    ASSERT_TRUE(r.rig.host.advanceUntil([&] { return r.rig.installationEnded(); }, 60000));
    EXPECT_EQ(r.rig.model.firmwareUpdate.progress.error, "ORVEL 6 did not come back: switch it off and on again");
    r.rig.host.advance(20000);
    const double d = r.doneAt;
    EXPECT_EQ(r.sentSinceDone(Cmd::GET_VERSION), (std::vector<double>{d, d + 2000, d + 4000}));
    EXPECT_EQ(r.rig.model.connection, 2) << "the firmware is known: no \"no response\"";
    ASSERT_TRUE(r.rig.model.firmware.has_value());
}

}  // namespace
}  // namespace orvel6
