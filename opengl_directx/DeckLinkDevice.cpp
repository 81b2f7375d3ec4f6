/*
 * Captures live pictures and sound from a DeckLink input and hands them to the owner: four-byte
 * pixels into its frame slots, resampled float samples into its audio ring. init comes first;
 * findDisplayMode then yields the index that startCapture takes. While streams run,
 * videoInputFrameArrived feeds writeAudio and convertVideo, and videoInputFormatChanged restarts
 * the input in the mode of the signal. Pixels go through the SDK's converter or, where that cannot
 * be had, through ZBYCbCrTables; a non-null tables marks the second path. The mode size and sample
 * width reach the callbacks through atomics.
 */
#include "opengl_directx/DeckLinkDevice.h"

#include <cmath>
#include <cstring>

#include "common/ZBLogging.h"
#include "common/ZBRingBuffer.h"
#include "codecs/ZBSampleFormats.h"
#include "opengl_directx/ZBLiveVideoFrames.h"
#include "opengl_directx/ZBYCbCrTables.h"

#define LIVELOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

using namespace zbdecklink;

namespace {

// Progressive, segmented and unknown dominance all count as not interlaced.
bool isInterlaced(uint32_t fieldDominance)
{
    return fieldDominance == kLowerFieldFirst || fieldDominance == kUpperFieldFirst;
}

const char* fieldDominanceText(uint32_t fieldDominance)
{
    switch (fieldDominance) {
    case kLowerFieldFirst: return "lower field first";
    case kProgressiveFrame: return "progressive";
    case kProgressiveSegmentedFrame: return "progressive segmented frame";
    case kUpperFieldFirst: return "upper field first";
    default: return "unknown";
    }
}

}  // namespace

// The owner is used without a null check once capture starts, so it must be valid for as long as
// streams can run.
DeckLinkDevice::DeckLinkDevice(DeckLinkDeviceOwner* owner, std::shared_ptr<Device> device)
    : owner(owner), device(std::move(device))
{
}

// Stopping also removes this object as the input's callback, so the driver is not left with a
// pointer to a destroyed device.
DeckLinkDevice::~DeckLinkDevice()
{
    if (isCapturing())
        stopCapture();
}

std::string DeckLinkDevice::modeName(const DisplayMode& mode)
{
    std::string text;
    if (mode.getName(text) != kOk)
        text.clear();
    return text;
}

// Stands in for modes whose own frame rate cannot be read. Codes compare as exact four-character
// texts, trailing blank included ("pal "). An unlisted code gives 0, which matches no real rate in
// findDisplayMode.
double DeckLinkDevice::nominalFrameRate(uint32_t modeCode)
{
    struct Nominal {
        double rate;
        const char* codes[6];
    };
    static const Nominal table[] = {
        {23.98, {"23ps", "2d23", "2k23", "4d23", "4k23", "nt23"}},
        {24, {"24ps", "2d24", "2k24", "4d24", "4k24"}},
        {25, {"2d25", "2k25", "4d25", "4k25", "Hp25", "palp"}},
        {29.97, {"4k29", "Hp29", "ntsp"}},
        {30, {"4k30", "Hp30"}},
        {50, {"Hi50", "Hp50", "hp50", "pal "}},
        {59.94, {"Hi59", "Hp59", "hp59", "ntsc"}},
        {60, {"Hi60", "Hp60", "hp60"}},
    };
    const std::string code = fourCCText(modeCode);
    // Rows with fewer than six codes end in null pointers, which must be skipped because a
    // std::string cannot be compared with null.
    for (const Nominal& n : table)
        for (const char* c : n.codes)
            if (c && code == c)
                return n.rate;
    return 0;
}

