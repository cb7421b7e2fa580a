// A backup stores the settings only when their answer came whole: every piece but the last a
// full one, and the joined text the instrument's JSON as it was sent, not one cut short.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "library_rig.h"

namespace orvel6::testing {
namespace {

// 120 bytes of JSON: 138 packed, answered as pieces of 84 and 54 bytes.
std::string twoPieces() {
    const std::string head = "{\"presetChannel\":3,\"notes\":\"";
    return head + std::string(120 - head.size() - 2, 'n') + "\"}";
}

// The instrument holds `settings` (none: its own, one piece of 83 bytes).
void holdSettings(LibraryRig& rig, const std::string& settings) {
    rig.readList();
    if (settings.empty()) return;
    rig.gesture({{"type", "restore"},
                 {"data", fixtures::backupFile({{"global_settings.json", {settings.begin(), settings.end()}}})}});
    ASSERT_TRUE(rig.runQuiet());
    ASSERT_FALSE(rig.model.libraryError) << rig.model.libraryStatus;
}

std::function<void(sysex::Frame&)> cutTo(size_t dataBytes) {
    return [dataBytes](sysex::Frame& f) { f.payload.resize(sysex::chunkPrefixBytes + dataBytes); };
}

TEST(SettingsAnswer, APieceCutShortKeepsTheSettingsOutOfTheBackup) {
    struct Case {
        const char* name;
        std::string settings;
        int piece;       // -1: nothing damaged
        size_t keptBytes;
    };
    const Case cases[] = {
        {"nothing damaged", twoPieces(), -1, 0},
        {"the first of two pieces cut to 60 bytes, longer than the last", twoPieces(), 0, 60},
        {"the first of two pieces two bytes short", twoPieces(), 0, 82},
        {"the last piece cut short", twoPieces(), 1, 40},
        {"the only piece cut short", "", 0, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryRig rig;
        holdSettings(rig, c.settings);
        if (c.piece >= 0) rig.link.rewrite(In, chunk(Cmd::GET_SETTINGS, c.piece), cutTo(c.keptBytes));
        rig.gesture({{"type", "backup"}, {"fileName", "b.orv6-backup"}});
        ASSERT_TRUE(rig.runQuiet());
        bool stored = false;
        for (const auto& member : rig.exportedArchive()) {
            if (member.name != "global_settings.json") continue;
            stored = true;
            EXPECT_EQ(member.data, rig.sim.settings());
        }
        EXPECT_EQ(stored, c.piece < 0);
        EXPECT_EQ(rig.model.libraryError, c.piece >= 0) << rig.model.libraryStatus;
        if (c.piece >= 0) {
            EXPECT_NE(rig.model.libraryStatus.find("ORVEL 6 sent nothing for the settings"), std::string::npos)
                << rig.model.libraryStatus;
        }
    }
}

}  // namespace
}  // namespace orvel6::testing
