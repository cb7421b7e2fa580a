/*
 * Drives an Instance by hand through a TestShell and checks the contract of its main loop: work
 * handed over with post, callAfter or fetch runs inside a later tick, posted closures before due
 * timers. The fixture's closures append their names to one shared list, so the tests read the
 * order of execution from it. Work still queued when the Instance is destroyed must be discarded
 * without running.
 */
#include "app/instance.h"
#include "support/test_shell.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvel6 {
namespace {

struct InstanceTest : ::testing::Test {
    TestShell shell;
    std::unique_ptr<Instance> instance = std::make_unique<Instance>(shell, std::vector<uint8_t>{}, "1");
    std::vector<std::string> ran;

    // The closure owns a copy of the name but reaches the list through the fixture, so it may only
    // run while the test is alive.
    std::function<void()> record(std::string name) {
        return [this, name] { ran.push_back(name); };
    }
};

TEST_F(InstanceTest, PostedClosuresThenDueTimersInOneTick) {
    // A negative delay counts as already due. The timer is queued first and still runs second, so
    // the order comes from tick and not from the calls.
    EXPECT_EQ(instance->callAfter(-5, record("timer")), 1);
    instance->post(record("posted"));
    // Calling an empty std::function throws, so tick has to get past this one without calling it.
    instance->post(nullptr);
    EXPECT_TRUE(ran.empty()) << "post never runs inline";
    instance->tick();
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "timer"}));
}

TEST_F(InstanceTest, WorkMadeDuringATickWaitsForTheNext) {
    instance->post([this] {
        ran.push_back("posted");
        instance->post(record("posted again"));
        instance->callAfter(0, record("timer from posted"));
    });
    instance->callAfter(0, [this] {
        ran.push_back("timer");
        // Asking for -5 ms gains nothing over the 0 ms timer queued earlier in the same tick: at
        // the next tick that one still runs first.
        instance->callAfter(-5, record("timer from timer"));
    });
    instance->tick();
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "timer"}));
    instance->tick();
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "timer", "posted again", "timer from posted",
                                             "timer from timer"}));
}

TEST_F(InstanceTest, TimersNotDueStayAndCancelledOnesNeverRun) {
    instance->callAfter(600000, record("later"));
    int dropped = instance->callAfter(0, record("dropped"));
    instance->cancel(dropped);
    // The first id handed out is 1, so 0 matches no timer here.
    instance->cancel(0);
    instance->tick();
    EXPECT_TRUE(ran.empty());
}

TEST_F(InstanceTest, ClockIsMonotonicMilliseconds) {
    double a = instance->nowMs();
    double b = instance->nowMs();
    EXPECT_GE(b, a);
    EXPECT_GT(a, 0.0);
}

TEST_F(InstanceTest, UsbComesFromTheShell) {
    EXPECT_EQ(instance->usb(), nullptr);
    struct DummyUsb : Usb {
        void open(OpenDone) override {}
        void controlOut(uint8_t, uint16_t, const std::vector<uint8_t>&, OutDone) override {}
        void controlIn(uint8_t, uint16_t, int, InDone) override {}
        void close(CloseDone) override {}
    } usb;
    // The same Instance answered null a moment ago, so the shell's device has to be looked up at
    // the call and not once at construction.
    shell.usbDevice = &usb;
    EXPECT_EQ(instance->usb(), &usb);
}

TEST_F(InstanceTest, FetchOfABadAddressCompletesAtTheNextTick) {
    std::string error = "unset";
    instance->fetch("not an address", downloads::changeLog, [&](bool ok, const std::vector<uint8_t>&, const std::string& e) {
        EXPECT_FALSE(ok);
        error = e;
    });
    // Even a failure that needs no network goes through the queue, so a caller can finish its own
    // setup after fetch returns and before the callback runs.
    EXPECT_EQ(error, "unset") << "never inside fetch";
    instance->tick();
    EXPECT_EQ(error, "not a valid address");
}

TEST_F(InstanceTest, DestructionDropsQueuedWorkUnrun) {
    auto token = std::make_shared<int>(0);
    bool fetched = false;
    instance->post([token, this] { ran.push_back("posted"); });
    instance->callAfter(0, [token, this] { ran.push_back("timer"); });
    instance->fetch("", downloads::changeLog, [&](bool, const std::vector<uint8_t>&, const std::string&) { fetched = true; });
    // The poster outlives the Instance, and a closure given to it after the reset must be dropped
    // as well.
    Poster poster = instance->poster();
    instance.reset();
    poster([token, this] { ran.push_back("after"); });
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(fetched);
    // Three closures took a copy of the token. A count of 1 shows that they were destroyed, not
    // merely left unrun.
    EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
}  // namespace orvel6
