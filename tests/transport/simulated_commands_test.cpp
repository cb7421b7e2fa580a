// The simulated instrument's answers to queries, its library commands and its settings.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/manifest.h"
#include "simulated_fixture.h"

namespace orvel6::testing {
namespace {

// Each test starts connected with the host clock at 300 ms, which is where the 300 in the expected
// times comes from. send() does not move the clock; settle() moves it by 1000 ms unless told
// otherwise.
class SimulatedCommands : public SimulatedFixture {
protected:
    void SetUp() override {
        SimulatedFixture::SetUp();
        connect();
    }

    // The one-byte status answers of a command, in order.
    std::vector<int> statuses(Cmd cmd) const {
        std::vector<int> out;
        // -1 marks an answer with no payload, so that it cannot pass for the refusal 0.
        for (const Arrival& a : framesOf(cmd)) out.push_back(a.frame.payload.empty() ? -1 : a.frame.payload[0]);
        return out;
    }
};

TEST_F(SimulatedCommands, readSlotStreamsThePresetChunkByChunk) {
    send(Cmd::READ_SLOT, 0, 0, 0);
    settle();
    const auto frames = framesOf(Cmd::READ_SLOT);
    ASSERT_GT(frames.size(), 1u);
    for (size_t k = 0; k < frames.size(); ++k) {
        // tickFor() rounds up to the 5 ms grid: chunks due at 306, 309 and 312 arrive at 310, 310
        // and 315, so neighbours can share a tick.
        EXPECT_EQ(frames[k].atMs, tickFor(300 + 6 + 3 * double(k))) << k;
        EXPECT_EQ(frames[k].frame.a + frames[k].frame.b + frames[k].frame.c, 0);
    }
    const Bytes bytes = streamed(Cmd::READ_SLOT);
    std::string error;
    const auto image = PresetImage::parse(bytes.data(), bytes.size(), error);
    ASSERT_TRUE(image.has_value()) << error;
    EXPECT_EQ(image->name, "The BBD Orchestra");
    EXPECT_EQ(image->slotName(), "1.1.1");
    EXPECT_TRUE(image->sameSound(makePreset(6)));
}

// The host ticks every 5 ms, so a delay is pinned to the millisecond only when each command is
// sent at every offset from the grid: 4 ms and 5 ms reach the same tick from some of them only.
// A delayed effect that schedules its frame when its own timer runs starts that second delay at
// the tick, as on the real host.
TEST_F(SimulatedCommands, answersAndNotificationsKeepTheirDelaysToTheMillisecond) {
    const Bytes upload = makePreset(4).toDeflated();
    // Chunks of an upload are paced 10 ms apart, so the upload cases below count the instrument's
    // own delay from 10 * n.
    const double n = double(sysex::chunkImage(upload).size());
    const struct {
        const char* what;
        std::function<void()> send;
        Cmd cmd;
        int type;  // of a notification; -1 for any other frame
        std::vector<double> delaysMs;  // each timer's, a later one started by the one before
        double stepMs;                 // between the frames of a stream
    } cases[] = {
        {"version answer", [&] { send(Cmd::GET_VERSION); }, Cmd::GET_VERSION, -1, {4}, 0},
        {"slot stream", [&] { send(Cmd::READ_SLOT, 0, 0, 0); }, Cmd::READ_SLOT, -1, {6}, 3},
        {"swap answer", [&] { send(Cmd::SWAP_SLOTS, 0, 0, 0, {1, 0, 1}); }, Cmd::SWAP_SLOTS, -1, {4}, 0},
        {"list announced after a swap", [&] { send(Cmd::SWAP_SLOTS, 0, 0, 0, {1, 0, 1}); },
         Cmd::PRESET_LIST_CHANGED, -1, {30}, 0},
        {"unison notification", [&] { send(Cmd::SET_UNISON, 0, 0, 0, {1}); }, Cmd::NOTIFY, 6, {3}, 0},
        {"program change loaded", [&] { sim->sendProgramChange(1, 0, 0, 1); }, Cmd::NOTIFY, 10, {40, 3}, 0},
        {"upload answer", [&] { paced(Cmd::SET_EDIT_BUFFER, 0, 0, 0, upload); }, Cmd::SET_EDIT_BUFFER, -1,
         {10 * n + 60}, 0},
        {"upload loaded", [&] { paced(Cmd::SET_EDIT_BUFFER, 0, 0, 0, upload); }, Cmd::NOTIFY, 10,
         {10 * n + 80, 3}, 0},
        {"slot written", [&] { paced(Cmd::WRITE_SLOT, 0, 0, 2, upload); }, Cmd::PRESET_LIST_CHANGED, -1,
         {10 * n + 60, 30}, 0},
    };
    for (const auto& c : cases) {
        for (int offset = 0; offset < 5; ++offset) {
            SCOPED_TRACE(std::string(c.what) + ", sent " + std::to_string(offset) + " ms after a tick");
            // Moves to a tick first, then off it by the offset. Sent at 301, a 4 ms delay arrives
            // at 305 and a 5 ms one at 310; sent at 300, both arrive at 305.
            host.advance(tickFor(host.nowMs()) - host.nowMs());
            host.advance(offset);
            recorder.arrivals.clear();
            const double sentAt = host.nowMs();
            // State carries over between rounds, so from the second offset on the unison case
            // sends a value that is already set and must still be notified.
            c.send();
            settle();
            std::vector<Arrival> frames = framesOf(c.cmd);
            std::erase_if(frames, [&](const Arrival& a) { return c.type >= 0 && a.frame.a != c.type; });
            ASSERT_FALSE(frames.empty());
            double lastStart = sentAt;  // when the timer of the frames is set
            // Each timer but the last fires on a tick, and the next one starts there. For a
            // program change sent at 302, 342 becomes 345 and then 348 becomes 350, whereas adding
            // 43 at once would give 345.
            for (size_t i = 0; i + 1 < c.delaysMs.size(); ++i) lastStart = tickFor(lastStart + c.delaysMs[i]);
            for (size_t k = 0; k < frames.size(); ++k)
                EXPECT_EQ(frames[k].atMs, tickFor(lastStart + c.delaysMs.back() + c.stepMs * double(k))) << k;
        }
    }
}

// Slots are numbered 36 * first + 6 * second + third, with each field from 0 to 5, so 1, 0, 1 is
// slot 37 and a first field of 6 is out of range.
TEST_F(SimulatedCommands, readSlotOfAnEmptySlotAnswersOneEmptyChunk) {
    send(Cmd::READ_SLOT, 1, 0, 1);  // slot 37
    send(Cmd::READ_SLOT, 6, 0, 0);  // past the last slot
    settle();
    const auto frames = framesOf(Cmd::READ_SLOT);
    ASSERT_EQ(frames.size(), 2u);
    // The 6 ms lead of a stream would give 310, so the empty chunk goes out as early as a plain
    // answer.
    EXPECT_EQ(frames[0].atMs, 305);
    // Index 0 and count 1, each as low byte then high byte, with no data after them.
    EXPECT_EQ(frames[0].frame.payload, (Bytes{0, 0, 1, 0}));
    EXPECT_EQ(frames[0].frame.a, 1);
    EXPECT_EQ(frames[0].frame.c, 1);
    EXPECT_EQ(frames[1].frame.a, 6);
}

TEST_F(SimulatedCommands, legacyEditBufferRequestStreamsAsReadSlotOfTheBuffersOwnSlot) {
    sim->sendProgramChange(1, 1, 2, 3);  // slot 2.3.4 is empty: the buffer moves there
    settle();
    const PresetImage current = editBuffer();
    send(Cmd::GET_EDIT_BUFFER_LEGACY);
    settle();
    const auto frames = framesOf(Cmd::READ_SLOT);
    ASSERT_FALSE(frames.empty());
    // settle() has moved the clock by 1000 ms since the request, so this goes back to the time of
    // sending.
    EXPECT_EQ(frames[0].atMs, tickFor(host.nowMs() - 1000 + 6));
    for (const Arrival& f : frames)
        EXPECT_EQ((Bytes{f.frame.a, f.frame.b, f.frame.c}), (Bytes{1, 2, 3}));
    EXPECT_TRUE(framesOf(Cmd::GET_EDIT_BUFFER_LEGACY).empty());
    EXPECT_EQ(streamed(Cmd::READ_SLOT), current.toDeflated());
}

TEST_F(SimulatedCommands, settingsGoOutInPiecesOf84PackedBytes) {
    send(Cmd::GET_SETTINGS);
    settle();
    const sysex::Frame piece = only(Cmd::GET_SETTINGS);
    // The 72 characters of JSON pack to 83 bytes, since up to seven bytes at a time gain one that
    // holds their top bits: 10 full groups make 80 and the last 2 characters make 3. That fits one
    // piece after the 4-byte header.
    ASSERT_EQ(piece.payload.size(), 4u + 83u);
    EXPECT_EQ(Bytes(piece.payload.begin(), piece.payload.begin() + 4), (Bytes{0, 0, 1, 0}));
    EXPECT_EQ(sysex::decode7bit(piece.payload.data() + 4, 83),
              text("{\"preset_midi_channel\": 0, \"led_brightness_index\": 2, \"simulated\": true}"));

    recorder.arrivals.clear();
    // The session's upload: packed as a whole, then cut into pieces of 81.
    const Bytes json = text("{\"preset_midi_channel\": 3, \"notes\": \"" + std::string(180, 'x') + "\"}");
    const Bytes packed = sysex::encode7bit(json.data(), json.size());
    // The 219 characters pack to 251 bytes, which makes four pieces here, of 81, 81, 81 and 8
    // bytes. Read back at 84 a piece they make three, so an echo of the uploaded pieces would not
    // pass.
    const size_t n = (packed.size() + 80) / 81;
    std::vector<Bytes> pieces;
    for (size_t i = 0; i < n; ++i) {
        Bytes p{uint8_t(i), 0, uint8_t(n), 0};
        p.insert(p.end(), packed.begin() + std::ptrdiff_t(81 * i),
                 packed.begin() + std::ptrdiff_t(std::min(packed.size(), 81 * (i + 1))));
        pieces.push_back(p);
    }
    sim->sendPaced(number(Cmd::SET_SETTINGS), 0, 0, 0, pieces);
    settle();
    EXPECT_TRUE(recorder.arrivals.empty()) << "no answer to the upload";
    recorder.arrivals.clear();
    send(Cmd::GET_SETTINGS);
    settle();
    const auto frames = framesOf(Cmd::GET_SETTINGS);
    ASSERT_EQ(frames.size(), (packed.size() + 83) / 84);
    Bytes joined;
    for (size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(frames[k].frame.payload[0], k);
        EXPECT_EQ(frames[k].frame.payload[2], frames.size());
        EXPECT_EQ(frames[k].atMs, tickFor(host.nowMs() - 1000 + 6 + 3 * double(k)));
        joined.insert(joined.end(), frames[k].frame.payload.begin() + 4, frames[k].frame.payload.end());
    }
    // Packed groups of 8 bytes run across the piece borders, as 84 is no multiple of 8, so the
    // pieces are joined before decoding.
    EXPECT_EQ(sysex::decode7bit(joined.data(), joined.size()), json);
}

TEST_F(SimulatedCommands, identityTexts) {
    sim->firmwareVersion = "1.1.0";
    send(Cmd::GET_VERSION);
    send(Cmd::GET_UUID);
    send(Cmd::GET_SERIAL);
    settle();
    EXPECT_EQ(only(Cmd::GET_VERSION).payload, text("v1.1.0 (build: 2610021200)"));
    EXPECT_EQ(only(Cmd::GET_UUID).payload, text("5a1e0000-5e1f-4c0d-9e11-000000000001"));
    EXPECT_EQ(only(Cmd::GET_SERIAL).payload, Bytes{});
    EXPECT_EQ(framesOf(Cmd::GET_VERSION)[0].atMs, 305);
}

// The three SET_SERIAL commands are answered as GET_SERIAL with the serial in effect. An empty
// text does not use up the one chance, and a second serial is ignored without a refusal.
TEST_F(SimulatedCommands, serialIsSetOnce) {
    send(Cmd::SET_SERIAL, 0, 0, 0, {});
    send(Cmd::SET_SERIAL, 0, 0, 0, text("OR6A0042"));
    send(Cmd::SET_SERIAL, 0, 0, 0, text("OTHER"));
    settle();
    const auto answers = framesOf(Cmd::GET_SERIAL);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].frame.payload, Bytes{});
    EXPECT_EQ(answers[1].frame.payload, text("OR6A0042"));
    EXPECT_EQ(answers[2].frame.payload, text("OR6A0042"));
}

