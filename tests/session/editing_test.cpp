// Live editing on the wire: the road of a parameter, a modulation cell and a detach button for
// every firmware family, Voice Group Link, MPE and a group on the preset channel; the values
// sent; and panel edits copied to the other selected groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gesture_rig.h"
#include "model/scaling.h"

namespace orvel6::testing {
namespace {

using Lines = std::vector<std::string>;

const json paramEdit = {{"type", "setParam"}, {"id", "wave"}, {"f", 0.5}};
const json modEdit = {{"type", "setMod"}, {"s", 1}, {"d", 0}, {"depth", 0.5}};
const json detachEdit = {{"type", "detach"}, {"button", 0}, {"detached", true}};

Lines modulationOn(int channel) {
    const std::string c = "cc " + std::to_string(channel) + " ";
    return {c + "109 1", c + "110 0", c + "111 64", c + "112 127", c + "113 127"};
}

Lines withSelect(Lines lines) {
    lines.insert(lines.begin(), "cc 1 114 0");
    return lines;
}

const protocol::Parameter& row(const char* id) {
    for (const auto& p : protocol::parameters)
        if (std::string(p.id) == id) return p;
    throw std::logic_error("no such row");
}

// One voice group holding voice 0 on channel 2, the preset on channel 1: under Voice Group
// Link the edit targets are that one group, so every line below is one target's.
TEST(EditingRoad, EveryFirmwareLinkMpeAndChannel) {
    struct Case {
        bool link, mpe, shared;
        Lines param, mod, detach;  // firmware 1.1
    };
    const Case cases[] = {
        {false, false, false, {"cc 2 15 64"}, modulationOn(2), {"cc 2 9 11"}},
        {false, false, true, withSelect({"cc 1 15 64"}), withSelect(modulationOn(1)), withSelect({"cc 1 9 11"})},
        {false, true, false, withSelect({"cc 1 15 64"}), withSelect(modulationOn(1)), withSelect({"cc 1 9 11"})},
        {false, true, true, withSelect({"cc 1 15 64"}), withSelect(modulationOn(1)), withSelect({"cc 1 9 11"})},
        {true, false, false, {"cc 1 15 64"}, modulationOn(1), {"cc 2 9 11"}},
        {true, false, true, {"cc 1 15 64"}, modulationOn(1), withSelect({"cc 1 9 11"})},
        {true, true, false, {"cc 1 15 64"}, modulationOn(1), withSelect({"cc 1 9 11"})},
        {true, true, true, {"cc 1 15 64"}, modulationOn(1), withSelect({"cc 1 9 11"})},
    };
    for (Firmware fw : {Firmware::V11, Firmware::V12NoUnison, Firmware::V12}) {
        GestureRig rig(fw, fixtures::quietPreset(1, "Road"));
        for (const Case& c : cases) {
            rig.model.link = c.link;
            rig.model.mpe = c.mpe;
            rig.model.groupChannels[0] = c.shared ? rig.model.presetChannel : 2;
            const std::string a = c.link ? "127" : "0";
            const bool legacy = fw == Firmware::V11;
            const Lines param = legacy ? c.param : Lines{"sysex 38 " + a + " 15 0 [64 0]"};
            const Lines mod = legacy ? c.mod : Lines{"sysex 40 " + a + " 1 0 [64 0 1 1]"};
            const Lines detach = legacy ? c.detach : Lines{"sysex 38 0 9 0 [11 0]"};
            const std::string where = std::string(firmwareName(fw)) + " link " + std::to_string(c.link) + " mpe " +
                                      std::to_string(c.mpe) + " shared " + std::to_string(c.shared);
            rig.take();
            rig.gesture(paramEdit);
            EXPECT_EQ(rig.take(), param) << where;
            rig.gesture(modEdit);
            EXPECT_EQ(rig.take(), mod) << where;
            rig.gesture(detachEdit);
            EXPECT_EQ(rig.take(), detach) << where;
        }
    }
}

// A gesture that names its group is that group's under Voice Group Link, on both families
// (the modulation cell too, and undo's restores, which name their group).
TEST(EditingRoad, ANamedGroupIsNeverSpread) {
    const struct {
        Firmware fw;
        Lines param, mod;
    } cases[] = {
        {Firmware::V12, {"sysex 38 1 15 0 [64 0]"}, {"sysex 40 1 1 0 [64 0 1 1]"}},
        {Firmware::V11, {"cc 3 15 64"}, modulationOn(3)},
    };
    for (const auto& c : cases) {
        GestureRig rig(c.fw);
        rig.model.link = true;
        json param = paramEdit, mod = modEdit;
        param["group"] = 1;
        mod["group"] = 1;
        rig.gesture(param);
        EXPECT_EQ(rig.take(), c.param) << firmwareName(c.fw);
        rig.gesture(mod);
        EXPECT_EQ(rig.take(), c.mod) << firmwareName(c.fw);
        rig.gesture({{"type", "undo"}});
        rig.gesture({{"type", "undo"}});
        const Lines restored = rig.take();
        ASSERT_FALSE(restored.empty());
        for (const std::string& line : restored) {
            EXPECT_EQ(line.find("sysex 38 127"), std::string::npos) << line;
            EXPECT_EQ(line.find("sysex 40 127"), std::string::npos) << line;
            EXPECT_EQ(line.rfind("cc 1 ", 0), std::string::npos) << line;
        }
    }
}

TEST(EditingValues, FloatsSwitchesAndChoices) {
    const struct {
        json edit;
        std::string sent;
        int stored;  // the model's 7-bit value, or the stored choice/switch number
    } cases[] = {
        {{{"id", "wave"}, {"f", 0.5}}, "sysex 38 0 15 0 [64 0]", 64},
        {{{"id", "wave"}, {"f", 1}}, "sysex 38 0 15 0 [127 127]", 127},
        {{{"id", "wave"}, {"f", 0}}, "sysex 38 0 15 0 [0 0]", 0},
        {{{"id", "wave"}, {"f", 1e20}}, "sysex 38 0 15 0 [127 127]", 127},
        {{{"id", "wave"}, {"f", -3}}, "sysex 38 0 15 0 [0 0]", 0},
        {{{"id", "wave"}, {"v", -5}}, "sysex 38 0 15 0 [0 0]", 0},
        {{{"id", "wave"}, {"v", 4294967296.0}}, "sysex 38 0 15 0 [127 127]", 127},
        {{{"id", "hold"}, {"v", 3}}, "sysex 38 0 28 0 [127 0]", 1},
        {{{"id", "range"}, {"v", 9}}, "sysex 38 0 27 0 [84 0]", 2},
        {{{"id", "range"}, {"v", -4294967295.0}}, "sysex 38 0 27 0 [0 0]", 0},
    };
    GestureRig rig;
    for (const auto& c : cases) {
        json g = c.edit;
        g["type"] = "setParam";
        rig.gesture(g);
        EXPECT_EQ(rig.take(), Lines{c.sent}) << c.edit.dump();
        EXPECT_EQ(rig.model.parameterValue(0, row(c.edit["id"].get<std::string>().c_str())), c.stored) << c.edit.dump();
    }
    // NaN comes only from the host's side, never in JSON text: it counts as 0.
    rig.gesture({{"type", "setParam"}, {"id", "wave"}, {"f", std::numeric_limits<double>::quiet_NaN()}});
    EXPECT_EQ(rig.take(), Lines{"sysex 38 0 15 0 [0 0]"});
}

TEST(EditingValues, OutOfRangeModulationAndUnknownIdsDoNothing) {
    GestureRig rig;
    for (const json& g : {json{{"type", "setMod"}, {"s", 9}, {"d", 0}}, json{{"type", "setMod"}, {"s", 0}, {"d", 32}},
                          json{{"type", "setMod"}, {"s", -1}, {"d", 4}}, json{{"type", "setParam"}, {"id", "nothing"}},
                          json{{"type", "setParam"}, {"id", "wave"}, {"group", 5}}}) {
        const PresetImage before = *rig.model.editBuffer;
        rig.gesture(g);
        EXPECT_TRUE(rig.take().empty()) << g.dump();
        EXPECT_EQ(*rig.model.editBuffer, before) << g.dump();
        EXPECT_EQ(rig.model.undoDepth, 0) << g.dump() << ": a refused edit leaves no undo step";
        EXPECT_EQ(rig.changes, 0) << g.dump();
    }
}

TEST(EditingDetach, TheLfoButtonDetachesEachGroupsSelectedLfo) {
    GestureRig rig;
    rig.model.selectedGroups = {0, 2};
    rig.model.selectedLfo = {0, 0, 2, 0, 0, 0};
    rig.gesture({{"type", "detach"}, {"button", 1}, {"detached", true}});
    EXPECT_TRUE(rig.model.editBuffer->groups[0].detached(1));
    EXPECT_FALSE(rig.model.editBuffer->groups[0].detached(3));
    EXPECT_TRUE(rig.model.editBuffer->groups[2].detached(3));
    EXPECT_FALSE(rig.model.editBuffer->groups[2].detached(1));
    EXPECT_EQ(rig.take(), (Lines{"sysex 38 0 9 0 [32 0]", "sysex 38 2 9 0 [32 0]"}));
}

// The default group channels are 2..7: a panel edit on channel 2 is group 0's; the page's
// other selected groups get it too, each with its own send, and a selected group the preset
// does not have gets nothing.
TEST(EditingMirror, APanelEditReachesTheOtherSelectedGroups) {
    GestureRig rig(Firmware::V12, fixtures::quietPreset(4, "Mirror"));
    rig.model.selectedGroups = {0, 2, 3, 5};
    rig.link.forgeControlChange(2, 15, 100);
    EXPECT_EQ(rig.take(), (Lines{"sysex 38 2 15 0 [100 73]", "sysex 38 3 15 0 [100 73]"}));
    for (int g : {0, 2, 3}) EXPECT_EQ(rig.model.parameterValue(g, row("wave")), 100) << g;
    EXPECT_EQ(rig.model.parameterValue(1, row("wave")), 0);
    EXPECT_EQ(rig.model.editBuffer->groups.size(), 4u);
}

TEST(EditingMirror, AModulationDepthFromThePanel) {
    GestureRig rig(Firmware::V11, fixtures::quietPreset(3, "Mirror"));
    rig.model.selectedGroups = {0, 1};
    for (auto [cc, value] : {std::pair{109, 2}, std::pair{110, 5}, std::pair{111, 127}}) rig.link.forgeControlChange(2, cc, value);
    EXPECT_EQ(rig.take(), (Lines{"cc 3 109 2", "cc 3 110 5", "cc 3 111 127", "cc 3 112 127", "cc 3 113 0"}));
    EXPECT_FLOAT_EQ(rig.model.editBuffer->groups[1].depth(5, 2), 1.0f);
    EXPECT_GT(rig.model.editBuffer->groups[1].polarity(5, 2), 0.0f);  // as the panel left group 0
}

TEST(EditingMirror, NothingUnderLinkOrWithOneGroupSelected) {
    GestureRig rig;
    rig.model.selectedGroups = {0};
    rig.link.forgeControlChange(2, 15, 100);
    rig.model.selectedGroups = {0, 1};
    rig.model.link = true;
    rig.link.forgeControlChange(2, 15, 90);
    EXPECT_TRUE(rig.take().empty());
}

// Older firmware: a source selection for a group on the preset channel names the group first.
TEST(EditingRoad, SourceSelectionOnOlderFirmware) {
    GestureRig rig(Firmware::V11);
    rig.model.selectedGroups = {0, 1};
    rig.model.groupChannels[1] = rig.model.presetChannel;
    rig.gesture({{"type", "selectSource"}, {"source", 12}});
    EXPECT_EQ(rig.take(), (Lines{"cc 2 109 8", "cc 1 114 1", "cc 1 109 8"}));
    EXPECT_EQ(rig.model.selectedSource[0], 8);
    EXPECT_EQ(rig.model.selectedSource[1], 8);
}

}  // namespace
}  // namespace orvel6::testing
