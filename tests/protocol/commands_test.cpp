/*
 * Pins down which commands may be sent to which firmware, and how fast. A parsed version, or none,
 * goes through the feature tests, and the per-command gate must give the same answers. The
 * remaining tests cover the pairing of setters with readers, the numbers that belong to no
 * command, the paced uploads and the length limit on texts from the instrument.
 */
#include "protocol/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel6::protocol {
namespace {

// One firmware and what it must allow; spacingMs is the expected pause between the chunks of an
// upload, in milliseconds.
struct GateCase {
    const char* version;  // nullptr: no version read yet
    bool newProtocol;
    bool unison;
    int spacingMs;
};

class FirmwareGates : public ::testing::TestWithParam<GateCase> {};

std::optional<FirmwareVersion> firmwareOf(const char* text) {
    if (!text) return std::nullopt;
    auto parsed = FirmwareVersion::parse(text);
    // A text that does not parse is reported here, because the empty result would otherwise pass
    // for a version not read yet.
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed;
}

TEST_P(FirmwareGates, followVersionAndBuildStamp) {
    const GateCase& c = GetParam();
    const auto firmware = firmwareOf(c.version);
    EXPECT_EQ(speaksNewProtocol(firmware), c.newProtocol);
    EXPECT_EQ(hasSetUnison(firmware), c.unison);
    EXPECT_EQ(chunkSpacingMs(firmware), c.spacingMs);
    // The command-level gates agree with the three tests above.
    EXPECT_EQ(allowed(Cmd::SET_CONTROL, firmware), c.newProtocol);
    EXPECT_EQ(allowed(Cmd::SET_UNISON, firmware), c.unison);
    // The legacy reader needs a known old firmware: with no version read, both it and the new
    // commands are refused.
    EXPECT_EQ(allowed(Cmd::GET_EDIT_BUFFER_LEGACY, firmware), firmware && !c.newProtocol);
    // Must be allowed without a version, or the version could never be asked for.
    EXPECT_TRUE(allowed(Cmd::GET_VERSION, firmware));
}

// The rows sit on both sides of each limit. Unison needs the new protocol and a stamp of at least
// 2610020000, so v1.1.9 with a later stamp has none. The 2 ms spacing depends on the stamp alone,
// from 2609201647 on, and so applies to v1.1.9 as well. A stamp that overflows or holds letters
// counts as missing: 10 ms and no unison, even on v1.2.0.
INSTANTIATE_TEST_SUITE_P(
    Table, FirmwareGates,
    ::testing::Values(GateCase{nullptr, false, false, 10},
                      GateCase{"v1.1.9 (build: 2610021200)", false, false, 2},
                      GateCase{"v1.1.9", false, false, 10},
                      GateCase{"v1.2.0 (build: 2610019999)", true, false, 2},
                      GateCase{"v1.2.0 (build: 2610020000)", true, true, 2},
                      GateCase{"v1.2.0 (build: 2609201646)", true, false, 10},
                      GateCase{"v1.2.0 (build: 2609201647)", true, false, 2},
                      GateCase{"v1.2.0 (build: 99999999999999999999)", true, false, 10},
                      GateCase{"v2.0.0", true, false, 10},
                      GateCase{"v2.0.0 (build: 2610261614)", true, true, 2},
                      GateCase{"v1.2.0 (build: abc)", true, false, 10},
                      GateCase{"v1.2.0 (build: 2610020000abc)", true, false, 10}));

TEST(CommandSet, readersAreTheirSettersPlus48) {
    // The two arrays are paired by index, so a command added to one needs its partner at the same
    // place in the other.
    const Cmd setters[] = {Cmd::SET_PRESET_CHANNEL,   Cmd::SET_GROUP_CHANNELS,    Cmd::SET_LOCAL_CONTROL,
                           Cmd::SET_PGM_IN,           Cmd::SET_PGM_OUT,           Cmd::SET_POT_CATCHUP,
                           Cmd::SET_LED_BRIGHTNESS,   Cmd::SET_CATCHUP_DELTA,     Cmd::SET_MOVE_DETECT_DELTA,
                           Cmd::SET_MOVE_THRESHOLD,   Cmd::SET_MOVE_HYSTERESIS,   Cmd::SET_THD_LEVEL,
                           Cmd::SET_EXT_IN_CONSUMER_LEVEL, Cmd::SET_VOICE_LEVEL_EXPONENT, Cmd::SET_MPE};
    const Cmd readers[] = {Cmd::GET_PRESET_CHANNEL,   Cmd::GET_GROUP_CHANNELS,    Cmd::GET_LOCAL_CONTROL,
                           Cmd::GET_PGM_IN,           Cmd::GET_PGM_OUT,           Cmd::GET_POT_CATCHUP,
                           Cmd::GET_LED_BRIGHTNESS,   Cmd::GET_CATCHUP_DELTA,     Cmd::GET_MOVE_DETECT_DELTA,
                           Cmd::GET_MOVE_THRESHOLD,   Cmd::GET_MOVE_HYSTERESIS,   Cmd::GET_THD_LEVEL,
                           Cmd::GET_EXT_IN_CONSUMER_LEVEL, Cmd::GET_VOICE_LEVEL_EXPONENT, Cmd::GET_MPE};
    for (size_t i = 0; i < std::size(setters); ++i) {
        EXPECT_EQ(readerOf(setters[i]), readers[i]) << i;
        EXPECT_EQ(setterOf(readers[i]), setters[i]) << i;
        EXPECT_EQ(gateOf(setters[i]), Gate::Any);
        EXPECT_EQ(gateOf(readers[i]), Gate::Any);
    }
}

TEST(CommandSet, numbersOutsideTheSetAreNeverSent) {
    // This firmware passes the version and stamp limits in the table above, so a refusal below
    // comes from the unknown number and not from an old version.
    const auto firmware = FirmwareVersion::parse("v2.0.0 (build: 2610261614)");
    for (int n : {0, 15, 30, 34, 59, 64, 95, 107, 112, 120, 123, 127}) {
        const Cmd cmd = static_cast<Cmd>(n);
        EXPECT_EQ(gateOf(cmd), Gate::Unknown) << n;
        EXPECT_FALSE(allowed(cmd, firmware)) << n;
    }
}

TEST(CommandSet, onlyTheFourUploadsArePaced) {
    int paced = 0;
    // Counting over all 128 seven-bit numbers and then naming the four proves the set exactly: a
    // fifth paced command would break the count, a swapped one the loop below.
    for (int n = 0; n < 128; ++n) paced += isChunkedUpload(static_cast<Cmd>(n)) ? 1 : 0;
    EXPECT_EQ(paced, 4);
    for (Cmd cmd : {Cmd::WRITE_SLOT, Cmd::SET_SETTINGS, Cmd::SET_EDIT_BUFFER_LEGACY, Cmd::SET_EDIT_BUFFER})
        EXPECT_TRUE(isChunkedUpload(cmd));
}

// The instrument's texts are cut before they reach the model or the log, never inside a
// UTF-8 sequence.
TEST(CommandSet, readerTextsAreCut) {
    const auto bytes = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
    const std::string version = "v1.2.0 (build: 2610021200)";
    EXPECT_EQ(readerText(bytes(version)), version);
    EXPECT_EQ(readerText({}), "");
    // A text of exactly the limit must come through whole; the cut starts one byte later.
    const std::string longest(maxReaderTextBytes, 's');
    EXPECT_EQ(readerText(bytes(longest)), longest);
    EXPECT_EQ(readerText(std::vector<uint8_t>(1 << 20, 'x')), std::string(maxReaderTextBytes, 'x'));
    // A two-byte sequence across the limit goes whole.
    const std::string split = std::string(maxReaderTextBytes - 1, 'a') + "\xC3\xA9tail";
    // The first byte of the sequence would still fit, but keeping it alone would leave invalid
    // UTF-8, so the result is one byte shorter than the limit.
    EXPECT_EQ(readerText(bytes(split)), std::string(maxReaderTextBytes - 1, 'a'));
}

}  // namespace
}  // namespace orvel6::protocol
