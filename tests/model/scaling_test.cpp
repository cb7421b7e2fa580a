/*
 * Checks the conversions between MIDI-sized integers and floats from fixed tables of inputs and
 * results. Each test calls plain functions and shares no state with the others, so they run in any
 * order. The tables hold ordinary values and also those out of range, infinite or not a number,
 * which have to land on a defined result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/scaling.h"

namespace orvel6 {
namespace {

TEST(Scaling, SevenBitRoundTripsExactlyOverTheWholeRange) {
    for (int v = 0; v <= 127; ++v) EXPECT_EQ(floatTo7bit(sevenBitToFloat(v)), v) << v;
}

TEST(Scaling, FloatToSevenBit) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct {
        float x;
        int expected;
    } cases[] = {
        {0.0f, 0},     {0.5f, 64},   {1.0f, 127},   {0.49f, 63},  {0.75f, 96},
        {-0.2f, 0},    {1.7f, 127},  {1e30f, 127},  {-1e30f, 0},  {inf, 127},
        {-inf, 0},     {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(floatTo7bit(c.x), c.expected) << c.x;
}

TEST(Scaling, SevenBitToFloat) {
    // The two halves have different steps: up to 64 the value is v / 128, so 32 gives 0.25, and
    // above it the remaining 0.5 is spread over 63 steps, so 127 reaches exactly 1.0.
    const struct {
        int v;
        float expected;
    } cases[] = {{0, 0.0f}, {32, 0.25f}, {64, 0.5f}, {127, 1.0f}, {65, 0.5f + 0.5f / 63.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(sevenBitToFloat(c.v), c.expected) << c.v;
}

TEST(Scaling, FourteenBitForms) {
    const struct {
        float x;
        int expected;
    } floats[] = {{1.0f, 16383}, {0.5f, 8192}, {0.25f, 4096}, {0.0f, 0},
                  {2.0f, 16383}, {-1.0f, 0},  {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : floats) EXPECT_EQ(floatTo14bit(c.x), c.expected) << c.x;
    EXPECT_EQ(choiceTo14bit(127), 127 * 128);
    EXPECT_EQ(choiceTo14bit(1), 128);
}

TEST(Scaling, PitchbendChoicesAndSemitones) {
    const int semitones[] = {1, 2, 3, 5, 7, 12};
    for (int choice = 0; choice < 6; ++choice) {
        EXPECT_EQ(pitchbendSemitones(choice), semitones[choice]);
        EXPECT_EQ(pitchbendChoice(semitones[choice]), choice);
    }
    // A choice outside 0 to 5 takes the nearest end of the list.
    EXPECT_EQ(pitchbendSemitones(-3), 1);
    EXPECT_EQ(pitchbendSemitones(9), 12);
    // Semitone counts between two choices go to the next larger one: 4 gives choice 3, which is 5
    // semitones.
    const struct {
        int semitones;
        int choice;
    } stored[] = {{0, 0}, {4, 3}, {6, 4}, {8, 5}, {255, 5}};
    for (const auto& c : stored) EXPECT_EQ(pitchbendChoice(c.semitones), c.choice) << c.semitones;
}

}  // namespace
}  // namespace orvel6
