#pragma once

// A quick approximation of 20 log10(x) for meters and level gates: a parabola through the
// mantissa on top of the binary exponent, within about 0.05 dB. -318.7 for 0 or less.
float fastLinearToDb(float x);
