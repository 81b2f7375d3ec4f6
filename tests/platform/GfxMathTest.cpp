/*
 * Checks the matrix helpers against values worked out by hand, first element by element and then
 * by transforming points. The expected values fix the conventions the rest of the graphics code
 * must share: row vectors with the translation in the last row, left-handed views and depth from 0
 * to 1.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/GfxMath.h"

namespace platform::gfx {
namespace {

void expectMatrix(const Matrix& actual, const float (&expected)[4][4]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(actual.m[i][j], expected[i][j], 1e-5f) << "row " << i << " column " << j;
}

TEST(GfxMath, MatricesMatchHandComputedValues) {
    struct Case {
        const char* name;
        Matrix actual;
        float expected[4][4];
    };
    const float pi = 3.14159265f;
    // The second orthographic case shows the formulas: 2 / (30 - 10) = 0.1, 2 / 40 = 0.05 and 1 /
    // (3 - 1) = 0.5, with offsets -40 / 20 = -2, -40 / 40 = -1 and -1 / 2 = -0.5. In a product the
    // left matrix applies first, so translating before scaling also scales the offset: (5, 7)
    // becomes (10, 21).
    const Case cases[] = {
        {"orthographic 0..100 × 100..0", orthographicOffCenterLH(0, 100, 100, 0, 0, 1),
         {{0.02f, 0, 0, 0}, {0, -0.02f, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}}},
        {"orthographic 10..30 × 0..40, depth 1..3", orthographicOffCenterLH(10, 30, 0, 40, 1, 3),
         {{0.1f, 0, 0, 0}, {0, 0.05f, 0, 0}, {0, 0, 0.5f, 0}, {-2, -1, -0.5f, 1}}},
        {"perspective 90°, 2:1, 1..11", perspectiveFovLH(pi / 2, 2, 1, 11),
         {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.1f, 1}, {0, 0, -1.1f, 0}}},
        {"look at the origin from z −3.62", lookAtLH({0, 0, -3.62f}, {0, 0, 0}, {0, 1, 0}),
         {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 3.62f, 1}}},
        {"look at from +x", lookAtLH({5, 0, 0}, {0, 0, 0}, {0, 1, 0}),
         {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 5, 1}}},
        {"scaling", scaling(2, 3, 4), {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}},
        {"rotation 90° about z", rotationZ(pi / 2), {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        {"translation", translation(5, 6, 7), {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}},
        {"scale then translate", multiply(scaling(2, 3, 1), translation(5, 7, 0)),
         {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {5, 7, 0, 1}}},
        {"translate then scale", multiply(translation(5, 7, 0), scaling(2, 3, 1)),
         {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {10, 21, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectMatrix(c.actual, c.expected);
    }
}

TEST(GfxMath, RowVectorsTurnPlusXTowardsPlusYAndMapTheViewCorners) {
    float out[4];
    const float x[4] = {1, 0, 0, 1};
    transform(rotationZ(3.14159265f / 2), x, out);
    EXPECT_NEAR(out[0], 0, 1e-6f);
    EXPECT_NEAR(out[1], 1, 1e-6f);
    // The bottom-right corner of a 1280×720 view lands at clip (1, −1).
    const float corner[4] = {1280, 720, 0, 1};
    // 1280 × 2 / 1280 - 1 = 1 and 720 × -2 / 720 + 1 = -1: passing the height as bottom and 0 as
    // top makes y grow downwards.
    transform(orthographicOffCenterLH(0, 1280, 720, 0, 0, 1), corner, out);
    EXPECT_NEAR(out[0], 1, 1e-6f);
    EXPECT_NEAR(out[1], -1, 1e-6f);
    // A point on the near plane gets depth 0, one on the far plane depth 1 (after the divide).
    const Matrix projection = perspectiveFovLH(0.785398f, 16.0f / 9.0f, 0.1f, 100);
    const float nearPoint[4] = {0, 0, 0.1f, 1}, farPoint[4] = {0, 0, 100, 1};
    transform(projection, nearPoint, out);
    // The projection puts the view depth into w, so the divide is by 0.1 here and by 100 for the
    // far point.
    EXPECT_NEAR(out[2] / out[3], 0, 1e-5f);
    transform(projection, farPoint, out);
    EXPECT_NEAR(out[2] / out[3], 1, 1e-5f);
}

}  // namespace
}  // namespace platform::gfx
