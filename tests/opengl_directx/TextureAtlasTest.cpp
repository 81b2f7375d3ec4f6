/*
 * Draws pictures through a Direct3D 11 context frame after frame and checks when the texture atlas
 * takes them over, and that the pixels stay the same when it does. Scene issues one fixed list of
 * draws into a Frame, and expectAlike compares a frame drawn from the pictures' own textures with
 * one drawn from the atlas. A picture is copied once it has stayed unchanged over a run of frames,
 * so the tests loop by ZBTextureAtlas::kSteadyFrames before they look at an atlasEntry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "opengl_directx/ZBTextureAtlas.h"
#include "opengl_directx/ZBTextureDirect3D11.h"
#include "tests/opengl_directx/D3D11TestSupport.h"

namespace d3dtest {
namespace {

// A picture whose every pixel differs from its neighbours, so a misplaced or misfiltered sample
// shows; opaque at the edges, half transparent inside.
std::vector<uint8_t> patterned(int32_t w, int32_t h, uint8_t seed)
{
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // The sums wrap at 256 when narrowed: with seed 1, x = 7 and y = 0 the first byte is
            // 259 + 1 = 260, stored as 4.
            p[0] = uint8_t(x * 37 + y * 11 + seed);
            p[1] = uint8_t(x * 5 + y * 53 + seed * 3);
            p[2] = uint8_t((x ^ y) * 29 + seed);
            p[3] = x == 0 || y == 0 || x == w - 1 || y == h - 1 ? 255 : 128;
        }
    return pixels;
}

// Two frames of the scene below: the same pixels above the turned quad; where a quad is turned, a
// filtered sample may round one level differently (its texture coordinates are others).
void expectAlike(const Frame& frame, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // The loop below indexes b by a's size, so unequal sizes have to end the comparison here.
    ASSERT_EQ(a.size(), b.size());
    // For the 320 pixel wide frame this is 121,600 bytes: rows 0 to 94 have to match exactly.
    const size_t aboveTheTurnedQuad = size_t(frame.width) * 95 * 4;
    int differing = 0, apart = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int difference = std::abs(int(a[i]) - int(b[i]));
        if (i < aboveTheTurnedQuad) {
            EXPECT_EQ(difference, 0) << "byte " << i;
        }
        // Counts bytes, not pixels: one pixel can add up to four.
        differing += difference != 0;
        apart = std::max(apart, difference);
    }
    EXPECT_LE(apart, 1);
    EXPECT_LE(differing, 16);
}

// One frame drawn as the skin draws: pictures one after another, stretched, turned, in part,
// with the source's edge filtered when magnified.
struct Scene {
    // The scene keeps a reference to the frame, so the frame has to outlive it. The label is made
    // dynamic, which lets a test rewrite its pixels at the same size.
    explicit Scene(Frame& frame)
        : frame(frame),
          skin(frame.texture(300, 200, ZBTexture::kFormatRGBA, patterned(300, 200, 1))),
          label(frame.texture(52, 26, ZBTexture::kFormatRGBA, patterned(52, 26, 2), true)),
          button(frame.texture(24, 22, ZBTexture::kFormatRGB, patterned(24, 22, 3)))
    {
    }
    std::vector<uint8_t> draw()
    {
        frame.begin();
        frame.context->clear();
        ZBRenderContextD3D11& c = *frame.context;
        c.drawTextureRect(skin.get(), 0, 0, 300, 200, 0, 0, 300, 200, 1, false, false);
        // Puts the label's opaque top left pixel at (10, 10) of the frame, where a test below
        // reads it.
        c.drawTextureRect(label.get(), 0, 0, 52, 26, 10, 10, -1, -1, 1, false, false);
        c.drawTexture(skin.get(), 40, 30, 60, 40, 100, 20, 1, 1, 1, 0, 1, false);
        c.drawTextureRect(button.get(), 0, 0, 24, 22, 200, 10, 72, 66, 1, false, false);
        c.drawTexture(label.get(), 10, 5, 30, 15, 30, 120, 1, 1.5f, 1.5f, 33, 1, false);
        // Stretches the skin's last 10 x 10 pixels, right up to its corner, to 37 x 29: a filtered
        // sample straying past the picture would pick up whatever lies beside it in the atlas.
        c.drawTextureRect(skin.get(), 290, 190, 10, 10, 250, 140, 37, 29, 1, false, false);
        c.drawTexture(button.get(), 0, 0, 24, 22, 160, 150, 1, 1, 1, 0, 0.5f, false);
        frame.end();
        return frame.readBack();
    }
    Frame& frame;
    std::unique_ptr<ZBTextureDirect3D11> skin, label, button;
};

TEST(TextureAtlas, SteadyPicturesAreDrawnFromOneTextureWithTheSamePixels)
{
    Frame frame(320, 220);
    Scene scene(frame);
    const std::vector<uint8_t> ownTextures = scene.draw();
    EXPECT_FALSE(scene.skin->atlasEntry.copied) << "a picture just made is drawn from its own texture";
    std::vector<uint8_t> fromAtlas;
    // One frame is already drawn; these carry the pictures past the steady run, so the last one
    // comes from the atlas.
    for (int i = 0; i < ZBTextureAtlas::kSteadyFrames + 1; ++i)
        fromAtlas = scene.draw();

    for (const auto* picture : {scene.skin.get(), scene.label.get(), scene.button.get()}) {
        EXPECT_TRUE(picture->atlasEntry.copied);
        EXPECT_EQ(picture->atlasEntry.generation, scene.skin->atlasEntry.generation) << "one atlas";
    }
    EXPECT_NE(scene.skin->atlasEntry.y, scene.label->atlasEntry.y);
    expectAlike(frame, fromAtlas, ownTextures);
}

TEST(TextureAtlas, APictureThatChangesIsDrawnWithItsNewPixelsAndKeepsItsPlace)
{
    Frame frame(320, 220);
    Scene scene(frame);
    for (int i = 0; i < ZBTextureAtlas::kSteadyFrames + 1; ++i)
        scene.draw();
    ASSERT_TRUE(scene.label->atlasEntry.copied);
    // Copied by value, because the refresh below changes the entry itself.
    const ZBTextureAtlasEntry before = scene.label->atlasEntry;

    const std::vector<uint8_t> changed = patterned(52, 26, 99);
    ASSERT_TRUE(scene.label->initWithOrRefreshData(changed.data(), 52, 26, ZBTexture::kFormatRGBA, false, false));
    const std::vector<uint8_t> drawnFromItsOwn = scene.draw();
    EXPECT_FALSE(scene.label->atlasEntry.copied);
    // The corner is opaque, so the frame shows it unblended: seed 99 gives 99, 297 - 256 = 41 and
    // 99.
    EXPECT_EQ(std::memcmp(frame.pixel(drawnFromItsOwn, 10, 10), changed.data(), 3), 0);

    std::vector<uint8_t> drawnFromAtlas;
    for (int i = 0; i < ZBTextureAtlas::kSteadyFrames + 1; ++i)
        drawnFromAtlas = scene.draw();
    EXPECT_TRUE(scene.label->atlasEntry.copied);
    // The rewritten picture goes back to its old place, so a change does not use up more of the
    // atlas.
    EXPECT_EQ(scene.label->atlasEntry.x, before.x);
    EXPECT_EQ(scene.label->atlasEntry.y, before.y);
    expectAlike(frame, drawnFromAtlas, drawnFromItsOwn);
}

TEST(TextureAtlas, PicturesItCannotHoldAreDrawnFromTheirOwnTextures)
{
    Frame frame(64, 32);
    auto grey = frame.texture(8, 8, ZBTexture::kFormatGrey, std::vector<uint8_t>(64, 200));
    auto huge = frame.texture(ZBTextureAtlas::kSize, 4, ZBTexture::kFormatRGBA,
                              solidPixels(ZBTextureAtlas::kSize, 4, 0, 0, 255, 255));
    ZBTextureDirect3D11 target(true, frame.context);
    ASSERT_TRUE(target.initDrawToTexture(8, 8, ZBTexture::kFormatRGBA, false));
    // Small and four bytes a pixel, so it would fit; what keeps it out is the source rectangle
    // below, which reaches past it.
    auto edge = frame.texture(4, 4, ZBTexture::kFormatRGBA, solidPixels(4, 4, 255, 0, 0, 255));
    std::vector<uint8_t> pixels;
    for (int i = 0; i < ZBTextureAtlas::kSteadyFrames + 2; ++i) {
        frame.begin();
        frame.context->clear();
        frame.context->drawTextureRect(grey.get(), 0, 0, 8, 8, 0, 0, 8, 8, 1, false, false);
        frame.context->drawTextureRect(huge.get(), 0, 0, 8, 4, 8, 0, 8, 8, 1, false, false);
        frame.context->drawTextureRect(&target, 0, 0, 8, 8, 16, 0, 8, 8, 1, false, false);
        // A source reaching past the picture repeats the picture's edge.
        frame.context->drawTextureRect(edge.get(), 2, 0, 8, 4, 32, 0, 16, 8, 1, false, false);
        frame.end();
        pixels = frame.readBack();
    }
    EXPECT_FALSE(grey->atlasEntry.copied);
    EXPECT_FALSE(huge->atlasEntry.copied);
    EXPECT_FALSE(target.atlasEntry.copied);
    EXPECT_FALSE(edge->atlasEntry.copied);
    EXPECT_EQ(frame.pixel(pixels, 2, 2)[0], 200) << "one byte a pixel reads as red";
    EXPECT_EQ(frame.pixel(pixels, 10, 2)[2], 255);
    // Pixel 46 is 14.5 pixels into a quad showing 8 source columns over 16, so it samples at 2 +
    // 7.25 = 9.25 in a picture 4 wide.
    EXPECT_EQ(frame.pixel(pixels, 46, 4)[0], 255);
}

TEST(TextureAtlas, AFullAtlasStartsAfreshAndEveryPictureStaysRight)
{
    Frame frame(64, 32);
    // Each takes more than half the atlas: no two fit together.
    const int32_t side = ZBTextureAtlas::kSize / 2 + 100;
    auto red = frame.texture(side, side, ZBTexture::kFormatRGBA, solidPixels(side, side, 255, 0, 0, 255));
    auto green = frame.texture(side, side, ZBTexture::kFormatRGBA, solidPixels(side, side, 0, 255, 0, 255));
    uint64_t generations = 0, lastGeneration = 0;
    for (int i = 0; i < 4 * ZBTextureAtlas::kSteadyFrames; ++i) {
        SCOPED_TRACE(i);
        frame.begin();
        frame.context->clear();
        frame.context->drawTextureRect(red.get(), 0, 0, 16, 16, 0, 0, 16, 16, 1, false, false);
        frame.context->drawTextureRect(green.get(), 0, 0, 16, 16, 16, 0, 16, 16, 1, false, false);
        // Red returns after green within one frame, so room made for one picture must not spoil a
        // draw of the other.
        frame.context->drawTextureRect(red.get(), 8, 8, 16, 16, 32, 0, 16, 16, 1, false, false);
        frame.end();
        const std::vector<uint8_t> pixels = frame.readBack();
        EXPECT_EQ(frame.pixel(pixels, 4, 4)[0], 255);
        EXPECT_EQ(frame.pixel(pixels, 20, 4)[1], 255);
        EXPECT_EQ(frame.pixel(pixels, 36, 4)[0], 255);
        if (green->atlasEntry.generation != lastGeneration) {
            lastGeneration = green->atlasEntry.generation;
            ++generations;
        }
    }
    EXPECT_GE(generations, 1u);
    // The loop runs four times the steady run, so this allows one fresh start per steady run.
    EXPECT_LE(generations, 4u) << "a fresh start at most every few frames";
}

} // namespace
} // namespace d3dtest