TEST_F(SimulatedCommands, copyIsRefusedWhileThePresetListGoesOut) {
    send(Cmd::GET_PRESET_LIST);
    const size_t n = sysex::chunkImage(PresetImage::deflate(sim->manifestBytes())).size();
    // The instrument stays busy for 100 ms after the last chunk: with 3 chunks, that chunk is due
    // at 312 and copying is refused until 412. The two copies below go out 5 ms before and 5 ms
    // after that moment.
    const double busyUntil = 300 + 6 + 3 * double(n - 1) + 100;
    host.advance(busyUntil - 5 - host.nowMs());
    ASSERT_EQ(framesOf(Cmd::GET_PRESET_LIST).size(), n) << "the whole list is out";
    send(Cmd::COPY_SLOT, 0, 0, 0, {1, 0, 0});
    host.advance(10);
    ASSERT_GE(host.nowMs(), busyUntil);
    send(Cmd::COPY_SLOT, 0, 0, 0, {1, 0, 0});
    settle();
    EXPECT_EQ(statuses(Cmd::COPY_SLOT), (std::vector<int>{0, 1}));
    EXPECT_EQ(entry(36).name, "The BBD Orchestra");
    // An accepted copy does not announce the list, unlike a swap or a delete.
    EXPECT_TRUE(framesOf(Cmd::PRESET_LIST_CHANGED).empty());
}

