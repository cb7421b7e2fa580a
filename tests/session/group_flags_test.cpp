// A voice group's CC flags: a change sets the flag it names and no other, in the image sent
// and in the model.
#include <gtest/gtest.h>

#include <string>

#include "gesture_rig.h"

namespace orvel6::testing {
namespace {

// Eight runs: two starting states, two flags, two values. Half of them set a flag to the value it
// already has.
TEST(GroupFlags, AChangeSetsOnlyTheFlagItNames) {
    for (const bool inBefore : {false, true})
        for (const char* flag : {"ccIn", "ccOut"})
            for (const bool value : {false, true}) {
                // The flags start out opposite, so mixing them up shows. From in 0 and out 1,
                // setting ccIn to true must give 1 and 1; writing the other flag instead would
                // leave 0 and 1.
                const bool outBefore = !inBefore;
                SCOPED_TRACE(std::string(flag) + " " + std::to_string(value) + " from in " + std::to_string(inBefore) +
                             " out " + std::to_string(outBefore));
                PresetImage preset = fixtures::quietPreset(3, "Flags");
                // Taken by reference, so the preset itself is changed. This has to come before the
                // rig is built from it.
                for (auto& g : preset.groups) {
                    g.header[groupHeader::ccIn] = inBefore ? 1 : 0;
                    g.header[groupHeader::ccOut] = outBefore ? 1 : 0;
                }
                GestureRig rig(Firmware::V12, preset);
                const PresetImage before = *rig.model.editBuffer;
                rig.gesture({{"type", "setFlags"}, {"group", 1}, {flag, value}});
                // Converted to std::string so that the text is compared and not two pointers.
                const bool in = std::string(flag) == "ccIn" ? value : inBefore;
                const bool out = std::string(flag) == "ccOut" ? value : outBefore;
                const auto sent = rig.lastUpload(Cmd::SET_EDIT_BUFFER);
                // Stops here if nothing was uploaded, since the optional is dereferenced next.
                ASSERT_TRUE(sent.has_value());
                const PresetImage* images[] = {&*rig.model.editBuffer, &*sent};
                for (const PresetImage* image : images) {
                    EXPECT_EQ(image->groups[1].header[groupHeader::ccIn], in ? 1 : 0);
                    EXPECT_EQ(image->groups[1].header[groupHeader::ccOut], out ? 1 : 0);
                    // Group 1 is the middle of three, so its neighbours on both sides are
                    // compared, over their whole headers and not just the two flags.
                    for (int g : {0, 2}) EXPECT_EQ(image->groups[size_t(g)].header, before.groups[size_t(g)].header) << g;
                }
            }
}

}  // namespace
}  // namespace orvel6::testing
