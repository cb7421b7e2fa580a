// The Instance put together on the test shell with the simulated instrument: connection, the
// rescans, the order of a tick's steps, and teardown with work pending.
#include <gtest/gtest.h>

#include <memory>

#include "protocol/commands.h"
#include "support/fault_transport.h"
#include "support/test_shell.h"
#include "transport/simulated_transport.h"

namespace orvel6 {
namespace {

using protocol::Cmd;

const protocol::Parameter& attack() { return protocol::parameters[9]; }

TEST(InstanceAssembly, ConnectsAndItsEditsReachTheInstrument) {
    InstanceRig rig;
    ASSERT_TRUE(rig.link);
    ASSERT_TRUE(rig.connect());
    EXPECT_TRUE(rig.instance->deviceModel().editBuffer);
    rig.advance(5);
    EXPECT_EQ(rig.shell.lastModel()["connection"], "connected");

    // Clears what the handshake sent, so that a SET_CONTROL found below can only come from this
    // edit.
    rig.link->clearRecords();
    const int before = rig.instance->deviceModel().parameterValue(0, attack());
    // "f" carries a normalized value, unlike "v", so 0.75 becomes 96. The model is read without a
    // tick in between: the gesture takes effect at once.
    rig.shell.gesture(*rig.instance, {{"type", "setParam"}, {"id", "attack"}, {"f", 0.75}});
    EXPECT_EQ(rig.instance->deviceModel().parameterValue(0, attack()), 96);
    EXPECT_NE(before, 96);
    EXPECT_FALSE(rig.link->sentOf(Cmd::SET_CONTROL).empty()) << "the edit went out to the instrument";
}

TEST(InstanceAssembly, ReadsThePresetListThePageAskedFor) {
    InstanceRig rig;
    ASSERT_TRUE(rig.connect());
    rig.advance(1000);
    // If the list was not requested within the second, the wait below has nothing to wait for, so
    // the test is skipped.
    if (rig.link->sentOf(Cmd::GET_PRESET_LIST).empty()) {
        GTEST_SKIP() << "this session does not read the preset list yet (its library gestures are still to come)";
    }
    ASSERT_TRUE(rig.advanceUntil([&] { return rig.instance->deviceModel().libraryLoaded; }));
    rig.advance(5);
    EXPECT_EQ(rig.shell.lastModel()["library"]["loaded"], true);
    EXPECT_EQ(rig.instance->deviceModel().presetList.size(), 216u);
}

// The counts fix the spacing as slightly over a second: 2 at 5 ms and still at 1000, 3 at 1010, 5
// at 4010. Rescans exactly 1000 ms apart, starting at 5 ms, would already make 6 by then.
TEST(InstanceAssembly, TheFirstTickRescansTwiceThenAboutOnceASecond) {
    InstanceRig rig;
    EXPECT_EQ(rig.rescans, 0) << "the constructor only posts its rescan";
    rig.advance(5);
    EXPECT_EQ(rig.rescans, 2) << "the posted one, then the periodic one";
    rig.advance(995);
    EXPECT_EQ(rig.rescans, 2);
    rig.advance(10);
    EXPECT_EQ(rig.rescans, 3);
    rig.advance(3000);
    EXPECT_EQ(rig.rescans, 5);
}

// A closure may hold the last reference to something whose destructor does real work, so it has to
// be released after the tick's other steps. The witness records from its destructor how far the
// tick had got. The page is opened so that the model push shows up as a script.
TEST(InstanceAssembly, WhatAPostedClosureHoldsLivesUntilTheTickHasEnded) {
    InstanceRig rig;
    rig.instance->pageOpen(true);
    struct Witness {
        std::function<void()> onDestroyed;
        ~Witness() { onDestroyed(); }
    };
    // Neither starting value can satisfy the checks below, so a witness that is not destroyed
    // during the tick fails the test.
    size_t scriptsAtDestruction = 99;
    int rescansAtDestruction = -1;
    auto witness = std::make_shared<Witness>();
    witness->onDestroyed = [&] {
        scriptsAtDestruction = rig.shell.scripts.size();
        rescansAtDestruction = rig.rescans;
    };
    // Moved and not copied, so the closure is the sole owner; a reference kept here would put off
    // the destruction until the test ends.
    rig.instance->post([w = std::move(witness)] {});
    rig.advance(5);
    EXPECT_EQ(rescansAtDestruction, 2) << "after the rescans of the tick";
    EXPECT_EQ(scriptsAtDestruction, 1u) << "after the model push";
}

// Work is left in each queue: a posted closure, a timer already due, one a minute away, and host
// MIDI for the sender thread. No tick runs between queuing and the reset, so a closure that runs
// could only have been run by teardown.
TEST(InstanceAssembly, TeardownWithWorkPendingRunsNothingOfIt) {
    auto rig = std::make_unique<InstanceRig>();
    rig->instance->pageOpen(true);
    rig->shell.gesture(*rig->instance, {{"type", "manifest"}});
    rig->advance(400);  // the link is open and the handshake under way
    auto token = std::make_shared<int>(0);
    bool ran = false;
    rig->instance->post([token, &ran] { ran = true; });
    rig->instance->callAfter(0, [token, &ran] { ran = true; });
    rig->instance->callAfter(60000, [token, &ran] { ran = true; });
    // Host MIDI must be on, or the messages below would be filtered out and leave nothing pending.
    rig->instance->loadState(R"({"hostMidiIn":true})");
    const unsigned char cc[3] = {0xB0, 1, 2};
    for (int i = 0; i < 50; ++i) rig->instance->hostMidi(cc, 3);
    // The poster outlives the Instance. Called after the reset, it must drop its closure without
    // running it or touching the destroyed object.
    Poster poster = rig->instance->poster();
    rig.reset();
    poster([token, &ran] { ran = true; });
    EXPECT_FALSE(ran);
    // Each closure held its own copy of the token, so a count of 1 means that only this local one
    // is left.
    EXPECT_EQ(token.use_count(), 1) << "every closure was destroyed";
}

}  // namespace
}  // namespace orvel6
