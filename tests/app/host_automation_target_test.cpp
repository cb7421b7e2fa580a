// Whom host automation edits: a voice group named by the target parameter, whatever the page
// has selected and with the link on or off; under "Plugin selection" the page's selection, with
// the host showing its smallest group.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/host_values.h"
#include "support/test_shell.h"

namespace orvel6 {
namespace {

using json = nlohmann::json;

constexpr int attackRow = 9;
constexpr int targetRow = Instance::automationTargetIndex;

const protocol::Parameter& attack() { return protocol::parameters[size_t(attackRow)]; }

struct Target {
    const char* name;
    double target;             // the target parameter, normalized
    std::set<int> selection;   // the smallest alone, then the others added
    bool link;
    std::set<int> edited;
};

TEST(HostAutomationTarget, AMoveEditsTheGroupsItIsAimedAt) {
    const Target cases[] = {
        {"Voice Group 1, others selected", 1.0 / 6.0, {1, 3}, false, {0}},
        {"Voice Group 1, others selected, link on", 1.0 / 6.0, {1, 3}, true, {0}},
        {"Voice Group 1, itself selected", 1.0 / 6.0, {0}, false, {0}},
        {"Plugin selection", 0.0, {1, 3}, false, {1, 3}},
    };
    for (const Target& c : cases) {
        SCOPED_TRACE(c.name);
        InstanceRig rig;
        ASSERT_TRUE(rig.connect());
        const DeviceModel& model = rig.instance->deviceModel();
        ASSERT_GE(model.editBuffer->groups.size(), 4u);
        bool first = true;
        for (int g : c.selection) {
            rig.shell.gesture(*rig.instance, {{"type", "selectGroup"}, {"index", g}, {"add", !first}});
            first = false;
            rig.advance(50);  // the instrument's echo of each selection, as between two clicks
        }
        ASSERT_EQ(model.selectedGroups, c.selection);
        if (c.link) rig.shell.gesture(*rig.instance, {{"type", "setFlags"}, {"link", true}});
        rig.advance(50);
        ASSERT_EQ(model.link, c.link);
        rig.shell.moveHost(*rig.instance, targetRow, c.target);
        rig.advance(5);
        rig.shell.moveHost(*rig.instance, attackRow, 0.75);
        rig.advance(5);
        for (int g = 0; g < int(model.editBuffer->groups.size()); ++g)
            EXPECT_EQ(model.parameterValue(g, attack()), c.edited.count(g) ? 96 : 0) << "group " << g;
    }
}

// Under "Plugin selection" the host shows the smallest selected group, whatever the order of
// selection.
TEST(HostAutomationTarget, UnderPluginSelectionTheHostShowsTheSmallestSelectedGroup) {
    InstanceRig rig;
    ASSERT_TRUE(rig.connect());
    const auto hostSide = [&] { return hostToValue(attack(), rig.shell.hostValues[size_t(attackRow)]); };
    const auto edit = [&](int group, int v) {
        rig.shell.gesture(*rig.instance, {{"type", "setParam"}, {"id", attack().id}, {"v", v}, {"group", group}});
        rig.advance(5);
    };
    rig.shell.gesture(*rig.instance, {{"type", "selectGroup"}, {"index", 3}});
    rig.advance(50);
    rig.shell.gesture(*rig.instance, {{"type", "selectGroup"}, {"index", 1}, {"add", true}});
    rig.advance(50);
    ASSERT_EQ(rig.instance->deviceModel().selectedGroups, (std::set<int>{1, 3}));

    edit(3, 70);
    EXPECT_EQ(hostSide(), 0);
    edit(1, 40);
    EXPECT_EQ(hostSide(), 40);
}

}  // namespace
}  // namespace orvel6
