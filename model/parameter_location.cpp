/*
 * Turns a parameter row into its place inside a voice group: a kind, an index within that kind
 * and, for per-LFO switches, the LFO number. locate answers rows of protocol::parameters from a
 * table filled on first use and works out other rows with locateById. That same function fills the
 * table, so both paths follow the same rules. The row's id is tried first, and its value index
 * serves only when no id rule matches.
 */
#include "model/parameter_location.h"

#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <string_view>

namespace orvel6 {

namespace {

using Kind = ParameterLocation::Kind;

struct Named {
    const char* id;
    int index;
};

constexpr Named nonModulatedIds[] = {
    {"freqCoarse", 0}, {"freqFine", 1}, {"sustain", 2},  {"release", 3},  {"noteOffset", 4}, {"macroEnv", 5},
    {"macroLfo", 6},   {"macroMw", 7},  {"macroVel", 8}, {"macroAt", 9}, {"macroKf", 10},
};
constexpr Named switchIds[] = {
    {"exciterKbReset", 0}, {"range", 1},          {"legato", switchByte::legato}, {"loop", switchByte::loop},
    {"invert", 4},         {"pitchbendDepth", 5}, {"lfoSelect", switchByte::lfoSelect},
};
constexpr Named lfoFieldIds[] = {
    {"lfoType", 0},   {"lfoUnipolar", 1}, {"lfoSingle", lfoField::single}, {"lfoKbReset", lfoField::kbReset},
    {"lfoSmooth", 4}, {"lfoSync", 5},
};

template <size_t N>
int findIndex(const Named (&names)[N], std::string_view id) {
    for (const Named& n : names)
        if (id == n.id) return n.index;
    return -1;
}

// The rules in their order; the first that matches decides.
ParameterLocation locateById(const protocol::Parameter& p) {
    // Building a string_view from a null pointer is undefined, so a null id becomes an empty one,
    // which can still be located by valueIndex.
    std::string_view id = p.id != nullptr ? std::string_view(p.id) : std::string_view();
    if (int i = findIndex(nonModulatedIds, id); i >= 0) return {Kind::NonModulated, i, -1};
    if (int i = findIndex(switchIds, id); i >= 0) return {Kind::Switch, i, -1};
    if (id == "hold") return {Kind::Hold, int(groupHeader::hold), -1};
    if (id == "extIn") return {Kind::ExtIn, int(groupHeader::extIn), -1};
    if (id == "notePriority") return {Kind::NotePriority, int(groupHeader::notePriority), -1};
    if (p.lfo >= 0 && p.kind != protocol::kindContinuous && !id.empty()) {
        // The last character of the id is dropped before the lookup: "lfoSync1" with p.lfo 0 gives
        // {LfoSwitch, 5, 0}. The LFO number comes from p.lfo, not from that character.
        if (int i = findIndex(lfoFieldIds, id.substr(0, id.size() - 1)); i >= 0) return {Kind::LfoSwitch, i, p.lfo};
    }
    if (p.valueIndex >= 0) return {Kind::Value, p.valueIndex, -1};
    return {};
}

constexpr size_t rowCount = std::size(protocol::parameters);

const std::array<ParameterLocation, rowCount>& tableLocations() {
    static const std::array<ParameterLocation, rowCount> table = [] {
        std::array<ParameterLocation, rowCount> t{};
        for (size_t r = 0; r < rowCount; ++r) t[r] = locateById(protocol::parameters[r]);
        return t;
    }();
    return table;
}

}  // namespace

ParameterLocation locate(const protocol::Parameter& p) {
    const protocol::Parameter* first = std::data(protocol::parameters);
    std::less<const protocol::Parameter*> before;
    // std::less orders even unrelated pointers, which the built-in < does not promise. The
    // subtraction is valid only once p is known to lie in the array.
    if (!before(&p, first) && before(&p, first + rowCount)) return tableLocations()[size_t(&p - first)];
    return locateById(p);
}

}  // namespace orvel6
