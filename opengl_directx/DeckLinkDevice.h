#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ZBDeckLink.h"

class ZBLiveVideoFrames;
class ZBRingBuffer;
class ZBYCbCrTables;

// What a capture device writes into: its owner's frame slots and audio ring. Called on the
// device's capture thread; both live as long as the owner's devices.
class DeckLinkDeviceOwner {
public:
    virtual ZBRingBuffer& getAudioRing() = 0;
    virtual ZBLiveVideoFrames& getFrames() = 0;

protected:
    ~DeckLinkDeviceOwner() = default;
};

// One capture device of a ZBLiveVideoBlackmagic: its input, display modes and conversion, and the
// input callback that turns arriving frames into RGB for the owner's texture and arriving audio
// into 44.1 kHz stereo floats in the owner's audio ring. The callbacks run on the device's
// capture thread; init, startCapture and stopCapture on the thread of the device notifications or
// the owner's.
class DeckLinkDevice : public zbdecklink::InputCallback {
public:
    // The largest frame the owner's buffers hold.
    static constexpr int32_t kMaxWidth = 1920, kMaxHeight = 1080;
    // 44100 / 48000: the engine's rate over the card's.
    static constexpr float kResampleRatio = 0.91875f;

    DeckLinkDevice(DeckLinkDeviceOwner* owner, std::shared_ptr<zbdecklink::Device> device);
    ~DeckLinkDevice() override;

    DeckLinkDevice(const DeckLinkDevice&) = delete;
    DeckLinkDevice& operator=(const DeckLinkDevice&) = delete;

    bool init();
    // The first mode of equal size and scan whose rate is within 0.01 fps; -1 when none.
    int32_t findDisplayMode(int32_t width, int32_t height, double fps, bool interlaced);
    bool startCapture(int32_t modeIndex);
    void stopCapture();

    bool isCapturing() const { return capturing.load(std::memory_order_acquire); }
    const std::string& getName() const { return name; }
    bool getSupportsFormatDetection() const { return supportsFormatDetection; }
    bool usesSoftwareConversion() const { return tables != nullptr; }
    const std::shared_ptr<zbdecklink::Device>& getDevice() const { return device; }
    const std::vector<std::shared_ptr<zbdecklink::DisplayMode>>& getModes() const { return modes; }
    // The name of a mode, "" when it has none.
    static std::string modeName(const zbdecklink::DisplayMode& mode);
    // The rate the mode's code stands for, 0 for a code not in the table.
    static double nominalFrameRate(uint32_t modeCode);

    // The input callback (capture thread).
    zbdecklink::Result videoInputFormatChanged(uint32_t events, const zbdecklink::DisplayMode* newMode,
                                               uint32_t detectedFlags) override;
    zbdecklink::Result videoInputFrameArrived(const zbdecklink::VideoFrame* video,
                                              const zbdecklink::AudioInputPacket* audio) override;

    // Capture thread: one packet of interleaved stereo samples of sampleBits bits into the owner's
    // ring at 44.1 kHz; the block is dropped whole when the ring lacks room.
    void writeAudio(const void* samples, int32_t frameCount, int32_t sampleBits);

private:
    // Enables audio at 48 kHz stereo, 16-bit or else 32-bit; false when neither is accepted.
    bool enableAudio();
    // Refuses modes larger than the frame buffers (logged with the caller's name).
    bool fitsFrameBuffers(const zbdecklink::DisplayMode& mode, const char* caller);
    void convertVideo(const zbdecklink::VideoFrame& video);

    DeckLinkDeviceOwner* owner;
    std::shared_ptr<zbdecklink::Device> device;
    std::shared_ptr<zbdecklink::Input> input;
    std::atomic<bool> capturing{false};
    std::vector<std::shared_ptr<zbdecklink::DisplayMode>> modes;
    std::string name;
    bool supportsFormatDetection = false;
    std::shared_ptr<zbdecklink::VideoConversion> conversion;
    std::shared_ptr<zbdecklink::Output> output;
    std::shared_ptr<zbdecklink::MutableVideoFrame> conversionFrame;   // capture thread
    std::unique_ptr<ZBYCbCrTables> tables;

    // What the input delivers now: the enabled mode's size and the audio sample width. Written
    // when capture starts or the format changes, read by the frame callback.
    std::atomic<int32_t> modeWidth{0}, modeHeight{0};
    std::atomic<int32_t> audioSampleBits{16};
    // Capture-thread scratch of the audio conversion, grown only for a larger packet.
    std::vector<float> audioIn, audioOut;
    bool loggedUnconvertible = false;   // capture thread
};
