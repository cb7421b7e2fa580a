// What a download server can make of the firmware panel: lists and change logs past their caps,
// servers that never finish, and refusals that must not outlast what refused them.
#include <gtest/gtest.h>

#include "firmware_rig.h"
#include "model/base64.h"

namespace orvel6 {
namespace {

const std::string site = FirmwareRig::site;
const std::string busyText = "a firmware installation is under way; wait until it has ended";

std::vector<uint8_t> listOf(size_t entries, const std::string& extra = "") {
    std::string text = "{" + extra;
    for (size_t i = 0; i < entries; ++i)
        text += (i || !extra.empty() ? "," : "") + ("\"1." + std::to_string(i / 100) + "." + std::to_string(i % 100)) +
                "\":\"f.bin\"";
    text += "}";
    return {text.begin(), text.end()};
}

TEST(FirmwareBounds, ListsAndChangeLogsPastTheirCapsAreRefusedOrCut) {
    FirmwareRig rig;
    rig.gesture({{"type", "firmwareList"}, {"url", site}});
    ASSERT_EQ(rig.host.fetches.size(), 3u);
    EXPECT_EQ(rig.host.fetches[0].limit.maxBytes, downloads::firmwareList.maxBytes);
    EXPECT_EQ(rig.host.fetches[1].limit.maxBytes, downloads::changeLog.maxBytes);
    EXPECT_LT(downloads::firmwareList.maxBytes, downloads::firmwareImage.maxBytes / 64);

    // A host that hands over more than it was asked for is refused all the same.
    ASSERT_TRUE(rig.answer(site + "/firmwares.json", true, std::vector<uint8_t>(downloads::firmwareList.maxBytes + 1, ' ')));
    EXPECT_EQ(rig.model.firmwareUpdate.listError, "the firmware list could not be read (answer too large)");
    ASSERT_TRUE(rig.answer(site + "/firmware/CHANGELOG.md", true, std::vector<uint8_t>(downloads::changeLog.maxBytes + 1, 'x')));
    EXPECT_EQ(rig.model.firmwareUpdate.changelogError, "the firmware change log could not be read (answer too large)");
    EXPECT_TRUE(rig.model.firmwareUpdate.changelog.empty());

    // Within the size cap: only the newest entries are kept, and long version texts not at all.
    rig.gesture({{"type", "firmwareList"}, {"url", site}});
    const std::string longVersion = "\"9." + std::string(downloads::maxVersionTextBytes, '9') + "\":\"f.bin\"";
    const std::vector<uint8_t> many = listOf(5000, longVersion);
    ASSERT_LE(many.size(), downloads::firmwareList.maxBytes);
    ASSERT_TRUE(rig.answer(site + "/firmwares.json", true, many));
    const auto& list = rig.model.firmwareUpdate.list;
    ASSERT_EQ(list.size(), downloads::maxListEntries);
    EXPECT_EQ(list.front().version, "1.49.99");
    EXPECT_EQ(rig.model.firmwareUpdate.listError, "");
}

// A server that sends a byte now and then never holds a download past its time limit: the
// panel ends with an error, and the download is stopped.
TEST(FirmwareBounds, ADownloadThatNeverEndsFailsAtItsTimeLimit) {
    struct Case {
        const char* name;
        nlohmann::json gesture;
        std::string address;
        int limitMs;
        std::function<bool(const DeviceModel&)> over;
        std::function<std::string(const DeviceModel&)> error;
    } cases[] = {
        {"list", {{"type", "firmwareList"}, {"url", site}}, site + "/firmwares.json", downloads::firmwareList.timeoutMs,
         [](const DeviceModel& m) { return !m.firmwareUpdate.listLoading; },
         [](const DeviceModel& m) { return m.firmwareUpdate.listError; }},
        {"image", {{"type", "firmwareFetch"}, {"url", site}, {"file", "a.bin"}, {"version", "2.0.0"}},
         site + "/firmware/a.bin", downloads::firmwareImage.timeoutMs,
         [](const DeviceModel& m) { return !m.firmwareUpdate.fetching; },
         [](const DeviceModel& m) { return m.firmwareUpdate.fetchError; }},
        {"bootloader", {{"type", "bootloaderFlash"}, {"url", site}, {"file", "a.bin"}},
         site + "/firmware/a_bootloader.bin", downloads::firmwareImage.timeoutMs,
         [](const DeviceModel& m) { return !m.firmwareUpdate.progress.running; },
         [](const DeviceModel& m) { return m.firmwareUpdate.progress.error; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareRig rig;
        rig.session->setPasswordCheck([](const std::string& p) { return p == "right"; });
        rig.gesture({{"type", "adminUnlock"}, {"password", "right"}});
        rig.gesture(c.gesture);
        ASSERT_FALSE(c.over(rig.model));
        rig.host.advance(c.limitMs - 10);
        EXPECT_FALSE(c.over(rig.model));
        rig.host.advance(20);
        EXPECT_TRUE(c.over(rig.model));
        const std::string error = c.error(rig.model);
        EXPECT_NE(error.find("no complete answer within " + std::to_string(c.limitMs / 1000) + " s"), std::string::npos)
            << error;
        EXPECT_NE(std::find(rig.host.stoppedAddresses.begin(), rig.host.stoppedAddresses.end(), c.address),
                  rig.host.stoppedAddresses.end());
    }
}

TEST(FirmwareBounds, ARefusalLeavesNoErrorBesideWhatEndsLater) {
    // Refused while another download runs, then that download succeeds.
    {
        FirmwareRig rig;
        rig.gesture({{"type", "firmwareFetch"}, {"url", site}, {"file", "a.bin"}, {"version", "2.0.0"}});
        rig.gesture({{"type", "firmwareFetch"}, {"url", site}, {"file", "../b.bin"}, {"version", "3.0.0"}});
        EXPECT_FALSE(rig.model.firmwareUpdate.fetchError.empty());
        const auto image = fixtures::firmwareImage(4096);
        ASSERT_TRUE(rig.answer(site + "/firmware/a.bin", true, image));
        EXPECT_EQ(rig.model.firmwareUpdate.fetchedImage, image);
        EXPECT_EQ(rig.model.firmwareUpdate.fetchError, "");
    }
    // Refused while an installation runs, then the installation ends.
    {
        FirmwareRig rig;
        ASSERT_TRUE(rig.connect());
        rig.fetchImage(fixtures::firmwareImage(30000), "2.0.0");
        rig.sim.firmwareVersion = "2.0.0";
        rig.gesture({{"type", "firmwareInstall"}});
        rig.gesture({{"type", "firmwareFetch"}, {"url", site}, {"file", "b.bin"}, {"version", "3.0.0"}});
        EXPECT_EQ(rig.model.firmwareUpdate.fetchError, busyText);
        ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.installationEnded(); }, 120000));
        EXPECT_EQ(rig.model.firmwareUpdate.result, "Firmware 2.0.0 installed");
        EXPECT_EQ(rig.model.firmwareUpdate.fetchError, "");
    }
}

}  // namespace
}  // namespace orvel6
