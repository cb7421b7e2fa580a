// The simulated instrument's edits of its edit buffer and panel, its uploads and its restarts.
#include <gtest/gtest.h>

#include "protocol/manifest.h"
#include "protocol/parameters.h"
#include "simulated_fixture.h"
#include "support/protocol_fixtures.h"

namespace orvel6::testing {
namespace {

using SimulatedEditing = SimulatedFixture;

// High seven bits first, then the low seven: 15 * 128 gives 15, 0, so a multiple of 128 sets the
// first byte alone. Values run from 0 to 16383.
Bytes v14(int v) { return {uint8_t(v >> 7), uint8_t(v & 0x7F)}; }

// Group 127 addresses all groups. The controls act in the order sent, so group 2 ends attached
// while the other five stay detached.
TEST_F(SimulatedEditing, detachButtonsSetTheSourceOfEveryAddressedGroup) {
    connect(6);
    send(Cmd::SET_CONTROL, 127, 9, 0, v14(15 * 128));  // the envelope button's detached range
    send(Cmd::SET_CONTROL, 2, 9, 0, v14(5 * 128));     // attached again in group 2
    send(Cmd::SET_CONTROL, 1, 115, 0, v14(70 * 128));  // group 1 selects LFO 3
    send(Cmd::SET_CONTROL, 1, 9, 0, v14(32 * 128));    // the LFO button means that LFO
    settle();
    // Several edits but one notification: type 11 reports that the buffer became edited, not each
    // change.
    EXPECT_EQ(notifications(11), (std::vector<std::pair<int, int>>{{127, 1}}));
    const PresetImage eb = editBuffer();
    for (int g = 0; g < 6; ++g) EXPECT_EQ(eb.groups[size_t(g)].detached(0), g != 2) << g;
    EXPECT_EQ(eb.groups[1].header[8], 2);
    // LFO 1 is source 1, so with LFO 3 selected the same button writes source 3 and leaves source
    // 1 alone.
    EXPECT_TRUE(eb.groups[1].detached(3));
    EXPECT_FALSE(eb.groups[1].detached(1));
}

TEST_F(SimulatedEditing, anLfoButtonPastTheFourthLfoWritesNothing) {
    PresetImage init = makePreset(2);
    // An LFO number out of range, placed in the image itself. The button must not work out a
    // source from it, so all nine sources are checked below.
    init.groups[0].header[8] = 200;
    connectWith(init);
    send(Cmd::SET_CONTROL, 0, 9, 0, v14(32 * 128));
    settle();
    const PresetImage eb = editBuffer();
    for (int s = 0; s < 9; ++s) EXPECT_FALSE(eb.groups[0].detached(s)) << s;
}

TEST_F(SimulatedEditing, sourceSelectionIsClampedAndIsNoEdit) {
    connect(3);
    // The high seven bits, here 100, are held at 8, the last of the sources 0 to 8. Group 0 is
    // then set to 3, while group 5 does not exist in a buffer of three.
    send(Cmd::SET_CONTROL, 127, 109, 0, v14(100 * 128));
    send(Cmd::SET_CONTROL, 0, 109, 0, v14(3 * 128));
    send(Cmd::SET_CONTROL, 5, 109, 0, v14(3 * 128));  // a group the buffer lacks
    settle();
    EXPECT_TRUE(notifications(11).empty());
    const PresetImage eb = editBuffer();
    EXPECT_EQ(eb.groups[0].header[7], 3);
    EXPECT_EQ(eb.groups[1].header[7], 8);
    EXPECT_EQ(eb.groups[2].header[7], 8);
}

// One control value and its expected effect. A byte of -1 marks a continuous parameter checked
// through value; otherwise the id picks which switch byte is read.
struct ControlCase {
    const char* id;
    int v;
    float value;  // value block 0 for "wave"; unused for switches
    int byte;     // switch byte 1 (range) or 3 (loop); -1 for "wave"
};

class SimulatedControls : public SimulatedFixture, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(SimulatedControls, parameterValuesFollowTheWireArithmetic) {
    const ControlCase& c = GetParam();
    connect(2);
    const protocol::Parameter* row = nullptr;
    for (const protocol::Parameter& p : protocol::parameters)
        if (std::string(p.id) == c.id) row = &p;
    // A misspelt id in the table leaves row null, and the test stops here before row is used.
    ASSERT_NE(row, nullptr);
    send(Cmd::SET_CONTROL, 127, uint8_t(row->cc), 0, v14(c.v));
    settle();
    const PresetImage eb = editBuffer();
    for (const VoiceGroupImage& g : eb.groups) {
        if (c.byte < 0) {
            EXPECT_FLOAT_EQ(g.value(0), c.value);
        } else if (std::string(c.id) == "range") {
            EXPECT_EQ(g.switchByte(1), c.byte);
        } else {
            EXPECT_EQ(g.switchByte(3), c.byte);
            EXPECT_EQ(g.switchByte(2), c.byte) << "loop on also sets legato";
        }
    }
}

// The two halves of wave scale apart: 4096 / 8192 * 0.5 = 0.25 below the middle, while 12287 gives
// 4095 / 8191 * 0.5 + 0.5, about 0.75, above it, so that 16383 reaches exactly 1. For the
// switches, 41 * 128 + 127 is the top value with 41 as its high byte and still gives the lowest
// range, and a high byte of 63 still leaves loop off.
INSTANTIATE_TEST_SUITE_P(Table, SimulatedControls,
                         ::testing::Values(ControlCase{"wave", 8192, 0.5f, -1}, ControlCase{"wave", 16383, 1.0f, -1},
                                           ControlCase{"wave", 4096, 0.25f, -1},
                                           ControlCase{"wave", 12287, 4095.0f / 8191 * 0.5f + 0.5f, -1},
                                           ControlCase{"range", 84 * 128, 0, 2}, ControlCase{"range", 41 * 128 + 127, 0, 0},
                                           ControlCase{"loop", 100 * 128, 0, 1}, ControlCase{"loop", 63 * 128, 0, 0}));

TEST_F(SimulatedEditing, controlsNeedAValueAndAnEditBuffer) {
    // No edit buffer exists yet, so both commands are dropped without an answer. setImage() then
    // supplies one, and the next two are dropped for their payload: one byte where a control needs
    // two, three where a modulation needs four.
    connect(0);
    send(Cmd::SET_CONTROL, 0, 15, 0, v14(8192));
    send(Cmd::SET_MODULATION, 0, 0, 0, {1, 2, 3, 4});
    settle();
    EXPECT_TRUE(recorder.arrivals.empty());
    sim->setImage(makePreset(1).toDeflated());
    send(Cmd::SET_CONTROL, 0, 15, 0, {64});
    send(Cmd::SET_MODULATION, 0, 0, 0, {1, 2, 3});
    send(Cmd::SET_CONTROL, 0, 8, 0, v14(8192));  // CC 8 is nothing
    settle();
    EXPECT_TRUE(recorder.arrivals.empty());
}

TEST_F(SimulatedEditing, modulationCellsTakeDepthPolarityAndEnable) {
    connect(2);
    // The payload is depth high, depth low, polarity, enable. 0x7F, 0x7F is 16383 and gives depth
    // 1; 64, 0 is 8192 and gives just over half. Polarity 1 reads back as 1, and 0 as -1.
    send(Cmd::SET_MODULATION, 127, 2, 10, {0x7F, 0x7F, 1, 1});
    send(Cmd::SET_MODULATION, 1, 4, 31, {64, 0, 0, 1});
    send(Cmd::SET_MODULATION, 0, 9, 0, {0x7F, 0x7F, 1, 1});  // no source 9: nothing
    settle();
    const PresetImage eb = editBuffer();
    for (const VoiceGroupImage& g : eb.groups) {
        EXPECT_FLOAT_EQ(g.depth(10, 2), 1.0f);
        EXPECT_EQ(g.polarity(10, 2), 1.0f);
        EXPECT_TRUE(g.enabled(10, 2));
    }
    EXPECT_FLOAT_EQ(eb.groups[1].depth(31, 4), 8192.0f / 16383.0f);
    EXPECT_EQ(eb.groups[1].polarity(31, 4), -1.0f);
    // Two cells from the first command and one from the second; the command for source 9 adds
    // none.
    EXPECT_EQ(eb.groups[0].activeModulations() + eb.groups[1].activeModulations(), 3);
}

TEST_F(SimulatedEditing, keysAndModeReportAsNotifications) {
    connect(2);
    send(Cmd::VOICE_KEY, 2, 1);
    send(Cmd::VOICE_KEY, 2, 0);
    send(Cmd::VOICE_KEY, 6, 1);    // no voice 6
    send(Cmd::VOICE_KEY, 40, 1);   // nor 40, which would shift past the mask
    send(Cmd::SET_MODE, 5);
    send(Cmd::PANEL_KEY, 3, 1);   // mode is already 1
    send(Cmd::PANEL_KEY, 2, 1);   // back to 0
    send(Cmd::PANEL_KEY, 2, 0);
    send(Cmd::PANEL_KEY, 12, 1);
    settle();
    // The report carries a mask of held keys: voice 2 gives 1 << 2 = 4, then 0 after its release.
    EXPECT_EQ(notifications(13), (std::vector<std::pair<int, int>>{{127, 4}, {127, 0}}));
    // Mode 5 is taken as 1, and panel key 3 asks for the mode already set, so type 5 is sent for
    // real changes only.
    EXPECT_EQ(notifications(5), (std::vector<std::pair<int, int>>{{127, 1}, {127, 0}}));
    EXPECT_EQ(notifications(14), (std::vector<std::pair<int, int>>{{127, 35}, {127, 37}, {127, 36}, {127, 1}}));
}

TEST_F(SimulatedEditing, releasingKeyOneRevertsToTheStoredPreset) {
    connect(2);
    sim->sendControlChange(2, 126, 0);  // edit: group 0 unison on
    host.advance(100);
    // Drops what the edit itself caused, so that the three notifications counted below come from
    // the revert.
    recorder.arrivals.clear();
    const double sentAt = host.nowMs();
    send(Cmd::PANEL_KEY, 1, 0);
    settle();
    const auto notes = framesOf(Cmd::NOTIFY);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].frame.a, 14);
    EXPECT_EQ(notes[0].frame.payload, (Bytes{0, 38}));
    EXPECT_EQ(notes[1].frame.a, 11);
    EXPECT_EQ(notes[1].frame.payload, (Bytes{0, 0}));
    EXPECT_EQ(notes[2].frame.a, 10);
    // The reload takes a 40 ms timer and then a 3 ms one. sentAt is 400, on a tick, so 440 needs
    // no rounding between them and the frame arrives at 445.
    EXPECT_EQ(notes[2].atMs, tickFor(sentAt + 40 + 3));
    const PresetImage eb = editBuffer();
    EXPECT_EQ(eb.groups[0].header[3], 0);
    EXPECT_EQ(eb.name, "The BBD Orchestra");
}

