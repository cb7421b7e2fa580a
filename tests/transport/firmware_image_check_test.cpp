/*
 * Checks FirmwareInstaller::checkImage against a table of synthetic images. Each row gives a size,
 * two header values and the kind of target; image() turns them into bytes, and the single
 * parameterized test compares the returned text with the row's reason exactly. No device or host
 * takes part, and the rows share no mutable state.
 */
#include "transport/firmware_installer.h"

#include <gtest/gtest.h>

namespace orvel6 {
namespace {

// Writes two little-endian words over 0xA5 filler: stackTop 0x20 and reset 0x08020001 give a stack
// pointer of 0x20020000 and an odd reset address.
std::vector<uint8_t> image(size_t size, uint8_t stackTop, uint32_t reset)
{
    std::vector<uint8_t> bytes(size, 0xA5);
    // The header needs 8 bytes, so a shorter image, such as the empty one, skips it rather than
    // write past the vector.
    if (size >= 8) {
        bytes[0] = 0x00;
        bytes[1] = 0x00;
        bytes[2] = 0x02;
        bytes[3] = stackTop;
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = static_cast<uint8_t>(reset >> (8 * i));
    }
    return bytes;
}

constexpr uint32_t appReset = 0x08020001;
constexpr uint32_t bootReset = 0x08000001;

const std::string tooSmall = "the file is too small to be a firmware image";
const std::string bootTooLarge = "the file is larger than the bootloader region";
const std::string appTooLarge = "the file is larger than ORVEL 6's application flash";
const std::string noVectors = "not an ORVEL 6 image (no vector table)";
const std::string notBootloader = "this image is not a bootloader (its code is not at the start of flash)";
const std::string notApplication = "this image is not built for the application region (a bootloader image?)";

struct CheckCase {
    const char* name;
    size_t size;
    uint8_t stackTop;
    uint32_t reset;
    bool bootloader;
    std::string reason;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckImage : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckImage, GivesTheFirstReason)
{
    const CheckCase& c = GetParam();
    const std::vector<uint8_t> bytes = image(c.size, c.stackTop, c.reset);
    EXPECT_EQ(FirmwareInstaller::checkImage(bytes, c.bootloader), c.reason);
}

// Sizes sit on both sides of each limit: 0x1E0000 passes for the application, 0x1E0001 fails. Rows
// with two faults pin the order of the checks: size, then stack, then reset. The reset address
// needs its low bit, the Thumb bit, so 0x08020000 fails where 0x08020001 passes, and 0x081FFFFF is
// the last address accepted for the application.
INSTANTIATE_TEST_SUITE_P(
    Images, CheckImage,
    testing::Values(
        CheckCase{"empty", 0, 0x20, appReset, false, tooSmall},
        CheckCase{"size511", 511, 0x20, appReset, false, tooSmall},
        CheckCase{"size512", 512, 0x20, appReset, false, ""},
        CheckCase{"bootAtLimit", 0x20000, 0x20, bootReset, true, ""},
        CheckCase{"bootOverLimit", 0x20001, 0x20, bootReset, true, bootTooLarge},
        CheckCase{"appAtLimit", 0x1E0000, 0x20, appReset, false, ""},
        CheckCase{"appOverLimit", 0x1E0001, 0x20, appReset, false, appTooLarge},
        CheckCase{"oversizedBeforeVectors", 0x1E0001, 0x08, 0, false, appTooLarge},
        CheckCase{"stack24", 512, 0x24, appReset, false, ""},
        CheckCase{"stack30", 512, 0x30, appReset, false, ""},
        CheckCase{"stack08", 512, 0x08, appReset, false, noVectors},
        CheckCase{"stack08WhateverReset", 512, 0x08, 0x12345678, true, noVectors},
        CheckCase{"appFirstPlusOneForApp", 512, 0x20, 0x08020001, false, ""},
        CheckCase{"appFirstPlusOneForBoot", 512, 0x20, 0x08020001, true, notBootloader},
        CheckCase{"appFirstEvenForApp", 512, 0x20, 0x08020000, false, notApplication},
        CheckCase{"appFirstEvenForBoot", 512, 0x20, 0x08020000, true, notBootloader},
        CheckCase{"appEndPlusOne", 512, 0x20, 0x08200001, false, notApplication},
        CheckCase{"appLastOdd", 512, 0x20, 0x081FFFFF, false, ""},
        CheckCase{"bootFirstPlusOne", 512, 0x20, 0x08000001, true, ""},
        CheckCase{"bootResetForApp", 512, 0x20, 0x08000001, false, notApplication},
        CheckCase{"belowFlash", 512, 0x20, 0x07FFFFFF, true, notBootloader}),
    [](const testing::TestParamInfo<CheckCase>& p) { return p.param.name; });

}  // namespace
}  // namespace orvel6
