/*
 * Tests a swap chain on an offscreen surface: buffer sizes, the row order and pitch of finished
 * pictures, the pace of presents, and recovery from an injected device loss. ChainRig joins a
 * small Rig to a 320 by 180 chain. Its drawIntoBuffer swaps the chain's buffer in as the rig's
 * target, so that the rig's clear and drawQuad paint what present or the context's readBack then
 * delivers. The loss test ends each case by drawing on a new device.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/GfxSwapChain.h"
#include "tests/platform/GfxTestSupport.h"

namespace gfxtest {
namespace {

struct ChainRig {
    ChainRig() : rig(1, 1), surface(std::make_shared<OffscreenSurface>(320, 180)) {
        EXPECT_EQ(createSwapChain(rig.device, surface, {}, &chain), Result::ok);
    }
    // Points the rig's drawing at buffer 0 of the chain.
    void drawIntoBuffer() {
        std::shared_ptr<Texture2D> buffer;
        ASSERT_EQ(chain->getBuffer(0, &buffer), Result::ok);
        ASSERT_EQ(rig.device->createRenderTargetView(buffer, &rig.targetView), Result::ok);
        // The rig's clear uses targetView and its projection uses width and height, so these must
        // change together with the target. The staging texture keeps its 1 by 1 size, which is why
        // the tests here read pictures through the hook or the context instead of Rig::readBack.
        rig.target = buffer;
        rig.width = buffer->desc().width;
        rig.height = buffer->desc().height;
        rig.context->setRenderTargets(rig.targetView);
        rig.context->setViewports({0, 0, float(rig.width), float(rig.height), 0, 1});
    }
    // A buffer of the colour given with its top row white: which way up a picture comes out.
    void drawWhiteTopRowOver(float r, float g, float b) {
        drawIntoBuffer();
        rig.clear(r, g, b, 1);
        auto white = rig.texture(1, 1, Format::rgba8Unorm, {255, 255, 255, 255});
        // One pixel high, so it covers row 0 and leaves the other rows in the clear colour.
        rig.drawQuad(white, 0, 0, float(rig.width), 1);
    }
    Rig rig;
    std::shared_ptr<OffscreenSurface> surface;
    std::shared_ptr<SwapChain> chain;
};

TEST(GfxSwapChain, BuffersFollowResizesAndTheSurfaceSize) {
    ChainRig c;
    std::shared_ptr<Texture2D> first, second, third;
    ASSERT_EQ(c.chain->getBuffer(0, &first), Result::ok);
    EXPECT_EQ(first->desc().width, 320);
    EXPECT_EQ(first->desc().height, 180);
    EXPECT_EQ(c.chain->getBuffer(1, &second), Result::invalidCall);
    ASSERT_EQ(c.chain->resizeBuffers(0, 640, 360, Format::unknown), Result::ok);
    ASSERT_EQ(c.chain->getBuffer(0, &second), Result::ok);
    // The test still holds the old buffer here; the resize succeeds all the same and puts a
    // different texture in slot 0.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->desc().width, 640);
    EXPECT_EQ(second->desc().height, 360);
    c.surface->setSize(800, 450);
    // A width and height of 0 take the surface's present size, here the 800 by 450 just set.
    ASSERT_EQ(c.chain->resizeBuffers(0, 0, 0, Format::unknown), Result::ok);
    ASSERT_EQ(c.chain->getBuffer(0, &third), Result::ok);
    EXPECT_EQ(third->desc().width, 800);
    EXPECT_EQ(third->desc().height, 450);
}

TEST(GfxSwapChain, PresentHandsTheHookThePictureTopRowFirst) {
    ChainRig c;
    c.drawWhiteTopRowOver(0, 0, 1);
    std::vector<uint8_t> picture;
    int width = 0, height = 0;
    c.chain->setPresentHook([&](const std::vector<uint8_t>& rgba, int w, int h) {
        // Copied out of the hook so that the checks can run after present has returned.
        picture = rgba;
        width = w;
        height = h;
    });
    ASSERT_EQ(c.chain->present(0, 0), Result::ok);
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 180);
    const uint8_t* top = &picture[0];
    // Start of the last row: 179 rows of 320 * 4 bytes, with no padding between them, give offset
    // 229120.
    const uint8_t* bottom = &picture[size_t(179) * 320 * 4];
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(top[2], 255);
    // Red tells the rows apart, 255 in white and 0 in blue; the blue byte is 255 in both.
    EXPECT_EQ(bottom[0], 0);
    EXPECT_EQ(bottom[2], 255);
}

// What a window surface reads the back buffer with: top row first, straight into the caller's
// memory at the caller's row pitch, the bytes between rows left alone.
TEST(GfxSwapChain, ReadBackGivesTheTopRowFirstAtTheCallersPitch) {
    ChainRig c;
    c.drawWhiteTopRowOver(1, 0.5f, 0);
    // 320 * 4 + 12 = 1292 bytes a row, which leaves 12 bytes of 0xAB after each row to show any
    // stray write.
    const unsigned pitch = unsigned(c.rig.width) * 4 + 12;
    std::vector<uint8_t> picture(size_t(pitch) * c.rig.height, 0xAB);
    ASSERT_EQ(c.rig.context->readBack(*c.rig.target, picture.data(), pitch), Result::ok);
    const uint8_t* top = &picture[0];
    const uint8_t* bottom = &picture[size_t(c.rig.height - 1) * pitch + size_t(c.rig.width - 1) * 4];
    EXPECT_EQ(std::vector<uint8_t>(top, top + 4), std::vector<uint8_t>({255, 255, 255, 255}));
    EXPECT_EQ(bottom[0], 255);
    // 0.5 * 255 is 127.5, so rounding either way is accepted.
    EXPECT_NEAR(bottom[1], 128, 1);
    EXPECT_EQ(bottom[2], 0);
    EXPECT_EQ(bottom[3], 255);
    EXPECT_EQ(picture[size_t(c.rig.width) * 4], 0xAB) << "the bytes after a row are the caller's";

    auto grey = c.rig.texture(3, 2, Format::r8Unorm, {1, 2, 3, 4, 5, 6});
    // Rows of 3 one-byte pixels at a pitch of 4: one filler byte must survive after each row, the
    // last one included.
    std::vector<uint8_t> greyRows(8, 0xAB);
    ASSERT_EQ(c.rig.context->readBack(*grey, greyRows.data(), 4), Result::ok);
    EXPECT_EQ(greyRows, std::vector<uint8_t>({1, 2, 3, 0xAB, 4, 5, 6, 0xAB}));

    EXPECT_EQ(c.rig.context->readBack(*c.rig.target, nullptr, pitch), Result::invalidCall);
    // 1292 - 16 = 1276 is shorter than the 1280 bytes of a row. The next pitch, 1290, would hold a
    // row but is not a multiple of the 4-byte pixel, and is refused too.
    EXPECT_EQ(c.rig.context->readBack(*c.rig.target, picture.data(), pitch - 16), Result::invalidCall);
    EXPECT_EQ(c.rig.context->readBack(*c.rig.target, picture.data(), pitch - 2), Result::invalidCall);
}

TEST(GfxSwapChain, SixtyPresentsWithSyncIntervalOneTakeAboutASecond) {
    ChainRig c;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 60; ++frame) ASSERT_EQ(c.chain->present(1, 0), Result::ok);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Checks just the lower bound, so a slow machine cannot fail it; presents that did not wait
    // would finish far sooner.
    EXPECT_GE(seconds, 0.95);
}

TEST(GfxDeviceLoss, InjectedLossIsReportedAndANewDeviceDraws) {
    struct Case {
        const char* name;
        bool onResize;
        // code is what the failing call returns, reason is what the test injects, and
        // removedReason is what the device must report afterwards.
        Result code, reason, removedReason;
    };
    const Case cases[] = {
        {"removed on present", false, Result::deviceRemoved, Result::deviceHung, Result::deviceHung},
        {"reset on resize", true, Result::deviceReset, Result::deviceReset, Result::deviceReset},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Held by pointer so that the lost device can be destroyed inside the loop, before the
        // fresh one is made.
        auto c = std::make_unique<ChainRig>();
        c->drawIntoBuffer();
        auto texture = c->rig.texture(1, 1, Format::rgba8Unorm, {1, 2, 3, 4});
        c->rig.device->failNextPresent(k.code, k.reason);
        // The injected failure strikes a resize as well as a present, which the second case relies
        // on.
        const Result result = k.onResize ? c->chain->resizeBuffers(0, 0, 0, Format::unknown) : c->chain->present(1, 0);
        EXPECT_EQ(result, k.code);
        EXPECT_EQ(c->rig.device->removedReason(), k.removedReason);
        // Stale objects refuse work harmlessly and go without trouble.
        std::shared_ptr<Texture2D> another;
        // Creation answers deviceRemoved in both cases, even when the loss itself was reported as
        // deviceReset.
        EXPECT_EQ(c->rig.device->createTexture2D({1, 1, Format::rgba8Unorm, Usage::defaultUsage, bindShaderResource, 0, 0},
                                                 nullptr, &another),
                  Result::deviceRemoved);
        EXPECT_NE(c->chain->present(0, 0), Result::ok);
        // These two calls return no result, so the test is that they come back at all on a lost
        // device.
        c->rig.context->draw(4, 0);
        c->rig.clear(1, 1, 1, 1);
        MappedSubresource mapped;
        EXPECT_EQ(c->rig.context->map(*c->rig.staging, MapType::read, &mapped), Result::deviceRemoved);
        texture.reset();
        c.reset();

        Rig fresh(2, 2);
        fresh.clear(0, 1, 0, 1);
        const auto pixels = fresh.readBack();
        EXPECT_EQ(fresh.pixel(pixels, 1, 1)[1], 255);
    }
}

}  // namespace
}  // namespace gfxtest
