// A backup holding two settings members: the later one is the one restored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_rig.h"

namespace orvel6::testing {
namespace {

std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// The settings as the instrument received them, put together from the SET_SETTINGS chunks.
std::string settingsSent(const LibraryRig& rig) {
    std::vector<uint8_t> packed;
    for (const auto& r : rig.link.sentOf(Cmd::SET_SETTINGS))
        if (r.frame.payload.size() > 4) packed.insert(packed.end(), r.frame.payload.begin() + 4, r.frame.payload.end());
    const std::vector<uint8_t> bytes = sysex::decode7bit(packed.data(), packed.size());
    return {bytes.begin(), bytes.end()};
}

// Restores a backup of earlier settings, one preset and a later settings member, to its end.
bool restoreWithSettings(LibraryRig& rig, const std::string& laterName, std::vector<uint8_t> later) {
    rig.readList();
    rig.link.clearRecords();
    const std::vector<zip::Entry> members = {{"global_settings.json", text("{\"earlier\":1}")},
                                             {"preset_0_0_0.bin", fixtures::libraryPreset("First").toDeflated()},
                                             {laterName, std::move(later)}};
    rig.gesture({{"type", "restore"}, {"data", fixtures::backupFile(members)}});
    return rig.runQuiet();
}

TEST(RestoreSettings, TheLaterOfTwoMembersIsRestored) {
    LibraryRig rig;
    ASSERT_TRUE(restoreWithSettings(rig, "backup/global_settings.json", text("{\"later\":2}")));
    EXPECT_EQ(settingsSent(rig), "{\"later\":2}");
    EXPECT_EQ(rig.model.libraryStatus.rfind("restore of 1 presets and the settings done", 0), 0u) << rig.model.libraryStatus;
}

TEST(RestoreSettings, ALaterMemberTooLargeIsRefusedAndTheSettingsAreNotRestored) {
    LibraryRig rig;
    ASSERT_TRUE(restoreWithSettings(rig, "global_settings.json", std::vector<uint8_t>(1200000, '{')));
    EXPECT_TRUE(rig.link.sentOf(Cmd::SET_SETTINGS).empty()) << "restored: " << settingsSent(rig);
    EXPECT_TRUE(rig.model.libraryError);
    EXPECT_EQ(rig.model.libraryStatus.find("and the settings"), std::string::npos) << rig.model.libraryStatus;
    EXPECT_NE(rig.model.libraryStatus.find("global_settings.json (too large to send)"), std::string::npos)
        << rig.model.libraryStatus;
}

}  // namespace
}  // namespace orvel6::testing
