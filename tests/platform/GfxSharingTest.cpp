/*
 * Checks that a texture shared by two devices passes between them through its keyed mutex, and
 * that calls which do not fit are refused. The first test runs a producer and a consumer thread,
 * each with its own Rig, while Steps fixes their order: handle published, mutex held, consumer
 * timed out, mutex released. The locals shared by the threads need no lock, since each is written
 * before a step or a join and read after it. The second test tries the refusals on one thread.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/platform/GfxTestSupport.h"

namespace gfxtest {
namespace {

// Steps the two render threads hand each other.
class Steps {
public:
    void reach(int step) {
        {
            std::lock_guard lock(mutex_);
            // Stored as given, so steps must be reached in rising order; a lower number would
            // close a later step again.
            step_ = step;
        }
        changed_.notify_all();
    }
    void await(int step) {
        std::unique_lock lock(mutex_);
        // Comparing with >= lets a thread that arrives late pass a step already overtaken, so a
        // missed notification does no harm.
        changed_.wait(lock, [&] { return step_ >= step; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int step_ = 0;
};

// Starts at 1 because Steps begins at 0, where no step counts as reached yet.
enum Step { shared = 1, producerHolds, consumerTimedOut, producerReleased };

TEST(GfxSharing, TheKeyedMutexOrdersTwoDevicesOnTwoThreads) {
    Steps steps;
    SharedHandle handle = 0;
    // Both start as the opposite of what is expected, so a thread that ends early cannot pass the
    // checks below.
    Result consumerFirstTry = Result::ok, consumerSecondTry = Result::fail;
    std::vector<uint8_t> seen;

    std::thread producer([&] {
        Rig rig(1, 1);
        std::shared_ptr<Texture2D> texture;
        std::shared_ptr<RenderTargetView> view;
        ASSERT_EQ(rig.device->createTexture2D({4, 2, Format::rgba8Unorm, Usage::defaultUsage,
                                               bindRenderTarget | bindShaderResource, 0, miscSharedKeyedMutex},
                                              nullptr, &texture),
                  Result::ok);
        ASSERT_EQ(rig.device->createRenderTargetView(texture, &view), Result::ok);
        ASSERT_TRUE(texture->isShared());
        ASSERT_EQ(texture->sharedHandle(&handle), Result::ok);
        steps.reach(shared);
        ASSERT_EQ(texture->acquireSync(0, 50), Result::ok);
        steps.reach(producerHolds);
        steps.await(consumerTimedOut);  // holds the mutex past the consumer's 5 ms
        const float red[4] = {1, 0, 0, 1};
        rig.context->clearRenderTargetView(*view, red);
        ASSERT_EQ(texture->releaseSync(0), Result::ok);
        steps.reach(producerReleased);
        // Comes last, as the device refuses work once its thread has let go.
        rig.device->releaseThread();
    });
    std::thread consumer([&] {
        Rig rig(1, 1);
        steps.await(producerHolds);
        std::shared_ptr<Texture2D> copy;
        ASSERT_EQ(rig.device->openSharedResource(handle, &copy), Result::ok);
        EXPECT_TRUE(copy->isShared());
        // The producer waits for consumerTimedOut before it releases, so these 5 ms run out on any
        // scheduling.
        consumerFirstTry = copy->acquireSync(0, 5);
        steps.reach(consumerTimedOut);
        steps.await(producerReleased);
        consumerSecondTry = copy->acquireSync(0, 5000);
        std::shared_ptr<Texture2D> staging;
        ASSERT_EQ(rig.device->createTexture2D({4, 2, Format::rgba8Unorm, Usage::staging, 0, cpuAccessRead, 0}, nullptr,
                                              &staging),
                  Result::ok);
        // Copied while the mutex is held; the staging texture is the one created with CPU read
        // access.
        rig.context->copySubresourceRegion(*staging, 0, 0, *copy, nullptr);
        MappedSubresource mapped;
        ASSERT_EQ(rig.context->map(*staging, MapType::read, &mapped), Result::ok);
        // 16 bytes are the first row, 4 pixels of 4 bytes, so the row pitch does not matter here.
        seen.assign(static_cast<uint8_t*>(mapped.data), static_cast<uint8_t*>(mapped.data) + 16);
        rig.context->unmap(*staging);
        EXPECT_EQ(copy->releaseSync(0), Result::ok);
        rig.device->releaseThread();
    });
    producer.join();
    consumer.join();
    EXPECT_EQ(consumerFirstTry, Result::waitTimeout);
    EXPECT_EQ(consumerSecondTry, Result::ok);
    ASSERT_EQ(seen.size(), 16u);
    for (int pixel = 0; pixel < 4; ++pixel) {
        EXPECT_EQ(seen[pixel * 4 + 0], 255);
        EXPECT_EQ(seen[pixel * 4 + 1], 0);
    }
}

TEST(GfxSharing, PlainTexturesHaveNoMutexAndUnknownHandlesOpenNothing) {
    Rig rig(2, 2);
    EXPECT_FALSE(rig.target->isShared());
    EXPECT_EQ(rig.target->acquireSync(0, 5), Result::invalidCall);
    EXPECT_EQ(rig.target->releaseSync(0), Result::invalidCall);
    std::shared_ptr<Texture2D> opened;
    EXPECT_EQ(rig.device->openSharedResource(987654321, &opened), Result::fail);
    // A release without an acquire is refused and leaves the mutex free.
    std::shared_ptr<Texture2D> texture;
    ASSERT_EQ(rig.device->createTexture2D({2, 2, Format::rgba8Unorm, Usage::defaultUsage,
                                           bindRenderTarget | bindShaderResource, 0, miscSharedKeyedMutex},
                                          nullptr, &texture),
              Result::ok);
    EXPECT_EQ(texture->releaseSync(0), Result::invalidCall);
    // The key starts at 0, so 1 times out and 0 opens. Releasing with 1 then makes 1 the key that
    // opens, and the last release sets it back to 0.
    EXPECT_EQ(texture->acquireSync(1, 0), Result::waitTimeout) << "only the key of the last release opens it";
    EXPECT_EQ(texture->acquireSync(0, 0), Result::ok);
    EXPECT_EQ(texture->releaseSync(1), Result::ok);
    EXPECT_EQ(texture->acquireSync(1, 0), Result::ok);
    EXPECT_EQ(texture->releaseSync(0), Result::ok);
}

}  // namespace
}  // namespace gfxtest
