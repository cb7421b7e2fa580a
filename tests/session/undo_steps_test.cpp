// What one undo step holds and what undoing it sends: a choice comes back as the choice sent
// before it, each modulation cell is a step of its own, and a reopened link has no steps. And
// the panel's edits, which are no steps: one of a group not selected stays that group's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gesture_rig.h"

namespace orvel6::testing {
namespace {

using Lines = std::vector<std::string>;

json choice(const protocol::Parameter& p, int v) { return {{"type", "setParam"}, {"id", p.id}, {"v", v}}; }

TEST(UndoSteps, UndoingAChoiceSendsTheChoiceSentBefore) {
    for (Firmware fw : {Firmware::V11, Firmware::V12}) {
        GestureRig rig(fw);
        int tried = 0;
        for (const protocol::Parameter& p : protocol::parameters) {
            if (p.kind != protocol::kindChoice || p.choiceCount < 3) continue;
            SCOPED_TRACE(std::string(firmwareName(fw)) + " " + p.id);
            ++tried;
            rig.gesture(choice(p, 1));
            const Lines first = rig.take();
            const int firstValue = rig.model.parameterValue(0, p);
            rig.host.advance(1000);
            rig.gesture(choice(p, 2));
            ASSERT_NE(rig.take(), first);
            rig.gesture({{"type", "undo"}});
            EXPECT_EQ(rig.take(), first);
            EXPECT_EQ(rig.model.parameterValue(0, p), firstValue);
            rig.host.advance(1000);
        }
        EXPECT_GT(tried, 0);
    }
}

TEST(UndoSteps, EachModulationCellIsAStepOfItsOwn) {
    GestureRig rig(Firmware::V12, fixtures::quietPreset(3, "Cells"));
    const struct {
        int s, d;
    } cells[] = {{1, 0}, {1, 1}, {2, 1}};
    const auto depthAt = [&](int cell) {
        return rig.model.editBuffer->groups[0].depth(cells[cell].d, cells[cell].s);
    };
    for (const auto& c : cells) rig.gesture({{"type", "setMod"}, {"s", c.s}, {"d", c.d}, {"depth", 0.5}});
    EXPECT_EQ(rig.model.undoDepth, 3);
    // Each undo takes back its own cell's edit and leaves the earlier cells' as they are.
    for (int last = 2; last >= 0; --last) {
        rig.gesture({{"type", "undo"}});
        for (int cell = 0; cell < 3; ++cell)
            EXPECT_FLOAT_EQ(depthAt(cell), cell < last ? 0.5f : 0.0f) << "undo of cell " << last << ", cell " << cell;
    }
}

// No step of an earlier link is applied to the edit buffer read afresh after the link reopens.
TEST(UndoSteps, AReopenedLinkStartsWithNoHistory) {
    GestureRig rig;
    rig.gesture({{"type", "setParam"}, {"id", "wave"}, {"f", 0.9}});
    rig.host.advance(1000);
    rig.gesture({{"type", "setParam"}, {"id", "attack"}, {"f", 0.9}});
    ASSERT_EQ(rig.model.undoDepth, 2);
    rig.link.fakeClose();
    EXPECT_EQ(rig.model.undoDepth, 0);
    rig.link.fakeReopen();
    ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.model.connection == 2 && rig.model.busy.empty(); }, 5000));
    rig.host.advance(1000);
    EXPECT_EQ(rig.model.undoDepth, 0);
    const PresetImage read = *rig.model.editBuffer;
    rig.take();
    rig.gesture({{"type", "undo"}});
    EXPECT_TRUE(rig.take().empty());
    EXPECT_EQ(*rig.model.editBuffer, read);
}

// The panel's edit of a group the page has not selected stays that group's.
TEST(PanelMirror, AnEditOfAGroupNotSelectedIsNotCopied) {
    GestureRig rig(Firmware::V12, fixtures::quietPreset(4, "Mirror"));
    rig.model.selectedGroups = {0, 2};
    const PresetImage before = *rig.model.editBuffer;
    rig.link.forgeControlChange(3, 15, 100);  // group 1's channel
    EXPECT_TRUE(rig.take().empty());
    for (int g : {0, 2, 3}) EXPECT_EQ(rig.model.editBuffer->groups[size_t(g)], before.groups[size_t(g)]) << g;
    EXPECT_NE(rig.model.editBuffer->groups[1], before.groups[1]) << "the panel's own edit is shown";
}

}  // namespace
}  // namespace orvel6::testing
