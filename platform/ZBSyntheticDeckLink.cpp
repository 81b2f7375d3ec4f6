/*
 * Imitates a capture device in memory. The program's calls on InputImpl store the chosen mode,
 * formats and callback in the device under stateLock; deliverFrame and changeFormat go through
 * dispatch, which takes a snapshot of those settings and calls the callback on the calling thread.
 * A video mode must be enabled before startStreams succeeds, and a callback must be set before
 * something is delivered. Where both locks are needed, dispatchLock comes before stateLock; the
 * reverse order could deadlock.
 */
#include "platform/ZBSyntheticDeckLink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace zbdecklink;

// 75 % of 255 is 191.25, stored as 191.
const std::array<std::array<uint8_t, 3>, 8> ZBSyntheticDeckLink::kBars = {{
    {191, 191, 191},   // white
    {191, 191, 0},     // yellow
    {0, 191, 191},     // cyan
    {0, 191, 0},       // green
    {191, 0, 191},     // magenta
    {191, 0, 0},       // red
    {0, 0, 191},       // blue
    {0, 0, 0},         // black
}};

namespace {

// Borrows its pixels: bytes points into the device's frameBytes, which a later delivery may
// rewrite, so a callback that wants to keep the picture must copy it before returning.
class PlainFrame : public VideoFrame {
public:
    PlainFrame(int32_t w, int32_t h, int32_t rowBytes, uint32_t format, uint32_t flags, const void* bytes)
        : w(w), h(h), rowBytes(rowBytes), format(format), flags(flags), bytes(bytes)
    {
    }
    int32_t getWidth() const override { return w; }
    int32_t getHeight() const override { return h; }
    int32_t getRowBytes() const override { return rowBytes; }
    uint32_t getPixelFormat() const override { return format; }
    uint32_t getFlags() const override { return flags; }
    const void* getBytes() const override { return bytes; }

private:
    int32_t w, h, rowBytes;
    uint32_t format, flags;
    const void* bytes;
};

// Borrows its samples in the same way. A sample frame is one sample for each of the two channels,
// so 1920 frames are 3840 samples.
class PlainPacket : public AudioInputPacket {
public:
    PlainPacket(int32_t frames, const void* bytes) : frames(frames), bytes(bytes) {}
    int32_t getSampleFrameCount() const override { return frames; }
    const void* getBytes() const override { return bytes; }

private:
    int32_t frames;
    const void* bytes;
};

// Owns its pixels, unlike PlainFrame, so it lives as long as its shared_ptr. The buffer starts
// zeroed and includes the row padding the caller asked for.
class OwnedFrame : public MutableVideoFrame {
public:
    OwnedFrame(int32_t w, int32_t h, int32_t rowBytes, uint32_t format)
        : w(w), h(h), rowBytes(rowBytes), format(format), bytes(size_t(rowBytes) * size_t(h))
    {
    }
    int32_t getWidth() const override { return w; }
    int32_t getHeight() const override { return h; }
    int32_t getRowBytes() const override { return rowBytes; }
    uint32_t getPixelFormat() const override { return format; }
    uint32_t getFlags() const override { return 0; }
    const void* getBytes() const override { return bytes.data(); }
    void* getWritableBytes() override { return bytes.data(); }

private:
    int32_t w, h, rowBytes;
    uint32_t format;
    std::vector<uint8_t> bytes;
};

// The smallest row size of a format. 10-bit rows come in blocks of 48 pixels in 128 bytes, rounded
// up: 1920 pixels give 40 blocks or 5120 bytes, 1280 give 27 blocks or 3456 bytes. Formats not
// named here count as 4 bytes per pixel.
int32_t rowBytesOf(uint32_t format, int32_t width)
{
    if (format == kFormat10BitYUV)
        return (width + 47) / 48 * 128;
    if (format == kFormat8BitYUV)
        return width * 2;
    return width * 4;
}

// Clamps before the narrowing cast, because 256 would otherwise wrap to 0.
uint8_t roundByte(double value)
{
    return uint8_t(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

// Keeps no settings of its own; they live in the device. The plain reference does not keep the
// device alive, so the device must outlive every use of this object.
class ZBSyntheticDeckLink::InputImpl : public Input {
public:
    explicit InputImpl(ZBSyntheticDeckLink& device) : device(device) {}

    std::vector<std::shared_ptr<DisplayMode>> getDisplayModes() override;
    Result enableVideoInput(uint32_t displayMode, uint32_t pixelFormat, uint32_t flags) override
    {
        std::lock_guard<std::mutex> guard(device.stateLock);
        // Checked before the mode, so a refused format gives kFail even with an unknown mode. The
        // failing paths return before the assignments and leave the earlier settings in force.
        if (device.config.refusedPixelFormats.count(pixelFormat))
            return kFail;
        if (!device.findMode(displayMode))
            return kInvalidArg;
        if (flags & kVideoInputEnableFormatDetection && !device.config.supportsFormatDetection)
            return kInvalidArg;
        device.mode = displayMode;
        device.pixelFormat = pixelFormat;
        device.videoFlags = flags;
        return kOk;
    }
    Result disableVideoInput() override
    {
        std::lock_guard<std::mutex> guard(device.stateLock);
        // Mode 0 stands for no video: startStreams then fails, and a running stream has no mode to
        // deliver. This relies on no configured mode having the code 0.
        device.mode = device.pixelFormat = device.videoFlags = 0;
        return kOk;
    }
    Result enableAudioInput(uint32_t sampleRate, uint32_t sampleType, uint32_t channels) override
    {
        std::lock_guard<std::mutex> guard(device.stateLock);
        if (device.config.refusedAudioSampleTypes.count(sampleType))
            return kFail;
        // The tone generator makes only 48 kHz stereo in 16 or 32 bits, so other requests are
        // turned down here.
        if (sampleRate != kAudioSampleRate48kHz || channels != 2 ||
            (sampleType != kAudioSampleType16bit && sampleType != kAudioSampleType32bit))
            return kInvalidArg;
        device.audioSampleType = sampleType;
        return kOk;
    }
    Result disableAudioInput() override
    {
        std::lock_guard<std::mutex> guard(device.stateLock);
        // Type 0 makes deliverFrame pass a null packet.
        device.audioSampleType = 0;
        return kOk;
    }
    Result setCallback(InputCallback* callback) override
    {
        // Waits for a callback running on another thread, so the old callback is no longer in use
        // when this returns and its owner may destroy it. The lock is recursive so that a callback
        // can make this call itself.
        std::lock_guard<std::recursive_mutex> dispatching(device.dispatchLock);
        std::lock_guard<std::mutex> guard(device.stateLock);
        device.callback = callback;
        return kOk;
    }
    Result startStreams() override
    {
        std::lock_guard<std::mutex> guard(device.stateLock);
        if (device.config.refuseStart)
            return kAccessDenied;
        if (!device.mode)
            return kFail;
        device.streaming = true;
        // Starting also ends a pause; there is no separate resume.
        device.paused = false;
        return kOk;
    }
    Result stopStreams() override
    {
        // As in setCallback, a call from another thread returns only after the running callback
        // has finished. From inside a callback it returns at once.
        std::lock_guard<std::recursive_mutex> dispatching(device.dispatchLock);
        std::lock_guard<std::mutex> guard(device.stateLock);
        device.streaming = false;
        device.paused = false;
        return kOk;
    }
    Result pauseStreams() override
    {
        // Takes only stateLock, so a callback already under way may still be running when this
        // returns.
        std::lock_guard<std::mutex> guard(device.stateLock);
        device.paused = true;
        return kOk;
    }
    Result flushStreams() override
    {
        std::lock_guard<std::mutex> guard(device.stateLock);
        // Frames are handed over directly and never queued, so there is nothing to discard; the
        // count lets a caller see that the flush was requested.
        ++device.flushes;
        return kOk;
    }

private:
    ZBSyntheticDeckLink& device;
};

class ZBSyntheticDeckLink::OutputImpl : public Output {
public:
    Result createVideoFrame(int32_t width, int32_t height, int32_t rowBytes, uint32_t pixelFormat, uint32_t,
                            std::shared_ptr<MutableVideoFrame>& frame) override
    {
        // Longer rows are accepted as padding, shorter ones are not: an 8-bit 4:2:2 frame 1920
        // wide needs at least 3840 bytes per row.
        if (width < 1 || height < 1 || rowBytes < rowBytesOf(pixelFormat, width))
            return kInvalidArg;
        frame = std::make_shared<OwnedFrame>(width, height, rowBytes, pixelFormat);
        return kOk;
    }
};

namespace {

// Holds a copy of the mode, so a list from getDisplayModes stays usable independently of the
// device.
class SyntheticMode : public DisplayMode {
public:
    explicit SyntheticMode(const ZBSyntheticDeckLink::Mode& mode) : mode(mode) {}
    Result getName(std::string& name) const override
    {
        name = mode.name;
        return kOk;
    }
    int32_t getWidth() const override { return mode.width; }
    int32_t getHeight() const override { return mode.height; }
    Result getFrameRate(int64_t& frameDuration, int64_t& timeScale) const override
    {
        if (mode.rateFails)
            return kFail;
        frameDuration = mode.frameDuration;
        timeScale = mode.timeScale;
        return kOk;
    }
    uint32_t getFieldDominance() const override { return mode.fieldDominance; }
    uint32_t getDisplayMode() const override { return mode.code; }

private:
    ZBSyntheticDeckLink::Mode mode;
};

}  // namespace

// Keeps the order of config.modes, so a position in this list is also the modeIndex changeFormat
// expects.
std::vector<std::shared_ptr<DisplayMode>> ZBSyntheticDeckLink::InputImpl::getDisplayModes()
{
    std::vector<std::shared_ptr<DisplayMode>> modes;
    for (const Mode& m : device.config.modes)
        modes.push_back(std::make_shared<SyntheticMode>(m));
    return modes;
}

ZBSyntheticDeckLink::ZBSyntheticDeckLink(Config config)
    : config(std::move(config)), input(std::make_shared<InputImpl>(*this)), output(std::make_shared<OutputImpl>())
{
}

ZBSyntheticDeckLink::~ZBSyntheticDeckLink() = default;

// shared_from_this needs a device already owned by a shared_ptr; on a stack object it throws. The
// same holds for remove.
void ZBSyntheticDeckLink::arrive()
{
    addDevice(shared_from_this());
}

void ZBSyntheticDeckLink::remove()
{
    removeDevice(shared_from_this());
}

// Needs no lock, since config is not modified after construction; the returned pointer stays valid
// for the device's life for the same reason. Of modes with equal codes the first wins.
const ZBSyntheticDeckLink::Mode* ZBSyntheticDeckLink::findMode(uint32_t code) const
{
    for (const Mode& m : config.modes)
        if (m.code == code)
            return &m;
    return nullptr;
}

template <typename Call> bool ZBSyntheticDeckLink::dispatch(Call call)
{
    std::lock_guard<std::recursive_mutex> dispatching(dispatchLock);
    InputCallback* target;
    uint32_t currentMode, format, sampleType;
    {
        // Released before the callback runs: the callback may call input methods that take this
        // non-recursive lock and would otherwise deadlock. The target stays valid because
        // setCallback also needs dispatchLock, which is still held.
        std::lock_guard<std::mutex> guard(stateLock);
        if (!streaming || paused || !callback)
            return false;
        target = callback;
        currentMode = mode;
        format = pixelFormat;
        sampleType = audioSampleType;
    }
    return call(target, currentMode, format, sampleType);
}

// Clearing the lowest bit gives both columns of a chroma pair the same bar. At width 1920, column
// 239 counts as 238 and gives 1904 / 1920 = 0, while column 240 gives bar 1. The 64-bit product
// cannot overflow, and columns past the right edge count as bar 7.
int32_t ZBSyntheticDeckLink::barAt(int32_t x, int32_t width)
{
    return width < 1 ? 0 : std::min(7, int32_t(int64_t(x & ~1) * 8 / width));
}

// Builds one row in the byte order Cb, Y, Cr, Y and copies it to every line, since the bars do not
// vary vertically.
std::vector<uint8_t> ZBSyntheticDeckLink::colourBars(int32_t width, int32_t height)
{
    std::vector<uint8_t> bytes(size_t(rowBytesOf(kFormat8BitYUV, width)) * size_t(std::max(height, 0)));
    std::vector<uint8_t> row(size_t(width) * 2);
    for (int32_t x = 0; x < width; x += 2) {
        const auto& bar = kBars[size_t(barAt(x, width))];
        // Full-range conversion without an offset on luma, so black has Y 0. Green (0, 191, 0) has
        // luma 112.117 and becomes Y 112, Cb 65, Cr 48; greys get 128 for both chroma values.
        const double luma = 0.299 * bar[0] + 0.587 * bar[1] + 0.114 * bar[2];
        const uint8_t y = roundByte(luma);
        row[size_t(x) * 2 + 0] = roundByte(128 + (bar[2] - luma) / 1.772);
        row[size_t(x) * 2 + 1] = y;
        // With an odd width the last column has room only for Cb and Y; writing the other two
        // bytes would run past the row.
        if (x + 1 < width) {
            row[size_t(x) * 2 + 2] = roundByte(128 + (bar[0] - luma) / 1.402);
            row[size_t(x) * 2 + 3] = y;
        }
    }
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(bytes.data() + size_t(y) * row.size(), row.data(), row.size());
    return bytes;
}

// Runs wholly inside dispatch, so dispatchLock also guards the scratch buffers and the tone phase.
bool ZBSyntheticDeckLink::deliverFrame(const FrameOptions& options)
{
    return dispatch([&](InputCallback* target, uint32_t currentMode, uint32_t format, uint32_t sampleType) {
        const Mode* m = findMode(currentMode);
        if (!m)
            return false;
        const int32_t width = options.width > 0 ? options.width : m->width;
        const int32_t height = options.height > 0 ? options.height : m->height;
        const int32_t rowBytes = rowBytesOf(format, width);
        // The picture is rebuilt only when its size or format changes, which keeps repeated
        // deliveries cheap. Formats other than 8-bit 4:2:2 get a zero-filled buffer instead of
        // bars.
        if (width != frameWidth || height != frameHeight || format != frameFormat) {
            frameBytes = format == kFormat8BitYUV ? colourBars(width, height)
                                                  : std::vector<uint8_t>(size_t(rowBytes) * size_t(height), 0);
            frameWidth = width;
            frameHeight = height;
            frameFormat = format;
        }
        const PlainFrame frame(width, height, rowBytes, format, options.noInputSource ? kFrameHasNoInputSource : 0,
                               frameBytes.data());

        // With audio disabled the type is 0 and counts as 16-bit here; samples are still computed
        // and the phase moves on, but no packet is passed.
        const int32_t bytesPerSample = sampleType == kAudioSampleType32bit ? 4 : 2;
        audioBytes.resize(size_t(std::max(options.audioFrames, 0)) * 2 * size_t(bytesPerSample));
        for (int32_t i = 0; i < options.audioFrames; ++i) {
            const double value = 0.5 * std::sin(tonePhase);
            // The phase carries over to the next delivery, so the tone has no click between
            // packets. One cycle takes 48 samples, so 1920 frames hold 40 cycles; fmod keeps the
            // phase from growing and losing precision.
            tonePhase = std::fmod(tonePhase + 2 * M_PI * 1000.0 / 48000.0, 2 * M_PI);
            for (int32_t channel = 0; channel < 2; ++channel) {
                // Channels are interleaved: in 16 bits, frame 3 of channel 1 starts at byte (3 * 2
                // + 1) * 2 = 14. Both channels carry the same value.
                uint8_t* at = audioBytes.data() + (size_t(i) * 2 + size_t(channel)) * size_t(bytesPerSample);
                if (bytesPerSample == 4) {
                    const int32_t sample = int32_t(std::lround(value * 2147483647.0));
                    std::memcpy(at, &sample, 4);
                } else {
                    const int16_t sample = int16_t(std::lround(value * 32767.0));
                    std::memcpy(at, &sample, 2);
                }
            }
        }
        const PlainPacket packet(options.audioFrames, audioBytes.data());
        // Either argument may be null, even both, and the result is still true because the
        // callback was called.
        target->videoInputFrameArrived(options.withVideo ? &frame : nullptr,
                                       options.audioFrames > 0 && sampleType ? &packet : nullptr);
        return true;
    });
}

// Only announces the change. The enabled mode stays as it was, so later frames keep the old size
// until the program enables the new mode.
bool ZBSyntheticDeckLink::changeFormat(int32_t modeIndex, bool rgbSignal)
{
    if (modeIndex < 0 || size_t(modeIndex) >= config.modes.size())
        return false;
    return dispatch([&](InputCallback* target, uint32_t currentMode, uint32_t, uint32_t) {
        const Mode& next = config.modes[size_t(modeIndex)];
        const Mode* now = findMode(currentMode);
        // These two are reported even if the signal equals the enabled mode; field dominance is
        // added only when it differs or the current mode is unknown.
        uint32_t events = kDisplayModeChanged | kColorspaceChanged;
        if (!now || now->fieldDominance != next.fieldDominance)
            events |= kFieldDominanceChanged;
        const SyntheticMode mode(next);
        target->videoInputFormatChanged(events, &mode, rgbSignal ? kDetectedRGB444 : kDetectedYCbCr422);
        return true;
    });
}

// Uses the same streaming and pause test as dispatch but ignores whether a callback is set, so
// true does not promise that a frame can be delivered.
bool ZBSyntheticDeckLink::isStreaming() const
{
    std::lock_guard<std::mutex> guard(stateLock);
    return streaming && !paused;
}

// 0 once video is disabled, as for enabledMode and enabledVideoFlags.
uint32_t ZBSyntheticDeckLink::enabledPixelFormat() const
{
    std::lock_guard<std::mutex> guard(stateLock);
    return pixelFormat;
}

uint32_t ZBSyntheticDeckLink::enabledMode() const
{
    std::lock_guard<std::mutex> guard(stateLock);
    return mode;
}

uint32_t ZBSyntheticDeckLink::enabledVideoFlags() const
{
    std::lock_guard<std::mutex> guard(stateLock);
    return videoFlags;
}

uint32_t ZBSyntheticDeckLink::enabledAudioSampleType() const
{
    std::lock_guard<std::mutex> guard(stateLock);
    return audioSampleType;
}

bool ZBSyntheticDeckLink::hasCallback() const
{
    std::lock_guard<std::mutex> guard(stateLock);
    return callback != nullptr;
}

int32_t ZBSyntheticDeckLink::flushCount() const
{
    std::lock_guard<std::mutex> guard(stateLock);
    return flushes;
}

Result ZBSyntheticDeckLink::getDisplayName(std::string& name)
{
    // A nameless device reports failure and leaves name untouched.
    if (config.name.empty())
        return kFail;
    name = config.name;
    return kOk;
}

Result ZBSyntheticDeckLink::getModelName(std::string& name)
{
    name = "Synthetic";
    return kOk;
}

// Repeated calls return the same object, so its users share one set of input settings.
std::shared_ptr<Input> ZBSyntheticDeckLink::queryInput()
{
    return config.hasInput ? std::shared_ptr<Input>(input) : nullptr;
}

std::shared_ptr<Output> ZBSyntheticDeckLink::queryOutput()
{
    return config.hasOutput ? std::shared_ptr<Output>(output) : nullptr;
}

Result ZBSyntheticDeckLink::getFlag(Attribute attribute, bool& value)
{
    if (attribute != Attribute::supportsInputFormatDetection)
        return kInvalidArg;
    value = config.supportsFormatDetection;
    return kOk;
}

// Connections are bit masks, so the video value offers SDI and HDMI together. Unsupported
// attributes leave value unchanged.
Result ZBSyntheticDeckLink::getInt(Attribute attribute, int64_t& value)
{
    switch (attribute) {
    case Attribute::videoInputConnections: value = kConnectionSDI | kConnectionHDMI; return kOk;
    case Attribute::audioInputConnections: value = kAudioConnectionEmbedded; return kOk;
    default: return kInvalidArg;
    }
}
