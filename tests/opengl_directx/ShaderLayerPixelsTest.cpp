// The shader layer drawing through the Direct3D-shaped back end on llvmpipe (the test program's
// Xvfb), read back at 1280 x 720.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBGlobalTaskDispatch.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"
#include "tests/opengl_directx/D3D11TestSupport.h"
#include "tests/support/ShaderLayerFolder.h"
#include "tests/support/ShaderLayerFixtures.h"

using Layer = ZBOverlayGraphicsShaderLayer;

namespace {

// Every count and column in these tests is in this output size. With 512 texels across 1280
// columns, one texel is 2.5 columns wide.
constexpr int32_t kWidth = 1280, kHeight = 720;
constexpr double kFrame = 1.0 / 60.0;

// The value the picture's row gives at an output column (its centre at x + 0.5), with the
// sampler's linear filtering.
double rowAt(const uint8_t* row, double x)
{
    // Column centres map to texel centres, so half a texel is taken off again. For x = 639 this
    // gives 639.5 / 1280 * 512 - 0.5 = 255.3: texel 255 weighs 0.7 and texel 256 weighs 0.3.
    const double texel = (x + 0.5) / kWidth * Layer::kTextureWidth - 0.5;
    const int32_t left = std::clamp(int32_t(std::floor(texel)), 0, Layer::kTextureWidth - 1);
    // At the right edge there is no next texel. Column 1279 lies at 511.3, so left and right are
    // both 511 and the last byte is returned unmixed.
    const int32_t right = std::min(left + 1, Layer::kTextureWidth - 1);
    const double part = std::clamp(texel - std::floor(texel), 0.0, 1.0);
    return (row[left] * (1.0 - part) + row[right] * part) / 255.0;
}

// Layers are locals of the tests, so they are destroyed before the folder, dispatch and frame they
// were made with. Tests call drawTone, drawAudio or draw and compare the read-back pixels with
// what the layer uploaded.
class ShaderLayerPixels : public ::testing::Test {
protected:
    void SetUp() override { ZBRenderContextD3D11::registerMakers(); }

    // One shader file, selected in the list file, on a layer whose analysis this test drives.
    std::unique_ptr<Layer> layerShowing(const std::string& source)
    {
        // The wait uses EXPECT rather than ASSERT because a function that returns a value cannot
        // use ASSERT. A shader that never becomes active is therefore reported here, and the test
        // still gets its layer.
        auto layer = layerLoading(source);
        EXPECT_TRUE(awaitCondition([&] { return layer->isShaderActive(); }));
        return layer;
    }
    // Returns without waiting for the load, which is what a test needs when its shader is never
    // going to become active.
    std::unique_ptr<Layer> layerLoading(const std::string& source)
    {
        folder.write("st-fixture.frag", source);
        // The list has to be on disk before the layer is made, because the layer reads its
        // selection (index 0 here) while it is constructed.
        folder.writeList({{ZBString("Fixture"), ZBString("fixture"), ZBString("st-fixture.frag")}}, 0);
        auto layer = std::make_unique<Layer>(nullptr, nullptr, &dispatch, false);
        draw(*layer);   // makes the texture, which loads the selection
        return layer;
    }

    // Eight blocks of a tone at -6 dBFS through the analysis, then a frame.
    std::vector<uint8_t> drawTone(Layer& layer, double frequency)
    {
        // At 8 bytes a frame this is 131072 bytes, more than the 88200 the audio ring holds. That
        // is why drawAudio analyses between pushes instead of pushing everything first.
        return drawAudio(layer, shaderfixtures::sineFrames(frequency, -6.0, 8 * 2048));
    }
    std::vector<uint8_t> drawAudio(Layer& layer, const std::vector<float>& samples)
    {
        // One step is 1024 floats, or 512 stereo frames, so every fourth push completes a block of
        // 2048 frames. A rest shorter than 512 frames is not pushed.
        for (size_t at = 0; at + 1024 <= samples.size(); at += 1024) {
            layer.pushAudio(samples.data() + at, 512);
            layer.analyzeAudio();
        }
        return draw(layer);
    }

    // Clearing first keeps an earlier frame's pixels out of the counts: a layer that draws nothing
    // must read back with no lit pixel. The read-back comes after end(), when the frame is
    // complete.
    std::vector<uint8_t> draw(Layer& layer)
    {
        frame.begin();
        frame.context->clear();
        layer.render(kFrame, frame.context, float(kWidth), float(kHeight));
        frame.end();
        return frame.readBack();
    }

