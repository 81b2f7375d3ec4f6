/*
 * Draws lines, textured quads, masked quads and effect quads into a small frame and compares the
 * pixels read back, or the context's line and constant buffers, with values worked out by hand.
 * Each test builds its own Frame and can draw at once, without calling begin() first. Lines gather
 * in a batch on the context, so the tests that look at their pixels call end() before readBack().
 * The quad tests go straight from drawing to readBack(), which must therefore bring out whatever
 * the context still holds back. Expected colours are bytes, so a channel of 0.5 is looked for as
 * 128.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "opengl_directx/ZBTextureDirect3D11.h"
#include "tests/opengl_directx/D3D11TestSupport.h"

using namespace platform::gfx;

namespace d3dtest {
namespace {

// Pixels of a picture whose left half and right half have their own colours.
std::vector<uint8_t> twoHalves(int32_t w, int32_t h, std::array<uint8_t, 4> left, std::array<uint8_t, 4> right)
{
    // Four bytes a pixel, rows packed without padding. The split is at w / 2 in whole numbers, so
    // a 40-pixel row has columns 0 to 19 from the left colour and 20 to 39 from the right; an odd
    // width would give its middle column to the right.
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            std::memcpy(&pixels[(size_t(y) * size_t(w) + size_t(x)) * 4], (x < w / 2 ? left : right).data(), 4);
    return pixels;
}

// Alpha is left out on purpose: a black pixel counts as unlit whatever its alpha, so a frame
// cleared to opaque black and one cleared to transparent black read the same.
bool lit(const uint8_t* pixel) { return pixel[0] > 0 || pixel[1] > 0 || pixel[2] > 0; }

// The red and green of pixels on row 4 of a frame read back, each at its x.
struct RedAndGreenAt {
    int32_t x;
    uint8_t r, g;
};
// Row 4 lies inside the 8-pixel-high frames both callers use. Blue is not compared, which is
// enough to tell white (255, 255), red (255, 0), green (0, 255) and black (0, 0) apart.
void expectRedAndGreenOnRowFour(const Frame& frame, const std::vector<uint8_t>& pixels,
                                std::initializer_list<RedAndGreenAt> expected)
{
    for (const RedAndGreenAt& e : expected) {
        // Puts the x of the failing pixel into the message, since both expectations are shared by
        // the whole list.
        SCOPED_TRACE(e.x);
        EXPECT_EQ(frame.pixel(pixels, e.x, 4)[0], e.r);
        EXPECT_EQ(frame.pixel(pixels, e.x, 4)[1], e.g);
    }
}

TEST(DrawingD3D11, AFrameWithoutLinesMakesNothingAndLineObjectsAreMadeOnce)
{
    Frame frame(64, 64);
    // Counted after the frame is set up, so programs made during setup are not mistaken for the
    // line program.
    const int programs = frame.context->getDevice()->programCount();
    frame.end();
    EXPECT_FALSE(frame.context->VShaderLine);
    EXPECT_FALSE(frame.context->lineVertexBuffer);
    EXPECT_FALSE(frame.context->lineIndexBuffer);
    EXPECT_EQ(frame.context->getDevice()->programCount(), programs) << "no line draw";

    frame.begin();
    // Each line adds four vertices: 300 lines make 1,200, which no longer fit 1,024 and force one
    // doubling to 2,048. The y wraps at 64 to stay inside the frame.
    for (int i = 0; i < 300; ++i)
        frame.context->drawLine(0, float(i % 64), 63, float(i % 64), 1, 1, 1, 1, 1);
    EXPECT_EQ(frame.context->lineCapacity, 2048) << "doubled from 1,024";
    EXPECT_EQ(frame.context->lineCount, 1200);
    frame.end();
    EXPECT_EQ(frame.context->lineCount, 0);
    ASSERT_TRUE(frame.context->lineVertexBuffer);
    // The GPU buffer is sized by the vertices in use, 1,200, and not by the 2,048 the batch has
    // room for.
    EXPECT_EQ(frame.context->lineVertexBufferCapacity, 1200);
    // Handles from the first frame. The second frame draws the same 1,200 vertices, so its data
    // fits exactly and all three objects must come back unchanged; a larger batch here would be a
    // different test.
    const auto vertexBuffer = frame.context->lineVertexBuffer;
    const auto indexBuffer = frame.context->lineIndexBuffer;
    const auto lineShader = frame.context->VShaderLine;

    frame.begin();
    for (int i = 0; i < 300; ++i)
        frame.context->drawLine(0, float(i % 64), 63, float(i % 64), 1, 0, 0, 1, 1);
    frame.end();
    EXPECT_EQ(frame.context->lineVertexBuffer, vertexBuffer);
    EXPECT_EQ(frame.context->lineIndexBuffer, indexBuffer);
    EXPECT_EQ(frame.context->VShaderLine, lineShader);
    EXPECT_EQ(frame.context->lineCapacity, 2048);
}

TEST(DrawingD3D11, ALineCoversItsWidthAboutItsAxisInItsColour)
{
    Frame frame(128, 32);
    frame.context->clear();
    frame.context->drawLine(10, 10, 110, 10, 0.2f, 0.6f, 1.0f, 1.0f, 4);
    frame.end();
    const std::vector<uint8_t> pixels = frame.readBack();
    // Width 4 about y = 10 spans 8 to 12, so the pixel centres 8.5 to 11.5 are covered: rows 8 to
    // 11, with 7 and 12 dark. The colour 0.2, 0.6, 1.0 times 255 gives 51, 153, 255.
    for (int32_t y = 8; y <= 11; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(std::vector<uint8_t>(frame.pixel(pixels, 60, y), frame.pixel(pixels, 60, y) + 3),
                  (std::vector<uint8_t>{51, 153, 255}));
    }
    EXPECT_FALSE(lit(frame.pixel(pixels, 60, 7)));
    EXPECT_FALSE(lit(frame.pixel(pixels, 60, 12)));
    // The line starts at x = 10. A cap of half the width would reach back to x = 8 and light this
    // pixel.
    EXPECT_FALSE(lit(frame.pixel(pixels, 8, 10))) << "no caps past the ends";
}

TEST(DrawingD3D11, LineVerticesCarryRoundedColourBytesAndHalfWidthOffsets)
{
    Frame frame(8, 8);
    frame.context->drawLine(0, 0, 0, 10, 0.5f, 1.0f, 0.0f, 0.25f, 6);   // straight down: n points to -x
    frame.context->drawLine(5, 5, 5, 5, 1, 1, 1, 1, 8);                  // zero length
    // Points into the batch while the two lines are still waiting in it, so nothing may end the
    // frame between the draws and these checks.
    const auto* v = frame.context->lineVertices.get();
    // Channels are rounded, not cut off: 0.5 x 255 = 127.5 becomes 128 and 0.25 x 255 = 63.75
    // becomes 64, where truncating would give 127 and 63.
    EXPECT_EQ((std::vector<uint8_t>(v[0].rgba, v[0].rgba + 4)), (std::vector<uint8_t>{128, 255, 0, 64}));
    // Two vertices at the start, then two at the end, each pair half the width of 6 to either
    // side. With the normal towards -x the first of a pair is at -3 and the second at +3.
    const float expected[4][2] = {{-3, 0}, {3, 0}, {-3, 10}, {3, 10}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, expected[i][1]) << i;
    }
    // A line from a point to itself has no direction to normalise. Its four vertices must all fall
    // on the point, with no offset and no NaN from a division by zero length.
    for (int i = 4; i < 8; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, 5);
        EXPECT_FLOAT_EQ(v[i].y, 5);
    }
    // The lines were queued only to be inspected, so the batch is emptied before the frame goes
    // away.
    frame.context->resetLineBatch();
}

TEST(DrawingD3D11, ABatchBeyondSixteenBitIndicesDrawsEveryLine)
{
    // At four vertices a line this makes 80,000, past the 65,536 that 16-bit indices can address.
    // The first line beyond that limit is number 16,384, at x = 184, y = 81; with wrapped indices
    // the pixels from there on would stay dark.
    constexpr int32_t w = 200, h = 100;   // 20,000 one-pixel lines, one per pixel
    Frame frame(w, h);
    frame.context->clear();
    // The axis runs through the middle of the row at y + 0.5, so a width of 1 covers y to y + 1
    // and the line fills exactly one pixel.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            frame.context->drawLine(float(x), float(y) + 0.5f, float(x + 1), float(y) + 0.5f, 1, 1, 1, 1, 1);
    frame.end();
    EXPECT_EQ(frame.context->lineIndexFormat, Format::r32Uint);
    const std::vector<uint8_t> pixels = frame.readBack();
    // Misses are counted and checked once, so a broken batch reports one number instead of
    // thousands of failures.
    int unlit = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            unlit += frame.pixel(pixels, x, y)[0] != 255;
    EXPECT_EQ(unlit, 0);
}

TEST(DrawingD3D11, QuadsWithoutASourceOrATextureDrawNothing)
{
    Frame frame(16, 16);
    auto texture = frame.texture(4, 4, ZBTexture::kFormatRGBA, solidPixels(4, 4, 255, 255, 255, 255));
    frame.context->clear();
    testing::internal::CaptureStderr();
    // A source height of 0, and of -1 in the next call, is a quiet no-op: nothing is drawn and
    // nothing is logged, unlike the missing textures further down.
    frame.context->drawTextureRect(texture.get(), 0, 0, 0, 4, 0, 0, 16, 16, 1, false, false);
    frame.context->drawTextureRect(texture.get(), 0, 0, 4, -1, 0, 0, 16, 16, 1, false, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(lit(frame.pixel(frame.readBack(), 8, 8)));

    // A null texture must be reported and skipped without a crash. The two draw calls write one
    // line each, and the number in brackets differs between them so that a log tells which kind of
    // call it was.
    testing::internal::CaptureStderr();
    frame.context->drawTexture(nullptr, 0, 0, 4, 4, 0, 0, 1, 1, 1, 0, 1, false);
    frame.context->drawTextureWithEffect(nullptr, 0, 0, 1, 1, 0, 1, false, false);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(logged, "error: draw: device("), 2) << logged;
    EXPECT_EQ(countOf(logged, ") is null (2)"), 1);
    EXPECT_EQ(countOf(logged, ") is null (1)"), 1);
}

TEST(DrawingD3D11, ARectangleIsStretchedOverExactlyItsDestination)
{
    Frame frame(420, 330);
    auto texture = frame.texture(256, 128, ZBTexture::kFormatRGBA, solidPixels(256, 128, 255, 255, 255, 255));
    frame.context->clear();
    frame.context->drawTextureRect(texture.get(), 0, 0, 200, 100, 10, 20, 400, 300, 1, false, false);
    const std::vector<uint8_t> pixels = frame.readBack();
    // The destination starts at (10, 20) and is 400 by 300, so its last pixel is (409, 319). The
    // samples take the four corners and the middle, then pixels just outside the edges, which
    // catches a quad that is one pixel too large, too small or shifted.
    const struct {
        int32_t x, y;
        bool inside;
    } samples[] = {{10, 20, true}, {409, 20, true}, {10, 319, true}, {409, 319, true}, {200, 150, true},
                   {9, 19, false}, {9, 100, false}, {200, 19, false}, {410, 320, false}, {410, 200, false},
                   {200, 320, false}};
    for (const auto& s : samples)
        EXPECT_EQ(lit(frame.pixel(pixels, s.x, s.y)), s.inside) << s.x << "," << s.y;
}

TEST(DrawingD3D11, TheSourceRectangleAndTheDefaultDestinationComeFromTheTexture)
{
    Frame frame(64, 64);
    // Left half red, right half green: the right half alone, at its own size.
    auto texture = frame.texture(40, 20, ZBTexture::kFormatRGBA,
                                 twoHalves(40, 20, {255, 0, 0, 255}, {0, 255, 0, 255}));
    frame.context->clear();
    // Takes source columns 20 to 39 and places them at (5, 5) at scale 1, so the quad ends with
    // pixel (24, 24).
    frame.context->drawTexture(texture.get(), 20, 0, 20, 20, 5, 5, 1, 1, 1, 0, 1, false);
    const std::vector<uint8_t> pixels = frame.readBack();
    EXPECT_EQ(frame.pixel(pixels, 5, 5)[1], 255);
    // No red may leak in from column 19. At scale 1 the centre of pixel 5 samples the texture at
    // 20.5, the centre of the first green texel, so even a linear filter has nothing to blend.
    EXPECT_EQ(frame.pixel(pixels, 5, 5)[0], 0);
    EXPECT_EQ(frame.pixel(pixels, 24, 24)[1], 255);
    EXPECT_FALSE(lit(frame.pixel(pixels, 25, 24)));
    EXPECT_FALSE(lit(frame.pixel(pixels, 24, 25)));
    EXPECT_FALSE(lit(frame.pixel(pixels, 4, 5)));
}

TEST(DrawingD3D11, QuadsDrawnTogetherKeepTheOrderTheyWereAskedIn)
{
    Frame frame(48, 8);
    auto white = frame.texture(4, 4, ZBTexture::kFormatRGBA, solidPixels(4, 4, 255, 255, 255, 255));
    auto red = frame.texture(4, 4, ZBTexture::kFormatRGBA, solidPixels(4, 4, 255, 0, 0, 255));
    frame.context->clear();
    // White at 0-8 and 16-24 (one run), red at 4-20 over both, white at 12-16 over the red, then
    // white at 24-32 at half alpha, which cannot join the full-alpha run before it.
    frame.context->drawTextureRect(white.get(), 0, 0, 4, 4, 0, 0, 8, 8, 1, false, false);
    frame.context->drawTextureRect(white.get(), 0, 0, 4, 4, 16, 0, 8, 8, 1, false, false);
    frame.context->drawTextureRect(red.get(), 0, 0, 4, 4, 4, 0, 16, 8, 1, false, false);
    frame.context->drawTextureRect(white.get(), 0, 0, 4, 4, 12, 0, 4, 8, 1, false, false);
    // Four source pixels are scaled by 2 to 8 by 8. White at alpha 0.5 over black gives 127.5,
    // read back as 128.
    frame.context->drawTexture(white.get(), 0, 0, 4, 4, 24, 0, 1, 2, 2, 0, 0.5f, false);
    // Full alpha again after the half-alpha quad, so the earlier alpha must not stick. The gap
    // from 32 to 40 stays black.
    frame.context->drawTextureRect(white.get(), 0, 0, 4, 4, 40, 0, 8, 8, 1, false, false);
    const std::vector<uint8_t> pixels = frame.readBack();
    // What each sample proves: 5 is red over the first white, 13 white over that red, 17 red over
    // the second white, and 21 the part of the second white that the red, ending at 20, leaves
    // free. Sorting the quads by texture would get 13 or 17 wrong.
    expectRedAndGreenOnRowFour(frame, pixels, {{1, 255, 255}, {5, 255, 0}, {13, 255, 255}, {17, 255, 0},
                                               {21, 255, 255}, {25, 128, 128}, {35, 0, 0}, {41, 255, 255}});
}

TEST(DrawingD3D11, QuadsHeldBackAreDrawnBeforeTheirTextureOrTargetChanges)
{
    Frame frame(32, 8);
    auto picture = frame.texture(4, 4, ZBTexture::kFormatRGBA, solidPixels(4, 4, 255, 255, 255, 255), true);
    ZBTextureDirect3D11 target(true, frame.context);
    ASSERT_TRUE(target.initDrawToTexture(8, 8, ZBTexture::kFormatRGBA, false));
    frame.context->clear();
    frame.context->drawTextureRect(picture.get(), 0, 0, 4, 4, 0, 0, 8, 8, 1, false, false);
    // New pixels for the same texture: the quad before shows the old ones.
    const std::vector<uint8_t> green = solidPixels(4, 4, 0, 255, 0, 255);
    // The refresh replaces the pixels of a texture that a waiting quad still refers to. That quad
    // has to be drawn first, or x = 4 would turn green along with x = 12.
    ASSERT_TRUE(picture->initWithOrRefreshData(green.data(), 4, 4, ZBTexture::kFormatRGBA, false, false));
    frame.context->drawTextureRect(picture.get(), 0, 0, 4, 4, 8, 0, 8, 8, 1, false, false);
    // Drawing into a texture in between: the back buffer's quads stay in the back buffer.
    ASSERT_TRUE(frame.context->setDrawToTexture(&target, true));
    // Clears the target, not the back buffer. Were the switch not in effect yet, the quads at 0 to
    // 16 would be wiped.
    frame.context->clear();
    // Wider than the 8-pixel target, so it fills the target completely. Were it to land in the
    // back buffer instead, x = 28 would come out green.
    frame.context->drawTextureRect(picture.get(), 0, 0, 4, 4, 0, 0, 32, 8, 1, false, false);
    ASSERT_TRUE(frame.context->setDrawToTexture(&target, false));
    // Reads the target as a texture, which needs drawing into it to have been ended by the call
    // before.
    frame.context->drawTextureRect(&target, 0, 0, 8, 8, 16, 0, 8, 8, 1, false, false);
    const std::vector<uint8_t> pixels = frame.readBack();
    expectRedAndGreenOnRowFour(frame, pixels, {{4, 255, 255}, {12, 0, 255}, {17, 0, 255}, {22, 0, 255}, {28, 0, 0}});
}

TEST(DrawingD3D11, RotationTurnsPlusXTowardsPlusYAboutTheCentre)
{
    Frame frame(80, 80);
    auto texture = frame.texture(40, 20, ZBTexture::kFormatRGBA,
                                 twoHalves(40, 20, {255, 0, 0, 255}, {0, 255, 0, 255}));
    frame.context->clear();
    // Destination (20, 30)-(60, 50), centre (40, 40): after a quarter turn it stands 20 wide, 40 high.
    frame.context->drawTexture(texture.get(), 0, 0, 40, 20, 20, 30, 1, 1, 1, 90, 1, false);
    const std::vector<uint8_t> pixels = frame.readBack();
    EXPECT_EQ(frame.pixel(pixels, 40, 55)[1], 255) << "the right half went below the centre";
    EXPECT_EQ(frame.pixel(pixels, 40, 25)[0], 255) << "the left half above it";
    // This pixel and (55, 40) lie inside the unrotated rectangle but outside the turned one, so
    // they show that the quad itself turned and not just its texture.
    EXPECT_FALSE(lit(frame.pixel(pixels, 25, 40)));
    EXPECT_FALSE(lit(frame.pixel(pixels, 55, 40)));
    EXPECT_TRUE(lit(frame.pixel(pixels, 40, 21)));
    EXPECT_FALSE(lit(frame.pixel(pixels, 40, 19)));
}

TEST(DrawingD3D11, NearestFilterTexturesKeepHardEdgesWhenMagnified)
{
    Frame frame(8, 8);
    struct Case {
        bool nearest;
        bool hardEdge;
    };
    // Nearest, linear, then nearest again on one context: a sampler left over from the case before
    // would fail the second or the third round.
    for (const Case& c : {Case{true, true}, Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.nearest);
        auto texture = frame.texture(2, 1, ZBTexture::kFormatRGBA, {0, 0, 0, 255, 255, 255, 255, 255});
        texture->setNearestFilter(c.nearest);
        frame.context->clear();
        frame.context->drawTextureRect(texture.get(), 0, 0, 2, 1, 0, 0, 8, 4, 1, false, false);
        const std::vector<uint8_t> pixels = frame.readBack();
        // Two texels over 8 pixels put the edge between x = 3 and x = 4. Linear filtering samples
        // pixel 3 at 0.875, which is 0.375 of the way from the black texel's centre to the white
        // one's, about 96; pixel 4 gives about 159.
        const uint8_t beforeEdge = frame.pixel(pixels, 3, 1)[0], afterEdge = frame.pixel(pixels, 4, 1)[0];
        if (c.hardEdge) {
            EXPECT_EQ(beforeEdge, 0);
            EXPECT_EQ(afterEdge, 255);
        } else {
            EXPECT_GT(beforeEdge, 40) << "linear filtering blends across the edge";
            EXPECT_LT(afterEdge, 215);
        }
    }
}

TEST(DrawingD3D11, MasksCutAlphaByTheirDarkestReading)
{
    Frame frame(8, 4);
    auto white = frame.texture(4, 1, ZBTexture::kFormatRGBA, solidPixels(4, 1, 255, 255, 255, 255));
    std::vector<uint8_t> brightness(8 * 4), fading(8 * 4);
    for (int i = 0; i < 8; ++i) {
        // The first mask carries its values in the colour with full alpha, the second in alpha
        // with white colour, so both ways of darkening are read. Grey climbs 0, 32 to 224 while
        // alpha falls 255, 223 to 31.
        const uint8_t grey = uint8_t(i * 32), alpha = uint8_t(255 - i * 32);
        std::memcpy(&brightness[size_t(i) * 4], std::array<uint8_t, 4>{grey, grey, grey, 255}.data(), 4);
        std::memcpy(&fading[size_t(i) * 4], std::array<uint8_t, 4>{255, 255, 255, alpha}.data(), 4);
    }
    auto mask1 = frame.texture(8, 1, ZBTexture::kFormatRGBA, brightness);
    auto mask2 = frame.texture(8, 1, ZBTexture::kFormatRGBA, fading);
    struct Case {
        const char* name;
        bool second;
        std::array<int, 4> expected;   // red of pixels 0..3 over black: 255 x alpha
    };
    // Offset 2 reads the first mask from texel 2: 64, 96, 128, 160. The second gives 255, 223,
    // 191, 159, so the smaller values are 64, 96, 128, 159. Multiplying the masks instead would
    // leave about 100 at pixel 3.
    const Case cases[] = {
        {"one mask, offset 2", false, {64, 96, 128, 160}},
        {"two masks: the smaller", true, {64, 96, 128, 159}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame.context->clear();
        frame.context->drawTextureMasked(white.get(), 0, 0, 4, 1, 0, 0, mask1.get(), 2, 0,
                                         c.second ? mask2.get() : nullptr, 0, 0, 1, 1, 0);
        const std::vector<uint8_t> pixels = frame.readBack();
        for (int x = 0; x < 4; ++x)
            EXPECT_NEAR(frame.pixel(pixels, x, 0)[0], c.expected[size_t(x)], 2) << x;
    }
}

// How far from the centre, in pixels, the effect quad's edge lands for a scale: the camera at
// 3.62 with a 45-degree view sees 3.62 x tan(22.5 degrees) up and 16/9 of that across.
double effectHalfExtent(double halfExtent, double scale, double pixelsToEdge, double aspect)
{
    // Half of the 45-degree angle is pi / 8. The view's half height is 3.62 x 0.4142 = 1.4995, so
    // a quad of half height 1.5 at scale 1 reaches 360 x 1.5 / 1.4995, just past the 360 pixels to
    // the edge.
    const double seen = 3.62 * std::tan(M_PI / 8) * aspect;
    return pixelsToEdge * halfExtent * scale / seen;
}

TEST(DrawingD3D11, TheEffectQuadFillsTheSixteenByNineView)
{
    Frame frame(1280, 720);
    ZBTextureDirect3D11 white(true, frame.context);
    ASSERT_TRUE(white.initWithOrRefreshData(solidPixels(8, 8, 255, 255, 255, 255).data(), 8, 8, 1, false, false));
    for (float scale : {1.0f, 0.5f}) {
        SCOPED_TRACE(scale);
        frame.context->clear();
        frame.context->drawTextureWithEffect(&white, 0, 0, scale, scale, 0, 1, false, false);
        const std::vector<uint8_t> pixels = frame.readBack();
        const double halfWidth = effectHalfExtent(8.0 / 3.0, scale, 640, 16.0 / 9.0);
        const double halfHeight = effectHalfExtent(1.5, scale, 360, 1.0);
        // At scale 0.5 the half extents are about 320.1 and 180.1, giving columns 320 to 959 and
        // rows 180 to 539. The -1 turns the right and bottom edges into the last covered pixel.
        const int left = int(std::lround(640 - halfWidth)), right = int(std::lround(640 + halfWidth)) - 1;
        const int top = int(std::lround(360 - halfHeight)), bottom = int(std::lround(360 + halfHeight)) - 1;
        // Samples sit one pixel inside the edges and are clamped to the frame, because at scale 1
        // the quad reaches slightly beyond it.
        for (int x : {std::max(left, 0) + 1, 640, std::min(right, 1279) - 1})
            for (int y : {std::max(top, 0) + 1, 360, std::min(bottom, 719) - 1})
                EXPECT_EQ(frame.pixel(pixels, x, y)[0], 255) << x << "," << y;
        // At scale 1 left is 0 and there is no pixel outside the quad to look at. The two-pixel
        // distance allows for rounding at the edge.
        if (left > 1) {
            EXPECT_FALSE(lit(frame.pixel(pixels, left - 2, 360)));
            EXPECT_FALSE(lit(frame.pixel(pixels, right + 2, 360)));
            EXPECT_FALSE(lit(frame.pixel(pixels, 640, top - 2)));
            EXPECT_FALSE(lit(frame.pixel(pixels, 640, bottom + 2)));
        }
    }
}

TEST(DrawingD3D11, AnEffectReadsTheTexturesParameterBlockAndALargerOneGrowsTheBuffer)
{
    Frame frame(32, 18);
    auto first = frame.texture(4, 4, ZBTexture::kFormatRGBA, solidPixels(4, 4, 255, 255, 255, 255));
    first->setShaderInputUniforms(true);
    ASSERT_TRUE(first->setShaderEffect("uniform float _iTime;\n"
                                       "float4 effect(VOut input) { return float4(_iTime, 0.0, mix_, 1.0); }\n",
                                       "effect"));
    ZBShaderParams params;
    params.iTime = 0.5f;
    params.iSampleRate = 25000;
    first->setShaderParams(params);
    first->setMix(1.0f);
    frame.context->clear();
    frame.context->drawTextureWithEffect(first.get(), 0, 0, 1, 1, 0, 1, false, true);
    // The effect text is compiled by the first draw that uses it, so the pending flag and the
    // shader can only be checked after drawing.
    EXPECT_FALSE(first->effectPending);
    EXPECT_TRUE(first->effectShader);
    ASSERT_TRUE(frame.context->effectConstantBuffer);
    // A constant buffer's size is a multiple of 16 bytes, so a block with a single 4-byte float
    // still takes 16.
    EXPECT_EQ(frame.context->effectConstantBuffer->desc().byteWidth, 16u);
    std::vector<uint8_t> pixels = frame.readBack();
    EXPECT_NEAR(frame.pixel(pixels, 16, 9)[0], 128, 1) << "_iTime";
    EXPECT_EQ(frame.pixel(pixels, 16, 9)[2], 255) << "mix_ from the quad block";

    auto second = frame.texture(4, 4, ZBTexture::kFormatRGBA, solidPixels(4, 4, 255, 255, 255, 255));
    second->setShaderInputUniforms(true);
    ASSERT_TRUE(second->setShaderEffect(
        "uniform float3 _iResolution;\nuniform float _iTime;\nuniform float _iTimeDelta;\nuniform int _iFrame;\n"
        "uniform float _iFrameRate;\nuniform float _iSampleRate;\n"
        "float4 effect(VOut input) { return float4(_iTime, _iSampleRate / 100000.0, "
        "float(_iFrame) / 255.0, 1.0); }\n",
        "effect"));
    params.iFrame = 51;
    second->setShaderParams(params);
    frame.context->clear();
    frame.context->drawTextureWithEffect(second.get(), 0, 0, 1, 1, 0, 1, false, true);
    // Three floats of _iResolution and five more 4-byte values make 32 bytes. The buffer made for
    // the first effect holds 16, so it must be replaced before this draw.
    EXPECT_EQ(frame.context->effectConstantBuffer->desc().byteWidth, 32u);
    pixels = frame.readBack();
    EXPECT_NEAR(frame.pixel(pixels, 16, 9)[0], 128, 1);
    // 25,000 / 100,000 is 0.25, or 64 as a byte. Being the last value of the second 16 bytes, it
    // comes out wrong if the buffer was not enlarged or the offsets slipped.
    EXPECT_NEAR(frame.pixel(pixels, 16, 9)[1], 64, 1) << "_iSampleRate, the last input of the block";
    EXPECT_NEAR(frame.pixel(pixels, 16, 9)[2], 51, 1) << "_iFrame";

    // Without shader inputs asked for, the effect still draws, from the quad block.
    auto broken = frame.texture(4, 4, ZBTexture::kFormatRGBA, solidPixels(4, 4, 0, 255, 0, 255));
    // Setting the text succeeds even though it does not compile; the error appears in the log at
    // the draw below.
    ASSERT_TRUE(broken->setShaderEffect("float4 effect(VOut input) { return nonsense; }\n", "effect"));
    testing::internal::CaptureStderr();
    frame.context->clear();
    frame.context->drawTextureWithEffect(broken.get(), 0, 0, 1, 1, 0, 1, false, true);
    EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(), "error compiling shader:"), 1);
    pixels = frame.readBack();
    EXPECT_EQ(frame.pixel(pixels, 16, 9)[1], 255) << "a failed effect draws the plain picture";
}

}  // namespace
}  // namespace d3dtest
