/*
 * Checks Direct3D 11 textures by uploading, rewriting, drawing into, sharing and reading them
 * back, and comparing bytes, object identity and logged lines. Plain storage textures are copied
 * into a render target of the same size, whose readPixels then fetches the bytes through a staging
 * texture. Log lines are checked by capturing stderr around a call; googletest holds one capture
 * at a time, so each is fetched before the next begins. The last test runs a second window on its
 * own thread and uses Steps to fix the order in which the two sides take the shared texture.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "opengl_directx/ZBTextureDirect3D11.h"
#include "tests/gui/ImageTestSupport.h"
#include "tests/opengl_directx/D3D11TestSupport.h"

using namespace platform::gfx;

namespace d3dtest {
namespace {

std::vector<uint8_t> readAll(ZBTextureDirect3D11& texture)
{
    // The 0xee filling makes bytes that a read-back leaves untouched stand out in a comparison.
    std::vector<uint8_t> pixels(size_t(texture.allocatedWidth) * size_t(texture.allocatedHeight) * 4, 0xee);
    EXPECT_TRUE(texture.readPixels(pixels.data(), texture.allocatedWidth, texture.allocatedHeight));
    return pixels;
}

// Reads a storage texture back by drawing it into a render target of the same size.
std::vector<uint8_t> readThroughCopy(Frame& frame, ZBTextureDirect3D11& texture)
{
    ZBTextureDirect3D11 target(false, frame.context);
    EXPECT_TRUE(target.initDrawToTexture(texture.width, texture.height, ZBTexture::kFormatRGBA, false));
    // The null box copies the whole texture. A copy neither samples nor blends, so the target ends
    // up with the stored bytes themselves; both sides hold four bytes a pixel.
    frame.context->getDeviceContext()->copySubresourceRegion(*target.texture, 0, 0, *texture.texture, nullptr);
    return readAll(target);
}

TEST(TextureDirect3D11, UploadsKeepEveryFormatsBytes)
{
    Frame frame(4, 4);
    struct Case {
        const char* name;
        int32_t format;
        std::vector<uint8_t> pixels;   // 2 x 1
        std::vector<uint8_t> stored;   // what the first red-first bytes read back as
    };
    // Three-byte pixels gain a fourth byte of 255: 10, 20, 30 is stored as 10, 20, 30, 255.
    const Case cases[] = {
        {"four bytes", ZBTexture::kFormatRGBA, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"three bytes widened", ZBTexture::kFormatRGB, {10, 20, 30, 40, 50, 60}, {10, 20, 30, 255, 40, 50, 60, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Static and dynamic storage are filled in different ways later on, so both have to give
        // the same bytes.
        for (bool dynamic : {false, true}) {
            auto texture = frame.texture(2, 1, c.format, c.pixels, dynamic);
            EXPECT_EQ(texture->allocatedWidth, 2);
            EXPECT_EQ(texture->texture->desc().format, Format::rgba8Unorm);
            EXPECT_EQ(readThroughCopy(frame, *texture), c.stored);
        }
    }
    // Checked by its format alone: a one-byte texture cannot go through the four-byte target that
    // readThroughCopy uses.
    auto grey = frame.texture(3, 1, ZBTexture::kFormatGrey, {7, 8, 9});
    EXPECT_EQ(grey->texture->desc().format, Format::r8Unorm);
}

TEST(TextureDirect3D11, ADynamicTextureIsRewrittenInPlaceAndAStaticOneRefuses)
{
    Frame frame(4, 4);
    auto dynamicTexture = frame.texture(2, 2, ZBTexture::kFormatRGB, std::vector<uint8_t>(12, 0), true);
    // Holds on to the storage object so that the check after the rewrite can tell a reused texture
    // from a new one.
    const auto storage = dynamicTexture->texture;
    const std::vector<uint8_t> next = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_TRUE(dynamicTexture->initWithOrRefreshData(next.data(), 2, 2, ZBTexture::kFormatRGB, false, false));
    EXPECT_EQ(dynamicTexture->texture, storage) << "rewritten, not made again";
    EXPECT_EQ(readThroughCopy(frame, *dynamicTexture),
              (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
    // Missing pixels are refused even where the size and format match and the texture is dynamic.
    EXPECT_FALSE(dynamicTexture->initWithOrRefreshData(nullptr, 2, 2, ZBTexture::kFormatRGB, false, false));

    auto fixed = frame.texture(2, 2, ZBTexture::kFormatRGBA, solidPixels(2, 2, 1, 1, 1, 1));
    testing::internal::CaptureStderr();
    // Size and format match the existing storage, so this asks for a rewrite in place, which a
    // static texture does not allow.
    EXPECT_FALSE(fixed->initWithOrRefreshData(solidPixels(2, 2, 9, 9, 9, 9).data(), 2, 2, ZBTexture::kFormatRGBA, false,
                                              false));
    EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(), "error: D3D11: cannot update non-dynamic texture"), 1);

    // A new size makes new storage, static or not.
    EXPECT_TRUE(fixed->initWithOrRefreshData(solidPixels(3, 1, 9, 9, 9, 9).data(), 3, 1, ZBTexture::kFormatRGBA, false,
                                             false));
    EXPECT_EQ(fixed->allocatedWidth, 3);
    EXPECT_EQ(readThroughCopy(frame, *fixed), solidPixels(3, 1, 9, 9, 9, 9));
}

TEST(TextureDirect3D11, AFailedMapOnRewriteReturnsFalse)
{
    Frame frame(4, 4);
    auto texture = frame.texture(2, 2, ZBTexture::kFormatRGBA, solidPixels(2, 2, 0, 0, 0, 0), true);
    // Another thread than the device's cannot map: the layer refuses the call.
    bool rewritten = true;
    // Joining before the result is read makes the lambda's write visible here. The variable starts
    // as true, so the check passes only if the call really returned false.
    std::thread([&] {
        rewritten = texture->initWithOrRefreshData(solidPixels(2, 2, 5, 5, 5, 5).data(), 2, 2, ZBTexture::kFormatRGBA,
                                                   false, false);
    }).join();
    EXPECT_FALSE(rewritten);
    // The refused rewrite has left the old zeros in place. This read-back runs on the device's own
    // thread, so its own map is accepted.
    EXPECT_EQ(readThroughCopy(frame, *texture), solidPixels(2, 2, 0, 0, 0, 0));
}

TEST(TextureDirect3D11, ARenderTargetIsMadeOnceAndDrawingIntoItRestoresTheWindowsTarget)
{
    Frame frame(8, 8);
    ZBTextureDirect3D11 target(false, frame.context);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(target.initDrawToTexture(1280, 720, ZBTexture::kFormatRGBA, false));
    const auto storage = target.texture;
    EXPECT_TRUE(target.initDrawToTexture(1280, 720, ZBTexture::kFormatRGBA, false));
    // The capture spans both calls, so a single line means the second one found its target ready
    // and made nothing.
    EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(), "initDrawToTexture OK (w=1280, h=720)"), 1);
    EXPECT_EQ(target.texture, storage);

    const auto& deviceContext = frame.context->getDeviceContext();
    const float white[4] = {1, 1, 1, 1};
    // White first, so that the black found at the end can only come from setDrawToTexture clearing
    // the target as drawing begins.
    deviceContext->clearRenderTargetView(*target.renderTargetView, white);
    ASSERT_TRUE(frame.context->setDrawToTexture(&target, true));
    EXPECT_EQ(deviceContext->getRenderTargets(), target.renderTargetView);
    // The viewport has to follow the target: 1280 wide while drawing into the texture, and back to
    // the window's 8 afterwards.
    EXPECT_EQ(deviceContext->getViewports().width, 1280.0f);
    ASSERT_TRUE(frame.context->setDrawToTexture(&target, false));
    EXPECT_EQ(deviceContext->getRenderTargets(), frame.context->backBufferView);
    EXPECT_EQ(deviceContext->getViewports().width, 8.0f);
    const std::vector<uint8_t> pixels = readAll(target);
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 255}))
        << "cleared to black when drawing began";

    ZBTextureDirect3D11 grey(false, frame.context);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(grey.initDrawToTexture(16, 16, ZBTexture::kFormatGrey, false));
    EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(), "error: initDrawToTexture: format 3"), 1);
    // The refused initDrawToTexture has left no view to draw into, so switching to this texture
    // fails too.
    EXPECT_FALSE(grey.setDrawToTexture(true)) << "no target view";
}

TEST(TextureDirect3D11, ReadingBackReusesItsStagingTextureAndZeroFillsAWrongSize)
{
    Frame frame(4, 4);
    auto texture = frame.texture(3, 2, ZBTexture::kFormatRGBA, solidPixels(3, 2, 11, 22, 33, 44));
    ZBTextureDirect3D11 target(false, frame.context);
    ASSERT_TRUE(target.initDrawToTexture(3, 2, ZBTexture::kFormatRGBA, false));
    // Fills the target with known pixels by a plain copy, without drawing.
    frame.context->getDeviceContext()->copySubresourceRegion(*target.texture, 0, 0, *texture->texture, nullptr);
    std::vector<uint8_t> pixels(24);
    ASSERT_TRUE(frame.context->readPixels(&target, pixels.data(), 3, 2));
    EXPECT_EQ(pixels, solidPixels(3, 2, 11, 22, 33, 44));
    // The first read-back has made the staging texture; the second one, of the same size, has to
    // find and reuse it.
    const auto staging = target.stagingTexture;
    ASSERT_TRUE(target.readPixels(pixels.data(), 3, 2));
    EXPECT_EQ(target.stagingTexture, staging) << "kept between read-backs";

    // The staging texture is 3 x 2, so a request for 4 x 4 fails. The 0xee bytes show that the
    // buffer is cleared on failure and does not keep what the caller had in it.
    std::vector<uint8_t> wrong(4 * 4 * 4, 0xee);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(target.readPixels(wrong.data(), 4, 4));
    EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(), "failed: staging size differs from requested size"), 1);
    EXPECT_EQ(wrong, std::vector<uint8_t>(wrong.size(), 0));
}

TEST(TextureDirect3D11, AnAnimatedPictureFileShowsItsFirstFrame)
{
    Frame frame(4, 4);
    // Two frames of clearly different colours, so that the read-back tells which one was taken.
    const std::string gif = encodeGif({makeImage(2, 1, solid(200, 100, 50), false), makeImage(2, 1, solid(1, 2, 3), false)});
    ASSERT_FALSE(gif.empty());
    const std::string path = testing::TempDir() + "d3d11_texture_picture.gif";
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(gif.data(), 1, gif.size(), file);
        std::fclose(file);
    }
    ZBTextureDirect3D11 texture(false, frame.context);
    const bool loaded = texture.loadFromFile(path.c_str(), ZBTexture::kFormatRGBA);
    // Removed before the assertion, so that a failed load does not leave the file behind.
    std::remove(path.c_str());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(texture.width, 2);
    // The picture has no alpha of its own, so the fourth byte is filled with 255.
    EXPECT_EQ(readThroughCopy(frame, texture), solidPixels(2, 1, 200, 100, 50, 255));
    EXPECT_FALSE(texture.loadFromFile("/nonexistent/picture.png", ZBTexture::kFormatRGBA));
}

TEST(TextureDirect3D11, AnEffectsShaderInputsAreFoundInItsGlobals)
{
    Frame frame(4, 4);
    ZBTextureDirect3D11 texture(false, frame.context);
    // Constant buffers are packed in registers of 16 bytes: the float3 takes bytes 0 to 11, _iTime
    // fills 12 to 15, and the other four follow at 16, 20, 24 and 28, which makes 32 bytes in all.
    const char* inputs = "uniform float3 _iResolution;\nuniform float _iTime;\nuniform float _iTimeDelta;\n"
                         "uniform int _iFrame;\nuniform float _iFrameRate;\nuniform float _iSampleRate;\n"
                         "float4 effect(VOut input) { return float4(_iTime, _iTimeDelta, _iFrameRate + "
                         "_iSampleRate + float(_iFrame), _iResolution.x); }\n";
    const char* plain = "float4 effect(VOut input) { return input.color; }\n";
    struct Case {
        const char* name;
        const char* source;
        int32_t size;
        std::vector<int32_t> offsets;   // resolution, time, delta, frame, frame rate, sample rate
        const char* logged;
        std::function<void(ShaderBlob&)> damage;   // what happened to the compiled code, if anything
    };
    const std::vector<int32_t> none = {-1, -1, -1, -1, -1, -1};
    // The last two cases start from code that compiled well and spoil it afterwards: one clears
    // the entry point, the other claims 20 bytes of globals where the inputs need 32.
    const Case cases[] = {
        {"all six", inputs, 32, {0, 12, 16, 20, 24, 28}, "", nullptr},
        {"no globals", plain, -1, none, "error: D3DReflect cannot get global cbuffer", nullptr},
        {"code no compile made", inputs, -1, none, "error: D3DReflect failed",
         [](ShaderBlob& code) { code.entryPoint.clear(); }},
        {"globals that do not hold together", inputs, -1, none, "error: D3DReflect cannot get global cbuffer desc",
         [](ShaderBlob& code) { code.globalsSize = 20; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(texture.setShaderEffect(c.source, "effect"));
        EXPECT_TRUE(texture.effectPending);
        ShaderBlob code;
        // Compiled here by hand, because the test needs the code itself, to damage it before the
        // globals are read.
        ASSERT_TRUE(ZBRenderContextD3D11::compileShader(true, texture.device.get(), texture.effectSource.c_str(),
                                                        texture.effectEntryPoint.c_str(), &texture.effectShader,
                                                        nullptr, &code));
        if (c.damage)
            c.damage(code);
        testing::internal::CaptureStderr();
        texture.readEffectGlobals(&code);
        const std::string logged = testing::internal::GetCapturedStderr();
        // A case that names no line leaves the log unchecked.
        if (*c.logged) {
            EXPECT_EQ(countOf(logged, c.logged), 1) << logged;
            EXPECT_EQ(countOf(logged, "error: D3DReflect"), 1) << "one line for one failure: " << logged;
        }
        // One texture serves all the cases, and the first fills in every offset, so the -1 values
        // that follow show that a failed read resets what an earlier effect left.
        EXPECT_EQ(texture.globalsSize, c.size);
        EXPECT_EQ((std::vector<int32_t>{texture.offsetResolution, texture.offsetTime, texture.offsetTimeDelta,
                                        texture.offsetFrame, texture.offsetFrameRate, texture.offsetSampleRate}),
                  c.offsets);
    }
    testing::internal::CaptureStderr();
    texture.readEffectGlobals(nullptr);
    EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(), "error: PSBlob or userPixelShader not available"), 1);

    EXPECT_FALSE(texture.setShaderEffect("", "effect"));
    EXPECT_FALSE(texture.setShaderEffect(plain, nullptr));
    // 135 characters is the longest entry name accepted; 136 is one too many.
    EXPECT_FALSE(texture.setShaderEffect(plain, std::string(136, 'e').c_str())) << "entry names are bounded";
    EXPECT_TRUE(texture.setShaderEffect(plain, std::string(135, 'e').c_str()));
}

// Steps two render threads hand each other.
class Steps {
public:
    // Sets the step under the lock and wakes the waiters after letting it go. Steps have to be
    // reached in rising order, since a smaller number would overwrite a larger one and leave a
    // waiter standing.
    void reach(int step)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            current = step;
        }
        changed.notify_all();
    }
    void await(int step)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Comparing with >= lets a thread that comes late pass a step already left behind, and the
        // predicate guards against wake-ups without a change.
        changed.wait(lock, [&] { return current >= step; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    // The first step is 1, so at 0 none counts as reached.
    int current = 0;
};

TEST(TextureDirect3D11, ASharedTextureIsOrderedByItsKeyedMutexAcrossTwoWindows)
{
    // The values rise in the order in which things happen, as await compares them by size.
    enum Step { madeShared = 1, producerHolds, consumerSkipped, producerReleased, consumerDone };
    Steps steps;
    Frame producerFrame(4, 4);
    ZBTextureDirect3D11 plain(false, producerFrame.context);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(plain.acquireSync(nullptr, 0, 5));
    EXPECT_FALSE(plain.releaseSync(nullptr, 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "an unshared texture has no mutex and says nothing";

    auto producer = std::make_unique<ZBTextureDirect3D11>(false, producerFrame.context);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(producer->initDrawToTexture(4, 2, ZBTexture::kFormatRGBA, true));
    const std::string madeLog = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(madeLog, "RequestSharedHandle: w=4, h=2, handle="), 1) << madeLog;
    EXPECT_TRUE(producer->isShared());
    ASSERT_TRUE(producer->keyedMutex);

    // Each starts at the value that fails its check, so a consumer that gets nowhere cannot pass.
    bool firstTry = true, secondTry = false, opened = false;
    std::vector<uint8_t> seen(4 * 2 * 4);
    std::string consumerLog;
    std::thread consumer([&] {
        // The second window is made on this thread because a device takes calls such as map only
        // from its own thread.
        Frame consumerFrame(4, 4);
        const std::shared_ptr<Device> device = consumerFrame.context->getDevice();
        {
            bool isShared = false;
            std::unique_ptr<ZBTexture> copy =
                ZBTexture::getOrCreateFromSharedTexture(consumerFrame.context, producer.get(), isShared);
            opened = copy && isShared;
            steps.await(producerHolds);
            if (opened) {
                // The producer holds the mutex at this point, so the short wait runs out and the
                // frame is skipped.
                firstTry = copy->acquireSync(nullptr, 0, 5);
                steps.reach(consumerSkipped);
                steps.await(producerReleased);
                // Waits far longer than before, since the producer has let go and the texture is
                // there to be taken.
                secondTry = copy->acquireSync(nullptr, 0, 5000);
                copy->readPixels(seen.data(), 4, 2);
                copy->releaseSync(nullptr, 0);
            } else {
                // The main thread waits for this step, so it has to be reached even when opening
                // failed.
                steps.reach(consumerSkipped);
            }
        }
        // The copy has gone with the block above. The context goes next, and the device, kept
        // alive by the pointer taken earlier, lets go of this thread last.
        consumerFrame.context.reset();
        device->releaseThread();
        steps.reach(consumerDone);
    });
    ASSERT_TRUE(producer->acquireSync(nullptr, 0, 50));
    // Begun before the consumer is let on, so that its skipped frame is caught in the log.
    testing::internal::CaptureStderr();
    steps.reach(producerHolds);
    steps.await(consumerSkipped);
    consumerLog = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(producerFrame.context->setDrawToTexture(producer.get(), true));
    const float green[4] = {0, 1, 0, 1};
    producerFrame.context->getDeviceContext()->clearRenderTargetView(*producer->renderTargetView, green);
    producerFrame.context->setDrawToTexture(producer.get(), false);
    // Released once drawing into the texture has ended, so the consumer sees the finished green
    // and not the black it was cleared to.
    EXPECT_TRUE(producer->releaseSync(nullptr, 0));
    steps.reach(producerReleased);
    // After the join, what the consumer wrote to seen, opened and the two tries can be read
    // without a lock.
    consumer.join();

    ASSERT_TRUE(opened);
    EXPECT_FALSE(firstTry);
    EXPECT_EQ(countOf(consumerLog, "warning: skip frame (2) master=0"), 1) << consumerLog;
    EXPECT_TRUE(secondTry);
    EXPECT_EQ(seen, solidPixels(4, 2, 0, 255, 0, 255));
}

}  // namespace
}  // namespace d3dtest