// Only a missing input is a failure. Without format detection capture runs in the chosen mode, and
// without the SDK's converter the tables take over.
bool DeckLinkDevice::init()
{
    input = device->queryInput();
    if (!input)
        return false;

    bool detection = false;
    if (device->getFlag(Attribute::supportsInputFormatDetection, detection) != kOk)
        detection = false;
    supportsFormatDetection = detection;
    LIVELOG("supportsFormatDetection=%d [blackmagic]", supportsFormatDetection ? 1 : 0);

    modes = input->getDisplayModes();

    if (device->getDisplayName(name) != kOk || name.empty())
        name = "DeckLink";

    conversion = createVideoConversion();
    if (!conversion) {
        LIVELOG("error: cannot create an IID_IDeckLinkVideoConversion so we can NOT convert from YUV to RGB using "
                "SDK, revert to using software method [blackmagic]");
    } else {
        output = device->queryOutput();
        if (!output)
            LIVELOG("deckLink can not create new frames so we can NOT convert from YUV to RGB using SDK, revert to "
                    "using software method [blackmagic]");
    }
    // The SDK path needs both objects, the output to create target frames and the conversion to
    // fill them. Dropping both when one is missing lets convertVideo decide by tables alone.
    if (!conversion || !output) {
        conversion.reset();
        output.reset();
        tables = std::make_unique<ZBYCbCrTables>();
    }
    return true;
}

// Returns the index of the first mode with this size, scan type and rate, or -1, which
// startCapture rejects.
int32_t DeckLinkDevice::findDisplayMode(int32_t width, int32_t height, double fps, bool interlaced)
{
    for (size_t i = 0; i < modes.size(); ++i) {
        const DisplayMode& mode = *modes[i];
        int64_t frameDuration = 0, timeScale = 0;
        double rate = 0;
        if (mode.getFrameRate(frameDuration, timeScale) != kOk) {
            LIVELOG("could not get frame rate [blackmagic]");
            frameDuration = timeScale = 0;
        } else if (frameDuration > 0) {
            rate = double(timeScale) / double(frameDuration);
        }
        // Catches a failed query and a zero duration, both of which leave the rate at 0.
        if (rate < 1)
            rate = nominalFrameRate(mode.getDisplayMode());
        const bool modeInterlaced = isInterlaced(mode.getFieldDominance());
        LIVELOG("mode %d: %dx%d, fps=%f, interlaced=%d, frameDuration=%ld, timeScale=%ld", int32_t(i),
                mode.getWidth(), mode.getHeight(), rate, modeInterlaced ? 1 : 0, long(frameDuration), long(timeScale));
        // The tolerance accepts exact and rounded rates alike but keeps neighbours apart:
        // 24000/1001 is 23.976, within 0.01 of 23.98, while 24 is 0.024 away.
        if (mode.getWidth() == width && mode.getHeight() == height && modeInterlaced == interlaced &&
            std::fabs(fps - rate) < 0.01)
            return int32_t(i);
    }
    return -1;
}

// Guards both ways into a mode, the caller's choice and a detected change. caller only names the
// place in the log.
bool DeckLinkDevice::fitsFrameBuffers(const DisplayMode& mode, const char* caller)
{
    if (mode.getWidth() >= 1 && mode.getHeight() >= 1 && mode.getWidth() <= kMaxWidth &&
        mode.getHeight() <= kMaxHeight)
        return true;
    LIVELOG("error starting the capture - the display mode %dx%d does not fit the %dx%d frame buffer (%s) "
            "[blackmagic]",
            mode.getWidth(), mode.getHeight(), kMaxWidth, kMaxHeight, caller);
    return false;
}

// Asks for two channels of 16-bit samples, then of 32-bit ones, and records the width that was
// granted, since writeAudio reads the raw packet by it. When both are refused the earlier width
// stays.
bool DeckLinkDevice::enableAudio()
{
    if (input->enableAudioInput(kAudioSampleRate48kHz, kAudioSampleType16bit, 2) == kOk) {
        audioSampleBits.store(16, std::memory_order_release);
        return true;
    }
    if (input->enableAudioInput(kAudioSampleRate48kHz, kAudioSampleType32bit, 2) == kOk) {
        audioSampleBits.store(32, std::memory_order_release);
        return true;
    }
    return false;
}

