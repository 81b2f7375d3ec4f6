/*
 * Checks small overlay helpers against fixed inputs and exact results: angles, 32-bit rotations,
 * divisor searches and the slot that holds a shared page. The first three depend on their
 * arguments alone, while the slot function remembers a pending flip, so its test is one sequence
 * whose order matters.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "common/ZBTextUtils.h"
#include "opengl_directx/ZBOverlayGeometry.h"
#include "opengl_directx/ZBOverlayPage.h"

TEST(OverlayGeometry, AnglesRunClockwiseFromPlusX)
{
    EXPECT_DOUBLE_EQ(angleBetweenPoints(0, 0, 1, 0, false), 2 * M_PI) << "along +x is a whole turn";
    EXPECT_DOUBLE_EQ(angleBetweenPoints(0, 0, 1, 0, true), 360);
    EXPECT_DOUBLE_EQ(angleBetweenPoints(0, 0, 0, 1, true), 270);
    EXPECT_DOUBLE_EQ(angleBetweenPoints(0, 0, -1, 0, true), 180);
}

TEST(OverlayGeometry, Rotations)
{
    // The count is taken mod 32 even when negative: -8 acts as 24, so a left rotation by -8 gives
    // 0x78123456, the same as a right rotation by 8.
    const struct {
        uint32_t value;
        int32_t bits;
        uint32_t left, right;
    } cases[] = {
        {1, 33, 2, 0x80000000u},   // by n mod 32
        {1, 0, 1, 1},
        {0x80000001u, 1, 0x00000003u, 0xC0000000u},
        {0x12345678u, 8, 0x34567812u, 0x78123456u},
        {0x12345678u, 32, 0x12345678u, 0x12345678u},
        {0x12345678u, -8, 0x78123456u, 0x34567812u},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(rotateLeft32(one.value, one.bits), one.left) << one.value << " by " << one.bits;
        EXPECT_EQ(rotateRight32(one.value, one.bits), one.right) << one.value << " by " << one.bits;
    }
}

TEST(OverlayGeometry, Divisors)
{
    const struct {
        int32_t a, b, gcd;
    } gcds[] = {{12, 18, 6}, {18, 12, 6}, {0, 5, 5}, {5, 0, 5}, {7, 7, 7}, {13, 4, 1}, {-4, 6, 6}, {INT_MAX, 1, 1}};
    for (const auto& one : gcds)
        EXPECT_EQ(greatestCommonDivisor(one.a, one.b), one.gcd) << one.a << ", " << one.b;

    // For 9 and 2 the result is 3 although 1 is just as near, so the tie that gives 4 for 12 and 5
    // does not extend to 1.
    const struct {
        int32_t a, b, nearest;
    } nearest[] = {
        {12, 5, 4},    // 4 and 6 are as near: the smaller
        {12, 6, 6},    // b itself divides
        {7, 3, 1},     // only 7 divides, farther from 3 than 3 is from 0
        {8, 4, 4},
        {8, 2, 2},
        {9, 2, 3},
        {0, 5, 5},     // every number divides 0
        {12, 0, 1},
        {INT_MAX, INT_MAX, INT_MAX},
    };
    for (const auto& one : nearest)
        EXPECT_EQ(nearestDivisor(one.a, one.b), one.nearest) << one.a << ", " << one.b;
}

TEST(OverlayGeometry, SharedPageSlotFlipsOnlyAfterAnAdvance)
{
    // The test starts from whichever slot is current, because that state is not its own.
    ZBOverlayPage* shown = getSharedPageSlot(false);
    EXPECT_EQ(getSharedPageSlot(false), shown) << "no advance: no flip";
    ZBOverlayPage* filling = getSharedPageSlot(true);
    EXPECT_NE(filling, shown);
    EXPECT_EQ(getSharedPageSlot(true), filling) << "a second advance marks the same flip";
    EXPECT_EQ(getSharedPageSlot(false), filling) << "the flip happens at the next plain call";
    EXPECT_EQ(getSharedPageSlot(false), filling) << "and only once";
    // The first slot comes round again, and this call leaves a flip marked for the next plain
    // call.
    EXPECT_EQ(getSharedPageSlot(true), shown);
}
