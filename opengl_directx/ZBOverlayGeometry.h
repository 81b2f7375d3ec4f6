#pragma once

#include <cstdint>

struct ZBOverlayPage;

// Small integer and paging helpers of the overlay code. Any thread unless said otherwise.

// v rotated left (right) by n mod 32 bits.
uint32_t rotateLeft32(uint32_t v, int32_t n);
uint32_t rotateRight32(uint32_t v, int32_t n);

// The greatest common divisor of two positive numbers; when either is 0 or negative, the larger
// of the two (gcd(0, 5) = 5).
int32_t greatestCommonDivisor(int32_t a, int32_t b);

// The divisor of a from 2 to 2b nearest to b (the smaller one of two as near), or 1 when none
// is nearer to b than b itself is to 0.
int32_t nearestDivisor(int32_t a, int32_t b);

// Two page records used in turn (a page being filled while the other is shown). With advance,
// marks a flip and returns the record that is not current; without, performs a marked flip and
// returns the current record. One owner thread.
ZBOverlayPage* getSharedPageSlot(bool advance);
