// Live edits made while the edit buffer is read back: the instrument builds its answer when it
// is asked, so an edit sent after the request is missing from the image that arrives; the model
// must still end as the instrument holds it, whatever started the read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gesture_rig.h"

namespace orvel6::testing {
namespace {

const char* const seventeen[] = {"wave", "freqCoarse", "noiseRate", "waveNoiseMix", "exciterLevel", "onsetDelay",
                                 "attack", "decay", "sustain", "release", "inputFilter", "feedbackFilter",
                                 "feedback", "glide", "dryWet", "resonatorLevel", "lfoRate1"};

// What makes the session read the edit buffer back; each leaves the read's request on the wire.
struct Trigger {
    const char* name;
    std::function<void(GestureRig&)> start;
};

const Trigger triggers[] = {
    {"pasteGroup",
     [](GestureRig& rig) {
         rig.gesture({{"type", "copyGroup"}, {"group", 2}});
         rig.gesture({{"type", "pasteGroup"}, {"group", 1}});
     }},
    {"a group's CC flags", [](GestureRig& rig) { rig.gesture({{"type", "setFlags"}, {"group", 1}, {"ccOut", false}}); }},
    {"an undo of more than 16 values",
     [](GestureRig& rig) {
         rig.gesture({{"type", "undoGroup"}, {"ms", 600}});
         for (const char* id : seventeen) rig.gesture({{"type", "setParam"}, {"id", id}, {"f", 0.3}, {"group", 1}});
         rig.gesture({{"type", "undo"}});
     }},
    {"sync", [](GestureRig& rig) { rig.gesture({{"type", "sync"}}); }},
};

// One live edit, and what it leaves in an edit buffer.
struct Edit {
    const char* name;
    nlohmann::json gesture;
    std::function<double(const PresetImage&)> read;
    double expected;
    bool instrumentKeepsIt;  // the simulated instrument stores voice-key values nowhere
};

const protocol::Parameter& row(const char* id) {
    for (const auto& p : protocol::parameters)
        if (std::string(p.id) == id) return p;
    throw std::logic_error("no such row");
}

const Edit edits[] = {
    {"parameter", {{"type", "setParam"}, {"id", "wave"}, {"f", 0.9}, {"group", 0}},
     [](const PresetImage& im) { return DeviceModel::floatOf(im.groups[0], row("wave")); }, 0.9, true},
    {"modulation cell", {{"type", "setMod"}, {"s", 1}, {"d", 0}, {"depth", 0.5}, {"group", 0}},
     [](const PresetImage& im) { return im.groups[0].depth(0, 1); }, 0.5, true},
    {"detach", {{"type", "detach"}, {"button", 0}, {"detached", true}},
     [](const PresetImage& im) { return im.groups[0].detached(protocol::detachButtons[0].source) ? 1 : 0; }, 1, true},
    {"voice key", {{"type", "setVoiceKey"}, {"voice", 2}, {"field", "aftertouch"}, {"value", 77}},
     [](const PresetImage& im) { return im.voiceKeys[2][2]; }, 77, false},
    {"voice", {{"type", "assignVoice"}, {"voice", 0}, {"group", 2}},
     [](const PresetImage& im) { return im.groups[2].voices == std::vector<uint8_t>{0, 2} ? 1 : 0; }, 1, true},
    {"unison", {{"type", "unison"}, {"on", true}},
     [](const PresetImage& im) { return im.header[presetHeader::unison]; }, 1, true},
    {"group unison", {{"type", "groupUnison"}, {"group", 1}, {"on", true}},
     [](const PresetImage& im) { return im.groups[1].header[groupHeader::unison]; }, 1, true},
};

bool readOver(const GestureRig& rig) { return !rig.model.readingScratchpad && rig.model.busy.empty(); }

TEST(EditsDuringARead, TheModelEndsAsTheInstrumentHoldsIt) {
    for (const Trigger& t : triggers) {
        for (const Edit& e : edits) {
            SCOPED_TRACE(std::string(t.name) + ", " + e.name);
            GestureRig rig;
            const size_t asked = rig.link.sentOf(Cmd::GET_EDIT_BUFFER).size();
            t.start(rig);
            ASSERT_TRUE(rig.host.advanceUntil([&] { return rig.link.sentOf(Cmd::GET_EDIT_BUFFER).size() > asked; }, 3000));
            // Right after the request: the instrument's answer is already built without it.
            rig.gesture(e.gesture);
            ASSERT_NEAR(e.read(*rig.model.editBuffer), e.expected, 0.001);
            ASSERT_TRUE(rig.host.advanceUntil([&] { return readOver(rig); }, 5000));
            EXPECT_NEAR(e.read(*rig.model.editBuffer), e.expected, 0.001) << "lost in the model";
            if (!e.instrumentKeepsIt) continue;
            // What the instrument holds: a read with no edit under way.
            rig.host.advance(1000);
            rig.gesture({{"type", "sync"}});
            ASSERT_TRUE(rig.host.advanceUntil([&] { return readOver(rig); }, 5000));
            EXPECT_NEAR(e.read(*rig.model.editBuffer), e.expected, 0.001) << "not on the instrument";
        }
    }
}

// An edit kept for a read belongs to the preset it was made on: when another preset is loaded
// before the answer comes, the new preset takes none of it.
TEST(EditsDuringARead, AnotherPresetLoadedMeanwhileTakesNoneOfThem) {
    GestureRig rig;
    rig.link.drop(In, command(Cmd::GET_EDIT_BUFFER), 1);  // the read stays under way
    rig.gesture({{"type", "sync"}});
    rig.gesture({{"type", "setParam"}, {"id", "wave"}, {"f", 0.9}, {"group", 0}});
    rig.host.advance(100);
    ASSERT_TRUE(rig.model.readingScratchpad);
    rig.gesture({{"type", "loadSlot"}, {"bank", 0}, {"sub", 2}, {"preset", 3}});
    ASSERT_TRUE(rig.host.advanceUntil([&] { return readOver(rig); }, 5000));
    EXPECT_EQ(rig.model.editBuffer->slot(), (protocol::Slot{0, 2, 3}));
    EXPECT_EQ(rig.model.editBuffer->groups[0].value(0), 0.0f);
}

}  // namespace
}  // namespace orvel6::testing
