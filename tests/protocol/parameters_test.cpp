/*
 * Checks the table of synthesizer parameters and the conversions between controller values and
 * choices. The table is searched by controller number, by id and by row, and each route has its
 * own expectations, because row order and controller numbers are independent. Received values are
 * mapped to choices by ranges, while a chosen choice sends one fixed value. The last test covers
 * controller 9, which has no parameter of its own and whose value encodes a button and its state.
 */
#include "protocol/parameters.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orvel6::protocol {
namespace {

const Parameter& byId(const std::string& id) {
    for (const Parameter& p : parameters)
        if (id == p.id) return p;
    ADD_FAILURE() << "no parameter " << id;
    // A reference has to be returned, so an unknown id fails the test and goes on with the first
    // row.
    return parameters[0];
}

TEST(ParameterTable, CcLookupFindsRowsAndGaps) {
    struct Case {
        int cc;
        const char* id;   // null: no parameter
    };
    // Includes numbers just outside the table, 4 and 117, and -1, which must give null and not be
    // used as an index.
    const Case cases[] = {
        {5, "glide"}, {14, "extIn"}, {116, "notePriority"}, {45, "lfoSync2"}, {10, "panning"},
        {4, nullptr}, {117, nullptr}, {6, nullptr}, {114, nullptr}, {-1, nullptr}, {0, nullptr}, {127, nullptr},
    };
    for (const auto& c : cases) {
        const Parameter* p = parameterForCc(c.cc);
        if (c.id == nullptr) {
            EXPECT_EQ(p, nullptr) << "cc " << c.cc;
        } else {
            ASSERT_NE(p, nullptr) << "cc " << c.cc;
            EXPECT_STREQ(p->id, c.id);
        }
    }
}

TEST(ParameterTable, ExactlyTheDocumentedNumbersHaveNoParameter) {
    std::set<int> unused{6, 8, 9, 11, 12, 13, 42, 44, 74, 84};
    for (int cc = 32; cc <= 39; ++cc) unused.insert(cc);
    for (int cc = 64; cc <= 69; ++cc) unused.insert(cc);
    for (int cc = 96; cc <= 101; ++cc) unused.insert(cc);
    for (int cc = 109; cc <= 114; ++cc) unused.insert(cc);
    // 10 single numbers and ranges of 8, 6, 6 and 6 make 36 only if none overlap, which guards the
    // list itself against slips.
    ASSERT_EQ(unused.size(), 36u);
    for (int cc = 5; cc <= 116; ++cc) {
        const Parameter* p = parameterForCc(cc);
        // Checks both directions: an unused number must find nothing, and each of the other 112 -
        // 36 = 76 must find a parameter.
        EXPECT_EQ(p == nullptr, unused.count(cc) == 1) << "cc " << cc;
        if (p != nullptr) {
            EXPECT_EQ(p->cc, cc);
        }
    }
}

TEST(ParameterTable, RowOrderIsTheHostParameterOrder) {
    struct Case {
        size_t row;
        const char* id;
    };
    // Moving or inserting a row shifts the host's numbering of the parameters after it, so these
    // positions have to stay.
    const Case cases[] = {{0, "extIn"}, {21, "glide"}, {27, "lfoType1"}, {66, "lfoSync4"}, {67, "macroEnv"}, {75, "notePriority"}};
    for (const auto& c : cases) EXPECT_STREQ(parameters[c.row].id, c.id);
}

TEST(ParameterTable, ReceivedValuesSelectChoices) {
    struct Case {
        const char* id;
        int value7;
        const char* choice;
    };
    // Neighbouring values mark the edges of a choice's range: 25 is still "Round robin" and 26 the
    // next choice, and for pitchbendDepth the step lies between 21 and 22.
    const Case cases[] = {
        {"notePriority", 26, "First free, steal"}, {"notePriority", 25, "Round robin"},
        {"notePriority", 127, "Oldest"},           {"notePriority", 0, "Round robin"},
        {"pitchbendDepth", 22, "±2"},              {"pitchbendDepth", 21, "±1"},
        {"pitchbendDepth", 106, "±12"},            {"range", 42, "Medium"},
        {"lfoType3", 95, "Ramp"},                  {"lfoSelect", 96, "LFO 4"},
        {"lfoSelect", 200, "LFO 4"},               // beyond every bound: the last choice
    };
    for (const auto& c : cases) {
        const Parameter& p = byId(c.id);
        int i = choiceForValue(p, c.value7);
        // Asserted before the index is used, since a bad one would read outside the choices.
        ASSERT_GE(i, 0);
        ASSERT_LT(i, p.choiceCount);
        EXPECT_STREQ(p.choices[size_t(i)], c.choice) << c.id << " " << c.value7;
    }
}

TEST(ParameterTable, ChosenChoicesSendTheirValues) {
    struct Case {
        const char* id;
        int choice;
        int sent;
    };
    // Indexes out of range are clamped, so -4 and 9 give the values at the two ends of "range".
    // Values need not rise with the index: choice 2 of "wave" sends 0.
    const Case cases[] = {
        {"notePriority", 3, 95}, {"pitchbendDepth", 1, 25}, {"pitchbendDepth", 5, 127},
        {"range", -4, 0},        {"range", 9, 84},          {"wave", 2, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(choiceSendValue(byId(c.id), c.choice), c.sent) << c.id << " " << c.choice;
}

TEST(ParameterTable, DefaultsShownWithoutAnEditBuffer) {
    const std::set<std::string> centred{"freqFine", "fineTune", "noteOffset", "panning", "macroEnv",
                                        "macroLfo", "macroMw",  "macroVel",   "macroAt", "macroKf"};
    for (const Parameter& p : parameters) {
        if (centred.count(p.id) == 1) {
            // Either middle value of 0 to 127 passes here, so freqFine, which must be 63, is
            // checked again after the loop. Elsewhere -1 stands for no default.
            EXPECT_TRUE(p.defaultValue == 63 || p.defaultValue == 64) << p.id;
        } else {
            EXPECT_EQ(p.defaultValue, -1) << p.id;
        }
    }
    EXPECT_EQ(byId("freqFine").defaultValue, 63);
}

TEST(ParameterTable, AddressingFlagsAndLfoRows) {
    for (const Parameter& p : parameters) {
        std::string id = p.id;
        EXPECT_EQ(p.linkSkip, id == "extIn") << id;
        EXPECT_EQ(p.groupOnly, id == "extIn" || id == "lfoSelect" || id == "notePriority") << id;
        bool perLfo = std::string(p.section) == "lfo";
        // The number at the end of the id, counted from zero: "lfoType3" gives '3' - '1' = 2. Rows
        // outside the section have -1.
        EXPECT_EQ(p.lfo, perLfo ? id.back() - '1' : -1) << id;
    }
}

TEST(DetachButtons, CcNineValuesMeanTheirButtons) {
    struct Case {
        int value7;
        int button;
        bool detached;
    };
    // The values fit twelve nearly equal zones, two for each of six buttons, attached first. As
    // value * 12 / 128 rounded down, 42 gives zone 3, which is button 1 detached, and 86 gives
    // zone 8, button 4 attached. Values below 0 or above 127 take the first or last zone.
    const Case cases[] = {{0, 0, false}, {10, 0, false}, {11, 0, true},  {21, 0, true},   {22, 1, false},
                          {42, 1, true}, {53, 2, false}, {54, 2, true},  {75, 3, true},   {86, 4, false},
                          {106, 4, true}, {117, 5, false}, {118, 5, true}, {127, 5, true}, {-3, 0, false},
                          {300, 5, true}};
    for (const auto& c : cases) {
        DetachZone z = detachZoneForValue(c.value7);
        EXPECT_EQ(z.button, c.button) << c.value7;
        EXPECT_EQ(z.detached, c.detached) << c.value7;
    }
}

}  // namespace
}  // namespace orvel6::protocol