TEST_F(SimulatedCommands, moveEmptiesTheSourceAndAnnouncesNothing) {
    // 5, 5, 5 is the last slot, 5 * 36 + 5 * 6 + 5 = 215. The source is emptied after the target
    // is written, which is why a move onto itself loses the preset.
    send(Cmd::MOVE_SLOT, 0, 0, 0, {5, 5, 5});
    send(Cmd::MOVE_SLOT, 0, 0, 1, {0, 0, 1});  // onto itself: ends empty
    settle();
    EXPECT_EQ(statuses(Cmd::MOVE_SLOT), (std::vector<int>{1, 1}));
    EXPECT_EQ(entry(215).name, "The BBD Orchestra");
    EXPECT_EQ(entry(215).category, 0);
    EXPECT_TRUE(entry(0).empty);
    EXPECT_TRUE(entry(1).empty);
    EXPECT_TRUE(framesOf(Cmd::PRESET_LIST_CHANGED).empty());
}

TEST_F(SimulatedCommands, swapExchangesSlotsAndAnnouncesTheList) {
    // Slot 37 starts empty, so the swap leaves slot 0 empty. The list is announced 30 ms after the
    // command.
    send(Cmd::SWAP_SLOTS, 0, 0, 0, {1, 0, 1});
    settle();
    EXPECT_EQ(statuses(Cmd::SWAP_SLOTS), (std::vector<int>{1}));
    ASSERT_EQ(framesOf(Cmd::PRESET_LIST_CHANGED).size(), 1u);
    EXPECT_EQ(framesOf(Cmd::PRESET_LIST_CHANGED)[0].atMs, 330);
    EXPECT_EQ(framesOf(Cmd::PRESET_LIST_CHANGED)[0].frame.payload, Bytes{});
    EXPECT_EQ(entry(37).name, "The BBD Orchestra");
    EXPECT_TRUE(entry(0).empty);
    const auto swapped = sim->slotImage(1, 0, 1);  // no stored bytes: the built-in sound
    ASSERT_TRUE(swapped.has_value());
    EXPECT_EQ(swapped->name, "The BBD Orchestra");
}

