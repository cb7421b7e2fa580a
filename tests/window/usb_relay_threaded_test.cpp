// The relay that carries the USB worker's hand-overs to the Instance, with a real worker thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/orvel6_configurator.h"
#include "support/test_shell.h"

namespace {

TEST(UsbRelay, HandOversWaitForTheInstanceAndStopWhenClosed) {
    orvel6::InstanceRig rig;
    UsbRelay relay;
    std::atomic<int> ran{0};
    // Made before the Instance is attached, as when the device is made inside its constructor.
    relay.post([&] { ++ran; });
    relay.attach(*rig.instance);
    rig.advance(5);
    EXPECT_EQ(ran.load(), 1);

    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::thread worker([&] {
        while (!stop.load()) {
            relay.post([&] { ++ran; });
            ++posted;
            std::this_thread::yield();
        }
    });
    while (posted.load() < 200) rig.advance(5);
    relay.close();
    stop = true;
    worker.join();
    rig.advance(5);
    const int afterClose = ran.load();
    EXPECT_GE(afterClose, 1);
    EXPECT_LE(afterClose, posted.load() + 1);
    relay.post([&] { ++ran; });
    rig.advance(5);
    EXPECT_EQ(ran.load(), afterClose) << "nothing reaches the Instance once the relay is closed";
}

}  // namespace
