// Preset and preset-list images made in code, shared by the tests, fuzz seeds and benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/manifest.h"
#include "protocol/preset_image.h"

namespace orvel6::fixtures {

// A voice group whose sound block has no two neighbouring bytes alike, so that a byte moved or
// lost shows; seed makes groups differ.
inline VoiceGroupImage patternedGroup(uint8_t number, std::vector<uint8_t> voices, unsigned seed) {
    VoiceGroupImage g;
    g.header = {number, 1, 0, uint8_t(seed & 1), 0, 1, 2, 3, uint8_t(seed % 4)};
    g.voices = std::move(voices);
    auto* bytes = reinterpret_cast<uint8_t*>(&g.sound);
    for (size_t i = 0; i < sizeof g.sound; ++i) bytes[i] = uint8_t(i * 31 + seed * 7 + i / 255);
    return g;
}

// Six groups of one voice each, four voice-key rows, the link record, a tail and two extra records.
inline PresetImage sixGroupPreset() {
    PresetImage p;
    p.header = {2, 0, 5, 1, 0, 1, 9, 3};
    p.name = "Bowed Glass";
    p.description = "A slow swell over six groups";
    p.author = "tests";
    p.category = 4;
    for (uint8_t g = 0; g < 6; ++g) p.groups.push_back(patternedGroup(g, {g}, g));
    p.voiceKeyRows = 4;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 6; ++k) p.voiceKeys[r][k] = uint8_t(r * 20 + k);
    p.hasLink = true;
    p.link = true;
    p.tail = {0xAA, 0x06, 0x01};
    p.extraRecords = {{7, {1, 2, 3}}, {1, {}}};
    return p;
}

inline void putText(std::vector<uint8_t>& bytes, size_t at, const std::string& text) {
    std::memcpy(bytes.data() + at, text.data(), text.size());
}

// A manifest of 216 slots; every third slot is empty, the others carry texts of their own.
inline std::vector<uint8_t> fullManifest() {
    std::vector<uint8_t> m(manifest::listBytes, 0);
    std::memcpy(m.data(), "PROM", 4);
    m[4] = 1;
    for (int i = 0; i < manifest::slotCount; ++i) {
        const size_t at = 8 + size_t(manifest::entryBytes) * i;
        m[at] = uint8_t(i / 36);
        m[at + 1] = uint8_t(i / 6 % 6);
        m[at + 2] = uint8_t(i % 6);
        if (i % 3 == 2) continue;
        putText(m, at + 3, "Preset " + std::to_string(i));
        m[at + 35] = uint8_t(i % 11);
        putText(m, at + 36, "Description of slot " + std::to_string(i));
        putText(m, at + 132, "Author " + std::to_string(i % 7));
    }
    return m;
}

}  // namespace orvel6::fixtures