TEST_F(SimulatedEditing, presetFlagsAnswerTheFlagsInEffectAndReportChanges) {
    PresetImage init = makePreset(2);
    init.header[3] = init.header[4] = 0;
    init.voiceKeyRows = 4;  // the link record is written only after four key rows
    connectWith(init);
    send(Cmd::SET_PRESET_FLAGS, 2, 0, 0, {2});
    settle();
    EXPECT_EQ(only(Cmd::SET_PRESET_FLAGS).a, 1);
    EXPECT_EQ(only(Cmd::SET_PRESET_FLAGS).payload, (Bytes{2}));
    EXPECT_EQ(framesOf(Cmd::NOTIFY).size(), 1u);
    EXPECT_EQ(notifications(17), (std::vector<std::pair<int, int>>{{127, 1}}));
    recorder.arrivals.clear();
    // 5 is bits 0 and 2, so coming from 2 three flags change at once: bit 0 goes on (type 16), bit
    // 1 off (type 17) and bit 2, the link, on (type 7).
    send(Cmd::SET_PRESET_FLAGS, 7, 0, 0, {5});
    settle();
    EXPECT_EQ(only(Cmd::SET_PRESET_FLAGS).payload, (Bytes{5}));
    EXPECT_EQ(notifications(16), (std::vector<std::pair<int, int>>{{127, 1}}));
    EXPECT_EQ(notifications(17), (std::vector<std::pair<int, int>>{{127, 0}}));
    EXPECT_EQ(notifications(7), (std::vector<std::pair<int, int>>{{127, 1}}));
    const PresetImage eb = editBuffer();
    EXPECT_TRUE(eb.hasLink);
    EXPECT_TRUE(eb.link);
}

