// Writes init.orv6, the preset the application and the simulated instrument start from.
// It is made here, from the parameter table, through the model's own setters and scalings,
// so that the shipped file holds nothing of unknown origin.
#include <algorithm>
#include <cstdio>
#include <string>

#include "model/device_model.h"
#include "model/scaling.h"
#include "resources/generated_file.h"

namespace {

using orvel6::DeviceModel;
using orvel6::PresetImage;
using orvel6::VoiceGroupImage;

constexpr int sourceCount = 9;
constexpr int destinationCount = 32;

// Six groups, group g numbered g and playing voice g; voice keys as the preset reader fills them.
PresetImage emptyInit() {
    PresetImage image;
    image.name = "Init";
    for (int g = 0; g < DeviceModel::groupCount; ++g) {
        VoiceGroupImage group;
        group.header[0] = uint8_t(g);
        group.voices = {uint8_t(g)};
        image.groups.push_back(group);
    }
    const uint8_t rowValue[4] = {60, 127, 0, 0};  // note, velocity, aftertouch, modwheel
    image.voiceKeyRows = 4;
    for (int row = 0; row < 4; ++row)
        for (int key = 0; key < 6; ++key) image.voiceKeys[row][key] = rowValue[row];
    return image;
}

// Every parameter at the table's default; every modulation cell off, at depth 0, positive.
bool setDefaults(DeviceModel& model) {
    for (int g = 0; g < DeviceModel::groupCount; ++g) {
        for (const orvel6::protocol::Parameter& p : orvel6::protocol::parameters) {
            int value7 = std::max(p.defaultValue, 0);
            if (!model.setParameter(g, p, orvel6::sevenBitToFloat(value7), value7)) return false;
        }
        for (int d = 0; d < destinationCount; ++d)
            for (int s = 0; s < sourceCount; ++s)
                if (!model.setModulation(g, s, d, 0.0f, true, false)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    DeviceModel model;
    model.editBuffer = emptyInit();
    if (!setDefaults(model)) {
        std::fprintf(stderr, "init preset: a parameter has no place in a voice group\n");
        return 1;
    }
    std::vector<uint8_t> bytes = model.editBuffer->toDeflated();
    if (bytes.empty() || !writeGeneratedFile(argv[1], bytes.data(), bytes.size())) {
        std::fprintf(stderr, "init preset: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