// Enables video, then audio, then starts the streams. A step that fails undoes the ones before it
// and removes the callback, so a false return leaves the input idle and a later call can try
// again.
bool DeckLinkDevice::startCapture(int32_t modeIndex)
{
    if (modeIndex < 0 || size_t(modeIndex) >= modes.size()) {
        LIVELOG("error starting the capture - an invalid display mode was selected (startCapture) [blackmagic]");
        return false;
    }
    const DisplayMode& mode = *modes[size_t(modeIndex)];
    if (!fitsFrameBuffers(mode, "startCapture"))
        return false;

    input->setCallback(this);
    const uint32_t flags = supportsFormatDetection ? kVideoInputEnableFormatDetection : kVideoInputDefault;
    // 8-bit YUV is tried first because it is the one layout the tables can read; 10-bit frames
    // show only through the SDK's converter.
    if (input->enableVideoInput(mode.getDisplayMode(), kFormat8BitYUV, flags) != kOk &&
        input->enableVideoInput(mode.getDisplayMode(), kFormat10BitYUV, flags) != kOk) {
        LIVELOG("error starting the video capture - This application was unable to select the chosen video mode. "
                "Perhaps, the selected device is currently in-use (startCapture) [blackmagic]");
        input->setCallback(nullptr);
        return false;
    }
    // Stored before the streams start, as convertVideo drops frames whose size differs from these.
    modeWidth.store(mode.getWidth(), std::memory_order_release);
    modeHeight.store(mode.getHeight(), std::memory_order_release);
    if (!enableAudio()) {
        LIVELOG("error starting the audio capture - This application was unable to select the chosen audio mode. "
                "Perhaps, the selected device is currently in-use (startCapture) [blackmagic]");
        input->disableVideoInput();
        input->setCallback(nullptr);
        return false;
    }
    if (input->startStreams() != kOk) {
        LIVELOG("error starting the stream capture - This application was unable to start the capture. Perhaps, the "
                "selected device is currently in-use (startCapture) [blackmagic]");
        input->disableAudioInput();
        input->disableVideoInput();
        input->setCallback(nullptr);
        return false;
    }
    // Removes sound left over from an earlier capture.
    owner->getAudioRing().reset();
    capturing.store(true, std::memory_order_release);
    return true;
}

// Streams stop before the callback is removed and the inputs are disabled. Without a successful
// init there is no input and nothing to do.
void DeckLinkDevice::stopCapture()
{
    if (!input)
        return;
    input->stopStreams();
    input->setCallback(nullptr);
    input->disableVideoInput();
    input->disableAudioInput();
    capturing.store(false, std::memory_order_release);
}