TEST_F(SimulatedCommands, slotOperationsRefuseBadSlots) {
    struct Case {
        Cmd cmd;
        uint8_t a, b, c;
        Bytes payload;
    };
    // One payload is a byte short; the others have a source or target field past 5. The address 5,
    // 5, 6 works out at 216, one past the last slot.
    const Case cases[] = {
        {Cmd::COPY_SLOT, 0, 0, 0, {1, 0}},        {Cmd::MOVE_SLOT, 6, 0, 0, {0, 0, 1}},
        {Cmd::SWAP_SLOTS, 0, 0, 0, {6, 0, 0}},    {Cmd::COPY_SLOT, 0, 0, 0, {5, 5, 6}},
        {Cmd::MOVE_SLOT, 5, 5, 6, {0, 0, 0}},     {Cmd::DELETE_SLOT, 6, 0, 0, {}},
    };
    for (const Case& c : cases) send(c.cmd, c.a, c.b, c.c, c.payload);
    settle();
    EXPECT_EQ(statuses(Cmd::COPY_SLOT), (std::vector<int>{0, 0}));
    EXPECT_EQ(statuses(Cmd::MOVE_SLOT), (std::vector<int>{0, 0}));
    EXPECT_EQ(statuses(Cmd::SWAP_SLOTS), (std::vector<int>{0}));
    EXPECT_EQ(statuses(Cmd::DELETE_SLOT), (std::vector<int>{0}));
    EXPECT_TRUE(framesOf(Cmd::PRESET_LIST_CHANGED).empty());
    EXPECT_EQ(entry(0).name, "The BBD Orchestra");
}

