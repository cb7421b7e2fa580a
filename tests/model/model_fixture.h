// A model holding a six-group edit buffer: group g is numbered g and owns voice g; group channels
// 2..7, preset channel 1.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "model/device_model.h"

namespace orvel6::test {

inline PresetImage groupsImage(int count) {
    PresetImage image;
    for (int g = 0; g < count; ++g) {
        VoiceGroupImage group;
        group.header[0] = uint8_t(g);
        group.voices = {uint8_t(g % 6)};
        image.groups.push_back(group);
    }
    return image;
}

inline const protocol::Parameter& row(std::string_view id) {
    for (const protocol::Parameter& p : protocol::parameters)
        if (id == p.id) return p;
    ADD_FAILURE() << "no parameter " << id;
    return protocol::parameters[0];
}

class ModelTest : public ::testing::Test {
protected:
    ModelTest() {
        model.applyImage(groupsImage(6));
    }

    VoiceGroupImage& group(int g) { return model.editBuffer->groups[size_t(g)]; }

    DeviceModel model;
};

}  // namespace orvel6::test