// Moves the running capture to the detected mode: pause, enable video and audio again, flush,
// start. Failures are logged and still return kOk; only a missing mode is answered with an error.
Result DeckLinkDevice::videoInputFormatChanged(uint32_t events, const DisplayMode* newMode, uint32_t detectedFlags)
{
    if (!newMode)
        return kInvalidArg;
    if (events & kDisplayModeChanged)
        LIVELOG("Input display mode changed [blackmagic]");
    if (events & kFieldDominanceChanged)
        LIVELOG("%s", fieldDominanceText(newMode->getFieldDominance()));
    if (events & kColorspaceChanged)
        LIVELOG("%s", detectedFlags & kDetectedRGB444 ? "RGB444" : "YCbCr422");
    LIVELOG("VideoInputFormatChanged to '%s' [blackmagic]", modeName(*newMode).c_str());

    input->pauseStreams();
    // A mode larger than the frame buffers stays paused rather than overrunning them.
    if (!fitsFrameBuffers(*newMode, "VideoInputFormatChanged"))
        return kOk;
    // convertVideo creates a new frame in the new size when the next picture arrives.
    conversionFrame.reset();

    const uint32_t flags = supportsFormatDetection ? kVideoInputEnableFormatDetection : kVideoInputDefault;
    // An RGB signal is asked for as 10-bit RGB, anything else as 8-bit YUV, and 10-bit YUV is the
    // fallback for both.
    const uint32_t preferred = detectedFlags & kDetectedRGB444 ? kFormat10BitRGB : kFormat8BitYUV;
    if (input->enableVideoInput(newMode->getDisplayMode(), preferred, flags) != kOk &&
        input->enableVideoInput(newMode->getDisplayMode(), kFormat10BitYUV, flags) != kOk) {
        LIVELOG("error starting the capture - This application was unable to select the new video mode "
                "(VideoInputFormatChanged) [blackmagic]");
        return kOk;
    }
    // Set only once the new mode is enabled. After the early returns above the old size stays, and
    // frames of another size are dropped.
    modeWidth.store(newMode->getWidth(), std::memory_order_release);
    modeHeight.store(newMode->getHeight(), std::memory_order_release);
    // Unlike in startCapture, refused audio does not end the capture; the picture goes on without
    // it.
    if (!enableAudio())
        LIVELOG("error starting the audio capture - This application was unable to select the chosen audio mode. "
                "Perhaps, the selected device is currently in-use (startCapture) [blackmagic]");
    // Discards what was buffered in the old mode before the streams run again.
    input->flushStreams();
    if (input->startStreams() != kOk)
        LIVELOG("error starting the capture - This application was unable to start the capture on the selected "
                "device (VideoInputFormatChanged) [blackmagic]");
    owner->getAudioRing().reset();

    for (const auto& mode : modes) {
        if (mode->getDisplayMode() == newMode->getDisplayMode()) {
            // The owner keeps its requested mode: following the signal to another one is not done.
            ZBLOG("TODO: IMPLEMENT ME");
            break;
        }
    }
    return kOk;
}

// Either pointer may be null: sound without a picture is still written, and a picture that
// convertVideo drops does not hold back its sound.
Result DeckLinkDevice::videoInputFrameArrived(const VideoFrame* video, const AudioInputPacket* audio)
{
    // A frame without a signal carries nothing worth showing or hearing.
    if (video && (video->getFlags() & kFrameHasNoInputSource))
        return kOk;
    if (audio && audio->getBytes())
        writeAudio(audio->getBytes(), audio->getSampleFrameCount(), audioSampleBits.load(std::memory_order_acquire));
    if (video)
        convertVideo(*video);
    return kOk;
}

// Turns one packet of interleaved stereo integers into floats from -1 to 1, resamples it by
// kResampleRatio and appends it to the owner's ring. A width other than 32 is read as 16-bit.
void DeckLinkDevice::writeAudio(const void* samples, int32_t frameCount, int32_t sampleBits)
{
    if (frameCount < 1 || !samples)
        return;
    // Rounded to the nearest whole frame for each packet on its own; a packet that rounds to
    // nothing is dropped.
    const int32_t outFrames = int32_t(lrintf(float(frameCount) * kResampleRatio));
    if (outFrames < 1)
        return;
    const size_t inCount = size_t(frameCount) * 2, outCount = size_t(outFrames) * 2;
    // The buffers only grow and are kept between packets, so they may be longer than the current
    // one. Use inCount and outCount below, not size().
    if (audioIn.size() < inCount)
        audioIn.resize(inCount);
    if (audioOut.size() < outCount)
        audioOut.resize(outCount);
    if (sampleBits == 32) {
        const auto* in = static_cast<const int32_t*>(samples);
        // Double holds every 32-bit sample exactly, leaving one rounding, to float: 1073741824
        // becomes 0.5.
        for (size_t i = 0; i < inCount; ++i)
            audioIn[i] = float(double(in[i]) * (1.0 / 2147483648.0));
    } else {
        const auto* in = static_cast<const int16_t*>(samples);
        for (size_t i = 0; i < inCount; ++i)
            audioIn[i] = float(in[i]) * (1.0f / 32768.0f);
    }
    resampleInterleavedLinear(audioIn.data(), frameCount, audioOut.data(), outFrames, 2);
    // The ring takes bytes: 480 output frames are 960 floats, so 3,840 bytes.
    owner->getAudioRing().write(audioOut.data(), int32_t(outCount * sizeof(float)));
}

