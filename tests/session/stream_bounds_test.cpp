// What the instrument, or any program offering a port named like it, can make the session
// keep: chunk frames longer than a chunk, streams announcing more chunks than a transfer has,
// settings longer than the largest image, and texts of any length.
#include <string>
#include <vector>

#include "library_rig.h"
#include "session_fixture.h"

namespace orvel6::testing {
namespace {

// A chunk payload: the prefix of chunk `index` of `count`, then `data` bytes of 0x11.
Bytes chunkPayload(int index, int count, size_t data) {
    Bytes p{uint8_t(index & 0x7F), uint8_t(index >> 7), uint8_t(count & 0x7F), uint8_t(count >> 7)};
    p.resize(p.size() + data, 0x11);
    return p;
}

// A whole preset in one frame, as no chunked transfer sends it: refused, however well formed.
TEST_F(SessionTest, ChunkFramesLongerThanAChunkAreRefused) {
    connect();
    const PresetImage before = *model.editBuffer;
    const Bytes deflated = fixtures::quietPreset(2, "One frame").toDeflated();
    ASSERT_GT(deflated.size(), size_t(sysex::chunkDataBytes));
    Bytes whole = chunkPayload(0, 1, 0);
    const Bytes packed = sysex::encode7bit(deflated.data(), deflated.size());
    whole.insert(whole.end(), packed.begin(), packed.end());
    forge(Cmd::GET_EDIT_BUFFER, whole);
    // And the measured case, a stream of huge chunks: none is kept.
    for (int i = 0; i < 20; ++i) forge(Cmd::GET_EDIT_BUFFER, chunkPayload(i, 20, 256 * 1024));
    host.advance(50);
    EXPECT_EQ(*model.editBuffer, before);
    // The next read is gathered as usual.
    session->handleGesture({{"type", "sync"}});
    ASSERT_TRUE(host.advanceUntil([this] { return !model.readingScratchpad; }, 3000));
    EXPECT_EQ(model.editBuffer->name, before.name);
    EXPECT_EQ(model.silentRetries, 0);
}

TEST_F(SessionTest, StreamsAnnouncingMoreChunksThanATransferHasAreDropped) {
    const struct {
        const char* name;
        Cmd cmd;
        nlohmann::json asks;  // the gesture that asks for the stream
        std::string log;
    } cases[] = {
        {"edit buffer", Cmd::GET_EDIT_BUFFER, {{"type", "sync"}},
         "DeviceSession: an edit buffer stream dropped: it announces more than 16383 chunks"},
        {"slot dump", Cmd::READ_SLOT, {{"type", "slotExport"}, {"bank", 0}, {"sub", 0}, {"preset", 1}},
         "DeviceSession: a slot dump dropped: it announces more than 16383 chunks"},
        {"preset list", Cmd::GET_PRESET_LIST, {{"type", "manifest"}},
         "DeviceSession: a preset list stream dropped: it announces more than 16383 chunks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connect();
        const PresetImage before = *model.editBuffer;
        link->drop(In, command(c.cmd), FaultTransport::Rule::every);  // only the forged stream arrives
        const size_t asked = link->sentOf(c.cmd).size();
        session->handleGesture(c.asks);
        ASSERT_TRUE(host.advanceUntil([&] { return link->sentOf(c.cmd).size() > asked; }, 3000));
        const int count = 20000;  // its high byte 156 has bit 7 set: the payload is taken as it came
        forge(c.cmd, chunkPayload(0, count, 80), 0, 0, 1);
        forge(c.cmd, chunkPayload(1, count, 80), 0, 0, 1);
        host.advance(5);
        EXPECT_TRUE(logged(c.log));
        EXPECT_EQ(*model.editBuffer, before);
        session.reset();
        link->clearRules();
        host.logLines.clear();
        host.advance(5000);
    }
}

// Settings pieces are joined before they are decoded: the whole may not pass the packed form
// of the largest image; the settings read then ends at once instead of gathering on, and the
// backup goes on without them and says so.
TEST(SettingsStream, LongerThanTheLargestImageIsDropped) {
    LibraryRig rig;
    rig.readList();
    rig.link.drop(In, command(Cmd::GET_SETTINGS), FaultTransport::Rule::every);  // only the forged pieces
    rig.gesture({{"type", "backup"}});
    ASSERT_TRUE(rig.host.advanceUntil([&] { return !rig.link.sentOf(Cmd::GET_SETTINGS).empty(); }, 3000));
    const std::string dropped =
        "DeviceSession: a settings stream dropped: it passes " + std::to_string(sysex::maxPackedImageBytes) + " bytes";
    const size_t piece = 256 * 1024;
    const int count = 10;
    int sent = 0;
    while (!rig.logged(dropped) && sent < count) rig.link.forge({number(Cmd::GET_SETTINGS), 0, 0, 0, chunkPayload(sent++, count, piece)});
    EXPECT_EQ(size_t(sent), sysex::maxPackedImageBytes / piece + 1);
    // The rest of the stream belongs to nobody.
    for (int i = sent; i < count; ++i) rig.link.forge({number(Cmd::GET_SETTINGS), 0, 0, 0, chunkPayload(i, count, 10)});
    ASSERT_TRUE(rig.runQuiet());
    EXPECT_TRUE(rig.model.libraryError);
    EXPECT_NE(rig.model.libraryStatus.find("the settings"), std::string::npos) << rig.model.libraryStatus;
    EXPECT_NE(rig.model.libraryStatus.find("not in the file"), std::string::npos) << rig.model.libraryStatus;
    EXPECT_EQ(rig.model.libraryExport.seq, 1);
}

TEST_F(SessionTest, InstrumentTextsAreCut) {
    connect();
    const Bytes longText(100000, 'S');
    forge(Cmd::GET_SERIAL, longText);
    forge(Cmd::GET_UUID, longText);
    forge(Cmd::GET_VERSION, longText);
    EXPECT_EQ(model.serial, std::string(protocol::maxReaderTextBytes, 'S'));
    EXPECT_EQ(model.uuid, std::string(protocol::maxReaderTextBytes, 'S'));
    EXPECT_TRUE(logged("DeviceSession: unparseable version '" + std::string(protocol::maxReaderTextBytes, 'S') + "'"));
    Bytes versionWithTail(100000, ' ');
    const std::string version = "v1.2.0 (build: 2610021200)";
    std::copy(version.begin(), version.end(), versionWithTail.begin());
    forge(Cmd::GET_VERSION, versionWithTail);
    ASSERT_TRUE(model.firmware.has_value());
    EXPECT_EQ(model.firmware->build, "2610021200");
}

}  // namespace
}  // namespace orvel6::testing
