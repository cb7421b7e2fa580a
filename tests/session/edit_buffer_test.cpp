// The edit buffer as a whole: preset flags with their watch, uploads and their re-send, copy
// and paste of a group, init, reload and sending the buffer or the project's preset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gesture_rig.h"

namespace orvel6::testing {
namespace {

using Lines = std::vector<std::string>;

// Names no group, so it goes out as the flags command: 46 with mask 4 and value 4.
const json setLink = {{"type", "setFlags"}, {"link", true}};

// Compares whole lines, so a test can pick one message out of other traffic whose order it does
// not fix.
size_t count(const Lines& lines, const std::string& line) { return size_t(std::count(lines.begin(), lines.end(), line)); }

TEST(PresetFlags, MaskAndValues) {
    // The first number after 46 is a mask of the flags the gesture names, and the payload holds
    // their values: ccIn is 1, ccOut 2, link 4. With ccIn false and ccOut true the mask is 1 + 2 =
    // 3 and the value 2. A gesture naming no flag sends nothing, and a flag of one group travels
    // in an upload of the whole buffer.
    const struct {
        json gesture;
        Lines sent;
    } cases[] = {
        {setLink, {"sysex 46 4 0 0 [4]"}},
        {{{"type", "setFlags"}, {"ccIn", false}, {"ccOut", true}}, {"sysex 46 3 0 0 [2]"}},
        {{{"type", "setFlags"}}, {}},
        {{{"type", "setFlags"}, {"group", 7}, {"ccIn", false}}, {}},  // group 5: the preset has three
        {{{"type", "setFlags"}, {"group", 1}, {"ccIn", false}}, {"upload 37 0 0 0"}},
    };
    for (const auto& c : cases) {
        GestureRig rig;
        rig.gesture(c.gesture);
        EXPECT_EQ(rig.take(), c.sent) << c.gesture.dump();
    }
    GestureRig rig;
    rig.gesture({{"type", "setFlags"}, {"group", 1}, {"ccIn", false}});
    // The flag has to be in the model and in the bytes sent; checking one alone would miss an
    // upload built before the edit.
    EXPECT_EQ(rig.model.editBuffer->groups[1].header[groupHeader::ccIn], 0);
    EXPECT_EQ(rig.lastUpload(Cmd::SET_EDIT_BUFFER)->groups[1].header[groupHeader::ccIn], 0);
}

// The writer keeps the link only after all four voice-key rows.
TEST(PresetFlags, TheLinkSurvivesTheNextWrite) {
    PresetImage preset = fixtures::quietPreset(2, "Rows");
    // One row is too few for the link to be written, so setting it must also raise the row count.
    preset.voiceKeyRows = 1;
    GestureRig rig(Firmware::V12, preset);
    ASSERT_EQ(rig.model.editBuffer->voiceKeyRows, 1);
    rig.gesture(setLink);
    EXPECT_TRUE(rig.model.link);
    // Writing and parsing again shows what the container really keeps; the model's own link flag
    // would be true even if the writer had dropped it.
    const std::vector<uint8_t> bytes = rig.model.editBuffer->toDeflated();
    std::string error;
    const auto written = PresetImage::parse(bytes.data(), bytes.size(), error);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->hasLink && written->link);
    EXPECT_EQ(written->voiceKeys[0][0], 60);  // rows added hold the defaults; row 0 kept
    EXPECT_EQ(written->voiceKeys[1][0], 127);
}

TEST(PresetFlags, AnUnansweredCommandTurnsIntoAnUpload) {
    GestureRig rig;
    // Only the answers are dropped; the command itself still goes out and is recorded.
    rig.link.drop(In, command(Cmd::SET_PRESET_FLAGS), FaultTransport::Rule::every);
    rig.gesture(setLink);
    // The answer is due within 2 s: at 1995 ms there is still just the command, and 10 ms later
    // the upload has replaced it.
    rig.host.advance(1995);
    EXPECT_EQ(rig.take(), Lines{"sysex 46 4 0 0 [4]"});
    rig.host.advance(10);
    EXPECT_TRUE(rig.logged("DeviceSession: no answer to SET_PRESET_FLAGS, sending the edit buffer instead"));
    EXPECT_EQ(rig.take(), Lines{"upload 37 0 0 0"});
    EXPECT_TRUE(rig.lastUpload(Cmd::SET_EDIT_BUFFER)->link);
    rig.host.advance(2000);
    rig.take();
    // After one unanswered command the session stops trying it: this change goes straight into an
    // upload, with no second wait of 2 s.
    rig.gesture({{"type", "setFlags"}, {"ccOut", false}});
    EXPECT_EQ(rig.take(), Lines{"upload 37 0 0 0"});
}

TEST(PresetFlags, AfterOneAnswerAnUnansweredCommandIsSentOnceMore) {
    GestureRig rig;
    rig.gesture(setLink);
    // Lets the first command's answer arrive before the drop rule starts. That answer proves the
    // instrument knows the command, so later silence leads to a repeat and not to an upload.
    rig.host.advance(500);
    rig.link.drop(In, command(Cmd::SET_PRESET_FLAGS), FaultTransport::Rule::every);
    rig.take();
    rig.gesture({{"type", "setFlags"}, {"ccIn", true}});
    // Long enough for a third command or an upload to show up, so the exact list below also proves
    // that the repeating ends.
    rig.host.advance(6000);
    EXPECT_EQ(rig.take(), (Lines{"sysex 46 1 0 0 [1]", "sysex 46 1 0 0 [1]"}));
    EXPECT_TRUE(rig.logged("DeviceSession: no answer to SET_PRESET_FLAGS yet, sending it again"));
}

// Another preset loaded while something of the old buffer is pending: a program change, or a
// preset loaded on the panel (the instrument's slot notice that is no echo of an upload of ours).
struct Load {
    const char* name;
    void (*make)(GestureRig&);
};
// The upload test below picks these entries by index, so a new one has to be added there by hand.
const Load loads[] = {
    {"program change", [](GestureRig& rig) { rig.link.forgeProgramChange(1, 4); }},
    {"panel load",
     [](GestureRig& rig) {
         rig.link.forge({protocol::number(Cmd::NOTIFY), protocol::number(protocol::Notify::EDIT_BUFFER_SLOT),
                         protocol::presetTarget, 0, {0, 9}});
     }},
};

// A preset loaded while the watch runs is never overwritten by the old buffer.
TEST(PresetFlags, ALoadInBetweenStopsTheWatch) {
    for (const Load& load : loads) {
        GestureRig rig;
        rig.link.drop(In, command(Cmd::SET_PRESET_FLAGS), FaultTransport::Rule::every);
        rig.gesture(setLink);
        // Half of the 2 s watch has passed when the load comes; the 3 s after it run well beyond
        // the deadline, where an upload still pending would appear.
        rig.host.advance(1000);
        load.make(rig);
        rig.host.advance(3000);
        const Lines sent = rig.take();
        EXPECT_EQ(count(sent, "upload 37 0 0 0"), 0u) << load.name;
        EXPECT_EQ(count(sent, "sysex 36 0 0 0 []"), 1u) << load.name;  // the new preset is read
    }
}

TEST(Uploads, ARefusedUploadIsSentAgainUnlessAnotherPresetCameMeanwhile) {
    // The null entry is the control case without a load. Its cast gives the list one element type,
    // which a bare nullptr beside the pointers would not.
    for (const Load* load : {static_cast<const Load*>(nullptr), &loads[0], &loads[1]}) {
        const char* name = load ? load->name : "nothing loaded";
        GestureRig rig;
        // Turns each answer to the upload into a refusal.
        rig.link.rewrite(In, command(Cmd::SET_EDIT_BUFFER), [](sysex::Frame& f) { f.payload = {0}; });
        rig.gesture({{"type", "sendToDevice"}});
        rig.host.advance(200);  // past the echo of the upload
        if (load) load->make(rig);
        rig.host.advance(1000);
        // Two uploads are the first and its repeat; after a load only the first may be there, as a
        // repeat would overwrite the new preset.
        EXPECT_EQ(count(rig.take(), "upload 37 0 0 0"), load ? 1u : 2u) << name;
    }
}

TEST(Uploads, SendingTheProjectsPresetDropsIt) {
    GestureRig rig;
    // Leaves an undo step behind, so that the depth of 0 checked below shows the history being
    // cleared.
    rig.gesture({{"type", "setParam"}, {"id", "wave"}, {"f", 0.5}});
    rig.model.session = fixtures::quietPreset(2, "Project");
    rig.model.sessionPending = true;
    rig.take();
    rig.gesture({{"type", "sendToDevice"}});
    EXPECT_EQ(rig.take(), Lines{"upload 37 2 0 5"});
    EXPECT_EQ(rig.lastUpload(Cmd::SET_EDIT_BUFFER)->name, "Project");
    EXPECT_FALSE(rig.model.session);
    EXPECT_FALSE(rig.model.sessionPending);
    EXPECT_EQ(rig.model.editBuffer->name, "Project");
    EXPECT_EQ(rig.model.undoDepth, 0);  // another preset: its history is not this one's
    EXPECT_EQ(rig.model.busy, "sending the parameters");
}

// Slot bytes are outside input: one outside 0..5 addresses no slot and is never masked into one.
TEST(Uploads, OlderFirmwareUsesTheSlotOnlyWhenItExists) {
    // 3 is a real bank, 7 and 200 are not. 200 cut to its low three bits would be 0, a real bank,
    // so masking would show up as an upload to the wrong slot.
    for (const uint8_t bank : {uint8_t(3), uint8_t(7), uint8_t(200)}) {
        GestureRig rig(Firmware::V11);
        rig.model.editBuffer->header[presetHeader::bank] = bank;
        rig.gesture({{"type", "sendToDevice"}});
        rig.gesture({{"type", "reload"}});
        // Here both gestures need the slot: the upload carries it, and the reload is a program
        // change to it.
        const Lines expected = bank <= 5 ? Lines{"upload 33 3 0 0", "pc 1 3 0 0"} : Lines{};
        EXPECT_EQ(rig.take(), expected) << int(bank);
        EXPECT_EQ(rig.model.busy, bank <= 5 ? "sending the parameters" : "") << int(bank);
    }
}

TEST(Uploads, NewerFirmwareUsesTheSlotOnlyWhenItExists) {
    // Three gestures that end in an upload of the whole buffer; each must stop at a slot that does
    // not exist.
    const json uploads[] = {
        {{"type", "sendToDevice"}},
        {{"type", "setFlags"}, {"group", 1}, {"ccIn", false}},
        {{"type", "pasteGroup"}, {"group", 2}},
    };
    for (const uint8_t bank : {uint8_t(3), uint8_t(7), uint8_t(200)}) {
        for (const json& upload : uploads) {
            GestureRig rig;
            // Gives the paste something to paste; without it that case would send nothing for any
            // bank.
            rig.gesture({{"type", "copyGroup"}, {"group", 0}});
            rig.model.editBuffer->header[presetHeader::bank] = bank;
            rig.gesture(upload);
            const Lines expected = bank <= 5 ? Lines{"upload 37 3 0 0"} : Lines{};
            EXPECT_EQ(rig.take(), expected) << int(bank) << " " << upload.dump();
            EXPECT_EQ(rig.logged("DeviceSession: the preset names no slot, it is not sent"), bank > 5) << int(bank);
        }
    }
}

TEST(Uploads, ReloadOnTheNewProtocolPressesKeyOne) {
    GestureRig rig;
    rig.gesture({{"type", "reload"}});
    // The same key goes out twice, first with state 1 and then with 0: pressed, then released.
    EXPECT_EQ(rig.take(), (Lines{"sysex 45 1 1 0 []", "sysex 45 1 0 0 []"}));
    EXPECT_EQ(rig.model.busy, "reloading the preset");
}

TEST(Groups, PasteKeepsTheVoicesAndTheNumber) {
    PresetImage preset = fixtures::quietPreset(3, "Paste");
    // The value and the ccOut flag mark group 0, so the checks below can tell what was copied from
    // what group 2 kept.
    preset.groups[0].setValue(0, 0.75f);
    preset.groups[0].header[groupHeader::ccOut] = 0;
    GestureRig rig(Firmware::V12, preset);
    rig.gesture({{"type", "copyGroup"}, {"group", 0}});
    rig.gesture({{"type", "pasteGroup"}, {"group", 2}});
    EXPECT_EQ(rig.take(), Lines{"upload 37 0 0 0"});
    const VoiceGroupImage& pasted = rig.model.editBuffer->groups[2];
    EXPECT_EQ(pasted.voices, std::vector<uint8_t>{2});
    EXPECT_EQ(pasted.header[groupHeader::number], 2);
    EXPECT_EQ(pasted.header[groupHeader::ccOut], 0);
    EXPECT_FLOAT_EQ(pasted.value(0), 0.75f);
    EXPECT_EQ(rig.lastUpload(Cmd::SET_EDIT_BUFFER)->groups[2], pasted);
}

TEST(Groups, CopyAndPasteOutsideThePreset) {
    GestureRig rig;
    rig.gesture({{"type", "pasteGroup"}, {"group", 0}});  // nothing copied yet
    rig.gesture({{"type", "copyGroup"}, {"group", 4}});
    EXPECT_FALSE(rig.model.copiedGroup);
    // A valid copy first, so that the paste into group 3 is refused for its target and not for
    // want of a copied group.
    rig.gesture({{"type", "copyGroup"}, {"group", 1}});
    rig.gesture({{"type", "pasteGroup"}, {"group", 3}});
    EXPECT_TRUE(rig.take().empty());
}

TEST(Init, TheWholePresetOrTheTargetsSound) {
    PresetImage init = fixtures::quietPreset(2, "Init");
    // Marks the group that must serve as the template, since group 0 loses its voices on the next
    // line.
    init.groups[1].setValue(0, 0.5f);
    init.groups[0].voices.clear();  // the template is the first group with voices
    GestureRig rig;
    rig.session->setInitImage(init.toDeflated());
    rig.model.selectedGroups = {2};
    rig.gesture({{"type", "init"}, {"all", false}});
    EXPECT_EQ(rig.take(), Lines{"upload 37 0 0 0"});
    const auto sent = rig.lastUpload(Cmd::SET_EDIT_BUFFER);
    ASSERT_TRUE(sent);
    // The buffer keeps its own three groups; the init preset has two, so a replaced preset would
    // show here.
    EXPECT_EQ(sent->groups.size(), 3u);
    EXPECT_FLOAT_EQ(sent->groups[2].value(0), 0.5f);
    EXPECT_EQ(sent->groups[2].voices, std::vector<uint8_t>{2});
    EXPECT_EQ(sent->groups[2].header[groupHeader::number], 2);
    EXPECT_EQ(rig.model.busy, "initialising the scratchpad");

    rig.host.advance(2000);
    rig.take();
    // Without "all" the gesture replaces the whole preset, hence two groups and the init preset's
    // name.
    rig.gesture({{"type", "init"}});
    EXPECT_EQ(rig.lastUpload(Cmd::SET_EDIT_BUFFER)->groups.size(), 2u);
    EXPECT_EQ(rig.lastUpload(Cmd::SET_EDIT_BUFFER)->name, "Init");

    // With no voices in any group there is no template, so initialising the target alone sends
    // nothing.
    for (auto& g : init.groups) g.voices.clear();
    rig.session->setInitImage(init.toDeflated());
    rig.take();
    rig.gesture({{"type", "init"}, {"all", false}});
    EXPECT_TRUE(rig.take().empty());
}

TEST(Init, ARejectedInitFileIsLogged) {
    GestureRig rig;
    rig.session->setInitImage({1, 2, 3});
    EXPECT_FALSE(rig.model.initAvailable);
    // Has to be an ASSERT, because the next line reads the first entry.
    ASSERT_EQ(rig.host.logLines.size(), 1u);
    EXPECT_EQ(rig.host.logLines[0].rfind("DeviceSession: init image rejected: ", 0), 0u);
    rig.gesture({{"type", "init"}});
    EXPECT_TRUE(rig.take().empty());
}

// The container keeps only the voice-key rows it counts; an edited row is kept, and rows
// added on the way hold the defaults.
TEST(VoiceKeys, AnEditedRowSurvivesTheUpload) {
    PresetImage preset = fixtures::quietPreset(3, "No rows");
    preset.voiceKeyRows = 0;
    GestureRig rig(Firmware::V12, preset);
    // Makes sure loading has not already added rows, which would leave the test without a case.
    ASSERT_EQ(rig.model.editBuffer->voiceKeyRows, 0);
    rig.gesture({{"type", "setVoiceKey"}, {"voice", 4}, {"field", "aftertouch"}, {"value", 77}});
    rig.gesture({{"type", "sendToDevice"}});
    const auto sent = rig.lastUpload(Cmd::SET_EDIT_BUFFER);
    ASSERT_TRUE(sent);
    // Aftertouch is row 2, so three rows are the fewest that keep the edit: the count goes from 0
    // to 3, not to all four.
    EXPECT_EQ(sent->voiceKeyRows, 3);
    EXPECT_EQ(sent->voiceKeys[2][4], 77);
    EXPECT_EQ(sent->voiceKeys[2][0], 0);
    EXPECT_EQ(sent->voiceKeys[0][4], 60);
    EXPECT_EQ(sent->voiceKeys[1][4], 127);
}

}  // namespace
}  // namespace orvel6::testing
