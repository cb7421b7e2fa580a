/*
 * Checks that locate maps each parameter row to one storage place, given as a kind, an index and
 * an LFO number. The first test walks the whole table for gaps and clashes, the second fixes
 * sample places for each kind, and the third shows that the answer depends on the row's content.
 */
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "model/parameter_location.h"
#include "model_fixture.h"

namespace orvel6 {
namespace {

using Kind = ParameterLocation::Kind;
using test::row;

TEST(Locate, EveryRowHasItsOwnPlace) {
    std::set<std::tuple<Kind, int, int>> places;
    for (const protocol::Parameter& p : protocol::parameters) {
        ParameterLocation at = locate(p);
        EXPECT_NE(at.kind, Kind::None) << p.id;
        // insert reports false for a place already taken; two parameters sharing one would
        // overwrite each other.
        EXPECT_TRUE(places.insert({at.kind, at.index, at.lfo}).second) << p.id << " shares a place";
    }
    EXPECT_EQ(places.size(), protocol::parameters.size());
}

// LFO numbers count from 0 here but from 1 in the ids, so lfoSync4 has LFO 3; other rows carry -1.
TEST(Locate, PlacesByRule) {
    const struct {
        const char* id;
        ParameterLocation at;
    } cases[] = {
        {"freqCoarse", {Kind::NonModulated, 0, -1}},  // wins over its value index 3
        {"freqFine", {Kind::NonModulated, 1, -1}},
        {"macroKf", {Kind::NonModulated, 10, -1}},
        {"wave", {Kind::Value, 0, -1}},
        {"resonatorLevel", {Kind::Value, 15, -1}},
        {"exciterKbReset", {Kind::Switch, 0, -1}},
        {"pitchbendDepth", {Kind::Switch, 5, -1}},
        {"lfoSelect", {Kind::Switch, 6, -1}},
        {"hold", {Kind::Hold, 4, -1}},
        {"extIn", {Kind::ExtIn, 5, -1}},
        {"notePriority", {Kind::NotePriority, 6, -1}},
        {"lfoType1", {Kind::LfoSwitch, 0, 0}},
        {"lfoSync4", {Kind::LfoSwitch, 5, 3}},
        {"lfoKbReset3", {Kind::LfoSwitch, 3, 2}},
        {"lfoRate2", {Kind::Value, 20, -1}},  // continuous LFO rows live in value blocks
        {"lfoRandomRate4", {Kind::Value, 31, -1}},
    };
    for (const auto& c : cases) EXPECT_EQ(locate(row(c.id)), c.at) << c.id;
}

TEST(Locate, RowsOutsideTheTableAreWorkedOutByTheSameRules) {
    for (const protocol::Parameter& p : protocol::parameters) {
        // The copy lies at another address, so its place must follow from its fields.
        protocol::Parameter copy = p;
        EXPECT_EQ(locate(copy), locate(p)) << p.id;
    }
    protocol::Parameter unknown = row("wave");
    unknown.id = "something";
    unknown.valueIndex = -1;
    EXPECT_EQ(locate(unknown).kind, Kind::None);
}

}  // namespace
}  // namespace orvel6
