#include "opengl_directx/ZBOverlayGeometry.h"

#include <algorithm>
#include <cstdlib>

#include "opengl_directx/ZBOverlayPage.h"

uint32_t rotateLeft32(uint32_t v, int32_t n)
{
    const uint32_t shift = uint32_t(n) & 31u;
    return shift == 0 ? v : (v << shift) | (v >> (32u - shift));
}

uint32_t rotateRight32(uint32_t v, int32_t n)
{
    const uint32_t shift = uint32_t(n) & 31u;
    return shift == 0 ? v : (v >> shift) | (v << (32u - shift));
}

int32_t greatestCommonDivisor(int32_t a, int32_t b)
{
    // Euclid by remainders: the same result as subtracting the smaller from the larger while
    // both are positive, in a bounded number of steps.
    while (a > 0 && b > 0) {
        if (a > b)
            a %= b;
        else
            b %= a;
    }
    return std::max(a, b);
}

int32_t nearestDivisor(int32_t a, int32_t b)
{
    int64_t best = 1;
    int64_t bestDistance = b;
    const auto consider = [&](int64_t divisor) {
        const int64_t distance = std::llabs(divisor - b);
        if (divisor >= 2 && divisor <= 2 * int64_t(b) &&
            (distance < bestDistance || (distance == bestDistance && divisor < best && best != 1)))
            best = divisor, bestDistance = distance;
    };
    if (a == 0) {
        consider(b);   // every number divides 0
        return int32_t(best);
    }
    // Divisors come in pairs d and |a| / d with d up to the square root.
    const int64_t whole = std::llabs(int64_t(a));
    for (int64_t d = 1; d * d <= whole; ++d)
        if (whole % d == 0) {
            consider(d);
            consider(whole / d);
        }
    return int32_t(best);
}

ZBOverlayPage* getSharedPageSlot(bool advance)
{
    static ZBOverlayPage slots[2];
    static int currentSlot = 0;
    static bool flipPending = false;
    if (advance) {
        flipPending = true;
        return &slots[1 - currentSlot];
    }
    if (flipPending) {
        currentSlot = 1 - currentSlot;
        flipPending = false;
    }
    return &slots[currentSlot];
}
