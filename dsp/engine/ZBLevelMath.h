#pragma once

// A quick approximation of 20 log10(x) for meters and level gates: a parabola through the
// mantissa on top of the binary exponent, within 0.05 dB plus 0.4 % of the value. -318.7 for 0
// or less.
float fastLinearToDb(float x);
