#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The capture-card layer: device discovery, per-device input with its display modes, the input
// callback that delivers frames and audio, and a conversion object that turns 8-bit 4:2:2 frames
// into BGRA. Linux has no capture-card driver behind it, so no real device is ever listed; tests
// register synthetic devices (ZBSyntheticDeckLink) that arrive, stream and leave on demand.
//
// Objects are shared through shared_ptr instead of reference counts; callbacks are plain
// pointers that stay valid until they are uninstalled or cleared.
namespace zbdecklink {

using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kFail = int32_t(0x80004005);
constexpr Result kInvalidArg = int32_t(0x80070057);
constexpr Result kAccessDenied = int32_t(0x80070005);   // the device is in use

constexpr uint32_t fourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}
// The four characters of a code, for logs.
std::string fourCCText(uint32_t code);

// Pixel formats.
constexpr uint32_t kFormat8BitYUV = fourCC("2vuy");    // Cb Y0 Cr Y1 per pixel pair
constexpr uint32_t kFormat10BitYUV = fourCC("v210");
constexpr uint32_t kFormat10BitRGB = fourCC("r210");
constexpr uint32_t kFormat8BitBGRA = fourCC("BGRA");

// Field dominance of a display mode.
constexpr uint32_t kUnknownFieldDominance = 0;
constexpr uint32_t kLowerFieldFirst = fourCC("lowr");
constexpr uint32_t kUpperFieldFirst = fourCC("uppr");
constexpr uint32_t kProgressiveFrame = fourCC("prog");
constexpr uint32_t kProgressiveSegmentedFrame = fourCC("psf ");

// Flags of enableVideoInput.
constexpr uint32_t kVideoInputDefault = 0;
constexpr uint32_t kVideoInputEnableFormatDetection = 1;

// Flags of an arriving frame.
constexpr uint32_t kFrameHasNoInputSource = 0x80000000u;

// Audio input.
constexpr uint32_t kAudioSampleRate48kHz = 48000;
constexpr uint32_t kAudioSampleType16bit = 16;
constexpr uint32_t kAudioSampleType32bit = 32;

// Events and detected-signal flags of a format change.
constexpr uint32_t kDisplayModeChanged = 1;
constexpr uint32_t kFieldDominanceChanged = 2;
constexpr uint32_t kColorspaceChanged = 4;
constexpr uint32_t kDetectedYCbCr422 = 1;
constexpr uint32_t kDetectedRGB444 = 2;

// Device attributes.
enum class Attribute { supportsInputFormatDetection, videoInputConnections, audioInputConnections };
// Connection bits of the connection attributes.
constexpr int64_t kConnectionSDI = 1, kConnectionHDMI = 2, kConnectionComponent = 4, kConnectionComposite = 8,
                  kAudioConnectionEmbedded = 1, kAudioConnectionAnalog = 2;

class DisplayMode {
public:
    virtual ~DisplayMode() = default;
    virtual Result getName(std::string& name) const = 0;
    virtual int32_t getWidth() const = 0;
    virtual int32_t getHeight() const = 0;
    // Frames last duration / timeScale seconds.
    virtual Result getFrameRate(int64_t& frameDuration, int64_t& timeScale) const = 0;
    virtual uint32_t getFieldDominance() const = 0;
    // The mode's four-character code ("Hp50", "ntsc", ...).
    virtual uint32_t getDisplayMode() const = 0;
};

class VideoFrame {
public:
    virtual ~VideoFrame() = default;
    virtual int32_t getWidth() const = 0;
    virtual int32_t getHeight() const = 0;
    virtual int32_t getRowBytes() const = 0;
    virtual uint32_t getPixelFormat() const = 0;
    virtual uint32_t getFlags() const = 0;
    virtual const void* getBytes() const = 0;
};

// A frame the program fills (the target of a conversion).
class MutableVideoFrame : public VideoFrame {
public:
    virtual void* getWritableBytes() = 0;
};

