#include <gtest/gtest.h>

#include <thread>

#include "tests/platform/GfxTestSupport.h"

namespace gfxtest {
namespace {

// What a render thread does: its own device, frames of its own colour with a quad, every
// frame read back and checked, the context let go at the end.
void renderFrames(uint8_t red, int frames, int* goodFrames) {
    Rig rig(64, 32);
    auto white = rig.texture(1, 1, Format::rgba8Unorm, {255, 255, 255, 255});
    for (int frame = 0; frame < frames; ++frame) {
        rig.clear(red / 255.0f, 0, 0, 1);
        rig.drawQuad(white, float(frame % 32), 8, 16, 16);
        const auto pixels = rig.readBack();
        const uint8_t* background = rig.pixel(pixels, 63, 0);
        const uint8_t* quad = rig.pixel(pixels, frame % 32 + 8, 16);
        if (background[0] == red && background[1] == 0 && quad[1] == 255) ++*goodFrames;
    }
    rig.device->releaseThread();
}

TEST(GfxThreads, TwoThreadsDrawOnTwoDevicesAtOnce) {
    constexpr int frames = 24;
    int goodA = 0, goodB = 0;
    std::thread a(renderFrames, uint8_t(200), frames, &goodA);
    std::thread b(renderFrames, uint8_t(60), frames, &goodB);
    a.join();
    b.join();
    EXPECT_EQ(goodA, frames);
    EXPECT_EQ(goodB, frames);
}

TEST(GfxThreads, ADeviceWhoseThreadLetGoRefusesWorkAndDropsReleases) {
    std::unique_ptr<Rig> rig;
    std::shared_ptr<Texture2D> texture;
    std::thread renderThread([&] {
        rig = std::make_unique<Rig>(4, 4);
        texture = rig->texture(1, 1, Format::rgba8Unorm, {1, 2, 3, 4});
        rig->device->releaseThread();
    });
    renderThread.join();
    texture.reset();  // nothing to delete it in any more: dropped, not queued
    std::shared_ptr<Texture2D> another;
    EXPECT_EQ(rig->device->createTexture2D({1, 1, Format::rgba8Unorm, Usage::defaultUsage, bindShaderResource, 0, 0},
                                           nullptr, &another),
              Result::invalidCall);
    rig.reset();
}

}  // namespace
}  // namespace gfxtest
