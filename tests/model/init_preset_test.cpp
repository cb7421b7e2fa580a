/*
 * Checks the preset file that the build generates, first as a parsed image and then as applied to
 * a model. Both tests load it through one helper, which reports a failure as an empty optional
 * plus an error text. The tests therefore depend on the build step having written the file into
 * the binary directory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "model/device_model.h"

namespace orvel6 {
namespace {

std::optional<PresetImage> readInitPreset(std::string& error) {
    std::ifstream in(ORVEL6_BINARY_DIR "/resources/init.orv6", std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that cannot be opened also ends up here, because its stream yields no bytes.
    if (bytes.empty()) {
        error = "the build made no init.orv6";
        return std::nullopt;
    }
    return PresetImage::parse(bytes.data(), bytes.size(), error);
}

TEST(InitPreset, TheBuildMakesItAndItParses) {
    std::string error;
    std::optional<PresetImage> image = readInitPreset(error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->name, "Init");
    EXPECT_EQ(image->category, 0);
    EXPECT_EQ(image->description, "");
    EXPECT_EQ(image->author, "");
    EXPECT_FALSE(image->hasLink);
    EXPECT_FALSE(image->link);
    EXPECT_EQ(image->voiceKeyRows, 4);
    const int rowValue[4] = {60, 127, 0, 0};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 6; ++k) EXPECT_EQ(image->voiceKeys[r][k], rowValue[r]) << r << " " << k;
    ASSERT_EQ(image->groups.size(), 6u);
    for (int g = 0; g < 6; ++g) {
        const VoiceGroupImage& group = image->groups[size_t(g)];
        EXPECT_EQ(group.header[0], g);
        EXPECT_EQ(group.voices, std::vector<uint8_t>{uint8_t(g)});
        EXPECT_EQ(group.activeModulations(), 0);
        for (int s = 0; s < 9; ++s) {
            EXPECT_FALSE(group.detached(s));
            for (int d = 0; d < 32; ++d) EXPECT_FALSE(group.enabled(d, s)) << "cell " << d << ", " << s;
        }
    }
}

TEST(InitPreset, EveryParameterReadsBackAtItsDefault) {
    std::string error;
    std::optional<PresetImage> image = readInitPreset(error);
    ASSERT_TRUE(image) << error;
    DeviceModel model;
    model.applyImage(*image);
    for (int g = 0; g < 6; ++g)
        for (const protocol::Parameter& p : protocol::parameters)
            EXPECT_EQ(model.parameterValue(g, p), std::max(p.defaultValue, 0)) << "group " << g << " " << p.id;
    // Each entry is a bit mask of voices: group g holds just voice g, so its mask is 1 << g.
    EXPECT_EQ(model.groupVoices, (std::array<int, 6>{1, 2, 4, 8, 16, 32}));
}

}  // namespace
}  // namespace orvel6
