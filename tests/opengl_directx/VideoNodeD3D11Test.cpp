// The video node over the Direct3D-shaped back end: a second window's mirror opens its own copy of
// the main window's shared video texture and draws it only under the texture's keyed mutex.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "gui_nodes/ZBNodeVideo.h"
#include "tests/opengl_directx/D3D11TestSupport.h"

namespace d3dtest {
namespace {

// Steps two threads take in turn.
class Turns {
public:
    void reach(int step)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            current = step;
        }
        changed.notify_all();
    }
    void await(int step)
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return current >= step; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int current = 0;
};

// A window's context that keeps what each textured quad would show: the drawing itself belongs to
// the context's drawing routines, so the test reads the drawn texture back at the moment of the draw.
class CapturingContext : public ZBRenderContextD3D11 {
public:
    using ZBRenderContextD3D11::ZBRenderContextD3D11;
    void drawTextureRect(ZBTexture* texture, float, float, float, float, float, float, float, float, int32_t, bool,
                         bool flip) override
    {
        Drawn drawn{texture, flip, std::vector<uint8_t>(size_t(texture->getWidth() * texture->getHeight() * 4))};
        texture->readPixels(drawn.pixels.data(), texture->getWidth(), texture->getHeight());
        draws.push_back(std::move(drawn));
    }
    struct Drawn {
        ZBTexture* texture;
        bool flip;
        std::vector<uint8_t> pixels;
    };
    std::vector<Drawn> draws;
};

struct CapturingWindow {
    CapturingWindow() : window(8, 8), context(std::make_shared<CapturingContext>(0, &window))
    {
        context->engine = 1;
        EXPECT_TRUE(context->createD3DDeviceForOutput());
        context->swapChainReady = context->createSwapChainAndViewsForOutput();
        EXPECT_TRUE(context->swapChainReady);
    }
    ZBOffscreenD3D11Window window;
    std::shared_ptr<CapturingContext> context;
};

ZBNodeVideo* placed(ZBNodeVideo& node, int32_t w, int32_t h)
{
    node.width = float(w);
    node.height = float(h);
    node.x = node.y = 0;
    node.visible = 1;
    return &node;
}

TEST(VideoNodeD3D11, AMirrorShowsItsCopyOfTheSharedMixAndSkipsAFrameWhileTheProducerDraws)
{
    enum Step { producerHolds = 1, consumerSkipped, producerReleased, consumerDone };
    Turns turns;
    CapturingWindow producerWindow;
    ZBNodeVideo master(nullptr, nullptr, 1.0f, 388, -1, -1);
    ZBNodeVideo mirror(nullptr, nullptr, 1.0f, 388, -1, -1);
    ZBDrawNode::addMirror(placed(master, 8, 8), placed(mirror, 8, 8));

    auto mix = std::make_unique<ZBTextureDirect3D11>(false, producerWindow.context);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(mix->initDrawToTexture(8, 8, ZBTexture::kFormatRGBA, true));
    testing::internal::GetCapturedStderr();
    master.setVideoTexture(mix.get(), true);
    ASSERT_EQ(mirror.pendingSource, mix.get());

    size_t drawsWhileHeld = 99;
    std::vector<CapturingContext::Drawn> mirrorDraws;
    bool ownsCopy = false;
    std::thread secondWindow([&] {
        CapturingWindow consumer;
        const auto device = consumer.context->getDevice();
        turns.await(producerHolds);
        testing::internal::CaptureStderr();
        mirror.draw(0.02f, consumer.context.get(), 0, 0);   // opens the copy, cannot draw it
        testing::internal::GetCapturedStderr();
        drawsWhileHeld = consumer.context->draws.size();
        ownsCopy = mirror.ownsTexture != 0;
        turns.reach(consumerSkipped);
        turns.await(producerReleased);
        master.setVideoTexture(mix.get(), true);   // the next frame of the mix: nothing new to open
        mirror.draw(0.02f, consumer.context.get(), 0, 0);
        mirrorDraws = std::move(consumer.context->draws);
        mirror.releaseTexture();   // the window's graphics go on its own thread
        consumer.context.reset();
        device->releaseThread();
        turns.reach(consumerDone);
    });

    // The producer draws the mix green while it holds the mutex.
    ASSERT_TRUE(mix->acquireSync(nullptr, 0, 50));
    turns.reach(producerHolds);
    turns.await(consumerSkipped);
    ASSERT_TRUE(producerWindow.context->setDrawToTexture(mix.get(), true));
    const float green[4] = {0, 1, 0, 1};
    producerWindow.context->getDeviceContext()->clearRenderTargetView(*mix->renderTargetView, green);
    producerWindow.context->setDrawToTexture(mix.get(), false);
    EXPECT_TRUE(mix->releaseSync(nullptr, 0));
    turns.reach(producerReleased);
    secondWindow.join();

    EXPECT_TRUE(ownsCopy) << "the mirror's own shared copy";
    EXPECT_EQ(drawsWhileHeld, 0u) << "skipped while the producer held the mutex";
    ASSERT_EQ(mirrorDraws.size(), 1u) << "the next frame shows the mix";
    EXPECT_NE(mirrorDraws[0].texture, mix.get());
    EXPECT_TRUE(mirrorDraws[0].flip);
    EXPECT_EQ(mirrorDraws[0].pixels, solidPixels(8, 8, 0, 255, 0, 255));

    // The master shows the producer's own texture; releasing its graphics leaves the texture alone.
    master.draw(0.02f, producerWindow.context.get(), 0, 0);
    ASSERT_EQ(producerWindow.context->draws.size(), 1u);
    EXPECT_EQ(producerWindow.context->draws[0].texture, mix.get());
    master.releaseTexture();
    EXPECT_TRUE(mix->isShared());
    EXPECT_TRUE(mix->acquireSync(nullptr, 0, 5)) << "every draw gave the mutex back";
    mix->releaseSync(nullptr, 0);
}

}  // namespace
}  // namespace d3dtest
