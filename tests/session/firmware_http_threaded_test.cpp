// The firmware panel over real HTTP: the list, both change logs and an image come from the
// tests' local server (a folder of files); the installation then runs on the FakeHost clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "firmware_rig.h"
#include "support/local_http_server.h"

namespace orvel6 {
namespace {

namespace fs = std::filesystem;

// Used for the list entry and for the file on disk alike, so the listed name leads to an image the
// server has.
const std::string imageName = "vantrel_orvel_6_v2_0_0_2612011415.bin";

// Must be declared before the server that serves it: locals are destroyed in reverse order, so the
// server goes first and the folder after it. The process id keeps parallel test runs apart, but
// two Sites in one process would share a folder.
struct Site {
    Site() : folder(fs::temp_directory_path() / ("orvel6-site-" + std::to_string(::getpid()))) {
        fs::create_directories(folder / "firmware");
        // The second entry is there to be left out: it is beta, and its next.bin is never written,
        // so asking for it gives HTTP 404.
        write("firmwares.json", R"({"2.0.0":{"file":")" + imageName +
                                    R"(","visibility":"public"},"2.1.0":{"file":"next.bin","visibility":"beta"}})");
        write("CHANGELOG.md", "# Changelog\n\n## 2.0.3 - 2026-12-01\n");
        write("firmware/CHANGELOG.md", "# Firmware changelog\n\n## 2.0.0\n");
        image = fixtures::firmwareImage(50000, false, 5);
        write("firmware/" + imageName, std::string(image.begin(), image.end()));
    }
    ~Site() { fs::remove_all(folder); }
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it. It creates no folders; "firmware" must exist already.
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    fs::path folder;
    std::vector<uint8_t> image;
};

TEST(FirmwareOverHttp, ListChangeLogsImageAndInstallation) {
    Site site;
    LocalHttpServer server(site.folder.string());
    ASSERT_NE(server.port(), 0);
    const std::string url = server.url("");

    FirmwareRig rig;
    // Downloads now run in real time, so they are awaited with waitForFetches(), while the
    // installation below advances the fake clock.
    rig.host.realFetch = true;
    ASSERT_TRUE(rig.connect());
    rig.gesture({{"type", "firmwareList"}, {"url", url}});
    ASSERT_TRUE(rig.host.waitForFetches());
    // A reference into the live model, so the checks after each later gesture see the new state.
    const auto& u = rig.model.firmwareUpdate;
    ASSERT_EQ(u.listError, "");
    // Of the two entries served only the public one is listed.
    ASSERT_EQ(u.list.size(), 1u);
    EXPECT_EQ(u.list[0].version, "2.0.0");
    EXPECT_EQ(u.list[0].file, imageName);
    EXPECT_EQ(u.changelog, "# Firmware changelog\n\n## 2.0.0\n");
    EXPECT_EQ(u.configuratorChangelog, "# Changelog\n\n## 2.0.3 - 2026-12-01\n");
    // Two change logs have arrived, one for each text checked above.
    EXPECT_EQ(u.changelogSeq, 2);

    // A file the server does not have.
    rig.gesture({{"type", "firmwareFetch"}, {"url", url}, {"file", "next.bin"}, {"version", "2.1.0"}});
    ASSERT_TRUE(rig.host.waitForFetches());
    EXPECT_EQ(u.fetchError, "the firmware image could not be loaded (HTTP 404)");

    rig.gesture({{"type", "firmwareFetch"}, {"url", url}, {"file", u.list[0].file}, {"version", u.list[0].version}});
    ASSERT_TRUE(rig.host.waitForFetches());
    // The error of the failed download before must be gone once this one succeeds.
    ASSERT_EQ(u.fetchError, "");
    ASSERT_EQ(u.fetchedImage, site.image);

    // The result is judged by the version the instrument reports afterwards, so the simulation is
    // told to report the new one; the bytes are checked separately on the flash.
    rig.sim.firmwareVersion = "2.0.0";
    rig.gesture({{"type", "firmwareInstall"}});
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.installationEnded(); }, 120000));
    EXPECT_FALSE(u.progress.failed) << u.progress.error;
    EXPECT_EQ(u.result, "Firmware 2.0.0 installed");
    EXPECT_EQ(rig.device.flashAt(FirmwareRig::appStart, site.image.size()), site.image);
    ASSERT_TRUE(rig.model.firmware.has_value());
    EXPECT_EQ(rig.model.firmware->major, 2);
}

TEST(FirmwareOverHttp, PlainHttpToAnotherComputerIsNeverAsked) {
    FirmwareRig rig;
    rig.host.realFetch = true;
    rig.gesture({{"type", "firmwareList"}, {"url", "http://updates.example.com"}});
    rig.gesture({{"type", "firmwareFetch"}, {"url", "http://updates.example.com"}, {"file", imageName}});
    // With nothing under way the wait succeeds at once; the empty address list then proves that
    // both gestures were refused before any request, though the local server's plain HTTP was
    // accepted above.
    EXPECT_TRUE(rig.host.waitForFetches());
    EXPECT_TRUE(rig.host.fetchedAddresses.empty());
    EXPECT_EQ(rig.model.firmwareUpdate.fetchError, "the firmware image could not be loaded (only https addresses are accepted)");
}

}  // namespace
}  // namespace orvel6