class AudioInputPacket {
public:
    virtual ~AudioInputPacket() = default;
    virtual int32_t getSampleFrameCount() const = 0;
    // Interleaved samples of the sample type and channel count the input was enabled with.
    virtual const void* getBytes() const = 0;
};

// Implemented by the program; called on the device's capture thread.
class InputCallback {
public:
    virtual ~InputCallback() = default;
    virtual Result videoInputFormatChanged(uint32_t events, const DisplayMode* newMode, uint32_t detectedFlags) = 0;
    // Either may be null (a frame without audio, audio without a frame).
    virtual Result videoInputFrameArrived(const VideoFrame* video, const AudioInputPacket* audio) = 0;
};

class Input {
public:
    virtual ~Input() = default;
    // The display modes, in the device's order.
    virtual std::vector<std::shared_ptr<DisplayMode>> getDisplayModes() = 0;
    virtual Result enableVideoInput(uint32_t displayMode, uint32_t pixelFormat, uint32_t flags) = 0;
    virtual Result disableVideoInput() = 0;
    virtual Result enableAudioInput(uint32_t sampleRate, uint32_t sampleType, uint32_t channels) = 0;
    virtual Result disableAudioInput() = 0;
    // Null clears it; returns once no call of the old callback is running on another thread.
    virtual Result setCallback(InputCallback* callback) = 0;
    virtual Result startStreams() = 0;
    // Returns once no callback is running on another thread.
    virtual Result stopStreams() = 0;
    virtual Result pauseStreams() = 0;
    virtual Result flushStreams() = 0;
};

class Output {
public:
    virtual ~Output() = default;
    virtual Result createVideoFrame(int32_t width, int32_t height, int32_t rowBytes, uint32_t pixelFormat,
                                    uint32_t flags, std::shared_ptr<MutableVideoFrame>& frame) = 0;
};

class VideoConversion {
public:
    virtual ~VideoConversion() = default;
    virtual Result convertFrame(const VideoFrame& source, MutableVideoFrame& destination) = 0;
};

class Device {
public:
    virtual ~Device() = default;
    virtual Result getDisplayName(std::string& name) = 0;
    virtual Result getModelName(std::string& name) = 0;
    // Null when the device has no input (or output).
    virtual std::shared_ptr<Input> queryInput() = 0;
    virtual std::shared_ptr<Output> queryOutput() = 0;
    virtual Result getFlag(Attribute attribute, bool& value) = 0;
    virtual Result getInt(Attribute attribute, int64_t& value) = 0;
};

// Implemented by the program; called on the thread that makes devices arrive or leave.
class DeviceNotificationCallback {
public:
    virtual ~DeviceNotificationCallback() = default;
    virtual Result deckLinkDeviceArrived(const std::shared_ptr<Device>& device) = 0;
    virtual Result deckLinkDeviceRemoved(const std::shared_ptr<Device>& device) = 0;
};

class Discovery {
public:
    virtual ~Discovery() = default;
    // Reports the devices present now as arrivals, then every later arrival and removal.
    virtual Result installDeviceNotifications(DeviceNotificationCallback* callback) = 0;
    // Returns once no notification of this callback is running on another thread.
    virtual Result uninstallDeviceNotifications() = 0;
};

// The per-thread start-up the interfaces ask for elsewhere: nothing to do here.
Result initializeThread();

// Any of these may be null where the driver is missing.
std::shared_ptr<Discovery> createDiscovery();
std::shared_ptr<VideoConversion> createVideoConversion();
// The devices present now (the iterator's walk); false when no iterator can be made.
bool listDevices(std::vector<std::shared_ptr<Device>>& devices);
void getApiVersion(int32_t& major, int32_t& minor, int32_t& point);

// Synthetic devices (tests): arrival reports the device to every installed callback, removal
// likewise. On Linux these are the only devices there are.
void addDevice(const std::shared_ptr<Device>& device);
void removeDevice(const std::shared_ptr<Device>& device);

}  // namespace zbdecklink