    // Counts the rows in which one channel (0 red, 1 green) is above half. For a bar shader this
    // count is the bar's height in pixels.
    int32_t litInColumn(const std::vector<uint8_t>& pixels, int32_t x, int channel) const
    {
        int32_t lit = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            lit += frame.pixel(pixels, x, y)[channel] > 127;
        return lit;
    }

    // Steps four bytes a pixel and leaves the fourth, alpha, out. Any colour above 0 counts, so
    // even a faint picture would show up where none is expected.
    int32_t litPixels(const std::vector<uint8_t>& pixels) const
    {
        int32_t lit = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            lit += pixels[i] > 0 || pixels[i + 1] > 0 || pixels[i + 2] > 0;
        return lit;
    }

    shadertest::ShaderFolder folder;
    ZBGlobalTaskDispatch dispatch;
    d3dtest::Frame frame{kWidth, kHeight};
};

TEST_F(ShaderLayerPixels, ASolidShaderCoversTheWholeOutput)
{
    auto layer = layerShowing(shaderfixtures::solidShader());
    const std::vector<uint8_t> pixels = drawTone(*layer, 1000.0);
    // The centre and the four corners, each one pixel in from the edges. A quad that is shifted or
    // too small by more than that misses at least one of them.
    for (auto [x, y] : {std::pair{1, 1}, {640, 360}, {1278, 1}, {1, 718}, {1278, 718}}) {
        const uint8_t* pixel = frame.pixel(pixels, x, y);
        EXPECT_EQ(pixel[0], 255) << x << "," << y;
        // Green is about one half, and 0.5 * 255 = 127.5 may be stored as 127 or 128, hence the
        // tolerance of 1.
        EXPECT_NEAR(pixel[1], 128, 1) << x << "," << y;
        EXPECT_EQ(pixel[2], 0) << x << "," << y;
    }
}

TEST_F(ShaderLayerPixels, BarsFollowTheToneThroughTheSpectrumRow)
{
    const struct {
        double frequency;
        double bin;   // frequency * 2048 / 44100
    } tones[] = {{1000.0, 46.44}, {5000.0, 232.2}};
    // A fresh layer for each tone, so that the smoothing carries nothing over from the tone
    // before.
    for (const auto& tone : tones) {
        SCOPED_TRACE(tone.frequency);
        auto layer = layerShowing(shaderfixtures::barsShader());
        const std::vector<uint8_t> pixels = drawTone(*layer, tone.frequency);
        int32_t tallest = 0, tallestHeight = 0;
        for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t height = litInColumn(pixels, x, 0);
            // Where the spectrum changes fast the filtering's own rounding shows: the bar may
            // stand anywhere the picture reaches within the column's width.
            const double left = rowAt(layer->getUploadedPixels(), x - 0.5) * kHeight;
            const double right = rowAt(layer->getUploadedPixels(), x + 0.5) * kHeight;
            // The expected range comes from the bytes the layer really uploaded, so the check
            // holds whichever analysed block the frame took. With 400 rows at the column's left
            // edge and 500 at its right, a bar of 397 to 503 rows passes.
            if (height < std::min(left, right) - 3.0 || height > std::max(left, right) + 3.0)
                ADD_FAILURE() << "column " << x << ": bar of " << height << " rows, the picture says " << left
                              << " to " << right;
            if (height > tallestHeight) {
                tallest = x;
                tallestHeight = height;
            }
        }
        // A bin's centre lies half a texel in: (46.44 + 0.5) / 512 * 1280 = 117.4 for 1 kHz and
        // 581.8 for 5 kHz. Four columns of tolerance are 1.6 bins.
        EXPECT_NEAR(tallest, (tone.bin + 0.5) / 512.0 * kWidth, 4.0);
        EXPECT_GT(tallestHeight, kHeight * 9 / 10);
        EXPECT_EQ(litInColumn(pixels, 1200, 0), 0) << "10 kHz stays below -72 dB";
    }
}

