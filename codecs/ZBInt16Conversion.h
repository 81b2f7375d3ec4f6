#pragma once

#include <cstdint>

// Decoded float samples to the 16-bit samples that the int16 readers hand out (and the track
// analysis works on): times 32767, NaN (a damaged float source) as silence, clamped to the 16-bit
// range and truncated toward zero. Every sample gets the same result whichever instructions
// convert it. Any thread; no allocation.
void floatsToInt16(const float* in, int16_t* out, int count);

// The same with at most SSE2, as processors without AVX-512 run it (for tests on those that have it).
void floatsToInt16WithoutAvx512(const float* in, int16_t* out, int count);
