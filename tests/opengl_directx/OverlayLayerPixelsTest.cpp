// The overlay layer drawing through the Direct3D-shaped back end on llvmpipe (the test program's
// Xvfb), read back at 1280 x 720.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "opengl_directx/ZBOverlayGraphicsSimple.h"
#include "tests/opengl_directx/D3D11TestSupport.h"

namespace {

constexpr int32_t kWidth = 1280, kHeight = 720;

TEST(OverlayLayerPixels, ARedTextAnchoredTopRightSitsInsideTheMargin)
{
    ZBRenderContextD3D11::registerMakers();
    d3dtest::Frame frame(kWidth, kHeight);
    ZBOverlayGraphicsSimple layer(renderOverlayItem, nullptr);
    // 0.1 of the height: 72 pixels high, as wide as the text's shape makes it.
    ASSERT_TRUE(layer.addText("Overlay", 0.5f, 0.5f, 0.5f, 0.1f, 48, "Arial", 1, 0, 0, 1, 0, -1, 2));
    ASSERT_TRUE(layer.commit());

    std::vector<uint8_t> pixels;
    for (int i = 0; i < 2; ++i) {   // the second frame draws from the textures the first one made
        frame.begin();
        frame.context->clear();
        layer.render(1.0 / 60.0, frame.context, float(kWidth), float(kHeight));
        frame.end();
        pixels = frame.readBack();
    }

    int32_t left = kWidth, right = -1, top = kHeight, bottom = -1;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = frame.pixel(pixels, x, y);
            if (p[0] > 128 && p[1] < 60 && p[2] < 60) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    ASSERT_GE(right, 0) << "the text was drawn";
    // With the height as reference the margin is 2 % of the output height on both sides.
    const double margin = 0.02 * kHeight;
    EXPECT_LE(right, kWidth - margin) << "right edge inside the margin";
    EXPECT_GE(right, kWidth - margin - 12) << "and close to it";
    EXPECT_GE(top, margin - 1) << "top edge inside the margin";
    EXPECT_LE(top, margin + 0.1 * kHeight * 0.5) << "and close to it";
    EXPECT_LE(bottom, margin + 0.1 * kHeight + 1);
    EXPECT_GT(left, kWidth / 2) << "only the right half";
}

}  // namespace
