/*
 * Checks how a raw answer to DFU's GETSTATUS request becomes a Status, and how status codes are
 * named. A table pairs answers with the fields expected of them, and one parameterized test
 * compares the fields.
 */
#include "transport/dfu_status.h"

#include <gtest/gtest.h>

namespace orvel6 {
namespace {

struct ParseCase {
    const char* name;
    InResult answer;
    bool ok;
    int status;
    int state;
    int pollTimeout;
    bool malformed;
    const char* error;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseStatus : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseStatus, Decodes)
{
    const ParseCase& c = GetParam();
    const Status s = parseStatus(c.answer);
    EXPECT_EQ(s.ok, c.ok);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.pollTimeout, c.pollTimeout);
    EXPECT_EQ(s.malformed, c.malformed);
    EXPECT_EQ(s.error, c.error);
    // Decoding one answer must leave this flag unset; running out of time is for the waits around
    // it to report.
    EXPECT_FALSE(s.timedOut);
}

// Byte 0 is the status, bytes 1 to 3 the poll time-out with the lowest first, byte 4 the state:
// 0x34, 0x12, 0xAB reads as 0xAB1234. A short answer, a status of 16 or a state of 11 counts as
// malformed, whereas a failed transfer does not. An error the loader reports properly is
// well-formed but not ok, and so is status 0 in state 10.
INSTANTIATE_TEST_SUITE_P(
    Answers, ParseStatus,
    testing::Values(
        ParseCase{"idle", {true, {0, 0, 0, 0, 2, 0}, ""}, true, 0, 2, 0, false, ""},
        ParseCase{"busyWith24BitPoll", {true, {0, 0x34, 0x12, 0xAB, 4, 0}, ""}, true, 0, 4, 0xAB1234, false, ""},
        ParseCase{"extraBytesIgnored", {true, {0, 10, 0, 0, 5, 0, 99, 99}, ""}, true, 0, 5, 10, false, ""},
        ParseCase{"transferFailed", {false, {}, "Pipe error"}, false, 0, 0, 0, false, "GETSTATUS failed: Pipe error"},
        ParseCase{"fiveBytes", {true, {0, 0, 0, 0, 2}, ""}, false, 0, 0, 0, true, "GETSTATUS answered 5 bytes"},
        ParseCase{"statusOutOfRange", {true, {16, 0, 0, 0, 2, 0}, ""}, false, 16, 2, 0, true,
                  "invalid DFU status (16, 2)"},
        ParseCase{"stateOutOfRange", {true, {0, 0, 0, 0, 11, 0}, ""}, false, 0, 11, 0, true,
                  "invalid DFU status (0, 11)"},
        ParseCase{"okInErrorState", {true, {0, 0, 0, 0, 10, 0}, ""}, false, 0, 10, 0, false,
                  "the bootloader reports OK (error state)"},
        ParseCase{"errWrite", {true, {3, 0, 0, 0, 5, 0}, ""}, false, 3, 5, 0, false, "the bootloader reports errWRITE"},
        ParseCase{"errUnknownInError", {true, {14, 0, 0, 0, 10, 0}, ""}, false, 14, 10, 0, false,
                  "the bootloader reports errUNKNOWN (error state)"},
        ParseCase{"errStalledPkt", {true, {15, 0, 0, 0, 2, 0}, ""}, false, 15, 2, 0, false,
                  "the bootloader reports errSTALLEDPKT"}),
    [](const testing::TestParamInfo<ParseCase>& p) { return p.param.name; });

TEST(StatusNames, SpelledAsDfuSpellsThem)
{
    // The position in the array is the status code, so the order matters.
    const char* expected[] = {"OK",       "errTARGET",   "errFILE",   "errWRITE", "errERASE",  "errCHECK_ERASED",
                              "errPROG",  "errVERIFY",   "errADDRESS", "errNOTDONE", "errFIRMWARE", "errVENDOR",
                              "errUSBR",  "errPOR",      "errUNKNOWN", "errSTALLEDPKT"};
    for (int i = 0; i < 16; ++i)
        EXPECT_STREQ(dfu::statusName(i), expected[i]) << i;
}

}  // namespace
}  // namespace orvel6