// Both commands answer with a refusal here, unlike controls and modulations, which stay silent
// without a buffer.
TEST_F(SimulatedEditing, presetFlagsWithoutAnEditBufferAreRefused) {
    connect(0);
    send(Cmd::SET_PRESET_FLAGS, 7, 0, 0, {7});
    send(Cmd::SET_UNISON, 127, 0, 0, {1});
    settle();
    EXPECT_EQ(only(Cmd::SET_PRESET_FLAGS).a, 0);
    EXPECT_EQ(only(Cmd::SET_PRESET_FLAGS).payload, (Bytes{0}));
    EXPECT_EQ(only(Cmd::SET_UNISON).a, 0);
    EXPECT_TRUE(framesOf(Cmd::NOTIFY).empty());
}

TEST_F(SimulatedEditing, unisonByCommand) {
    connect(2);
    // The buffer has groups 0 and 1, so group 3 is refused and not notified. In the next command a
    // value of 3 is taken as 1.
    send(Cmd::SET_UNISON, 3, 0, 0, {1});
    send(Cmd::SET_UNISON, 1, 0, 0, {3});
    send(Cmd::SET_UNISON, 127, 0, 0, {1});
    settle();
    const auto answers = framesOf(Cmd::SET_UNISON);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ((std::vector<int>{answers[0].frame.a, answers[0].frame.b, answers[0].frame.payload[0]}),
              (std::vector<int>{0, 3, 0}));
    EXPECT_EQ((std::vector<int>{answers[1].frame.a, answers[1].frame.b, answers[1].frame.payload[0]}),
              (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(answers[2].frame.a, 1);
    EXPECT_EQ(notifications(6), (std::vector<std::pair<int, int>>{{1, 1}, {127, 1}}));
    const PresetImage eb = editBuffer();
    EXPECT_EQ(eb.groups[1].header[3], 1);
    EXPECT_EQ(eb.header[5], 1);
}

// --- uploads ---

class SimulatedUploads : public SimulatedFixture {
protected:
    void SetUp() override {
        SimulatedFixture::SetUp();
        connect(2);
    }
};

TEST_F(SimulatedUploads, writtenSlotReadsBackTheSameBytes) {
    const Bytes file = fixtures::sixGroupPreset().toDeflated();  // slot 3.1.6, index 77
    const size_t n = sysex::chunkImage(file).size();
    ASSERT_GT(n, 1u);
    paced(Cmd::WRITE_SLOT, 2, 0, 5, file);
    settle(10 * double(n) + 200);
    // A slot upload gets no answer of its own. The announcement is its only sign, due 60 ms plus
    // another 30 ms after the paced chunks.
    ASSERT_EQ(recorder.arrivals.size(), 1u) << "only the list announcement";
    EXPECT_EQ(only(Cmd::PRESET_LIST_CHANGED).cmd, 25);
    EXPECT_EQ(framesOf(Cmd::PRESET_LIST_CHANGED)[0].atMs, tickFor(300 + 10 * double(n) + 60 + 30));
    EXPECT_EQ(entry(77).name, "Bowed Glass");
    EXPECT_EQ(entry(77).category, 4);
    EXPECT_FALSE(entry(77).empty);

    recorder.arrivals.clear();
    send(Cmd::READ_SLOT, 2, 0, 5);
    settle();
    // Compared with the uploaded file byte for byte: the instrument must hand back what it was
    // given, not a newly compressed image.
    EXPECT_EQ(streamed(Cmd::READ_SLOT), file);

    recorder.arrivals.clear();
    send(Cmd::COPY_SLOT, 2, 0, 5, {2, 0, 4});  // the stored bytes go with the copy
    send(Cmd::READ_SLOT, 2, 0, 4);
    settle();
    EXPECT_EQ(streamed(Cmd::READ_SLOT), file);
}

TEST_F(SimulatedUploads, fiveChunksAnnounceTheListAfter140Ms) {
    // A tail of noise makes the file grow by about a byte per byte: stop at five chunks.
    PresetImage image = makePreset(1);
    Bytes file = image.toDeflated();
    // The product wraps in 32 bits, which is well defined for unsigned numbers. Growing the tail
    // by one byte a round stops the loop at the first size that needs five chunks.
    for (uint32_t seed = 1; sysex::chunkImage(file).size() < 5; file = image.toDeflated()) {
        seed = seed * 1103515245u + 12345u;
        image.tail.push_back(uint8_t(seed >> 16));
    }
    ASSERT_EQ(sysex::chunkImage(file).size(), 5u);
    paced(Cmd::WRITE_SLOT, 0, 0, 2, file);
    settle();
    ASSERT_EQ(framesOf(Cmd::PRESET_LIST_CHANGED).size(), 1u);
    // 300 at the start, 50 for the chunks, 60 for storing and 30 for the announcement.
    EXPECT_EQ(framesOf(Cmd::PRESET_LIST_CHANGED)[0].atMs, 440);
}

TEST_F(SimulatedUploads, aMissingChunkChangesNothingAndAnswersNothing) {
    std::vector<Bytes> chunks = sysex::chunkImage(fixtures::sixGroupPreset().toDeflated());
    // The chunks left still carry their old index and the old total, so each upload stays
    // incomplete.
    chunks.erase(chunks.begin() + 1);
    for (Cmd cmd : {Cmd::WRITE_SLOT, Cmd::SET_EDIT_BUFFER, Cmd::SET_EDIT_BUFFER_LEGACY})
        sim->sendPaced(number(cmd), 2, 0, 5, chunks);
    settle(10 * double(chunks.size()) + 200);
    EXPECT_TRUE(recorder.arrivals.empty());
    EXPECT_TRUE(entry(77).empty);
    EXPECT_EQ(editBuffer().name, "The BBD Orchestra");
}

TEST_F(SimulatedUploads, aBadImageIsNotStoredButStillAnnounced) {
    const Bytes garbage(200, 0x55);
    paced(Cmd::WRITE_SLOT, 0, 0, 1, garbage);
    paced(Cmd::WRITE_SLOT, 6, 0, 0, makePreset(1).toDeflated());  // parses, but no slot 217
    settle();
    // Both uploads are announced though neither is stored: the announcement follows a complete
    // upload, not a successful one.
    EXPECT_EQ(framesOf(Cmd::PRESET_LIST_CHANGED).size(), 2u);
    EXPECT_EQ(entry(1).name, "Plook");
    EXPECT_EQ(sim->slotImage(0, 0, 1)->groups.size(), 2u);
}

TEST_F(SimulatedUploads, editBufferUploadLoadsAndAnswers) {
    PresetImage image = makePreset(4);
    image.name = "Uploaded";
    const Bytes file = image.toDeflated();
    const int n = int(sysex::chunkImage(file).size());
    paced(Cmd::SET_EDIT_BUFFER, 0, 0, 0, file);
    settle();
    EXPECT_EQ(only(Cmd::SET_EDIT_BUFFER).payload, (Bytes{1}));
    EXPECT_EQ(framesOf(Cmd::SET_EDIT_BUFFER)[0].atMs, tickFor(300 + 10 * n + 60));
    ASSERT_EQ(notifications(10).size(), 1u);
    // The load runs 80 ms after the paced chunks, later than the answer at 60, and its
    // notification follows 3 ms on.
    EXPECT_EQ(framesOf(Cmd::NOTIFY)[0].atMs, tickFor(300 + 10 * n + 80 + 3));
    EXPECT_EQ(editBuffer().name, "Uploaded");

    paced(Cmd::SET_EDIT_BUFFER, 0, 0, 0, Bytes(90, 0x55));
    settle();
    EXPECT_EQ(only(Cmd::SET_EDIT_BUFFER).payload, (Bytes{0}));
    EXPECT_EQ(notifications(10).size(), 1u) << "loaded or not, the instrument reports a load";
    EXPECT_EQ(editBuffer().name, "Uploaded");
}

// This one command does both jobs: it writes slot 0 * 36 + 1 * 6 + 0 = 6 and announces the list,
// and it loads the same image into the edit buffer.
TEST_F(SimulatedUploads, legacyEditBufferUploadStoresAndLoads) {
    PresetImage image = makePreset(3);
    image.name = "Legacy";
    paced(Cmd::SET_EDIT_BUFFER_LEGACY, 0, 1, 0, image.toDeflated());  // slot 6
    settle();
    EXPECT_EQ(framesOf(Cmd::PRESET_LIST_CHANGED).size(), 1u);
    EXPECT_EQ(notifications(10).size(), 1u);
    EXPECT_EQ(entry(6).name, "Legacy");
    EXPECT_EQ(editBuffer().groups.size(), 3u);
}

// --- restarts ---

TEST_F(SimulatedUploads, factoryResetTimeline) {
    // Three changes for the reset to act on: the deleted preset must return and the serial must
    // go, while the channel must stay. Their own frames are cleared before the reset.
    send(Cmd::DELETE_SLOT, 0, 0, 3);
    send(Cmd::SET_SERIAL, 0, 0, 0, text("OR6A0042"));
    send(Cmd::SET_PRESET_CHANNEL, 0, 0, 0, {3});
    settle(100);
    recorder.arrivals.clear();
    // Sent at 400, so the list is announced after 30 ms, the answer comes after 400 ms, the ports
    // close after 900 ms and open again after 3500 ms.
    send(Cmd::FACTORY_RESET);
    settle(4000);
    ASSERT_EQ(framesOf(Cmd::PRESET_LIST_CHANGED).size(), 1u);
    EXPECT_EQ(framesOf(Cmd::PRESET_LIST_CHANGED)[0].atMs, 430);
    ASSERT_EQ(framesOf(Cmd::FACTORY_RESET).size(), 1u);
    EXPECT_EQ(framesOf(Cmd::FACTORY_RESET)[0].atMs, 800);
    EXPECT_EQ(framesOf(Cmd::FACTORY_RESET)[0].frame.payload, (Bytes{1}));
    ASSERT_EQ(ports().size(), 2u);
    EXPECT_EQ(ports()[0].atMs, 1300);
    EXPECT_FALSE(ports()[0].open);
    EXPECT_EQ(ports()[1].atMs, 3900);
    EXPECT_TRUE(ports()[1].open);
    EXPECT_EQ(entry(3).name, "Glass Harp");

    recorder.arrivals.clear();
    send(Cmd::GET_SERIAL);
    send(Cmd::GET_PRESET_CHANNEL);
    settle();
    EXPECT_EQ(only(Cmd::GET_SERIAL).payload, Bytes{});
    EXPECT_EQ(only(Cmd::GET_PRESET_CHANNEL).payload, (Bytes{3})) << "settings survive";
}

TEST_F(SimulatedUploads, updateModeLeavesForTwelveSeconds) {
    send(Cmd::ENTER_UPDATE_MODE);
    settle(13000);
    ASSERT_EQ(ports().size(), 2u);
    EXPECT_EQ(ports()[0].atMs, 600);
    // Twelve seconds counted from the command at 300. The ports closed 300 ms after it, so they
    // are away for 11.7 seconds.
    EXPECT_EQ(ports()[1].atMs, 12300);
    // The two port changes are the only arrivals: the command itself gets no answer.
    EXPECT_EQ(recorder.arrivals.size(), 2u);
}

}  // namespace
}  // namespace orvel6::testing
