// Reading the edit buffer while its stream is still arriving.
#include <gtest/gtest.h>

#include "session_fixture.h"
#include "support/protocol_fixtures.h"

namespace orvel6::testing {
namespace {

// The stream's first chunk comes at once, the others 2.5 s later: the re-ask, due 2 s after
// the request, must not restart a transfer under way.
TEST_F(SessionTest, AStreamSlowerThanTheReaskIsNotAskedForAgain) {
    sim->setImage(fixtures::sixGroupPreset().toDeflated());
    link->delay(In, command(Cmd::GET_EDIT_BUFFER), 2500, FaultTransport::Rule::every).after(1);
    open();
    ASSERT_TRUE(host.advanceUntil([this] { return model.synced && !model.readingScratchpad; }, 6000));
    host.advance(3000);
    EXPECT_EQ(timesOf(Cmd::GET_EDIT_BUFFER).size(), 1u) << "the read was restarted mid-stream";
    const auto chunks = link->receivedOf(Cmd::GET_EDIT_BUFFER);
    ASSERT_GE(chunks.size(), 2u) << "a stream of one chunk tests nothing here";
    EXPECT_GT(chunks.back().atMs - timesOf(Cmd::GET_EDIT_BUFFER).front(), 2000);
    ASSERT_TRUE(model.editBuffer.has_value());
    // The simulated instrument holds it in its first slot, under that slot's name.
    PresetImage expected = fixtures::sixGroupPreset();
    expected.setSlot({0, 0, 0});
    expected.name = model.editBuffer->name;
    EXPECT_EQ(*model.editBuffer, expected);
}

}  // namespace
}  // namespace orvel6::testing
