/*
 * Converts unit floats to 7-bit and 14-bit integers, 7-bit values back to floats, and pitch-bend
 * choices to semitones and back.
 */
#include "model/scaling.h"

#include <algorithm>
#include <cmath>

namespace orvel6 {

namespace {

constexpr int semitonesOfChoice[] = {1, 2, 3, 5, 7, 12};

}  // namespace

float clampUnit(float x) {
    // std::clamp would let NaN through, and converting NaN to int is undefined.
    if (std::isnan(x)) return 0.0f;
    return std::clamp(x, 0.0f, 1.0f);
}

int floatTo7bit(float x) {
    x = clampUnit(x);
    // The upper half has a smaller slope so that 1.0 ends on 127, not 128: 0.75 gives 64 + 31.5,
    // rounded to 96.
    float scaled = x <= 0.5f ? 128.0f * x : 64.0f + 126.0f * (x - 0.5f);
    return std::clamp(static_cast<int>(std::round(scaled)), 0, 127);
}

float sevenBitToFloat(int v) {
    if (v >= 65) return static_cast<float>(v - 64) / 63.0f * 0.5f + 0.5f;
    return static_cast<float>(v) * (1.0f / 64.0f) * 0.5f;
}

int floatTo14bit(float x) {
    x = clampUnit(x);
    float scaled = x <= 0.5f ? 16384.0f * x : 8192.0f + 16382.0f * (x - 0.5f);
    return std::clamp(static_cast<int>(std::round(scaled)), 0, 16383);
}

int choiceTo14bit(int value7) { return std::clamp(value7, 0, 127) * 128; }

int pitchbendSemitones(int choice) { return semitonesOfChoice[std::clamp(choice, 0, 5)]; }

// Depths between two choices take the larger one: 4 gives choice 3 (5 semitones), and 8 or more
// gives choice 5 (12 semitones).
int pitchbendChoice(int semitones) {
    if (semitones <= 1) return 0;
    if (semitones == 2) return 1;
    if (semitones == 3) return 2;
    if (semitones <= 5) return 3;
    if (semitones <= 7) return 4;
    return 5;
}

}  // namespace orvel6
