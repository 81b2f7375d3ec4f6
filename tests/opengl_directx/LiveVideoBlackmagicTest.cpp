/*
 * Runs live video capture against synthetic devices and follows the data to its two ends. An
 * arriving device makes the source look for a display mode matching its size, rate and scan and
 * start capture; deliverFrame() then pushes a picture into the frame buffers and audio into the
 * ring. RenderToTexture() uploads the newest picture, while readAudio() and render() take the
 * sound out. Results are checked right after deliverFrame() returns, except in the threaded test.
 * The device list is shared by the process, so each test must leave it empty.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBRingBuffer.h"
#include "opengl_directx/DeckLinkDevice.h"
#include "opengl_directx/ZBLiveVideoBlackmagic.h"
#include "opengl_directx/ZBYCbCrTables.h"
#include "platform/ZBSyntheticDeckLink.h"
#include "tests/gui/RecordingRender.h"
#include "tests/opengl_directx/D3D11TestSupport.h"
#include "tests/support/AllocationCounter.h"

using namespace zbdecklink;

namespace {

using Mode = ZBSyntheticDeckLink::Mode;

// Modes of the tests' devices, by index: SD with a rate the device leaves at 0 or fails to give,
// interlaced and segmented HD, progressive HD, and one larger than the frame buffers.
std::vector<Mode> testModes()
{
    // Tests name these modes by position (1, 4, 5, 6), so new ones belong at the end. The two
    // numbers after the size are frame duration and time scale, and the rate is scale / duration:
    // 25000 / 1000 is 25 frames a second.
    std::vector<Mode> modes = {
        {"NTSC", fourCC("ntsc"), 720, 486, 1, 0, kLowerFieldFirst},
        {"PAL", fourCC("pal "), 720, 576, 0, 0, kUpperFieldFirst, true},
        {"HD 1080i 50", fourCC("Hi50"), 1920, 1080, 1000, 25000, kUpperFieldFirst},
        {"HD 1080PsF 25", fourCC("Hp25"), 1920, 1080, 1000, 25000, kProgressiveSegmentedFrame},
        {"HD 1080p 50", fourCC("Hp50"), 1920, 1080, 1000, 50000, kProgressiveFrame},
        {"4K 25", fourCC("4k25"), 3840, 2160, 1000, 25000, kProgressiveFrame},
        {"Small 50", fourCC("sm50"), 64, 16, 1000, 50000, kProgressiveFrame},
    };
    return modes;
}
// Matches the default size, rate and scan of makeSource(), so an ordinary source starts in this
// mode.
constexpr int kSmallMode = 6;

int countOf(const std::string& output, const std::string& text)
{
    return d3dtest::countOf(output, text);
}

// Every test takes its synthetic devices away again: the device list is process-wide.
struct LiveVideoTest : testing::Test {
    // A config without modes gets the shared list, and a test that sets its own keeps it. The
    // device is also stored in the fixture, which keeps it alive for TearDown() even when the test
    // drops its pointer.
    std::shared_ptr<ZBSyntheticDeckLink> makeDevice(ZBSyntheticDeckLink::Config config = {})
    {
        if (config.modes.empty())
            config.modes = testModes();
        auto device = std::make_shared<ZBSyntheticDeckLink>(std::move(config));
        made.push_back(device);
        return device;
    }
    std::unique_ptr<ZBLiveVideoBlackmagic> makeSource(int32_t width = 64, int32_t height = 16, double fps = 50,
                                                      bool interlaced = false)
    {
        // The tests look for these numbers in the log: 3 as selfId, 1 as engine and 128 as
        // audioLatency.
        return std::make_unique<ZBLiveVideoBlackmagic>(3, 1, width, height, fps, interlaced, 128);
    }
    void TearDown() override
    {
        // Runs after the test body's own sources are gone. Several tests have already removed
        // their device, and some devices never arrived, so remove() has to accept both.
        for (auto& device : made)
            device->remove();
    }
    std::vector<std::shared_ptr<ZBSyntheticDeckLink>> made;
};

TEST_F(LiveVideoTest, TheModeMatchesSizeScanAndRateWithinAHundredthOfAFrame)
{
    auto source = makeSource();
    auto synthetic = makeDevice();
    // Wraps the device directly, without an arrival, so the mode search can be called by itself
    // and no capture starts.
    DeckLinkDevice device(source.get(), synthetic);
    ASSERT_TRUE(device.init());
    struct Case {
        int32_t width, height;
        double fps;
        bool interlaced;
        int32_t expected;
    };
    // 49.995 is 0.005 away from 50 and matches, 49.9 is not. At 1920x1080 and 25 the scan decides:
    // interlaced finds mode 2, while segmented frames count as progressive and give mode 3. PAL
    // answers to 50 and not to 25, because its rate comes from the mode code.
    const Case cases[] = {
        {1920, 1080, 50, false, 4},       {1920, 1080, 49.995, false, 4}, {1920, 1080, 49.9, false, -1},
        {1920, 1080, 25, true, 2},        {1920, 1080, 25, false, 3},     {720, 486, 59.94, true, 0},
        {720, 486, 59.94, false, -1},     {720, 576, 50, true, 1},        {720, 576, 50, false, -1},
        {720, 576, 25, true, -1},         {3840, 2160, 25, false, 5},     {1280, 720, 50, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.fps << " interlaced " << c.interlaced);
        EXPECT_EQ(device.findDisplayMode(c.width, c.height, c.fps, c.interlaced), c.expected);
    }
    testing::internal::CaptureStderr();
    // The search passes NTSC on its way to PAL, so both are logged. NTSC reports a time scale of 0
    // and PAL gives no rate at all; in both cases the logged fps is the nominal one, and the
    // failure line appears for PAL alone.
    device.findDisplayMode(720, 576, 50, true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(log, "could not get frame rate [blackmagic]"), 1);
    EXPECT_EQ(countOf(log, "mode 0: 720x486, fps=59.940000, interlaced=1, frameDuration=1, timeScale=0"), 1);
    EXPECT_EQ(countOf(log, "mode 1: 720x576, fps=50.000000, interlaced=1, frameDuration=0, timeScale=0"), 1);
}

TEST_F(LiveVideoTest, NominalRatesStandInForModeCodes)
{
    // A code that is not known yields 0, which stands for no rate.
    const std::pair<const char*, double> cases[] = {{"nt23", 23.98}, {"2k24", 24},  {"palp", 25},   {"ntsp", 29.97},
                                                    {"Hp30", 30},    {"pal ", 50},  {"ntsc", 59.94}, {"hp60", 60},
                                                    {"Hp50", 50},    {"xxxx", 0}};
    for (const auto& [code, rate] : cases) {
        // Only four characters are copied, so the fifth stays 0 and ends the string.
        char text[5] = {};
        std::memcpy(text, code, 4);
        EXPECT_DOUBLE_EQ(DeckLinkDevice::nominalFrameRate(fourCC(text)), rate) << code;
    }
}

TEST(LiveVideoConversion, TheTablesFollowBT601InSteps256AndClamp)
{
    const ZBYCbCrTables tables;
    struct Case {
        uint8_t y, cb, cr;
        uint8_t r, g, b;
    };
    // 128 is neutral chroma, so such a pixel keeps its luma in all three channels. In the second
    // case Cr is 127 above neutral, which adds 178 to red: 76 + 178 = 254.
    const Case cases[] = {
        {128, 128, 128, 128, 128, 128},
        {76, 85, 255, 254, 0, 0},      // green and blue clamp at 0
        {255, 255, 255, 255, 121, 255}, // red and blue clamp at 255
        {0, 0, 0, 0, 136, 0},
        {200, 128, 128, 200, 200, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.y) << "," << int(c.cb) << "," << int(c.cr));
        EXPECT_EQ(tables.red(c.y, c.cr), c.r);
        EXPECT_EQ(tables.green(c.y, c.cb, c.cr), c.g);
        EXPECT_EQ(tables.blue(c.y, c.cb), c.b);
    }
    // One pixel pair shares its chroma: Cb Y0 Cr Y1.
    const uint8_t pair[4] = {85, 76, 255, 128};
    uint8_t rgb[6] = {};
    // The second pixel has the same chroma with luma 128 instead of 76. Red, 128 + 178, clamps to
    // 255, and green ends at 52. Blue is 128 - 77 = 51; the same offset takes the first pixel's
    // blue below 0, where it clamps.
    tables.convert2vuy(pair, 4, 2, 1, rgb);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), (std::vector<uint8_t>{254, 0, 0, 255, 52, 51}));
}

// The pixels of the last upload into the newest texture.
std::vector<uint8_t> uploadedPixels(RecordingRenderContext& context)
{
    if (context.texturesMade.empty())
        return {};
    return context.texturesMade.back()->lastPixels;
}

void expectBars(const uint8_t* pixels, int32_t width, int32_t height, int32_t bytesPerPixel, int32_t tolerance,
                const char* what)
{
    SCOPED_TRACE(what);
    for (int32_t bar = 0; bar < 8; ++bar) {
        // The middle of each of the eight bars: at width 64 these are x = 4, 12, up to 60. Staying
        // away from the borders matters because neighbouring pixels share chroma in the 4:2:2
        // formats.
        const int32_t x = (2 * bar + 1) * width / 16;
        const uint8_t* p = pixels + (size_t(height / 2) * size_t(width) + size_t(x)) * size_t(bytesPerPixel);
        // Three channels are compared even when a pixel has four bytes, so one check serves both
        // RGB and RGBA uploads.
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(p[channel], ZBSyntheticDeckLink::kBars[size_t(bar)][size_t(channel)], tolerance)
                << "bar " << bar << " channel " << channel;
    }
}

TEST_F(LiveVideoTest, ArrivalStartsCaptureInTheMatchingModeAndLogsIt)
{
    auto device = makeDevice();
    auto source = makeSource(1920, 1080, 50, false);
    testing::internal::CaptureStderr();
    // The source exists already, so this arrival reaches it through its callback. The next test
    // covers the opposite order.
    device->arrive();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(log, "ZBLiveVideoBlackmagic deviceArrivedCallback selfId=3"), 1);
    EXPECT_EQ(countOf(log, "supportsFormatDetection=1 [blackmagic]"), 1);
    EXPECT_EQ(countOf(log, "start capturing on device 'Synthetic Capture', mode 4='HD 1080p 50' [blackmagic]"), 1);
    ASSERT_EQ(source->getDeviceCount(), 1u);
    EXPECT_TRUE(source->isCapturing(0));
    EXPECT_TRUE(device->isStreaming());
    // Mode 4 of the list is the one entry with this size that is progressive at 50.
    EXPECT_EQ(device->enabledMode(), fourCC("Hp50"));
    EXPECT_EQ(device->enabledPixelFormat(), kFormat8BitYUV);
    EXPECT_EQ(device->enabledVideoFlags(), kVideoInputEnableFormatDetection);
    EXPECT_EQ(device->enabledAudioSampleType(), kAudioSampleType16bit);

    // A second card joins the list but the first keeps capturing alone.
    auto second = makeDevice();
    second->arrive();
    EXPECT_EQ(source->getDeviceCount(), 2u);
    EXPECT_FALSE(second->isStreaming());

    testing::internal::CaptureStderr();
    // Removal has to undo everything arrival set up: streaming stops, the callback is taken off
    // and the mode is disabled. The second device stays in the list.
    device->remove();
    EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(), "ZBLiveVideoBlackmagic deviceRemovedCallback selfId=3"),
              1);
    EXPECT_FALSE(device->isStreaming());
    EXPECT_FALSE(device->hasCallback());
    EXPECT_EQ(device->enabledMode(), 0u);
    EXPECT_EQ(source->getDeviceCount(), 1u);
}

TEST_F(LiveVideoTest, ADevicePresentAtStartArrivesThroughTheDiscoveryAndTheDestructorStopsIt)
{
    ZBSyntheticDeckLink::Config config;
    // With an empty name the log falls back to 'DeckLink', and without format detection the video
    // flags stay at their default.
    config.name.clear();
    config.supportsFormatDetection = false;
    auto device = makeDevice(config);
    // Arrives before any source exists, so the source has to find it while it is being
    // constructed.
    device->arrive();
    testing::internal::CaptureStderr();
    auto source = makeSource();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(log, "ZBLiveVideoBlackmagic CREATE selfId=3, engine=1 (64x16, 50.00 fps, interlaced=0), "
                           "audioLatency=128"),
              1);
    EXPECT_EQ(countOf(log, "start capturing on device 'DeckLink', mode 6='Small 50' [blackmagic]"), 1);
    EXPECT_EQ(device->enabledVideoFlags(), kVideoInputDefault);
    testing::internal::CaptureStderr();
    // The device is still present here. The destructor must stop the stream and take its callback
    // off, or the device would go on calling an object that no longer exists.
    source.reset();
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(log, "ZBLiveVideoBlackmagic DESTROY selfId=3"), 1);
    EXPECT_FALSE(device->isStreaming());
    EXPECT_FALSE(device->hasCallback());
}

TEST_F(LiveVideoTest, CaptureStartFallsBackOrFailsWithItsLine)
{
    struct Case {
        const char* name;
        int32_t width, height;
        std::set<uint32_t> refusedFormats;
        std::set<uint32_t> refusedAudio;
        bool refuseStart;
        const char* line;              // null: capture runs
        uint32_t pixelFormat, audioType;
    };
    // The first two cases refuse the preferred format, and capture runs with the next one: 10-bit
    // for 8-bit video, 32-bit for 16-bit audio. The rest leave nothing to fall back on and must
    // log exactly one line with capture off.
    const Case cases[] = {
        {"2vuy refused", 64, 16, {kFormat8BitYUV}, {}, false, nullptr, kFormat10BitYUV, kAudioSampleType16bit},
        {"16-bit audio refused", 64, 16, {}, {kAudioSampleType16bit}, false, nullptr, kFormat8BitYUV,
         kAudioSampleType32bit},
        {"no video format", 64, 16, {kFormat8BitYUV, kFormat10BitYUV}, {}, false,
         "error starting the video capture - This application was unable to select the chosen video mode. Perhaps, "
         "the selected device is currently in-use (startCapture) [blackmagic]",
         0, 0},
        {"no audio format", 64, 16, {}, {kAudioSampleType16bit, kAudioSampleType32bit}, false,
         "error starting the audio capture - This application was unable to select the chosen audio mode. Perhaps, "
         "the selected device is currently in-use (startCapture) [blackmagic]",
         0, 0},
        {"streams refused", 64, 16, {}, {}, true,
         "error starting the stream capture - This application was unable to start the capture. Perhaps, the "
         "selected device is currently in-use (startCapture) [blackmagic]",
         0, 0},
        {"larger than the frame buffer", 3840, 2160, {}, {}, false,
         "error starting the capture - the display mode 3840x2160 does not fit the 1920x1080 frame buffer "
         "(startCapture) [blackmagic]",
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZBSyntheticDeckLink::Config config;
        config.refusedPixelFormats = c.refusedFormats;
        config.refusedAudioSampleTypes = c.refusedAudio;
        config.refuseStart = c.refuseStart;
        auto device = makeDevice(config);
        // The 3840x2160 mode exists only at 25 frames a second. At 50 the search would find no
        // mode, and the size check would not be reached.
        auto source = makeSource(c.width, c.height, c.width > 1920 ? 25 : 50);
        testing::internal::CaptureStderr();
        device->arrive();
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.line) {
            EXPECT_EQ(countOf(log, c.line), 1) << log;
            EXPECT_FALSE(device->isStreaming());
            EXPECT_FALSE(source->isCapturing(0));
        } else {
            EXPECT_TRUE(device->isStreaming());
            EXPECT_EQ(device->enabledPixelFormat(), c.pixelFormat);
            EXPECT_EQ(device->enabledAudioSampleType(), c.audioType);
        }
        // The fixture keeps each device alive, so without this the next round's source would find
        // this one in the list and might capture from it.
        device->remove();
    }
}

TEST_F(LiveVideoTest, ADeviceWithoutInputIsLeftOut)
{
    ZBSyntheticDeckLink::Config config;
    config.hasInput = false;
    auto device = makeDevice(config);
    auto source = makeSource();
    testing::internal::CaptureStderr();
    device->arrive();
    EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(),
                      "This application is unable to initialise the new device -- Error initialising the new device "
                      "[blackmagic]"),
              1);
    // A device that fails to initialise is reported but not kept, so a later index never refers to
    // it.
    EXPECT_EQ(source->getDeviceCount(), 0u);
}

TEST_F(LiveVideoTest, AnInvalidModeNumberIsRefused)
{
    auto source = makeSource();
    auto synthetic = makeDevice();
    DeckLinkDevice device(source.get(), synthetic);
    ASSERT_TRUE(device.init());
    // The list has seven modes, 0 to 6, so 7 is the first number past its end.
    for (int32_t mode : {-1, 7, 100}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(device.startCapture(mode));
        EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(),
                          "error starting the capture - an invalid display mode was selected (startCapture) "
                          "[blackmagic]"),
                  1);
    }
}

TEST_F(LiveVideoTest, AudioIsResampledToTheEngineRateAndWrittenWholeOrDropped)
{
    auto source = makeSource();
    auto synthetic = makeDevice();
    DeckLinkDevice device(source.get(), synthetic);
    ASSERT_TRUE(device.init());
    ZBRingBuffer& ring = source->getAudioRing();

    // 1,024 stereo frames at a constant level. 0.91875 is 44,100 / 48,000, so 940.8 frames round
    // to 941, and each takes 8 bytes in the ring as two floats.
    std::vector<int16_t> packet(1024 * 2, 1000);
    device.writeAudio(packet.data(), 1024, 16);
    EXPECT_EQ(ring.getUsed(), 941 * 8) << "lrintf(1024 x 0.91875) frames";
    std::vector<float> out(941 * 2);
    // Takes out exactly what was written, leaving the ring empty for the next packet.
    source->readAudio(out.data(), 941);
    EXPECT_NEAR(out[0], 1000.0f / 32768.0f, 1e-6f);
    EXPECT_NEAR(out[941 * 2 - 1], 1000.0f / 32768.0f, 1e-6f);

    // 32-bit samples are read as 32-bit: full scale halves stay halves.
    std::vector<int32_t> wide(1024 * 2, int32_t(1) << 30);
    device.writeAudio(wide.data(), 1024, 32);
    // Needed for more than the check below: with these 941 frames still inside, the 1,838 of the
    // big packet would not fit the ring's 2,176.
    source->readAudio(out.data(), 941);
    EXPECT_NEAR(out[1], 0.5f, 1e-6f);

    // The ring holds max(128, latency) x 8 + 16384 bytes: 2,176 frames. A packet that does not
    // fit is dropped whole.
    std::vector<int16_t> big(2000 * 2, 100);
    device.writeAudio(big.data(), 2000, 16);
    // The fill level after one big packet. A second would bring it to about 3,676 frames, so it is
    // refused, and an unchanged level shows that no part of it was written.
    const int32_t used = ring.getUsed();
    EXPECT_EQ(used, int32_t(lrintf(2000 * 0.91875f)) * 8);
    device.writeAudio(big.data(), 2000, 16);
    EXPECT_EQ(ring.getUsed(), used);
}

TEST_F(LiveVideoTest, SilenceComesOutWhenTooLittleAudioIsThereAndNothingIsAllocated)
{
    auto source = makeSource();
    // Filled with 0.25 so that the zeros below must have been written by render() and are not left
    // from the start.
    std::vector<float> out(128 * 2, 0.25f);
    // Created after the vector, whose own allocation is not to be counted, and just before the
    // call under test.
    AllocationCounter counter;
    source->render(out.data(), 128);
    EXPECT_EQ(counter.allocations(), 0);
    for (float value : out)
        ASSERT_EQ(value, 0.0f);
    EXPECT_TRUE(source->isLoaded());
    EXPECT_EQ(source->getPosition(), 0);
    EXPECT_EQ(source->getLengthSamples(), 0);
    EXPECT_EQ(source->getBpm(), 0);
    int section, bar, beat;
    double a, b, c, d, e;
    // The answer is false, and the output arguments are not read afterwards, so they need no
    // starting values.
    EXPECT_FALSE(source->getBeatInfo(-1, section, bar, beat, a, b, c, d, e));
}

// Frequency from the rising zero crossings, interpolated between samples.
double measuredFrequency(const std::vector<float>& left, double rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < left.size(); ++i) {
        if (left[i - 1] < 0 && left[i] >= 0) {
            // Where the straight line between the two samples meets zero. From -1 to 3 it lies a
            // quarter of the way: -1 / (-1 - 3) = 0.25.
            const double at = double(i - 1) + left[i - 1] / (left[i - 1] - left[i]);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    // n crossings span n - 1 periods. Two crossings 44.1 samples apart at 44,100 give 1,000. With
    // fewer than two there is no period to measure, and 0 also avoids dividing by last - first =
    // 0.
    return crossings < 2 ? 0 : (crossings - 1) * rate / (last - first);
}

TEST_F(LiveVideoTest, AToneArrivesAtItsPitchAtTheEngineRate)
{
    for (bool wideSamples : {false, true}) {
        SCOPED_TRACE(wideSamples ? "32-bit" : "16-bit");
        ZBSyntheticDeckLink::Config config;
        // Refusing 16-bit audio is how the test gets the device into 32-bit samples.
        if (wideSamples)
            config.refusedAudioSampleTypes = {kAudioSampleType16bit};
        auto device = makeDevice(config);
        auto source = makeSource();
        device->arrive();
        ASSERT_TRUE(device->isStreaming());
        std::vector<float> left;
        // 1,764 frames are 44,100 / 25, so 25 packets fill one second.
        std::vector<float> block(1764 * 2);
        float peak = 0;
        for (int packet = 0; packet < 25; ++packet) {   // one second
            ASSERT_TRUE(device->deliverFrame());
            source->readAudio(block.data(), 1764);
            for (int i = 0; i < 1764; ++i) {
                // Pitch is measured on the left channel and level on the right, so a lost or
                // silent channel shows up.
                left.push_back(block[size_t(i) * 2]);
                peak = std::max(peak, std::fabs(block[size_t(i) * 2 + 1]));
            }
        }
        EXPECT_NEAR(measuredFrequency(left, 44100), 1000.0, 2.0);
        EXPECT_NEAR(peak, 0.5f, 0.01f);
        device->remove();
    }
}

TEST_F(LiveVideoTest, FramesWithoutInputOrOfAnotherSizeAreIgnored)
{
    auto device = makeDevice();
    auto source = makeSource();
    device->arrive();
    ZBSyntheticDeckLink::FrameOptions noInput;
    // A frame flagged as having no input carries no usable picture, and its sound must be dropped
    // with it: neither the ring nor the frame buffers may change.
    noInput.noInputSource = true;
    ASSERT_TRUE(device->deliverFrame(noInput));
    EXPECT_EQ(source->getAudioRing().getUsed(), 0) << "the audio goes with the frame";
    EXPECT_FALSE(source->getFrames().hasNew());

    // Half the width of the running mode. Audio is switched off here, so only the picture is
    // tested.
    ZBSyntheticDeckLink::FrameOptions otherSize;
    otherSize.width = 32;
    otherSize.audioFrames = 0;
    ASSERT_TRUE(device->deliverFrame(otherSize));
    EXPECT_FALSE(source->getFrames().hasNew());

    // An ordinary frame afterwards shows that the two ignored ones did not stop the capture.
    ASSERT_TRUE(device->deliverFrame());
    EXPECT_TRUE(source->getFrames().hasNew());
    EXPECT_GT(source->getAudioRing().getUsed(), 0);
}

TEST_F(LiveVideoTest, RenderToTextureUploadsTheBarsInTheFormatOfTheirConversion)
{
    struct Case {
        const char* name;
        bool hasOutput;
        int32_t format;
    };
    for (const Case& c : {Case{"software", false, ZBTexture::kFormatRGB}, Case{"conversion object", true,
                                                                              ZBTexture::kFormatRGBA}}) {
        SCOPED_TRACE(c.name);
        // A device with an output supplies the conversion object, which yields RGBA. Without one
        // the source converts in software to RGB and says so once in the log.
        ZBSyntheticDeckLink::Config config;
        config.hasOutput = c.hasOutput;
        auto device = makeDevice(config);
        auto source = makeSource();
        auto context = makeRecordingContext();
        testing::internal::CaptureStderr();
        device->arrive();
        // Without a frame there is no size or format to make a texture from, so none may be
        // created yet.
        source->RenderToTexture(context);
        EXPECT_EQ(source->getTexture(), nullptr) << "no frame yet";
        ASSERT_TRUE(device->deliverFrame());
        source->RenderToTexture(context);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(countOf(log, "software method [blackmagic]"), c.hasOutput ? 0 : 1);
        EXPECT_EQ(countOf(log, "texture created tag=1, "), 1);
        ASSERT_EQ(context->texturesMade.size(), 1u);
        RecordingTexture* texture = context->texturesMade.back();
        EXPECT_EQ(texture->getTag(), 1);
        EXPECT_TRUE(texture->dynamic);
        EXPECT_EQ(texture->format, c.format);
        EXPECT_EQ(texture->width, 64);
        EXPECT_EQ(texture->height, 16);
        const auto pixels = uploadedPixels(*context);
        expectBars(pixels.data(), 64, 16, ZBTexture::bytesPerPixel(c.format), 2, c.name);
        EXPECT_EQ(texture->uploads, 1);
        // The frame was used up by the upload before, so drawing again without a new one must
        // leave the texture as it is.
        source->RenderToTexture(context);
        EXPECT_EQ(texture->uploads, 1) << "nothing new, nothing uploaded";
        device->remove();
    }
}

TEST_F(LiveVideoTest, AFormatChangeRestartsCaptureInTheNewMode)
{
    auto device = makeDevice();
    auto source = makeSource();
    device->arrive();
    ASSERT_TRUE(device->deliverFrame());
    ASSERT_GT(source->getAudioRing().getUsed(), 0);

    struct Case {
        const char* name;
        int32_t modeIndex;
        bool rgb;
        std::vector<const char*> lines;
        uint32_t pixelFormat;
        bool streaming;
    };
    // The cases share one device and run in order, each starting from the mode the last one left.
    // The mode that does not fit comes last because it ends with capture stopped; its pixel format
    // is still the one set by the case before.
    const Case cases[] = {
        {"to interlaced PAL in RGB", 1, true,
         {"Input display mode changed [blackmagic]", "upper field first", "RGB444",
          "VideoInputFormatChanged to 'PAL' [blackmagic]", "TODO: IMPLEMENT ME"},
         kFormat10BitRGB, true},
        {"back to the small mode in YCbCr", kSmallMode, false,
         {"progressive", "YCbCr422", "VideoInputFormatChanged to 'Small 50' [blackmagic]"}, kFormat8BitYUV, true},
        {"to a mode too large", 5, false,
         {"VideoInputFormatChanged to '4K 25' [blackmagic]",
          "error starting the capture - the display mode 3840x2160 does not fit the 1920x1080 frame buffer "
          "(VideoInputFormatChanged) [blackmagic]"},
         kFormat8BitYUV, false},
    };
    int flushes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(device->changeFormat(c.modeIndex, c.rgb));
        const std::string log = testing::internal::GetCapturedStderr();
        for (const char* line : c.lines)
            EXPECT_GE(countOf(log, line), 1) << line << "\n" << log;
        EXPECT_EQ(device->enabledPixelFormat(), c.pixelFormat);
        EXPECT_EQ(device->isStreaming(), c.streaming);
        if (c.streaming) {
            // One flush for each restart. The ring must be empty as well, so that sound from the
            // old mode is not played with the new picture.
            EXPECT_EQ(device->flushCount(), ++flushes);
            EXPECT_EQ(source->getAudioRing().getUsed(), 0);
        }
    }
}

TEST_F(LiveVideoTest, TheDiagnosticListPrintsEveryDevice)
{
    testing::internal::CaptureStdout();
    // Expects no devices, which holds because every test of this fixture removes its own in
    // TearDown().
    ZBLiveVideoBlackmagic::listDeckLinkDevices();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(out, "DeckLinkAPI version: "), 1);
    EXPECT_EQ(countOf(out, "No Blackmagic Design devices were found.\n"), 1);

    // The returned pointer is dropped at once; the fixture's list keeps the device alive for the
    // second listing.
    makeDevice()->arrive();
    testing::internal::CaptureStdout();
    ZBLiveVideoBlackmagic::listDeckLinkDevices();
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(out, "No Blackmagic Design devices were found."), 0);
    EXPECT_EQ(countOf(out, "Synthetic Capture"), 1);
    EXPECT_EQ(countOf(out, "HD 1080p 50"), 1);
    EXPECT_EQ(countOf(out, "'Hp50' 1920 x 1080, 50.000 fps"), 1);
}

TEST(LiveVideoFrames, TheWriterNeverTakesTheBufferTheReaderHolds)
{
    ZBLiveVideoFrames frames(16);
    // Nothing has been published yet, so there is nothing to claim.
    EXPECT_EQ(frames.claimNew(), nullptr);
    ZBLiveVideoFrames::Frame* first = frames.beginWrite();
    ASSERT_NE(first, nullptr);
    first->width = 1;
    frames.publish();
    // Marks the first buffer as being read until release(). The second, unread buffer is published
    // meanwhile, which leaves the writer with none.
    const ZBLiveVideoFrames::Frame* held = frames.claimNew();
    ASSERT_EQ(held, first);
    EXPECT_EQ(frames.claimNew(), nullptr) << "one claim at a time";

    ZBLiveVideoFrames::Frame* second = frames.beginWrite();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    frames.publish();
    EXPECT_EQ(frames.beginWrite(), nullptr) << "the only spare is the one being read";
    // A refused write is counted as a dropped frame. The published frame is kept instead of being
    // overwritten.
    EXPECT_EQ(frames.dropped(), 1);
    frames.release();
    // The frame published while the first was held has not been lost. Once it is released too,
    // writing goes back to the first buffer, so the two take turns.
    EXPECT_EQ(frames.claimNew(), second);
    frames.release();
    EXPECT_EQ(frames.beginWrite(), first);
}

// Capture, audio and render threads at once; run under ThreadSanitizer as well. Every uploaded
// frame must be whole bars.
TEST_F(LiveVideoTest, CaptureAudioAndRenderThreadsRunTogether)
{
    for (bool hasOutput : {false, true}) {
        ZBSyntheticDeckLink::Config config;
        config.hasOutput = hasOutput;
        auto device = makeDevice(config);
        auto source = makeSource();
        device->arrive();
        auto context = makeRecordingContext();
        std::atomic<bool> done{false};
        std::thread capture([&] {
            for (int i = 0; i < 300; ++i)
                device->deliverFrame();
            // Set after the last delivery, so a reader that sees it knows no further frame will
            // come.
            done = true;
        });
        std::thread audio([&] {
            std::vector<float> block(256 * 2);
            // Reads without pausing, so it meets the capture thread's writes in the ring as often
            // as possible.
            while (!done)
                source->readAudio(block.data(), 256);
        });
        int uploads = 0;
        // Goes on after the capture has finished until no new frame is left, so the last one
        // published is checked as well.
        while (!done || source->getFrames().hasNew()) {
            source->RenderToTexture(context);
            // Looks at the pixels only when the upload count has risen, since a pass without a new
            // frame leaves the old picture in place.
            if (!context->texturesMade.empty() && context->texturesMade.back()->uploads > uploads) {
                uploads = context->texturesMade.back()->uploads;
                const auto pixels = uploadedPixels(*context);
                expectBars(pixels.data(), 64, 16, hasOutput ? 4 : 3, 2, "threaded");
            }
        }
        // Both threads use the device, the source and the flag by reference, so they must have
        // ended before the source is destroyed.
        capture.join();
        audio.join();
        EXPECT_GT(uploads, 0);
        source.reset();
        device->remove();
    }
}

// Through the Direct3D-shaped engine on Xvfb: the texture read back shows the bars.
TEST_F(LiveVideoTest, TheUploadedTextureShowsTheBarColoursOnTheRealEngine)
{
    for (bool hasOutput : {false, true}) {
        SCOPED_TRACE(hasOutput ? "conversion object" : "software");
        ZBRenderContextD3D11::registerMakers();
        d3dtest::Frame frame(64, 16);
        ZBSyntheticDeckLink::Config config;
        config.hasOutput = hasOutput;
        auto device = makeDevice(config);
        auto source = makeSource();
        device->arrive();
        ASSERT_TRUE(device->deliverFrame());
        source->RenderToTexture(frame.context);
        auto* texture = dynamic_cast<ZBTextureDirect3D11*>(source->getTexture());
        ASSERT_NE(texture, nullptr);
        ZBTextureDirect3D11 target(false, frame.context);
        ASSERT_TRUE(target.initDrawToTexture(64, 16, ZBTexture::kFormatRGBA, false));
        // The bars are copied into a texture that can be drawn to, and the pixels are read back
        // from that one.
        frame.context->getDeviceContext()->copySubresourceRegion(*target.texture, 0, 0, *texture->texture, nullptr);
        // Sized by what the target really allocated, which need not be the size asked for.
        // expectBars() assumes rows of 64 pixels, so the width is asserted before it is called.
        std::vector<uint8_t> pixels(size_t(target.allocatedWidth) * size_t(target.allocatedHeight) * 4);
        ASSERT_TRUE(target.readPixels(pixels.data(), target.allocatedWidth, target.allocatedHeight));
        ASSERT_EQ(target.allocatedWidth, 64);
        expectBars(pixels.data(), 64, 16, 4, 2, "read back");
        source.reset();
        device->remove();
    }
}

}  // namespace