TEST_F(SimulatedCommands, aFieldOf6Or7NamesNoSlotRatherThanOneFurtherOn) {
    // The names are kept first because plain arithmetic on 0, 0, 6 and 0, 0, 7 would delete slot 6
    // and rename slot 7.
    const std::string name6 = entry(6).name, name7 = entry(7).name;
    send(Cmd::DELETE_SLOT, 0, 0, 6);  // not slot 6, the first of sub-bank 2
    send(Cmd::SET_SLOT_METADATA, 0, 0, 7, manifest::buildMetadataPacket("X", {}, {}, {}));
    send(Cmd::COPY_SLOT, 0, 1, 0, {0, 0, 9});  // 9 & 7 is not the first preset either
    send(Cmd::READ_SLOT, 0, 0, 6);
    settle();
    EXPECT_EQ(statuses(Cmd::DELETE_SLOT), (std::vector<int>{0}));
    EXPECT_EQ(statuses(Cmd::SET_SLOT_METADATA), (std::vector<int>{0}));
    EXPECT_EQ(statuses(Cmd::COPY_SLOT), (std::vector<int>{0}));
    EXPECT_EQ(only(Cmd::READ_SLOT).payload, (Bytes{0, 0, 1, 0}));
    EXPECT_EQ(entry(6).name, name6);
    EXPECT_EQ(entry(7).name, name7);
    EXPECT_FALSE(entry(6).empty);
    EXPECT_FALSE(sim->slotImage(0, 0, 6).has_value());
}

TEST_F(SimulatedCommands, deleteEmptiesTheSlot) {
    send(Cmd::DELETE_SLOT, 0, 0, 3);
    settle();
    EXPECT_EQ(statuses(Cmd::DELETE_SLOT), (std::vector<int>{1}));
    EXPECT_EQ(framesOf(Cmd::PRESET_LIST_CHANGED).size(), 1u);
    EXPECT_TRUE(entry(3).empty);
    EXPECT_FALSE(sim->slotImage(0, 0, 3).has_value());
}

