// Host values of the three kinds of row, the echo ring, and the host-MIDI ring's capacity.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/host_midi_ring.h"
#include "app/host_values.h"

namespace orvel6 {
namespace {

const protocol::Parameter& row(int index) { return protocol::parameters[size_t(index)]; }

// Continuous rows scale by 128 and stop at 127, switches turn on from 0.5, and choices round to
// the nearest step: with five, 0.12 * 4 = 0.48 gives 0 and 0.13 * 4 = 0.52 gives 1. Out-of-range
// input is clamped and NaN reads as 0. The 1e300 case matters because converting a double too
// large for int is undefined in C++.
TEST(HostValues, HostValueToInstrumentValueByKind) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int index;  // 9 attack (continuous), 0 ext in (switch), 13 range (3 choices), 75 note priority (5)
        double host;
        int value;
    } cases[] = {
        {9, 0.0, 0},    {9, 0.25, 32},  {9, 0.5, 64},  {9, 0.75, 96},  {9, 1.0, 127}, {9, -3.0, 0},
        {9, 7.0, 127},  {9, nan, 0},    {0, 0.4, 0},   {0, 0.5, 1},    {0, 0.6, 1},   {13, 0.0, 0},
        {13, 0.5, 1},   {13, 1.0, 2},   {13, 1e300, 2}, {75, 0.5, 2},  {75, 1.0, 4},  {75, 0.12, 0},
        {75, 0.13, 1},  {75, -0.5, 0},  {75, nan, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hostToValue(row(c.index), c.host), c.value) << "row " << c.index << " host " << c.host;
    }
}

// 64 maps to 0.5, which is 64/128, yet 127 maps to 1.0, so the top value is not simply v/128. The
// loop checks that every value of each kind survives the trip to the host and back; otherwise a
// written value would return as a different one.
TEST(HostValues, InstrumentValueToHostValueRoundTrips) {
    EXPECT_DOUBLE_EQ(valueToHost(row(9), 64), 0.5);
    EXPECT_DOUBLE_EQ(valueToHost(row(9), 127), 1.0);
    EXPECT_DOUBLE_EQ(valueToHost(row(0), 1), 1.0);
    EXPECT_DOUBLE_EQ(valueToHost(row(0), 0), 0.0);
    EXPECT_DOUBLE_EQ(valueToHost(row(75), 2), 0.5);
    EXPECT_DOUBLE_EQ(valueToHost(row(13), 1), 0.5);
    for (int index : {9, 0, 13, 75}) {
        const int top = row(index).kind == protocol::kindContinuous ? 127
                        : row(index).kind == protocol::kindSwitch   ? 1
                                                                    : row(index).choiceCount - 1;
        for (int v = 0; v <= top; ++v) EXPECT_EQ(hostToValue(row(index), valueToHost(row(index), v)), v) << index;
    }
}

TEST(EchoRingTest, AWriteEchoesForTwoSecondsAndTheOldestIsOverwritten) {
    EchoRing ring;
    EXPECT_FALSE(ring.isEcho(0, 0.0)) << "unused slots are no echo, whatever their value";
    // The limit is inclusive: a write at 1000 ms still echoes at 3000, exactly two seconds later,
    // but not at 3500.
    ring.add(100, 1000.0);
    EXPECT_TRUE(ring.isEcho(100, 2500.0));
    EXPECT_TRUE(ring.isEcho(100, 3000.0));
    EXPECT_FALSE(ring.isEcho(100, 3500.0));
    EXPECT_FALSE(ring.isEcho(99, 1500.0));
    // These writes use the values 0 to 63, so none of them is 100. At 1500 ms the first write
    // would still be in time, which leaves being overwritten as the only reason it is gone.
    for (int i = 0; i < EchoRing::size; ++i) ring.add(i, 1100.0);
    EXPECT_FALSE(ring.isEcho(100, 1500.0)) << "64 later writes push the first out";
    EXPECT_TRUE(ring.isEcho(63, 1500.0));
}

// One slot fewer than size can be filled. The index travels in two seven-bit data bytes so that
// order can be checked: 1000 becomes 104 and 7, and 104 | (7 << 7) is 1000 again.
TEST(HostMidiRingTest, HoldsAtMost1023EventsInOrder) {
    HostMidiRing ring;
    for (int i = 0; i < HostMidiRing::size - 1; ++i) {
        const uint8_t m[3] = {0xB0, uint8_t(i & 0x7F), uint8_t(i >> 7)};
        ASSERT_TRUE(ring.push(m, 3)) << i;
    }
    const uint8_t extra[2] = {0xC0, 1};
    EXPECT_FALSE(ring.push(extra, 2)) << "the 1024th before any is taken";
    MidiEvent e;
    for (int i = 0; i < HostMidiRing::size - 1; ++i) {
        ASSERT_TRUE(ring.pop(e));
        ASSERT_EQ(e.length, 3);
        ASSERT_EQ(e.bytes[1] | (e.bytes[2] << 7), i);
    }
    EXPECT_FALSE(ring.pop(e));
    EXPECT_TRUE(ring.push(extra, 2)) << "room again once taken";
    const uint8_t four[4] = {0x90, 1, 2, 3};
    // The ring holds one event here, so both pushes are refused for their length and not for lack
    // of room.
    EXPECT_FALSE(ring.push(four, 4));
    EXPECT_FALSE(ring.push(four, 0));
}

}  // namespace
}  // namespace orvel6
