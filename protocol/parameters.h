// The 76 parameters of a voice group's sound, the index from control-change numbers back to
// rows, and the six detach buttons with their CC 9 value ranges.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

namespace orvel6::protocol {

// Values of Parameter::kind.
inline constexpr int kindContinuous = 0;
inline constexpr int kindSwitch = 1;    // on when the 7-bit value is above 63
inline constexpr int kindChoice = 2;

inline constexpr int maxChoices = 6;

struct Parameter {
    const char* id;
    const char* label;
    const char* section;
    int cc;
    int kind;
    int valueIndex;     // modulatable value block of the voice-group sound, -1 for none
    int defaultValue;   // 7-bit value shown while no edit buffer is held, -1 for none (shown as 0)
    bool linkSkip;
    bool groupOnly;
    int choiceCount;
    std::array<const char*, maxChoices> choices;
    std::array<int, maxChoices> sendValues;
    std::array<int, maxChoices> upperBounds;   // highest 7-bit value that still selects the choice
    int lfo;            // 0..3 for the per-LFO rows, -1 otherwise
};

namespace table {

struct Choice {
    const char* label;
    int sendValue;
    int upperBound;
};

constexpr Parameter row(const char* id, const char* label, const char* section, int cc, int kind,
                        int valueIndex, int defaultValue, int lfo = -1, bool linkSkip = false,
                        bool groupOnly = false) {
    Parameter p{id, label, section, cc, kind, valueIndex, defaultValue, linkSkip, groupOnly, 0,
                {}, {}, {}, lfo};
    for (int i = 0; i < maxChoices; ++i) {
        p.choices[i] = nullptr;
        p.sendValues[i] = -1;
        p.upperBounds[i] = -1;
    }
    return p;
}

constexpr Parameter withChoices(Parameter p, std::initializer_list<Choice> choices) {
    for (const Choice& c : choices) {
        p.choices[p.choiceCount] = c.label;
        p.sendValues[p.choiceCount] = c.sendValue;
        p.upperBounds[p.choiceCount] = c.upperBound;
        ++p.choiceCount;
    }
    return p;
}

constexpr Parameter lfoWave(const char* id, const char* label, int cc, int lfo) {
    return withChoices(row(id, label, "lfo", cc, kindChoice, -1, -1, lfo),
                       {{"Sine", 0, 31}, {"Triangle", 32, 63}, {"Ramp", 64, 95}, {"Square", 96, 127}});
}

}  // namespace table

// Row order is the host parameter index.
inline constexpr std::array<Parameter, 76> parameters{
    table::row("extIn", "Ext In", "exciter", 14, kindSwitch, -1, -1, -1, true, true),
    table::row("wave", "Wave", "exciter", 15, kindContinuous, 0, -1),
    table::row("exciterKbReset", "KB Reset", "exciter", 16, kindSwitch, -1, -1),
    table::row("freqCoarse", "Coarse Freq", "exciter", 17, kindContinuous, 3, -1),
    table::row("freqFine", "Fine Freq", "exciter", 18, kindContinuous, 3, 63),
    table::row("noiseRate", "Noise S&H Rate", "exciter", 19, kindContinuous, 1, -1),
    table::row("waveNoiseMix", "Wave / Noise Mix", "exciter", 20, kindContinuous, 2, -1),
    table::row("exciterLevel", "Level", "exciter", 21, kindContinuous, 4, -1),
    table::row("onsetDelay", "Onset Delay", "envelope", 22, kindContinuous, 5, -1),
    table::row("attack", "Attack", "envelope", 23, kindContinuous, 6, -1),
    table::row("decay", "Decay", "envelope", 24, kindContinuous, 7, -1),
    table::row("sustain", "Sustain", "envelope", 25, kindContinuous, -1, -1),
    table::row("release", "Release", "envelope", 26, kindContinuous, -1, -1),
    table::withChoices(table::row("range", "Envelope Range", "envelope", 27, kindChoice, -1, -1),
                       {{"Short", 0, 41}, {"Medium", 42, 83}, {"Long", 84, 127}}),
    table::row("hold", "Hold", "envelope", 28, kindSwitch, -1, -1),
    table::row("legato", "Legato", "envelope", 29, kindSwitch, -1, -1),
    table::row("loop", "Loop", "envelope", 30, kindSwitch, -1, -1),
    table::row("inputFilter", "Input Filter", "resonator", 31, kindContinuous, 8, -1),
    table::row("feedbackFilter", "Feedback Filter", "resonator", 40, kindContinuous, 9, -1),
    table::row("invert", "Invert", "resonator", 41, kindSwitch, -1, -1),
    table::row("feedback", "Feedback", "resonator", 43, kindContinuous, 10, -1),
    table::row("glide", "Glide", "resonator", 5, kindContinuous, 11, -1),
    table::row("fineTune", "Fine Tune", "resonator", 46, kindContinuous, 12, 64),
    table::row("noteOffset", "Note Offset", "resonator", 47, kindContinuous, -1, 64),
    table::row("dryWet", "Dry / Wet", "resonator", 48, kindContinuous, 13, -1),
    table::row("panning", "Panning", "resonator", 10, kindContinuous, 14, 64),
    table::row("resonatorLevel", "Level", "resonator", 7, kindContinuous, 15, -1),
    table::lfoWave("lfoType1", "LFO 1 Wave", 49, 0),
    table::lfoWave("lfoType2", "LFO 2 Wave", 59, 1),
    table::lfoWave("lfoType3", "LFO 3 Wave", 75, 2),
    table::lfoWave("lfoType4", "LFO 4 Wave", 86, 3),
    table::row("lfoRandomRate1", "LFO 1 Random Rate", "lfo", 50, kindContinuous, 19, -1, 0),
    table::row("lfoRandomRate2", "LFO 2 Random Rate", "lfo", 60, kindContinuous, 23, -1, 1),
    table::row("lfoRandomRate3", "LFO 3 Random Rate", "lfo", 76, kindContinuous, 27, -1, 2),
    table::row("lfoRandomRate4", "LFO 4 Random Rate", "lfo", 87, kindContinuous, 31, -1, 3),
    table::row("lfoAmplitude1", "LFO 1 Amplitude", "lfo", 51, kindContinuous, 18, -1, 0),
    table::row("lfoAmplitude2", "LFO 2 Amplitude", "lfo", 61, kindContinuous, 22, -1, 1),
    table::row("lfoAmplitude3", "LFO 3 Amplitude", "lfo", 77, kindContinuous, 26, -1, 2),
    table::row("lfoAmplitude4", "LFO 4 Amplitude", "lfo", 88, kindContinuous, 30, -1, 3),
    table::row("lfoSmooth1", "LFO 1 Smooth", "lfo", 52, kindSwitch, -1, -1, 0),
    table::row("lfoSmooth2", "LFO 2 Smooth", "lfo", 62, kindSwitch, -1, -1, 1),
    table::row("lfoSmooth3", "LFO 3 Smooth", "lfo", 78, kindSwitch, -1, -1, 2),
    table::row("lfoSmooth4", "LFO 4 Smooth", "lfo", 89, kindSwitch, -1, -1, 3),
    table::row("lfoMix1", "LFO 1 Random / Wave Mix", "lfo", 53, kindContinuous, 17, -1, 0),
    table::row("lfoMix2", "LFO 2 Random / Wave Mix", "lfo", 63, kindContinuous, 21, -1, 1),
    table::row("lfoMix3", "LFO 3 Random / Wave Mix", "lfo", 79, kindContinuous, 25, -1, 2),
    table::row("lfoMix4", "LFO 4 Random / Wave Mix", "lfo", 90, kindContinuous, 29, -1, 3),
    table::row("lfoKbReset1", "LFO 1 KB Reset", "lfo", 54, kindSwitch, -1, -1, 0),
    table::row("lfoKbReset2", "LFO 2 KB Reset", "lfo", 70, kindSwitch, -1, -1, 1),
    table::row("lfoKbReset3", "LFO 3 KB Reset", "lfo", 80, kindSwitch, -1, -1, 2),
    table::row("lfoKbReset4", "LFO 4 KB Reset", "lfo", 91, kindSwitch, -1, -1, 3),
    table::row("lfoSingle1", "LFO 1 Single", "lfo", 55, kindSwitch, -1, -1, 0),
    table::row("lfoSingle2", "LFO 2 Single", "lfo", 71, kindSwitch, -1, -1, 1),
    table::row("lfoSingle3", "LFO 3 Single", "lfo", 81, kindSwitch, -1, -1, 2),
    table::row("lfoSingle4", "LFO 4 Single", "lfo", 92, kindSwitch, -1, -1, 3),
    table::row("lfoRate1", "LFO 1 Rate", "lfo", 56, kindContinuous, 16, -1, 0),
    table::row("lfoRate2", "LFO 2 Rate", "lfo", 72, kindContinuous, 20, -1, 1),
    table::row("lfoRate3", "LFO 3 Rate", "lfo", 82, kindContinuous, 24, -1, 2),
    table::row("lfoRate4", "LFO 4 Rate", "lfo", 93, kindContinuous, 28, -1, 3),
    table::row("lfoUnipolar1", "LFO 1 Unipolar", "lfo", 57, kindSwitch, -1, -1, 0),
    table::row("lfoUnipolar2", "LFO 2 Unipolar", "lfo", 73, kindSwitch, -1, -1, 1),
    table::row("lfoUnipolar3", "LFO 3 Unipolar", "lfo", 83, kindSwitch, -1, -1, 2),
    table::row("lfoUnipolar4", "LFO 4 Unipolar", "lfo", 94, kindSwitch, -1, -1, 3),
    table::row("lfoSync1", "LFO 1 Clock Sync", "lfo", 58, kindSwitch, -1, -1, 0),
    table::row("lfoSync2", "LFO 2 Clock Sync", "lfo", 45, kindSwitch, -1, -1, 1),
    table::row("lfoSync3", "LFO 3 Clock Sync", "lfo", 85, kindSwitch, -1, -1, 2),
    table::row("lfoSync4", "LFO 4 Clock Sync", "lfo", 95, kindSwitch, -1, -1, 3),
    table::row("macroEnv", "Envelope", "attenuverters", 102, kindContinuous, -1, 64),
    table::row("macroLfo", "Quad LFO", "attenuverters", 103, kindContinuous, -1, 64),
    table::row("macroMw", "Modwheel", "attenuverters", 104, kindContinuous, -1, 64),
    table::row("macroVel", "Velocity", "attenuverters", 105, kindContinuous, -1, 64),
    table::row("macroAt", "Aftertouch", "attenuverters", 106, kindContinuous, -1, 64),
    table::row("macroKf", "Key Follow", "attenuverters", 107, kindContinuous, -1, 64),
    table::withChoices(table::row("pitchbendDepth", "Pitchbend Depth", "group", 108, kindChoice, -1, -1),
                       {{"±1", 0, 21}, {"±2", 25, 42}, {"±3", 51, 63}, {"±5", 76, 84}, {"±7", 102, 105},
                        {"±12", 127, 127}}),
    table::withChoices(table::row("lfoSelect", "LFO Select", "group", 115, kindChoice, -1, -1, -1, false, true),
                       {{"LFO 1", 0, 31}, {"LFO 2", 32, 63}, {"LFO 3", 64, 95}, {"LFO 4", 96, 127}}),
    table::withChoices(table::row("notePriority", "Note Priority", "group", 116, kindChoice, -1, -1, -1, false, true),
                       {{"Round robin", 0, 25}, {"First free, steal", 32, 51}, {"First free", 64, 77},
                        {"Same note", 95, 102}, {"Oldest", 127, 127}}),
};

inline constexpr int firstParameterCc = 5;
inline constexpr int lastParameterCc = 116;

inline constexpr size_t ccIndexSize = lastParameterCc - firstParameterCc + 1;

namespace table {
// Row number for each cc from firstParameterCc on, -1 where no row has it. Kept as numbers so the
// table's checks need no pointer comparisons, which sanitizer builds cannot evaluate when compiling.
constexpr std::array<int, ccIndexSize> ccRows() {
    std::array<int, ccIndexSize> rows{};
    for (int& r : rows) r = -1;
    for (size_t i = 0; i < parameters.size(); ++i) {
        int cc = parameters[i].cc;
        if (cc >= firstParameterCc && cc <= lastParameterCc) rows[size_t(cc - firstParameterCc)] = int(i);
    }
    return rows;
}
}  // namespace table

// Entry cc - firstParameterCc points at the row with that cc, null where no row has it.
inline constexpr std::array<const Parameter*, ccIndexSize> ccIndex = [] {
    std::array<const Parameter*, ccIndexSize> index{};
    std::array<int, ccIndexSize> rows = table::ccRows();
    for (size_t i = 0; i < ccIndexSize; ++i) index[i] = rows[i] < 0 ? nullptr : &parameters[size_t(rows[i])];
    return index;
}();

// The row for an incoming control change; null outside 5..116 or where no row has that number.
const Parameter* parameterForCc(int cc);

// The choice that a received 7-bit value selects: the first whose upper bound is at least the value,
// the last when none is. 0 for a row without choices.
int choiceForValue(const Parameter& p, int value7);

// The 7-bit value sent for a choice; the index is clamped to the row's choices. 0 for a row without choices.
int choiceSendValue(const Parameter& p, int choice);

struct ValueRange {
    int low;
    int high;
    constexpr bool contains(int v) const { return v >= low && v <= high; }
};

// A modulation-source button of the panel. The value sent for it is the low end of a range.
struct DetachButton {
    const char* id;
    const char* label;
    int source;            // modulation source: 0 envelope, 1..4 LFO 1..4, 5 modwheel, 6 velocity, 7 aftertouch, 8 key follow
    ValueRange detached;   // CC 9 values that detach the source
    ValueRange attached;   // CC 9 values that attach it again
};

// Button 1 always means the voice group's selected LFO, whatever its stored source says.
inline constexpr int lfoDetachButton = 1;
inline constexpr std::array<DetachButton, 6> detachButtons{{
    {"env", "Envelope", 0, {11, 21}, {0, 10}},
    {"lfo", "Quad LFO", 1, {32, 42}, {22, 31}},
    {"mw", "Modwheel", 5, {54, 63}, {43, 53}},
    {"vel", "Velocity", 6, {75, 85}, {64, 74}},
    {"at", "Aftertouch", 7, {96, 106}, {86, 95}},
    {"kf", "Key Follow", 8, {118, 127}, {107, 117}},
}};

// What a CC 9 value means: the value falls in one of twelve zones (value * 12 / 128);
// zone 2b is button b attached, zone 2b + 1 button b detached.
struct DetachZone {
    int button;
    bool detached;
};
// Values outside 0..127 are clamped first.
constexpr DetachZone detachZoneForValue(int value7) {
    int v = value7 < 0 ? 0 : (value7 > 127 ? 127 : value7);
    int zone = v * 12 / 128;
    return {zone / 2, zone % 2 == 1};
}

}  // namespace orvel6::protocol