TEST_F(ShaderLayerPixels, ALineFollowsTheWaveformRow)
{
    auto layer = layerShowing(shaderfixtures::lineShader());
    // At 100 Hz the row's 512 samples span about 1.2 periods. The line then moves at most about
    // one row per column, which the tolerance of 1.5 rows below allows for.
    const std::vector<uint8_t> pixels = drawTone(*layer, 100.0);
    const uint8_t* wave = layer->getUploadedPixels() + Layer::kTextureWidth;
    for (int32_t x = 20; x < kWidth; x += 40) {
        SCOPED_TRACE(x);
        // Rows count downwards while the waveform's values go up, hence 1 - value, and the last
        // 0.5 turns a position into a row index. A silent byte of 128 would give (1 - 128 / 255) *
        // 720 - 0.5 = 358.1.
        const double expectedRow = (1.0 - rowAt(wave, x)) * kHeight - 0.5;
        int32_t lit = 0;
        double rows = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            if (frame.pixel(pixels, x, y)[1] > 127) {
                // The mean of the lit rows is the middle of the line, so its thickness does not
                // matter.
                ++lit;
                rows += y;
            }
        // Has to stop the test, since the mean below divides by lit.
        ASSERT_GT(lit, 0);
        EXPECT_NEAR(rows / lit, expectedRow, 1.5);
    }
    EXPECT_EQ(litInColumn(pixels, 640, 0), 0) << "green only";
}

TEST_F(ShaderLayerPixels, AShaderThatDoesNotCompileLogsOnceAndDrawsNothing)
{
    testing::internal::CaptureStderr();
    // Waiting for an active shader would only time out here, so the layer is taken while it is
    // still loading.
    auto layer = layerLoading(shaderfixtures::brokenShader());
    // The refusal settles on a worker after the frame that tried the shader.
    const bool settled = awaitCondition([&] {
        // The condition draws the frames itself: without them the shader would not be tried and
        // the refusal would not arrive.
        drawTone(*layer, 1000.0);
        // With no earlier shader to go back to, a refusal ends with no selection, which is a
        // negative index.
        return layer->getCurrentShader() < 0;
    });
    std::vector<uint8_t> pixels = drawTone(*layer, 1000.0);
    // Further frames would log again if the layer retried the refused shader; the count of one
    // below rules that out.
    for (int i = 0; i < 3; ++i)
        pixels = draw(*layer);
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(settled) << logged;
    EXPECT_EQ(d3dtest::countOf(logged, "st: error: shader 'st-fixture.frag' does not compile"), 1) << logged;
    EXPECT_EQ(d3dtest::countOf(logged, "error compiling shader"), 0) << "the back end never tried it";
    EXPECT_EQ(litPixels(pixels), 0) << "neither the shader nor the raw picture";
    EXPECT_FALSE(layer->isShaderActive());
}

// Runs the same change, from a working shader to a bad one, for both grounds of refusal. The
// previous shader must draw again, and the events, message and log must each tell it once.
TEST_F(ShaderLayerPixels, ARefusedShaderLeavesThePreviousOneDrawingAndSaysWhy)
{
    const struct {
        const char* what;
        const char* source;
        const char* reason;
    } cases[] = {
        {"does not compile", shaderfixtures::brokenShader(), "The shader 'Candidate' does not compile: "},
        {"too slow for the device", shaderfixtures::slowShader(), " ms to draw a picture on this graphics device"},
    };
    const auto isOrange = [](const uint8_t* pixel) { return pixel[0] == 255 && pixel[1] > 100 && pixel[2] == 0; };
    for (const auto& candidate : cases) {
        SCOPED_TRACE(candidate.what);
        folder.write("st-solid.frag", shaderfixtures::solidShader());
        folder.write("st-candidate.frag", candidate.source);
        folder.writeList({{ZBString("Solid"), ZBString("solid"), ZBString("st-solid.frag")},
                          {ZBString("Candidate"), ZBString("candidate"), ZBString("st-candidate.frag")}},
                         0);
        // Declared before the layer so that the listener and queue outlive it.
        shadertest::Events events;
        Layer layer(events.listener(), &events.queue, &dispatch, false);
        draw(layer);
        ASSERT_TRUE(awaitCondition([&] { return layer.isShaderActive(); }));
        std::vector<uint8_t> pixels = drawTone(layer, 1000.0);
        // Lets the solid shader get through its own timed draws, so that a timing result after the
        // change belongs to the candidate.
        for (int i = 0; i < Layer::kTimedDraws; ++i)
            pixels = draw(layer);
        ASSERT_TRUE(isOrange(frame.pixel(pixels, 640, 360)));
        // Empties the queue, so that the events collected below come from the change alone.
        events.drain();

        // Frames go on as the render thread draws them until the refusal has been heard.
        testing::internal::CaptureStderr();
        layer.setCurrentShader(1);
        std::vector<int32_t> heard;
        const bool refused = awaitCondition(
            [&] {
                pixels = draw(layer);
                for (int32_t event : events.drain())
                    heard.push_back(event);
                // The refusal is the last event of the sequence, so the first two have been
                // collected once it is seen. The long limit leaves time for the slow shader on a
                // software renderer.
                return std::find(heard.begin(), heard.end(), int32_t(Layer::shaderRefused)) != heard.end();
            },
            std::chrono::seconds(120));
        const std::string logged = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(refused) << logged;
        // The order is fixed: selection to the candidate, selection back to the solid shader, then
        // the refusal. A listener told of the refusal therefore already finds the restored
        // selection.
        EXPECT_EQ(heard, (std::vector<int32_t>{Layer::currentShaderChanged, Layer::currentShaderChanged,
                                               Layer::shaderRefused}))
            << "chosen, back on the solid shader, refused";
        EXPECT_EQ(layer.getCurrentShader(), 0);
        const std::string message = layer.getRefusalMessage().toStdString();
        // rfind with position 0 matches only at the start of the text, so the message must begin
        // with the shader's name from the list, while the log line names its file.
        EXPECT_EQ(message.rfind("The shader 'Candidate' ", 0), 0u) << message;
        EXPECT_NE(message.find(candidate.reason), std::string::npos) << message;
        EXPECT_NE(message.find("The shader 'Solid' is shown again."), std::string::npos) << message;
        EXPECT_EQ(d3dtest::countOf(logged, "st: error: shader 'st-candidate.frag'"), 1) << logged;
        pixels = draw(layer);
        EXPECT_TRUE(isOrange(frame.pixel(pixels, 640, 360))) << "the solid shader draws again";
    }
}

