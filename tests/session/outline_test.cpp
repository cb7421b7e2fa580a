/*
 * Checks that a DeviceSession adds one listener to its transport while it lives and takes it away
 * when destroyed, having handled a gesture of type "nothing" in between.
 */
#include <gtest/gtest.h>

#include "session/device_session.h"
#include "support/fake_host.h"
#include "transport/simulated_transport.h"

namespace orvel6 {
namespace {

TEST(DeviceSessionOutline, JoinsAndLeavesTheTransportsListeners) {
    FakeHost host;
    SimulatedTransport sim(host);
    DeviceModel model;
    {
        DeviceSession session(model, sim, host, {});
        EXPECT_EQ(sim.listeners.size(), 1u);
        session.handleGesture(nlohmann::json{{"type", "nothing"}});
    }
    EXPECT_TRUE(sim.listeners.empty());
}

}  // namespace
}  // namespace orvel6
