/*
 * Feeds version answers as text to the parser and compares the numbers, the build text and the
 * form shown to the user. Parsing keeps the build as plain text, whatever it holds; a separate
 * reader turns it into a number and is tested on its own. The tables therefore accept a build such
 * as "abc" in the first step and give it no stamp in the second.
 */
#include "protocol/firmware_version.h"

#include <gtest/gtest.h>

namespace orvel6 {
namespace {

// One answer and its expected reading. The defaults let refused rows stop after parsed, since the
// other fields are not compared for them.
struct VersionCase {
    const char* text;
    bool parsed;
    int major = 0, minor = 0, patch = 0;
    const char* build = "";
    const char* shown = "";
};

TEST(FirmwareVersion, ParsesTheInstrumentsAnswers) {
    // One lower-case v may lead. White space is accepted before a number but not before a dot, so
    // "1. 2.\t3" parses and "1 .2.0" does not. The build needs no parentheses and ends at the
    // first closing one: "26)1)" gives "26".
    const VersionCase cases[] = {
        {"1.2.0 (build: 2610021200)", true, 1, 2, 0, "2610021200", "v1.2.0 (build 2610021200)"},
        {" v2.0.3\r\n", true, 2, 0, 3, "", "v2.0.3"},
        {"V1.2.0", false},
        {"1.2", false},
        {"1.2.0 (build:  abc )", true, 1, 2, 0, "abc", "v1.2.0 (build abc)"},
        {"1.2.0 build:xyz", true, 1, 2, 0, "xyz", "v1.2.0 (build xyz)"},
        {"1.2.0-beta", true, 1, 2, 0, "", "v1.2.0"},
        {"", false},
        {"v", false},
        {"vv1.2.0", false},
        {"1 .2.0", false},
        {"1. 2.\t3", true, 1, 2, 3, "", "v1.2.3"},
        {"1.2.x", false},
        {"\v1.2.0", true, 1, 2, 0, "", "v1.2.0"},   // not trimmed, but white space before a number
        {"1.2.0 (build: 26)1)", true, 1, 2, 0, "26", "v1.2.0 (build 26)"},
        {"1.2.0 (build: ", true, 1, 2, 0, "", "v1.2.0"},
    };
    for (const auto& c : cases) {
        auto v = FirmwareVersion::parse(c.text);
        ASSERT_EQ(v.has_value(), c.parsed) << '"' << c.text << '"';
        if (!v) continue;
        EXPECT_EQ(v->major, c.major) << c.text;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->patch, c.patch) << c.text;
        EXPECT_EQ(v->build, c.build) << c.text;
        EXPECT_EQ(v->toString(), c.shown) << c.text;
    }
}

TEST(FirmwareVersion, SignedAndOverflowingNumbers) {
    // Each number takes one optional sign and must fit a 32-bit int: -2147483648 is the lowest
    // accepted and one less refuses the whole version. The sign of "+2" and of "-0" is lost when
    // shown, so the first row becomes "v-1.2.0".
    const VersionCase cases[] = {
        {"-1.+2.-0", true, -1, 2, 0, "", "v-1.2.0"},
        {"1.2.-2147483648", true, 1, 2, -2147483648, "", "v1.2.-2147483648"},
        {"2147483647.0.0", true, 2147483647, 0, 0, "", "v2147483647.0.0"},
        {"2147483648.0.0", false},
        {"1.2.-2147483649", false},
        {"1.99999999999999999999.0", false},
        {"1.2.3000000000 (build: 1)", false},
        {"+-1.2.3", false},
        {"-.2.3", false},
        {"1.2.+", false},
    };
    for (const auto& c : cases) {
        auto v = FirmwareVersion::parse(c.text);
        ASSERT_EQ(v.has_value(), c.parsed) << c.text;
        if (v) {
            EXPECT_EQ(v->toString(), c.shown) << c.text;
        }
    }
}

TEST(FirmwareVersion, TextAfterAnEmbeddedNulIsStillSearched) {
    // The explicit length of 17 carries the text past the NUL: 5 characters, the NUL and 11 more.
    // Built from the literal alone, the string would end after "1.2.0".
    auto v = FirmwareVersion::parse(std::string("1.2.0\0 (build: 7)", 17));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->build, "7");
}

TEST(BuildStamp, ReadsOnlyWholeDecimalNumbers) {
    struct Case {
        const char* text;
        std::optional<int64_t> stamp;
    };
    // Digits only, with no sign or space at either end, up to the largest int64_t; one more is
    // refused, not wrapped or clamped.
    const Case cases[] = {
        {"2610020000", 2610020000LL},
        {"2610019999", 2610019999LL},
        {"0", 0},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 2610020000", std::nullopt},
        {"2610020000 ", std::nullopt},
        {"26100x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(readBuildStamp(c.text), c.stamp) << '"' << c.text << '"';
}

}  // namespace
}  // namespace orvel6