TEST_F(SimulatedCommands, metadataReplacesTheFieldsItCarries) {
    // The packet takes name, category, description and author. An argument left as {} is not
    // carried, which is different from sending a category of 0.
    send(Cmd::SET_SLOT_METADATA, 1, 0, 1, manifest::buildMetadataPacket({}, 0, {}, {}));
    settle();
    EXPECT_TRUE(entry(37).empty) << "category 0 alone leaves the slot empty";
    send(Cmd::SET_SLOT_METADATA, 1, 0, 1, manifest::buildMetadataPacket("Pad", 3, {}, "Ana"));
    send(Cmd::SET_SLOT_METADATA, 0, 0, 0, manifest::buildMetadataPacket({}, {}, "Bowed, slow", {}));
    settle();
    // The first packet is accepted and announced too, although it leaves slot 37 empty.
    EXPECT_EQ(statuses(Cmd::SET_SLOT_METADATA), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(framesOf(Cmd::PRESET_LIST_CHANGED).size(), 3u);
    const manifest::Entry e37 = entry(37);
    EXPECT_FALSE(e37.empty);
    EXPECT_EQ(e37.name, "Pad");
    EXPECT_EQ(e37.category, 3);
    EXPECT_EQ(e37.author, "Ana");
    EXPECT_EQ(entry(0).name, "The BBD Orchestra");
    EXPECT_EQ(entry(0).description, "Bowed, slow");
}

TEST_F(SimulatedCommands, metadataThatRunsPastItsPayloadIsRefused) {
    const Bytes tooLong{1 | 4, 3, 9, 0, 'P', 'a', 'd', 'D', 'e', 's'};  // description says 9, has 3
    // The second payload unpacks to only two bytes, 1 and 2, fewer than the four that precede the
    // text in the first.
    const Bytes cases[] = {sysex::encode7bit(tooLong.data(), tooLong.size()), {0x00, 0x01, 0x02}};
    for (const Bytes& payload : cases) send(Cmd::SET_SLOT_METADATA, 0, 0, 0, payload);
    send(Cmd::SET_SLOT_METADATA, 6, 0, 0, manifest::buildMetadataPacket("X", {}, {}, {}));
    settle();
    EXPECT_EQ(statuses(Cmd::SET_SLOT_METADATA), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(framesOf(Cmd::PRESET_LIST_CHANGED).empty());
    EXPECT_EQ(entry(0).name, "The BBD Orchestra");
}

TEST_F(SimulatedCommands, countersAndDiagnostics) {
    send(Cmd::GET_COUNTERS);
    host.advance(1200);  // t = 1500 / 100
    send(Cmd::GET_DIAGNOSTICS);
    settle();
    const sysex::Frame counters = only(Cmd::GET_COUNTERS);
    // Two 32-bit numbers, low byte first: 17, and 0x10E1, which is 4321.
    EXPECT_EQ(sysex::decode7bit(counters.payload.data(), counters.payload.size()),
              (Bytes{17, 0, 0, 0, 0xE1, 0x10, 0, 0}));
    const sysex::Frame diagnostics = only(Cmd::GET_DIAGNOSTICS);
    EXPECT_EQ(diagnostics.a, 1);
    const Bytes record = sysex::decode7bit(diagnostics.payload.data(), diagnostics.payload.size());
    Bytes expected(24, 0);
    // At t = 15 these are 119985, 60015 and 15. They are written low byte first at offsets 0, 4
    // and 20, so 119985 becomes B1 D4 01 00, and the other bytes of the 24 stay 0.
    const uint32_t t = 15, longs[3] = {120000 - t, t + 60000, t};
    const size_t at[3] = {0, 4, 20};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) expected[at[i] + size_t(j)] = uint8_t(longs[i] >> (8 * j));
    EXPECT_EQ(record, expected);
}

TEST_F(SimulatedCommands, subscribeAnswersWhetherItHolds) {
    send(Cmd::SUBSCRIBE, 0, 0, 0, {2});
    send(Cmd::SUBSCRIBE, 0, 0, 0, {0});
    send(Cmd::SUBSCRIBE);
    settle();
    EXPECT_EQ(statuses(Cmd::SUBSCRIBE), (std::vector<int>{1, 0, 0}));
}

// One row of the settings table: what a setter is sent and what its reader must then answer. The
// reader's number lies 48 above, so setter 48 is read with 96.
struct SettingCase {
    uint8_t setter;
    Bytes sent;
    Bytes answer;        // of the reader, setter + 48
    int notification;    // type sent with b = 127, or 0
};

class SimulatedSettings : public SimulatedCommands, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(SimulatedSettings, setterThenReader) {
    const SettingCase& c = GetParam();
    sim->sendSysEx(c.setter, 0, 0, 0, c.sent);
    // Sent at the same moment as the setter, so the answer at 305 shows that the setting takes
    // effect at once.
    sim->sendSysEx(uint8_t(c.setter + 48), 0, 0, 0, {});
    settle();
    const auto answers = framesOf(uint8_t(c.setter + 48));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].frame.payload, c.answer);
    EXPECT_EQ(answers[0].atMs, 305);
    const auto notes = framesOf(Cmd::NOTIFY);
    ASSERT_EQ(notes.size(), c.notification ? 1u : 0u);
    if (c.notification) {
        EXPECT_EQ(notes[0].frame.a, c.notification);
        EXPECT_EQ(notes[0].frame.b, 127);
        EXPECT_EQ(notes[0].frame.payload, (Bytes{0, c.answer[0]}));
    }
}