TEST_F(ShaderLayerPixels, AfterALostDeviceTheShaderIsBackOnTheNextFrame)
{
    auto layer = layerShowing(shaderfixtures::barsShader());
    const std::vector<uint8_t> before = drawTone(*layer, 1000.0);
    ASSERT_GT(litPixels(before), 0);

    // What the render window does when Present reports a lost device: the context makes a new
    // device and every layer lets go of its textures.
    testing::internal::CaptureStderr();
    // True means the context took the result as a lost device; anything else would make the rest
    // of the test meaningless.
    ASSERT_TRUE(frame.context->checkDeviceLost(platform::gfx::Result::deviceReset, "present"));
    testing::internal::GetCapturedStderr();
    layer->resetAllGraphicsResourcesInUse();
    // No audio is pushed after the reset, so the same picture can only come from what the layer
    // itself kept.
    const std::vector<uint8_t> after = draw(*layer);
    EXPECT_EQ(litPixels(after), litPixels(before));
    for (int32_t x : {100, 116, 130, 600})
        EXPECT_EQ(litInColumn(after, x, 0), litInColumn(before, x, 0)) << x;
}

TEST_F(ShaderLayerPixels, TheShippedShadersCompileAndMoveWithTheMusic)
{
    const std::string shipped = std::string(NORVIK_SOURCE_DIR) + "/resources/shaders/glsl/";
    for (const char* file : {"st-norvik-spectrum-bars.frag", "st-norvik-waveform-line.frag"}) {
        SCOPED_TRACE(file);
        testing::internal::CaptureStderr();
        auto layer = layerShowing(TempFolder::read(shipped + file));
        // This is the first of the timed draws, which is why the loop below starts at 1.
        const std::vector<uint8_t> tone = drawTone(*layer, 1000.0);
        // Their timed first draws are well within the limit.
        for (int i = 1; i < Layer::kTimedDraws; ++i)
            draw(*layer);
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(logged.find("does not compile"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("refused"), std::string::npos) << logged;
        const int32_t lit = litPixels(tone);
        // Lit pixels must lie between 1000 and 1280 * 720 / 2 = 460800, which excludes both an
        // empty picture and a filled one without fixing the design.
        EXPECT_GT(lit, 1000);
        EXPECT_LT(lit, kWidth * kHeight / 2) << "a picture of the music, not a filled screen";
        const std::vector<uint8_t> quiet = drawAudio(*layer, shaderfixtures::constantFrames(0.0f, 8 * 2048));
        EXPECT_NE(quiet, tone) << "silence looks otherwise";
    }
}

}  // namespace
