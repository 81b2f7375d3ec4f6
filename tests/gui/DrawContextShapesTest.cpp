/*
 * Draws shapes and raw pixel blocks on small canvases and reads the result back as single pixels,
 * as the box around everything drawn, or as the whole buffer. Shapes are given in units that the
 * canvas multiplies by its scale, while pixelOf and putPixels count in pixels, so the two differ
 * wherever the scale is not 1. Colours set on a canvas stay set when its pixels are cleared, and
 * several tests rely on that when they draw again after clearTransparent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "database/pixelRects.h"
#include "gui/ZBDrawContext.h"
#include "tests/gui/GuiTestSupport.h"

namespace {

// A failed ASSERT leaves only this helper, so a wrong canvas reports its first bad pixel instead
// of all of them, and the calling test carries on.
void expectEveryPixel(ZBDrawContext& canvas, Rgba expected, const char* what)
{
    for (int y = 0; y < canvas.getPixelHeight(); ++y)
        for (int x = 0; x < canvas.getPixelWidth(); ++x)
            ASSERT_EQ(pixelOf(canvas, x, y), expected) << what << " at " << x << "," << y;
}

} // namespace

TEST(DrawContextCanvas, PixelSizeIsSizeTimesScaleRoundedHalvesToEven)
{
    struct Case {
        int width, height;
        float scale;
        int pixelWidth, pixelHeight;
    };
    // Rounding halves up would give 5 and 11 for the second case, where 3 * 1.5 = 4.5 and 7 * 1.5
    // = 10.5.
    const Case cases[] = {
        {101, 20, 1.5f, 152, 30},   // 151.5 goes up to the even 152
        {3, 7, 1.5f, 4, 10},        // 4.5 goes down to the even 4; 10.5 to 10
        {150, 30, 1.0f, 150, 30},
        {10, 10, 0.33f, 3, 3},
    };
    for (const Case& c : cases) {
        ZBDrawContext canvas(c.width, c.height, c.scale);
        EXPECT_EQ(canvas.getPixelWidth(), c.pixelWidth) << c.width << " x " << c.scale;
        EXPECT_EQ(canvas.getPixelHeight(), c.pixelHeight) << c.height << " x " << c.scale;
    }
}

TEST(DrawContextCanvas, StartsTransparentAndClearsToOpaqueBlackOrTransparent)
{
    ZBDrawContext canvas(6, 4, 1.0f);
    expectEveryPixel(canvas, {0, 0, 0, 0}, "new canvas");
    // White pixels are put down first so that the check after clear fails if clearing leaves
    // earlier drawing in place.
    canvas.setFillColor(1, 1, 1, 1);
    canvas.fillRectangle(1, 1, 2, 2);
    canvas.clear();
    expectEveryPixel(canvas, {0, 0, 0, 255}, "after clear");
    // The canvas is opaque black here, so alpha has to be overwritten with 0; blending a
    // transparent colour over it would change nothing.
    canvas.clearTransparent();
    expectEveryPixel(canvas, {0, 0, 0, 0}, "after clearTransparent");
}

TEST(DrawContextCanvas, EmptyOrOversizedCanvasesHaveNoPixelsAndDrawNothing)
{
    // The capture spans the constructor alone and must be ended before the log can be read.
    testing::internal::CaptureStderr();
    ZBDrawContext huge(20000, 10, 1.0f);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("error (fatal): cannot create draw context: width=20000, height=10, scale=1.0"), std::string::npos) << log;

    ZBDrawContext empty(0, 10, 1.0f);
    for (ZBDrawContext* canvas : {&huge, &empty}) {
        EXPECT_FALSE(canvas->hasPixels());
        // The product is 0 as soon as either side is, so the check holds whichever side the canvas
        // gives up.
        EXPECT_EQ(canvas->getPixelWidth() * canvas->getPixelHeight(), 0);
        EXPECT_EQ(canvas->getPixels(), nullptr);
        canvas->clear();
        canvas->fillRectangle(0, 0, 5, 5, true);
        canvas->fillRoundedRectangle(0, 0, 5, 5, 2, true);
        canvas->fillPie(0, 0, 5, 5, 0, 90);
        canvas->drawLine(0, 0, 5, 5);
        canvas->drawText(0, 0, ZBString("text"), ZBString("Arial"), 12, 0, 0, 10, 10);
        canvas->drawTextBox(0, 0, 10, 10, ZBString("text"), ZBString("Arial"), 12, 0);
        const uint8_t source[4] = {1, 2, 3, 255};
        canvas->drawPixels(source, 0, 0, 1, 1, 1, 1, 0, 0, false);
        // The 9s are a marker: a refused putPixels returns false and must leave the caller's
        // buffer as it was.
        uint8_t out[4] = {9, 9, 9, 9};
        EXPECT_FALSE(canvas->putPixels(0, 0, 1, 1, out));
        EXPECT_EQ(out[0], 9);
    }
}

TEST(DrawContextShapes, BoxAndOneUnitRectangleLightExactlyOnePixel)
{
    // fillBox takes two corners that both belong to the shape, so 10 to 10 is one pixel, while
    // fillRectangle takes a width and a height, so the same pixel is 1 by 1. The sides of the ink
    // box are inclusive too, which is why right equals left.
    for (int shape = 0; shape < 2; ++shape) {
        ZBDrawContext canvas(20, 20, 1.0f);
        canvas.setFillColor(1, 1, 1, 1);
        if (shape == 0)
            canvas.fillBox(10, 10, 10, 10);
        else
            canvas.fillRectangle(10, 10, 1, 1);
        const InkBox ink = inkBox(canvas);
        EXPECT_EQ(ink.left, 10) << shape;
        EXPECT_EQ(ink.top, 10) << shape;
        EXPECT_EQ(ink.right, 10) << shape;
        EXPECT_EQ(ink.bottom, 10) << shape;
        EXPECT_EQ(pixelOf(canvas, 10, 10), (Rgba{255, 255, 255, 255})) << shape;
    }
}

TEST(DrawContextShapes, HalfTransparentFillComesOutStraightInBothByteOrders)
{
    // At scale 2 the 4 x 4 units are 8 x 8 pixels and the rectangle covers them all. Alpha 0.5 is
    // 127.5 of 255 and becomes 128. Red reads 255 and not 128 because the pixels come out
    // straight, not multiplied by their alpha.
    ZBDrawContext canvas(4, 4, 2.0f);
    canvas.setFillColor(1, 0, 0, 0.5f);
    canvas.fillRectangle(0, 0, 4, 4);
    EXPECT_EQ(pixelOf(canvas, 3, 5), (Rgba{255, 0, 0, 128}));
    uint8_t block[2 * 2 * 4];
    // putPixels writes blue first, so the red fill arrives as 0, 0, 255. The block starts at pixel
    // 6 and ends at pixel 7, the last one of the canvas.
    ASSERT_TRUE(canvas.putPixels(6, 6, 2, 2, block));
    for (int pixel = 0; pixel < 4; ++pixel)
        EXPECT_EQ((Rgba{block[pixel * 4], block[pixel * 4 + 1], block[pixel * 4 + 2], block[pixel * 4 + 3]}),
                  (Rgba{0, 0, 255, 128}));
    // From pixel 7 a width of 2 would need pixel 8, which does not exist. The request is refused
    // whole, not cut down to the part that fits.
    EXPECT_FALSE(canvas.putPixels(7, 7, 2, 2, block)) << "rectangle reaching outside the canvas";
    EXPECT_FALSE(canvas.putPixels(-1, 0, 2, 2, block));
}

TEST(DrawContextShapes, AntiAliasedEdgesKeepTheFillColour)
{
    ZBDrawContext canvas(40, 40, 1.0f);
    canvas.setFillColor(0.2f, 0.6f, 0.8f, 1.0f);
    // The fractional centre and radius make the rim cross pixels at many different coverages. The
    // fill colour in bytes is 51, 153, 204, and each drawn pixel must show it however faint it is.
    canvas.fillCircle(20.3f, 19.6f, 13.7f);
    canvas.fillPie(2, 2, 12, 9, 30, 200);
    int edgePixels = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const Rgba pixel = pixelOf(canvas, x, y);
            if (pixel[3] == 0)
                continue;
            if (pixel[3] < 255)
                ++edgePixels;
            // The canvas keeps colours premultiplied in 8 bits, so the fainter a pixel, the
            // coarser its colour: within 1 from half coverage up.
            const double tolerance = pixel[3] >= 128 ? 1.0 : 1.0 + 127.5 / pixel[3];
            // At alpha 51, for example, the tolerance is 1 + 127.5 / 51 = 3.5.
            ASSERT_NEAR(pixel[0], 51, tolerance) << x << "," << y << " alpha " << int(pixel[3]);
            ASSERT_NEAR(pixel[1], 153, tolerance) << x << "," << y << " alpha " << int(pixel[3]);
            ASSERT_NEAR(pixel[2], 204, tolerance) << x << "," << y << " alpha " << int(pixel[3]);
        }
    // Without this count the loop above would also pass on shapes with hard edges, which have no
    // partly covered pixels.
    EXPECT_GT(edgePixels, 20) << "the edges are anti-aliased";
}

TEST(DrawContextShapes, RoundedRectangleLeavesItsCornersTransparent)
{
    ZBDrawContext canvas(40, 20, 1.0f);
    canvas.setFillColor(1, 1, 1, 1);
    // The corner arc has radius 6 around (6, 6). Even the nearest point of pixel (1, 0), its
    // corner at (2, 1), is sqrt(16 + 25) = 6.4 away from there, so the pixel gets no coverage at
    // all and its alpha is exactly 0.
    canvas.fillRoundedRectangle(0, 0, 40, 20, 6);
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {39, 0}, {0, 19}, {39, 19}, {38, 19}})
        EXPECT_EQ(pixelOf(canvas, x, y)[3], 0) << "corner " << x << "," << y;
    for (auto [x, y] : {std::pair{20, 0}, {20, 19}, {0, 10}, {39, 10}, {20, 10}})
        EXPECT_EQ(pixelOf(canvas, x, y)[3], 255) << "edge or middle " << x << "," << y;

    // The outline runs along the edge pixels, in the line colour.
    canvas.clearTransparent();
    canvas.setLineColor(1, 0, 0, 1);
    // The last argument adds the outline to the fill. The fill colour is still the white set
    // before clearTransparent, which the middle pixel shows.
    canvas.fillRoundedRectangle(0, 0, 40, 20, 6, true);
    EXPECT_EQ(pixelOf(canvas, 20, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixelOf(canvas, 39, 10), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixelOf(canvas, 20, 10), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixelOf(canvas, 0, 0)[3], 0);
}

TEST(DrawContextShapes, PieAnglesRunClockwiseFromThePositiveXAxis)
{
    ZBDrawContext canvas(40, 40, 1.0f);
    canvas.setFillColor(1, 1, 1, 1);
    // With y growing downwards, clockwise from the positive x axis is the lower right quarter, so
    // the ink starts at the centre, 20 in both directions.
    canvas.fillPie(0, 0, 40, 40, 0, 90);
    const InkBox ink = inkBox(canvas);
    EXPECT_EQ(ink.left, 20);
    EXPECT_EQ(ink.top, 20);
    EXPECT_EQ(pixelOf(canvas, 30, 30)[3], 255);

    // On an ellipse the angles are the directions of the slice's sides: a 45-degree slice of an
    // 80 x 40 ellipse holds the direction of 35 degrees and not that of 55.
    ZBDrawContext wide(80, 40, 1.0f);
    wide.setFillColor(1, 1, 1, 1);
    wide.fillPie(0, 0, 80, 40, 0, 45);
    // Gives the pixel at a direction and distance from the centre (40, 20). At distance 14, 35
    // degrees is pixel (51, 28) and 55 degrees is (48, 31), both well inside the ellipse, whose
    // shorter half axis is 20.
    const auto along = [](double degrees, double distance) {
        const double radians = degrees * M_PI / 180;
        return std::pair{int(40 + distance * std::cos(radians)), int(20 + distance * std::sin(radians))};
    };
    // If a circle's slice were merely stretched to the ellipse, its 45-degree side would come to
    // lie at atan(20 / 40) = 26.6 degrees, and the point at 35 degrees would be left out.
    const auto [insideX, insideY] = along(35, 14);
    const auto [outsideX, outsideY] = along(55, 14);
    EXPECT_EQ(pixelOf(wide, insideX, insideY)[3], 255);
    EXPECT_EQ(pixelOf(wide, outsideX, outsideY)[3], 0);

    // A negative sweep turns the other way: 0 to -90 is the upper right quarter.
    wide.clearTransparent();
    wide.fillPie(0, 0, 80, 40, 0, -90);
    const InkBox upper = inkBox(wide);
    EXPECT_EQ(upper.left, 40);
    EXPECT_EQ(upper.bottom, 19);
}

TEST(DrawContextShapes, OnePixelStrokesStayCrispAndOutlinesCoverTheLastPixel)
{
    ZBDrawContext canvas(20, 20, 1.0f);
    canvas.setLineColor(1, 1, 1, 1);
    canvas.drawRectangle(2, 3, 10, 8);   // outline of pixels 2..11 across, 3..10 down
    const InkBox ink = inkBox(canvas);
    EXPECT_EQ(ink.left, 2);
    EXPECT_EQ(ink.top, 3);
    EXPECT_EQ(ink.right, 11);
    EXPECT_EQ(ink.bottom, 10);
    // Full alpha in the outer columns means the stroke lies on whole pixels. Centred on the border
    // between two pixels, it would cover both by half.
    for (int y = 3; y <= 10; ++y) {
        EXPECT_EQ(pixelOf(canvas, 2, y)[3], 255) << y;
        EXPECT_EQ(pixelOf(canvas, 11, y)[3], 255) << y;
    }
    EXPECT_EQ(pixelOf(canvas, 6, 6)[3], 0);

    canvas.clearTransparent();
    canvas.drawLine(2, 5, 15, 5);
    // The loop leaves out the end points 2 and 15, so it says nothing about how the line's ends
    // are drawn.
    for (int x = 3; x < 15; ++x) {
        EXPECT_EQ(pixelOf(canvas, x, 5)[3], 255) << x;
        EXPECT_EQ(pixelOf(canvas, x, 4)[3], 0) << x;
        EXPECT_EQ(pixelOf(canvas, x, 6)[3], 0) << x;
    }

    // drawBox takes edges: (2, 2) to (5, 5) outlines pixels 2..5; a fillBox outline the same.
    for (int outlined = 0; outlined < 2; ++outlined) {
        canvas.clearTransparent();
        if (outlined) {
            // A fully transparent fill leaves just the outline visible, so both ways of drawing
            // can be held to the same box.
            canvas.setFillColor(0, 0, 0, 0);
            canvas.fillBox(2, 2, 5, 5, true);
        } else {
            canvas.drawBox(2, 2, 5, 5);
        }
        const InkBox box = inkBox(canvas);
        EXPECT_EQ(box.left, 2) << outlined;
        EXPECT_EQ(box.right, 5) << outlined;
        EXPECT_EQ(box.bottom, 5) << outlined;
        EXPECT_EQ(pixelOf(canvas, 5, 3)[3], 255) << outlined;
    }

    // Pen widths scale with the canvas: 1 unit at scale 2 is two whole pixels.
    ZBDrawContext doubled(10, 10, 2.0f);
    doubled.setLineColor(1, 1, 1, 1);
    doubled.setLineWidth(1);
    // At scale 2, y = 5 is the border between pixel rows 9 and 10, and a pen two pixels wide
    // covers exactly those two.
    doubled.drawLine(0, 5, 10, 5);
    EXPECT_EQ(pixelOf(doubled, 8, 9)[3], 255);
    EXPECT_EQ(pixelOf(doubled, 8, 10)[3], 255);
    EXPECT_EQ(pixelOf(doubled, 8, 8)[3], 0);
    EXPECT_EQ(pixelOf(doubled, 8, 11)[3], 0);
}

TEST(DrawContextPixels, DrawPixelsBlendsLikeTheBlockBlendOnStraightValues)
{
    const int width = 12, height = 8;
    // A source image with every kind of alpha, blue-first (and red-first for the swap).
    std::vector<uint8_t> source(size_t(width) * height * 4);
    for (size_t offset = 0; offset < source.size(); offset += 4) {
        source[offset] = uint8_t(offset * 7);
        source[offset + 1] = uint8_t(offset * 13 + 50);
        source[offset + 2] = uint8_t(255 - offset);
        // Alpha stays from 128 to 252: offset 0 gives 128 and offset 24 gives 128 + 120 = 248.
        source[offset + 3] = uint8_t(128 + (offset * 5) % 128);
    }
    for (bool swap : {false, true}) {
        ZBDrawContext canvas(width, height, 1.0f);
        canvas.setFillColor(0.1f, 0.5f, 0.9f, 1.0f);
        canvas.fillRectangle(0, 0, 12, 4);
        canvas.setFillColor(0.8f, 0.3f, 0.2f, 0.6f);
        canvas.fillRectangle(0, 4, 12, 4);

        // What the block blend makes of the canvas's straight pixels (blue-first).
        std::vector<uint8_t> expected(source.size());
        // The expected result must be taken from the canvas before drawPixels changes it.
        // getPixels is red-first and the block blend works on blue-first bytes, hence the swap
        // here and again for the actual pixels.
        swapRedBlue(canvas.getPixels(), expected.data(), int(expected.size()));
        blendPixelRect(source.data(), 1, 2, width, expected.data(), 3, -1, width, height, 6, 5, swap);

        // The 6 x 5 block goes to (3, -1), so its first row falls above the canvas and the other
        // four land on the opaque rows 0 to 3. The half-transparent rows below must come back
        // unchanged.
        canvas.drawPixels(source.data(), 1, 2, 6, 5, width, height, 3, -1, swap);
        std::vector<uint8_t> actual(source.size());
        swapRedBlue(canvas.getPixels(), actual.data(), int(actual.size()));
        for (size_t i = 0; i < actual.size(); ++i)
            ASSERT_NEAR(actual[i], expected[i], 1) << "byte " << i << (swap ? " swapped" : "");
    }
}

TEST(DrawContextPixels, DrawPixelsLeavesOutWhatLiesOutsideEitherImage)
{
    ZBDrawContext canvas(4, 4, 1.0f);
    const std::vector<uint8_t> source(3 * 3 * 4, 255);
    // Hanging over every side of the canvas and asking for more than the source holds.
    canvas.drawPixels(source.data(), -1, 0, 9, 9, 3, 3, 2, 2, false);
    canvas.drawPixels(source.data(), 0, 0, 3, 3, 3, 3, -2, -2, false);
    // The first call shifts columns by 3 and rows by 2, so source column 0 lands on canvas column
    // 3 and source row 0 on row 2. Of the second block only source pixel (2, 2) is left, at (0,
    // 0). The ink box therefore spans the canvas although its other two corners are empty.
    const InkBox ink = inkBox(canvas);
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.top, 0);
    EXPECT_EQ(ink.right, 3);
    EXPECT_EQ(ink.bottom, 3);
    EXPECT_EQ(pixelOf(canvas, 2, 0)[3], 0) << "outside both blocks";
    EXPECT_EQ(pixelOf(canvas, 3, 3), (Rgba{255, 255, 255, 255}));
}
