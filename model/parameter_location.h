// Where a parameter of the table lives inside a voice group.
#pragma once

#include "protocol/parameters.h"
#include "protocol/voice_group_image.h"

namespace orvel6 {

struct ParameterLocation {
    enum class Kind { None, Value, NonModulated, Switch, LfoSwitch, Hold, ExtIn, NotePriority };

    Kind kind = Kind::None;
    int index = 0;
    int lfo = -1;  // 0..3 for LfoSwitch only

    friend bool operator==(const ParameterLocation&, const ParameterLocation&) = default;
};

// Switch bytes and per-LFO fields the model couples or treats specially.
namespace switchByte {
inline constexpr int legato = 2;
inline constexpr int loop = 3;
inline constexpr int pitchbendDepth = 5;
inline constexpr int lfoSelect = 6;
}  // namespace switchByte
namespace lfoField {
inline constexpr int single = 2;
inline constexpr int kbReset = 3;
}  // namespace lfoField

// Modulation sources and destinations (value blocks) the model reads and writes.
constexpr bool isModulationSource(int source) {
    return source >= 0 && source < VoiceGroupImage::modulationSources;
}
constexpr bool isModulationDestination(int destination) {
    return destination >= 0 && destination < VoiceGroupImage::valueBlockCount;
}

// The row's location. Rows of protocol::parameters are answered from a table built once, since
// the page view asks for every row of every group on each push; other rows are worked out by id.
ParameterLocation locate(const protocol::Parameter& p);

}  // namespace orvel6
