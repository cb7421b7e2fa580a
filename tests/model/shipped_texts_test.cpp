// Lint of the texts built into the program: they are the files under data/ byte for byte, the
// change logs have the release-notes form the page renders, and the firmware list parses into
// entries of the form the download server uses.
#include "model/shipped_texts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <fstream>
#include <iterator>
// g++ 12 warns falsely inside <regex> in sanitizer builds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <functional>
#include <regex>
#pragma GCC diagnostic pop
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A file that can't be opened gives an empty string, not an error, so callers have to check for
// that. Binary mode keeps the line breaks as they are on disk.
std::string readSourceFile(const std::string& relative) {
    std::ifstream in(std::string(ORVEL6_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Version = std::tuple<int, int, int>;

// Digits too large for an int leave the starting -1 in place, because from_chars doesn't touch the
// value when it fails.
int number(const std::string& digits) {
    int value = -1;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// The parts compare as numbers, so 0.10.0 is newer than 0.9.0, which a comparison of the texts
// would get wrong. Text of any other form gives -1 in all three parts, which sorts below every
// real version.
Version versionOf(const std::string& text) {
    static const std::regex form(R"((\d+)\.(\d+)\.(\d+))");
    std::smatch m;
    if (!std::regex_match(text, m, form)) return {-1, -1, -1};
    return {number(m[1]), number(m[2]), number(m[3])};
}

// One release heading, split by the groups of releaseHeading. The date stays text: with its fixed
// width and the year first, the order of the texts is the order of the dates.
struct Release {
    std::string version;
    std::string date;    // year-month-day
    std::string remark;  // the text in parentheses after the date, if any
};

struct Changelog {
    int introLines = 0;             // text between the title and the first release
    std::vector<Release> releases;  // newest first
};

// Checks the keep-a-changelog form; every breach of the form is reported as a test failure
// naming the line.
Changelog readChangelog(const std::string& name, const std::string& text) {
    // The parentheses are optional as a whole. Without them the third group doesn't take part in
    // the match and the remark becomes an empty string.
    static const std::regex releaseHeading(R"(## (\d+\.\d+\.\d+) - (\d{4}-\d\d-\d\d)(?: \((.+)\))?)");
    static const std::regex sectionHeading(R"(### (Added|Changed|Fixed|Removed))");
    Changelog log;
    std::vector<Release>& releases = log.releases;
    std::istringstream lines(text);
    std::string line;
    // Hides the function of the same name inside this function; versionOf still calls the
    // function.
    int number = 0;
    int sectionsInRelease = 0;
    int itemsInSection = -1;  // -1 while no section is open
    // Has to run before itemsInSection is set again, since it judges the section that ends here.
    // The line it names is the one that ended the section, not the section's own heading.
    auto closeSection = [&] {
        if (itemsInSection == 0) ADD_FAILURE() << name << ":" << number << ": empty section";
    };
    // Works on releases.back(), so it has to run before the next release is added. At the first
    // heading the list is still empty and there is nothing to judge.
    auto closeRelease = [&] {
        closeSection();
        if (!releases.empty() && sectionsInRelease == 0)
            ADD_FAILURE() << name << ": release " << releases.back().version << " has no section";
    };
    EXPECT_FALSE(text.empty()) << name;
    EXPECT_EQ(text.back(), '\n') << name << " does not end with a line break";
    while (std::getline(lines, line)) {
        ++number;
        std::smatch m;
        if (number == 1) {
            EXPECT_EQ(line, "# Changelog") << name;
        } else if (line.rfind("## ", 0) == 0) {
            // A "### " heading doesn't get here, because its third character is not a blank.
            closeRelease();
            if (!std::regex_match(line, m, releaseHeading)) {
                ADD_FAILURE() << name << ":" << number << ": not a release heading: " << line;
                // The counters stay as they are, so sections under a malformed heading count
                // towards the release before it.
                continue;
            }
            releases.push_back({m[1], m[2], m[3]});
            sectionsInRelease = 0;
            itemsInSection = -1;
        } else if (line.rfind("### ", 0) == 0) {
            closeSection();
            EXPECT_TRUE(std::regex_match(line, sectionHeading)) << name << ":" << number << ": " << line;
            EXPECT_FALSE(releases.empty()) << name << ":" << number << ": section before any release";
            // Counted even when the heading has a wrong name, so that one mistake is not reported
            // a second time as a release without a section.
            ++sectionsInRelease;
            itemsInSection = 0;
        } else if (line.empty()) {
        } else if (releases.empty()) {
            // Before the first release any line counts as introduction unless it is the title,
            // blank or a heading.
            ++log.introLines;
        } else if (line.rfind("- ", 0) == 0 && itemsInSection >= 0) {
            // An item outside a section fails this condition and is reported by the last branch.
            ++itemsInSection;
        } else {
            // An item may go on over further lines, indented by two blanks.
            EXPECT_TRUE(line.rfind("  ", 0) == 0 && itemsInSection > 0)
                << name << ":" << number << ": not an item: " << line;
        }
        // getline removes only the line feed, so a carriage return from a Windows line break would
        // still be at the end of the line.
        EXPECT_EQ(line.find('\r'), std::string::npos) << name << ":" << number;
    }
    // No heading follows the last release, so it is closed here.
    closeRelease();
    for (size_t i = 1; i < releases.size(); ++i) {
        // Versions must fall strictly, so a version listed twice fails too. Dates may repeat,
        // since two releases can come out on one day.
        EXPECT_GT(versionOf(releases[i - 1].version), versionOf(releases[i].version))
            << name << ": " << releases[i].version << " is not older than the release above it";
        EXPECT_GE(releases[i - 1].date, releases[i].date) << name << ": " << releases[i].version;
    }
    return log;
}

TEST(ShippedTexts, AreTheDataFilesByteForByte) {
    const struct {
        std::string_view embedded;
        const char* file;
    } texts[] = {
        {configuratorChangelog(), "data/CHANGELOG.md"},
        {firmwareChangelogShipped(), "data/firmware/CHANGELOG.md"},
        {firmwareListShipped(), "data/firmwares.json"},
    };
    for (const auto& t : texts) {
        const std::string file = readSourceFile(t.file);
        // Without this, a file that can't be read would pass as equal to an embedded text that is
        // empty.
        ASSERT_FALSE(file.empty()) << t.file;
        EXPECT_EQ(t.embedded.size(), file.size()) << t.file;
        EXPECT_EQ(std::string(t.embedded), file) << t.file;
        EXPECT_EQ(t.embedded.find('\0'), std::string_view::npos) << t.file;
    }
}

TEST(ShippedTexts, ConfiguratorChangelogHasTheFormAndHeadsWithThisVersion) {
    const Changelog log = readChangelog("data/CHANGELOG.md", std::string(configuratorChangelog()));
    EXPECT_GT(log.introLines, 0);
    const auto& releases = log.releases;
    ASSERT_FALSE(releases.empty());
    EXPECT_EQ(releases.front().version, orvel6::configuratorVersion());
    // The literal pins the number itself: a new version needs the top of the change log,
    // configuratorVersion and this line changed together.
    EXPECT_EQ(orvel6::configuratorVersion(), "2.0.3");
}

TEST(ShippedTexts, FirmwareListHasTheDescribedEntries) {
    // Read with the key order of the text: the list is written newest first.
    const auto list = nlohmann::ordered_json::parse(firmwareListShipped(), nullptr, false);
    // The parser is told not to throw. Text that is not JSON gives a discarded value, which is not
    // an object and stops the test here.
    ASSERT_TRUE(list.is_object());
    ASSERT_EQ(list.size(), 21u);
    EXPECT_EQ(list.begin().key(), "2.0.0");
    EXPECT_EQ((--list.end()).key(), "0.1.0");
    // After the three version numbers come five pairs of digits: year, month, day, hour and
    // minute. The year, group 4, is not checked in this test.
    static const std::regex fileForm(R"(vantrel_orvel_6_v(\d+)_(\d+)_(\d+)_(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)\.bin)");
    // Higher than any version in the list, so the first entry passes the order check.
    Version previous{1 << 30, 0, 0};
    for (const auto& [key, value] : list.items()) {
        std::smatch f;
        // A malformed key would become -1, -1, -1 and pass the order check below, as it is lower
        // than anything before it.
        ASSERT_NE(versionOf(key), Version(-1, -1, -1)) << key;
        EXPECT_LT(versionOf(key), previous) << key << " is out of order";
        previous = versionOf(key);
        ASSERT_TRUE(value.is_object()) << key;
        // Together with the two lookups below this rules out further keys in an entry.
        EXPECT_EQ(value.size(), 2u) << key;
        ASSERT_TRUE(value.contains("file") && value["file"].is_string()) << key;
        ASSERT_TRUE(value.contains("visibility") && value["visibility"].is_string()) << key;
        // A named copy is needed, because the match results in f point into the string they were
        // made from.
        const std::string file = value["file"];
        ASSERT_TRUE(std::regex_match(file, f, fileForm)) << file;
        // Compared as text, so a leading zero in the file name, such as 02 for 2, fails.
        EXPECT_EQ(f[1].str() + "." + f[2].str() + "." + f[3].str(), key) << file;
        // Hour and minute need no lower bound, because two digits can't give a negative number.
        const int month = number(f[5]), day = number(f[6]), hour = number(f[7]), minute = number(f[8]);
        EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59) << file;
        const std::string visibility = value["visibility"];
        EXPECT_TRUE(visibility == "public" || visibility == "beta" || visibility == "admin") << key;
    }
}

// The firmware change log has one release per entry of the list, in the same order, dated by
// the entry's build stamp; betas and internal builds say so in their headings.
TEST(ShippedTexts, FirmwareChangelogMatchesTheShippedList) {
    const Changelog log = readChangelog("data/firmware/CHANGELOG.md", std::string(firmwareChangelogShipped()));
    EXPECT_GT(log.introLines, 0);
    const auto& releases = log.releases;
    const auto list = nlohmann::ordered_json::parse(firmwareListShipped(), nullptr, false);
    ASSERT_TRUE(list.is_object());
    // Stops the test when the counts differ, so the index into releases below stays in range.
    ASSERT_EQ(releases.size(), list.size());
    size_t i = 0;
    for (const auto& [key, value] : list.items()) {
        const Release& r = releases[i++];
        EXPECT_EQ(r.version, key);
        const std::string file = value.value("file", "");
        // A missing "file" reads as an empty string and fails here, before the subtraction below
        // could wrap around.
        ASSERT_GE(file.size(), 14u) << key;
        // The last 14 characters are the ten digits of the stamp and ".bin". In a name of 40
        // characters the stamp starts at 26 and ends before 36.
        const std::string stamp = file.substr(file.size() - 14, 10);
        EXPECT_EQ(r.date, "20" + stamp.substr(0, 2) + "-" + stamp.substr(2, 2) + "-" + stamp.substr(4, 2)) << key;
        const std::string visibility = value.value("visibility", "");
        // Comparing the two conditions checks both directions: a beta must say so in its heading,
        // and no other release may.
        EXPECT_EQ(r.remark == "beta", visibility == "beta") << key;
        EXPECT_EQ(r.remark == "internal", visibility == "admin") << key;
    }
}

}  // namespace