// Checks the frame, converts it and publishes it in a slot of the owner's frames. SDK conversion
// comes before beginWrite, so a frame it cannot convert never takes a slot.
void DeckLinkDevice::convertVideo(const VideoFrame& video)
{
    const int32_t w = video.getWidth(), h = video.getHeight();
    // Only frames of the mode capture runs in (which fits the buffers) are taken.
    if (w != modeWidth.load(std::memory_order_acquire) || h != modeHeight.load(std::memory_order_acquire) ||
        !video.getBytes())
        return;
    ZBLiveVideoFrames& frames = owner->getFrames();
    // Widened to size_t before multiplying. A 1920x1080 picture needs 8,294,400 bytes.
    if (size_t(w) * size_t(h) * 4 > frames.capacity())
        return;

    if (!tables) {
        // The target frame is reused while the size stays the same.
        if (!conversionFrame || conversionFrame->getWidth() != w || conversionFrame->getHeight() != h) {
            conversionFrame.reset();
            const Result res = output->createVideoFrame(w, h, w * 4, kFormat8BitBGRA, 0, conversionFrame);
            if (res != kOk || !conversionFrame) {
                LIVELOG("error: cannot create RGB frame res=%d [blackmagic]", res);
                conversionFrame.reset();
                return;
            }
        }
        if (conversion->convertFrame(video, *conversionFrame) != kOk) {
            // Reported once, since the same failure would otherwise fill the log at frame rate.
            if (!loggedUnconvertible)
                LIVELOG("error: cannot convert frames of pixel format '%s' [blackmagic]",
                        fourCCText(video.getPixelFormat()).c_str());
            loggedUnconvertible = true;
            return;
        }
    } else if (video.getPixelFormat() != kFormat8BitYUV) {
        // The tables read 8-bit 4:2:2 only; other layouts would show as noise.
        if (!loggedUnconvertible)
            LIVELOG("error: cannot convert frames of pixel format '%s' [blackmagic]",
                    fourCCText(video.getPixelFormat()).c_str());
        loggedUnconvertible = true;
        return;
    }

    ZBLiveVideoFrames::Frame* slot = frames.beginWrite();
    // Without a free slot this picture is skipped rather than waited for.
    if (!slot)
        return;
    if (!tables) {
        // The conversion frame is blue first; the texture's four-byte format is red first.
        const auto* from = static_cast<const uint8_t*>(conversionFrame->getBytes());
        // Source rows are stepped by the frame's own row length, which may include padding; rows
        // in the slot are packed at w * 4 bytes.
        const size_t rowBytes = size_t(conversionFrame->getRowBytes());
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* in = from + size_t(y) * rowBytes;
            uint8_t* out = slot->pixels + size_t(y) * size_t(w) * 4;
            // Whole pixels as words (little-endian: blue in the low byte), red and blue swapped.
            for (int32_t x = 0; x < w; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, in + size_t(x) * 4, 4);
                // Green and alpha stay in place. Bytes 10 20 30 FF (hex) load as 0xFF302010 and
                // become 0xFF102030, stored as 30 20 10 FF.
                pixel = (pixel & 0xff00ff00u) | (pixel >> 16 & 0xffu) | (pixel & 0xffu) << 16;
                std::memcpy(out + size_t(x) * 4, &pixel, 4);
            }
        }
        slot->softwareConverted = false;
    } else {
        tables->convert2vuy(static_cast<const uint8_t*>(video.getBytes()), video.getRowBytes(), w, h, slot->pixels);
        slot->softwareConverted = true;
    }
    // Size and pixels must be complete before publish hands the slot over.
    slot->width = w;
    slot->height = h;
    frames.publish();
}