// The rows also pin what becomes of odd values. 20 sent to 48 is held at 15, while 0x85 loses its
// top bit and becomes 5; 5 sent to 50 reads back as 1. A payload that is too short sets 0: 52
// without one turns its initial 1 into 0, and a lone 3 sent to 57 reads back as 0, 0.
INSTANTIATE_TEST_SUITE_P(
    Table, SimulatedSettings,
    ::testing::Values(SettingCase{48, {20}, {15}, 18}, SettingCase{48, {0x85}, {5}, 18},
                      SettingCase{50, {5}, {1}, 0}, SettingCase{51, {0}, {0}, 0}, SettingCase{52, {}, {0}, 0},
                      SettingCase{53, {0}, {0}, 0}, SettingCase{54, {9}, {4}, 0},
                      SettingCase{55, {0x7F, 0x7F}, {0x7F, 0x7F}, 0}, SettingCase{56, {1, 2}, {1, 2}, 0},
                      SettingCase{57, {3}, {0, 0}, 0}, SettingCase{58, {0x80, 5}, {0, 5}, 0},
                      SettingCase{59, {0}, {0}, 0}, SettingCase{60, {7}, {4}, 0}, SettingCase{61, {3}, {1}, 0},
                      SettingCase{62, {100, 27}, {100, 27}, 0}, SettingCase{63, {1}, {1}, 8}));

TEST_F(SimulatedCommands, readersAnswerTheInitialValues) {
    // Numbers 96 to 111 are the readers of setters 48 to 63, asked here before a setter has run.
    const std::pair<uint8_t, Bytes> cases[] = {
        {96, {0}},     {97, {1, 2, 3, 4, 5, 6}}, {98, {1}}, {99, {1}},  {100, {1}}, {101, {1}},
        {102, {2}},    {103, {6, 51}},           {104, {0, 80}},        {105, {1, 0}}, {106, {0, 62}},
        {107, {1}},    {108, {2}},               {109, {1}},            {110, {0, 0}}, {111, {0}}};
    for (const auto& c : cases) sim->sendSysEx(c.first, 0, 0, 0, {});
    settle();
    for (const auto& c : cases) {
        const auto answers = framesOf(c.first);
        ASSERT_EQ(answers.size(), 1u) << int(c.first);
        EXPECT_EQ(answers[0].frame.payload, c.second) << int(c.first);
    }
}

TEST_F(SimulatedCommands, groupChannelsChangeAsFarAsThePayloadReaches) {
    // Here a channel keeps its low four bits, so 0x10 becomes 0, where setter 48 would hold it at
    // 15. Group 1 is sent the 2 it already has and so is not notified, and groups 3 to 5 keep 4, 5
    // and 6.
    send(Cmd::SET_GROUP_CHANNELS, 0, 0, 0, {0x10, 2, 0x0F});
    send(Cmd::GET_GROUP_CHANNELS);
    settle();
    EXPECT_EQ(notifications(18), (std::vector<std::pair<int, int>>{{0, 0}, {2, 15}}));
    EXPECT_EQ(only(Cmd::GET_GROUP_CHANNELS).payload, (Bytes{0, 2, 15, 4, 5, 6}));
}

TEST_F(SimulatedCommands, headerBytesAreTakenAsTheWireCarriesThem) {
    // The top bit is dropped from the command and the address alike: 0x81 becomes 1, so this reads
    // slot 1, 0, 0.
    sim->sendSysEx(0x80 | number(Cmd::READ_SLOT), 0x81, 0x80, 0x80, {});
    sim->sendSysEx(0x80 | number(Cmd::GET_VERSION), 0, 0, 0, {});
    settle();
    ASSERT_FALSE(framesOf(Cmd::READ_SLOT).empty());
    EXPECT_EQ(framesOf(Cmd::READ_SLOT)[0].frame.a, 1);
    EXPECT_EQ(framesOf(Cmd::GET_VERSION).size(), 1u);
}

TEST_F(SimulatedCommands, commandsOutsideTheSetGetNoAnswer) {
    // The payload is a well-formed chunk, so that a command is passed over for its number and not
    // for bad data.
    for (int cmd : {16, 18, 25, 30, 33, 34, 37, 41, 64, 95, 112, 120, 123, 127})
        sim->sendSysEx(uint8_t(cmd), 0, 0, 0, sysex::chunkImage(makePreset(1).toDeflated())[0]);
    // Twenty seconds is longer than a restart takes, and port changes are recorded as arrivals
    // too, so a command that restarted the instrument would show up here.
    settle(20000);
    EXPECT_TRUE(recorder.arrivals.empty());
}

}  // namespace
}  // namespace orvel6::testing
