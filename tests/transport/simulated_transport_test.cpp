// The simulated instrument's connection, preset library and channel messages.
#include <gtest/gtest.h>

#include <cstring>

#include "protocol/manifest.h"
#include "simulated_fixture.h"
#include "transport/simulated_detail.h"

namespace orvel6::testing {
namespace {

using SimulatedConnection = SimulatedFixture;

// The waits of 100 and 195 ms stop the clock at 295, one 5 ms tick before the port opens. The last
// 1000 ms run past 400, when the second rescan's timer comes due, so a repeated opening would show
// in the count.
TEST_F(SimulatedConnection, opensExactly300MsAfterTheFirstRescanAndOnce) {
    EXPECT_FALSE(sim->isOpen());
    EXPECT_EQ(sim->portName(), "");
    sim->rescan();
    host.advance(100);
    sim->rescan();  // a second rescan meanwhile schedules one more, which finds the port open
    host.advance(195);
    EXPECT_FALSE(sim->isOpen());
    host.advance(5);
    ASSERT_EQ(ports().size(), 1u);
    EXPECT_EQ(ports()[0].atMs, 300);
    EXPECT_TRUE(ports()[0].open);
    EXPECT_EQ(ports()[0].port, "ORVEL 6 (simulated)");
    EXPECT_TRUE(sim->isOpen());
    EXPECT_EQ(sim->portName(), "ORVEL 6 (simulated)");
    host.advance(1000);
    EXPECT_EQ(ports().size(), 1u);
}

TEST_F(SimulatedConnection, aListenerLeavingInsideACallbackDisturbsNoOther) {
    struct Leaver : Recorder {
        Leaver(Host& h, Transport& t) : Recorder(h), transport(t) {}
        void portChanged(bool open, const std::string& name) override {
            Recorder::portChanged(open, name);
            // Changes the list while the transport is going through it. The base call comes first
            // so that the event is still recorded.
            std::erase(transport.listeners, this);
        }
        Transport& transport;
    };
    Leaver leaver(host, *sim);
    // Standing in front of the recorder, the leaver moves it down one position by erasing itself.
    // A plain index walk over the live list would then skip the recorder, and its count below
    // would be 0.
    sim->listeners.insert(sim->listeners.begin(), &leaver);
    sim->rescan();
    host.advance(300);
    EXPECT_EQ(leaver.arrivals.size(), 1u);
    EXPECT_EQ(ports().size(), 1u);
    EXPECT_EQ(sim->listeners, std::vector<Transport::Listener*>{&recorder});
}

TEST_F(SimulatedConnection, ignoresEverySendWhileClosed) {
    // With an image in place, the silence below is not explained by a lack of sound.
    sim->setImage(makePreset(2).toDeflated());
    send(Cmd::GET_VERSION);
    sim->sendControlChange(1, 114, 2);
    sim->sendNote(1, 60, 100, true);
    sim->sendProgramChange(1, 0, 0, 1);
    sim->sendPaced(number(Cmd::WRITE_SLOT), 0, 0, 0, sysex::chunkImage(makePreset(1).toDeflated()));
    sim->sendSystemReset();
    settle(5000);
    EXPECT_TRUE(recorder.arrivals.empty());
    const unsigned char raw[3] = {0x90, 60, 100};
    sim->sendRaw(raw, 3);
    // The raw send comes after the 5000 ms wait, so a timer it had started would still be pending
    // here.
    EXPECT_EQ(host.pendingTimers(), 0u);
}

// The reset at 300 closes the port at 305, and the port comes back at 1800 with no new rescan. The
// version answer can run at the 305 tick at the earliest, the same tick that closes the port, and
// must find it closed by then.
TEST_F(SimulatedConnection, dropsAnswersThatComeDueWhileClosed) {
    connect();
    sim->sendSystemReset();
    send(Cmd::GET_VERSION);  // still open at the send; due at 304, after the close at 305
    EXPECT_TRUE(recorder.arrivals.empty()) << "no listener is called from inside a send";
    settle(2000);
    ASSERT_EQ(ports().size(), 2u);
    EXPECT_EQ(ports()[0].atMs, 305);
    EXPECT_FALSE(ports()[0].open);
    EXPECT_EQ(ports()[0].port, "");
    EXPECT_EQ(ports()[1].atMs, 1800);
    EXPECT_TRUE(ports()[1].open);
    EXPECT_TRUE(framesOf(Cmd::GET_VERSION).empty()) << "its answer came due after the close";
}

TEST_F(SimulatedConnection, destroyedInstrumentIgnoresItsPendingTimers) {
    connect();
    send(Cmd::GET_PRESET_LIST);
    send(Cmd::FACTORY_RESET);
    sim->sendProgramChange(1, 0, 0, 2);
    sim->rescan();
    // With no timers waiting at this point, the long wait after the destruction would prove
    // nothing.
    ASSERT_GT(host.pendingTimers(), 0u);
    // The host keeps the closures, so they outlive the instrument and must notice that it is gone.
    // TearDown skips its listener cleanup once sim is null.
    sim.reset();
    settle(20000);  // every closure fires after the instrument is gone: ASan would report a touch
    EXPECT_TRUE(recorder.arrivals.empty());
    EXPECT_EQ(host.pendingTimers(), 0u);
}

// --- the built-in library ---

struct LibraryRow {
    // Flat index counted from zero; the slot address 1, 0, 4 is 36 + 4 = 40.
    int slot;
    const char* name;  // nullptr: empty slot
    int category;
    const char* description;
};

class SimulatedLibrary : public SimulatedFixture, public ::testing::WithParamInterface<LibraryRow> {};

// Follows the list from end to end: the streamed chunks are joined, inflated, compared byte for
// byte with manifestBytes() and parsed into the entries that the row is checked against.
TEST_P(SimulatedLibrary, listsTheBuiltInPresets) {
    connect();
    send(Cmd::GET_PRESET_LIST);
    settle();
    const Bytes deflated = streamed(Cmd::GET_PRESET_LIST);
    const Bytes inflated = PresetImage::inflate(deflated.data(), deflated.size());
    EXPECT_EQ(inflated, sim->manifestBytes());
    std::string error;
    const auto entries = manifest::parse(inflated, error);
    ASSERT_TRUE(entries.has_value()) << error;
    const LibraryRow& row = GetParam();
    const manifest::Entry& e = (*entries)[size_t(row.slot)];
    // An empty row has null texts, so the test must return before it compares them.
    if (!row.name) {
        EXPECT_TRUE(e.empty);
        return;
    }
    EXPECT_FALSE(e.empty);
    EXPECT_EQ(e.name, row.name);
    EXPECT_EQ(e.category, row.category);
    EXPECT_EQ(e.description, row.description);
    EXPECT_FALSE(e.author.empty());
    // Authors are expected to repeat every three slots: slot 40 shares its author with slot 1, as
    // 40 % 3 is 1.
    EXPECT_EQ(e.author, (*entries)[size_t(row.slot % 3)].author);
}

// Slots 0 and 12, and 35 and 215, lie a multiple of 12 apart and share a base name and
// description, while their categories differ. Slots 35 and 36 sit on either side of a change from
// filled to empty, and 215 is the last slot.
INSTANTIATE_TEST_SUITE_P(
    Table, SimulatedLibrary,
    ::testing::Values(LibraryRow{0, "The BBD Orchestra", 0, "Six voices of bowed BBD strings, slow attack"},
                      LibraryRow{5, "Cold Brass", 12, "Brassy swell, the modwheel on feedback"},
                      LibraryRow{12, "The BBD Orchestra 12", 15, "Six voices of bowed BBD strings, slow attack"},
                      LibraryRow{35, "Rust Pluck 35", 15, "Dark pluck with a short onset delay"},
                      LibraryRow{36, nullptr, 0, nullptr}, LibraryRow{37, nullptr, 0, nullptr},
                      LibraryRow{40, "Tape Choir 40", 4, "Wobbly choir pad, LFO 2 on fine tune"},
                      LibraryRow{215, "Rust Pluck 215", 10, "Dark pluck with a short onset delay"}));

TEST_F(SimulatedConnection, libraryHoldsSeventyTwoPresets) {
    std::string error;
    const auto entries = manifest::parse(sim->manifestBytes(), error);
    ASSERT_TRUE(entries.has_value());
    int filled = 0;
    for (const manifest::Entry& e : *entries) filled += e.empty ? 0 : 1;
    EXPECT_EQ(filled, 72);
}

TEST_F(SimulatedConnection, manifestBytesLayOutEveryEntry) {
    const Bytes m = sim->manifestBytes();
    // An 8-byte head and 216 entries of 164 bytes make 8 + 216 * 164 = 35432. Empty slots take
    // their full space, so entry n starts at 8 + 164 * n.
    ASSERT_EQ(m.size(), 35432u);
    EXPECT_EQ(std::memcmp(m.data(), "PROM\x01\x00\x00\x00", 8), 0);
    const size_t e37 = 8 + 164 * 37;  // empty: its slot numbers, then zeros
    EXPECT_EQ(Bytes(m.begin() + e37, m.begin() + e37 + 3), (Bytes{1, 0, 1}));
    EXPECT_EQ(Bytes(m.begin() + e37 + 3, m.begin() + e37 + 164), Bytes(161, 0));
    const size_t e40 = 8 + 164 * 40;
    EXPECT_EQ(Bytes(m.begin() + e40, m.begin() + e40 + 3), (Bytes{1, 0, 4}));
    // The name follows the three slot bytes and has 32 bytes, up to the category at offset 35.
    // Reading it as a C string needs a zero after it, which a name shorter than the field leaves
    // room for.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[e40 + 3])), "Tape Choir 40");
    EXPECT_EQ(m[e40 + 35], 4);
}

TEST_F(SimulatedConnection, manifestCutsTextsAtTheirFields) {
    connect();
    Bytes packet{1, 40, 0, 0};
    packet.resize(4 + 40, 'N');
    // The packet goes out as 7-bit data because SysEx data bytes must stay below 128. The address
    // 0, 0, 1 is slot 1, the entry read below.
    send(Cmd::SET_SLOT_METADATA, 0, 0, 1, sysex::encode7bit(packet.data(), packet.size()));
    // No time passes after the send, so the new name must be in the library at once, without
    // waiting for a timer.
    const Bytes m = sim->manifestBytes();
    const size_t e1 = 8 + 164;
    // Forty letters are cut to 32 and leave no terminator, so the length is given; a C string read
    // would run on into the category.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[e1 + 3]), 32), std::string(32, 'N'));
    EXPECT_EQ(m[e1 + 35], 7);  // the category that follows is untouched
}

TEST_F(SimulatedConnection, slotImagePlaysTheInitSoundUnderTheSlotsTexts) {
    PresetImage init = makePreset(3);
    // Makes the sound differ from a plain makePreset(3), so the sameSound check below would notice
    // a default sound.
    init.groups[1].sound.valueBlocks[0].value = 0.25f;
    sim->setImage(init.toDeflated());
    const auto image = sim->slotImage(0, 0, 5);
    ASSERT_TRUE(image.has_value());
    // The printed address counts from one, so 0, 0, 5 reads 1.1.6.
    EXPECT_EQ(image->slotName(), "1.1.6");
    EXPECT_EQ(image->name, "Cold Brass");
    EXPECT_EQ(image->category, 12);
    EXPECT_EQ(image->description, "Brassy swell, the modwheel on feedback");
    EXPECT_TRUE(image->sameSound(init));
    EXPECT_FALSE(sim->slotImage(1, 0, 1).has_value());  // slot 37 is empty
    EXPECT_FALSE(sim->slotImage(6, 0, 0).has_value());  // past the last slot
    EXPECT_FALSE(sim->slotImage(0, 0, -1).has_value());
}

TEST_F(SimulatedConnection, anInitImageThatDoesNotParseLeavesNoSound) {
    sim->setImage(Bytes{1, 2, 3});
    EXPECT_FALSE(sim->slotImage(0, 0, 0).has_value());
    sim->rescan();
    host.advance(300);
    // Drops the port event, so that anything found at the end must come from the program change or
    // the edit buffer request.
    recorder.arrivals.clear();
    sim->sendProgramChange(1, 0, 0, 1);
    send(Cmd::GET_EDIT_BUFFER);
    settle();
    EXPECT_TRUE(recorder.arrivals.empty());
}

TEST(SimulatedDetail, clockIsReducedThroughSixtyFourBits) {
    struct Case {
        double ms;
        uint32_t expected;
    };
    // A NaN or negative time becomes 0, a fraction is cut off, and 2^32 + 100 wraps to 100. 1e30
    // does not fit even in 64 bits, where a bare cast would be undefined; the expected result is
    // the low half of an all-ones 64-bit value.
    const Case cases[] = {{std::nan(""), 0},       {-5.0, 0}, {0.0, 0}, {12345.9, 12345},
                          {4294967296.0 + 100, 100}, {1e30, 0xFFFFFFFFu}};
    for (const Case& c : cases) EXPECT_EQ(simulated::clockMs32(c.ms), c.expected) << c.ms;
}

// --- channel messages ---

using SimulatedChannels = SimulatedFixture;

TEST_F(SimulatedChannels, groupSelectionIsClampedAndNeedsNoEditBuffer) {
    connect(0);
    sim->sendControlChange(1, 114, 9);
    sim->sendControlChange(1, 114, 2);
    settle();
    // 9 is clamped to 5, the highest group index, and both selections are reported although
    // connect(0) loaded no preset.
    EXPECT_EQ(notifications(4), (std::vector<std::pair<int, int>>{{5, 5}, {2, 2}}));
    ASSERT_EQ(framesOf(Cmd::NOTIFY).size(), 2u);
    EXPECT_EQ(framesOf(Cmd::NOTIFY)[0].atMs, 305);  // 3 ms after the send
}

TEST_F(SimulatedChannels, unisonControlsReachTheChannelsGroupOrThePreset) {
    connect(6);
    // The payload counts channels from zero and sendControlChange from one, so the two 3s are
    // channel 4.
    sim->sendSysEx(number(Cmd::SET_GROUP_CHANNELS), 0, 0, 0, {1, 3, 3, 4, 5, 6});  // groups 1, 2 share channel 4
    sim->sendControlChange(4, 126, 0);
    sim->sendControlChange(1, 126, 0);  // the preset channel, no group's
    sim->sendControlChange(16, 127, 0);  // nobody's channel: nothing but the edit mark
    settle();
    // On the shared channel group 2 is reached and group 1 is not, as the headers below confirm.
    // 127 in place of a group index stands for the whole preset.
    EXPECT_EQ(notifications(6), (std::vector<std::pair<int, int>>{{2, 1}, {127, 1}}));
    EXPECT_EQ(notifications(11), (std::vector<std::pair<int, int>>{{127, 1}})) << "first edit only";
    const PresetImage eb = editBuffer();
    EXPECT_EQ(eb.groups[1].header[3], 0);
    EXPECT_EQ(eb.groups[2].header[3], 1);
    EXPECT_EQ(eb.header[5], 1);
}

TEST_F(SimulatedChannels, voiceMovesKeepListsSortedAndUnique) {
    // Groups 0 to 2 start with voices {0}, {1} and {2}, and group g listens on channel g + 2.
    connect(3);
    sim->sendControlChange(3, 118, 0);  // channel 3 is group 1's: voice 0 joins {1}
    sim->sendControlChange(3, 118, 1);  // already there: stays once
    sim->sendControlChange(2, 117, 0);  // group 0 loses voice 0
    sim->sendControlChange(3, 117, 6);  // no voice 6
    sim->sendControlChange(7, 118, 2);  // group 5 does not exist
    sim->sendControlChange(1, 118, 2);  // the preset channel addresses the selected group 0
    settle();
    // The value is a bit mask of the group's voices: {0, 1} gives 1 + 2 = 3 and {2} gives 4.
    // Adding a voice that is already there still reports, while voice 6 and group 5 report
    // nothing.
    EXPECT_EQ(notifications(9), (std::vector<std::pair<int, int>>{{1, 3}, {1, 3}, {0, 0}, {0, 4}}));
    const PresetImage eb = editBuffer();
    EXPECT_EQ(eb.groups[0].voices, (Bytes{2}));
    EXPECT_EQ(eb.groups[1].voices, (Bytes{0, 1}));
}

TEST_F(SimulatedChannels, voiceMaskLeavesOutVoicesPastTheSixth) {
    connect(0);
    PresetImage image = makePreset(2);
    image.groups[0].voices = {0, 40, 7, 3};
    paced(Cmd::SET_EDIT_BUFFER, 0, 0, 0, image.toDeflated());
    settle();
    // Forgets whatever the load reported, so that the mask below comes from the control change.
    recorder.arrivals.clear();
    sim->sendControlChange(2, 118, 5);
    settle();
    // The group now holds 0, 40, 7, 3 and the added 5. Bits 0, 3 and 5 give 1 + 8 + 32 = 41;
    // voices 7 and 40 get no bit.
    EXPECT_EQ(notifications(9), (std::vector<std::pair<int, int>>{{0, 0b101001}}));
}

TEST_F(SimulatedChannels, programChangeLoadsTheSlotOrMovesTheBuffer) {
    connect(2);
    sim->sendControlChange(2, 126, 0);  // edited
    sim->sendProgramChange(1, 0, 0, 1);
    settle();
    ASSERT_EQ(notifications(10).size(), 1u);
    // Due at 343, which the 5 ms tick rounds up to 345.
    EXPECT_EQ(framesOf(Cmd::NOTIFY).back().atMs, tickFor(300 + 40 + 3));
    PresetImage eb = editBuffer();
    EXPECT_EQ(eb.name, "Plook");
    EXPECT_EQ(eb.slotName(), "1.1.2");
    EXPECT_EQ(eb.groups[0].header[3], 0) << "the stored sound, not the edited one";

    // editBuffer() has emptied the record, so the edit mark found below comes from this second
    // edit. It could not be reported again if the load had left the buffer marked as edited.
    sim->sendControlChange(2, 126, 0);
    sim->sendProgramChange(1, 1, 0, 9);  // slot 2.1.6 (41) is empty; 9 is clamped to 5
    settle();
    EXPECT_EQ(notifications(11), (std::vector<std::pair<int, int>>{{127, 1}})) << "edited was cleared";
    eb = editBuffer();
    EXPECT_EQ(eb.slotName(), "2.1.6");
    EXPECT_EQ(eb.name, "");
    EXPECT_EQ(eb.groups[0].header[3], 1) << "keeps its sound";
}

TEST_F(SimulatedChannels, notesReportOnAndOff) {
    connect();
    sim->sendNote(1, 60, 100, true);
    sim->sendNote(1, 60, 0, false);
    sim->sendPitchBend(1, 9000);
    settle();
    // The second number is 1 for note on and 0 for note off. The pitch bend adds no frame, hence
    // the total of two.
    EXPECT_EQ(notifications(13), (std::vector<std::pair<int, int>>{{127, 1}, {127, 0}}));
    EXPECT_EQ(framesOf(Cmd::NOTIFY).size(), 2u);
}

}  // namespace
}  // namespace orvel6::testing
