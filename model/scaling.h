// Conversions between the page's normalised floats, 7-bit control-change values and the 14-bit
// values of the parameter SysEx. Floats from images may be NaN, infinite or huge: every
// conversion to int clamps in float first, NaN counting as 0.
#pragma once

namespace orvel6 {

// x in 0..1 (anything else clamped) to 0..127: 0.5 maps to 64, 1.0 to 127.
int floatTo7bit(float x);
// The exact inverse of floatTo7bit on 0..127.
float sevenBitToFloat(int v);
// x in 0..1 (anything else clamped) to 0..16383: 0.5 maps to 8192, 1.0 to 16383.
int floatTo14bit(float x);
// A switch or choice travels as its 7-bit value times 128.
int choiceTo14bit(int value7);

// x clamped to 0..1, NaN counting as 0.
float clampUnit(float x);

// Pitch-bend depth is stored as semitones; the page and the panel see a choice number 0..5.
int pitchbendSemitones(int choice);
int pitchbendChoice(int semitones);

}  // namespace orvel6
