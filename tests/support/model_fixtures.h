// Device models made in code for the view tests, the state fuzz seeds and the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/device_model.h"

namespace orvel6::fixtures {

// A voice group with a zeroed sound block: nothing routed, nothing detached.
inline VoiceGroupImage quietGroup(uint8_t number, std::vector<uint8_t> voices) {
    VoiceGroupImage g;
    g.header[0] = number;
    g.voices = std::move(voices);
    return g;
}

// A preset of groups 0..count-1, group g holding voice g, with texts and voice keys of its own.
inline PresetImage quietPreset(int count, const std::string& name) {
    PresetImage p;
    p.header = {2, 0, 5, 1, 0, 0, 0, 0};
    p.name = name;
    p.description = "described";
    p.author = "tests";
    p.category = 3;
    for (int g = 0; g < count; ++g) p.groups.push_back(quietGroup(uint8_t(g), {uint8_t(g)}));
    p.voiceKeyRows = 4;
    for (size_t v = 0; v < 6; ++v) {
        p.voiceKeys[0][v] = uint8_t(60 + v);
        p.voiceKeys[1][v] = uint8_t(100 + v);
        p.voiceKeys[2][v] = uint8_t(v);
        p.voiceKeys[3][v] = uint8_t(10 * v);
    }
    return p;
}

// Routes `cells` modulation cells (up to all 288) of every group of the image, spread over the matrix.
inline void routeCells(PresetImage& p, int cells) {
    for (auto& g : p.groups) {
        for (int i = 0; i < cells; ++i) {
            const int d = i % VoiceGroupImage::valueBlockCount;
            const int s = (i / VoiceGroupImage::valueBlockCount + d) % VoiceGroupImage::modulationSources;
            g.setModulation(d, s, 0.25f + 0.5f * float(i % 3) / 2, i % 2 ? 1.0f : -1.0f, i % 4 != 0);
        }
    }
}

// A connected instrument with a six-group edit buffer and `cellsPerGroup` routed cells per group.
inline DeviceModel connectedModel(int cellsPerGroup) {
    DeviceModel m;
    m.connection = 2;
    m.port = "ORVEL 6";
    m.firmware = FirmwareVersion{1, 2, 0, "2610021200"};
    m.serial = "OR6-000123";
    PresetImage p = quietPreset(6, "Bowed Glass");
    routeCells(p, cellsPerGroup);
    m.applyImage(p);
    m.original = p;
    m.presetList.resize(manifest::slotCount);
    return m;
}

}  // namespace orvel6::fixtures
