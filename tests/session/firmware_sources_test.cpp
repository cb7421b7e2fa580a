/*
 * Pins down the text rules that stand between a firmware site and the session: reading the
 * firmware list, accepting a base address, accepting a file name, and deriving names from a file
 * name. The functions are called directly, without a session, a host or a clock, so a failing case
 * points at the rule itself. The cases are tables, and the failure message carries the input or
 * the case's name. The list parser writes into a vector that the caller owns, so its tests start
 * from an old entry to see whether it was replaced or kept.
 */
#include <gtest/gtest.h>

#include "session/firmware_sources.h"

namespace orvel6::firmware {
namespace {

// Puts each entry into one string, so a single comparison covers versions, files, beta marks and
// order.
std::vector<std::string> listed(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& e : entries) out.push_back(e.version + " " + e.file + (e.beta ? " beta" : ""));
    return out;
}

// Admin entries and those with "public": false stay hidden even with beta on. The newest version
// comes first; a part that is not a number counts as 0, so "1.x.9" ranks as 1.0.9 above 0.0.1, and
// "x" as 0.0.0 comes last.
TEST(FirmwareList, VisibilityFormsAndOrder) {
    struct Case {
        const char* name;
        const char* text;
        bool beta;
        std::vector<std::string> expected;
    } cases[] = {
        {"visibility texts, without beta",
         R"({"0.12.2":{"file":"c.bin","visibility":"admin"},"2.0.0":{"file":"a.bin","visibility":"public"},)"
         R"("1.2.1":{"file":"b.bin","visibility":"beta"}})",
         false, {"2.0.0 a.bin"}},
        {"visibility texts, with beta",
         R"({"0.12.2":{"file":"c.bin","visibility":"admin"},"2.0.0":{"file":"a.bin","visibility":"public"},)"
         R"("1.2.1":{"file":"b.bin","visibility":"beta"}})",
         true, {"2.0.0 a.bin", "1.2.1 b.bin beta"}},
        {"string and older boolean forms, numeric order",
         R"({"1.0.0":"x.bin","1.10.0":{"file":"y.bin","public":true},"1.2.0":{"file":"z.bin","public":false}})",
         true, {"1.10.0 y.bin", "1.0.0 x.bin"}},
        {"no visibility counts as public; empty, numeric and wrong-typed files are left out",
         R"({"1.0.0":{"file":"a.bin"},"1.1.0":{"file":""},"1.2.0":7,"1.3.0":{"file":5},"1.4.0":{"visibility":"public"}})",
         true, {"1.0.0 a.bin"}},
        {"file names that are paths are left out",
         R"({"1.0.0":"../../etc/passwd","1.1.0":"sub/a.bin","1.2.0":"a b.bin","1.3.0":"..","1.4.0":"ok-1_2.bin"})",
         true, {"1.4.0 ok-1_2.bin"}},
        {"unreadable numbers count as 0",
         R"({"x":"a.bin","0.0.1":"b.bin","1.x.9":"c.bin"})", false, {"1.x.9 c.bin", "0.0.1 b.bin", "x a.bin"}},
    };
    for (const Case& c : cases) {
        // The old entry must be gone afterwards: a successful parse replaces the list and does not
        // append to it.
        std::vector<Entry> out{{"9.9.9", "old.bin", false}};
        // An unusable entry is skipped on its own; the list around it still counts as read.
        ASSERT_TRUE(parseList(c.text, c.beta, out)) << c.name;
        EXPECT_EQ(listed(out), c.expected) << c.name;
    }
}

TEST(FirmwareList, NotAnObjectLeavesTheListAsItWas) {
    for (const char* text : {"[\"1.0.0\"]", "{\"1.0.0\":", "", "\"a.bin\"", "42"}) {
        std::vector<Entry> out{{"9.9.9", "old.bin", false}};
        EXPECT_FALSE(parseList(text, true, out)) << text;
        EXPECT_EQ(listed(out), std::vector<std::string>{"9.9.9 old.bin"}) << text;
    }
}

TEST(FirmwareSources, BaseAddresses) {
    const std::string https = "only https addresses are accepted";
    const std::string invalid = "not a valid download address";
    struct Case {
        const char* url;
        std::string reason;
    } cases[] = {
        {"https://updates.example.com", ""},
        {"HTTPS://updates.example.com/orvel6", ""},
        {"https://[2001:db8::1]:8443", ""},
        {"http://127.0.0.1:8080", ""},
        {"http://127.1.2.3", ""},
        {"http://localhost:9000/site", ""},
        {"http://[::1]:9000", ""},
        {"http://updates.example.com", https},
        {"http://127.0.0.1.example.com", https},
        {"http://128.0.0.1", https},
        {"http://127.0.0.256", https},
        {"ftp://127.0.0.1", https},
        {"file:///etc", https},
        {"", https},
        {"https://", invalid},
        {"https://:443/x", invalid},
        {"http://127.0.0.1@updates.example.com", invalid},
        {"https://updates.example.com/a?b=", invalid},
        {"https://updates.example.com/#x", invalid},
        {"https://updates.example.com/a b", invalid},
        {"https://updates.example.com\r\nHost: x", invalid},
        {"https://updates.example.com\\x", invalid},
        {"https://[::1", invalid},
    };
    // An empty reason means the address is accepted.
    for (const Case& c : cases) EXPECT_EQ(checkBaseAddress(c.url), c.reason) << c.url;
}

TEST(FirmwareSources, PlainFileNames) {
    struct Case {
        const char* name;
        bool plain;
    } cases[] = {
        {"vantrel_orvel_6_v2_0_0_2612011415.bin", true},
        {"A-b.c_d", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a..bin", false},
        {"../a.bin", false},
        {"a/b.bin", false},
        {"a\\b.bin", false},
        {"a b.bin", false},
        {"a%2fb.bin", false},
        {"a\nb", false},
        {"\xc3\xa4.bin", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isPlainFileName(c.name), c.plain) << c.name;
    // The longest name accepted is 255 characters.
    EXPECT_FALSE(isPlainFileName(std::string(256, 'a')));
    EXPECT_TRUE(isPlainFileName(std::string(255, 'a')));
}

// A final ".bin" gives way to "_bootloader.bin" only if something stands before it, so ".bin"
// itself is kept whole. The version is the first "_v" followed by three numbers, with dots for
// underscores; without such a match the whole file name serves as the version.
TEST(FirmwareSources, DerivedNames) {
    struct Case {
        const char* file;
        const char* bootloader;
        const char* version;
    } cases[] = {
        {"vantrel_orvel_6_v1_2_1_2610221046.bin", "vantrel_orvel_6_v1_2_1_2610221046_bootloader.bin", "1.2.1"},
        {"update.bin", "update_bootloader.bin", "update.bin"},
        {"a_vX_2_3.bin", "a_vX_2_3_bootloader.bin", "a_vX_2_3.bin"},
        {".bin", ".bin_bootloader.bin", ".bin"},
        {"image", "image_bootloader.bin", "image"},
        {"x_v1_2.bin", "x_v1_2_bootloader.bin", "x_v1_2.bin"},
        {"_v", "_v_bootloader.bin", "_v"},
        {"x_v1_2_3_v9_9_9", "x_v1_2_3_v9_9_9_bootloader.bin", "1.2.3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bootloaderFileName(c.file), c.bootloader) << c.file;
        EXPECT_EQ(versionFromFileName(c.file), c.version) << c.file;
    }
}

}  // namespace
}  // namespace orvel6::firmware
