// Voice Group Link spreads an edit to every group, except the parameters that are each group's
// own: those go to each target group as they would without the link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gesture_rig.h"

namespace orvel6::testing {
namespace {

using Lines = std::vector<std::string>;

// The wire lines of one edit with the link on, and with it off and the same groups selected.
std::pair<Lines, Lines> withAndWithoutLink(Firmware fw, const json& edit) {
    GestureRig rig(fw, fixtures::quietPreset(3, "Link"));
    rig.model.link = true;
    const std::vector<int> targets = rig.model.editTargets();
    EXPECT_EQ(targets.size(), 3u);
    rig.gesture(edit);
    const Lines linked = rig.take();
    rig.model.link = false;
    rig.model.selectedGroups = {targets.begin(), targets.end()};
    EXPECT_EQ(rig.model.editTargets(), targets);
    rig.gesture(edit);
    return {linked, rig.take()};
}

TEST(LinkFlags, EachGroupsOwnParametersAreNotSpread) {
    for (Firmware fw : {Firmware::V11, Firmware::V12}) {
        for (const char* id : {"extIn", "lfoSelect", "notePriority"}) {
            SCOPED_TRACE(std::string(firmwareName(fw)) + " " + id);
            const auto [linked, unlinked] = withAndWithoutLink(fw, {{"type", "setParam"}, {"id", id}, {"v", 1}});
            EXPECT_EQ(linked.size(), 3u);
            EXPECT_EQ(linked, unlinked);
        }
        // A parameter of the whole preset is spread: the link makes a difference on the wire.
        SCOPED_TRACE(firmwareName(fw));
        const auto [linked, unlinked] = withAndWithoutLink(fw, {{"type", "setParam"}, {"id", "wave"}, {"f", 0.5}});
        EXPECT_NE(linked, unlinked);
    }
}

}  // namespace
}  // namespace orvel6::testing
