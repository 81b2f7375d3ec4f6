#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/ZBDeckLink.h"

// A capture device made of nothing (tests and benchmarks): the display modes the test chooses,
// colour bars in 8-bit 4:2:2, a 1 kHz tone at 48 kHz, arrival and removal on demand, refusal of
// chosen pixel formats and a format change on demand. The thread that calls deliverFrame or
// changeFormat acts as the device's capture thread.
class ZBSyntheticDeckLink : public zbdecklink::Device, public std::enable_shared_from_this<ZBSyntheticDeckLink> {
public:
    struct Mode {
        std::string name;
        uint32_t code;
        int32_t width, height;
        int64_t frameDuration, timeScale;
        uint32_t fieldDominance;
        // The device answers getFrameRate with a failure.
        bool rateFails = false;
    };
    struct Config {
        std::string name = "Synthetic Capture";   // empty: the device has no name
        std::vector<Mode> modes;
        bool supportsFormatDetection = true;
        bool hasInput = true;
        bool hasOutput = true;                     // conversion frames can be made
        std::set<uint32_t> refusedPixelFormats;
        std::set<uint32_t> refusedAudioSampleTypes;
        bool refuseStart = false;
    };
    // The bars, left to right, as red, green, blue (75 % levels).
    static const std::array<std::array<uint8_t, 3>, 8> kBars;

    explicit ZBSyntheticDeckLink(Config config);
    ~ZBSyntheticDeckLink() override;

    // Reports the device's arrival or removal to the installed discoveries.
    void arrive();
    void remove();

    struct FrameOptions {
        bool noInputSource = false;
        int32_t width = -1, height = -1;   // -1: the enabled mode's size
        int32_t audioFrames = 1920;        // 40 ms at 48 kHz; 0 sends no audio
        bool withVideo = true;
    };
    // Sends one frame of colour bars with tone to the callback while the streams run. False when
    // nothing was sent (streams stopped or paused, no callback, no video mode enabled).
    bool deliverFrame(const FrameOptions& options);
    bool deliverFrame() { return deliverFrame(FrameOptions{}); }
    // Tells the callback the signal changed to the mode (index into the config's modes).
    bool changeFormat(int32_t modeIndex, bool rgbSignal);

    // What the program asked of the input (any thread).
    bool isStreaming() const;
    uint32_t enabledPixelFormat() const;
    uint32_t enabledMode() const;
    uint32_t enabledVideoFlags() const;
    uint32_t enabledAudioSampleType() const;
    bool hasCallback() const;
    int32_t flushCount() const;

    // Colour bars of a size in 8-bit 4:2:2 (each pixel pair lies inside one bar).
    static std::vector<uint8_t> colourBars(int32_t width, int32_t height);
    // The bar a column shows.
    static int32_t barAt(int32_t x, int32_t width);

    // zbdecklink::Device
    zbdecklink::Result getDisplayName(std::string& name) override;
    zbdecklink::Result getModelName(std::string& name) override;
    std::shared_ptr<zbdecklink::Input> queryInput() override;
    std::shared_ptr<zbdecklink::Output> queryOutput() override;
    zbdecklink::Result getFlag(zbdecklink::Attribute attribute, bool& value) override;
    zbdecklink::Result getInt(zbdecklink::Attribute attribute, int64_t& value) override;

private:
    class InputImpl;
    class OutputImpl;
    friend class InputImpl;

    const Mode* findMode(uint32_t code) const;
    // Runs a callback call with the dispatch lock held, so stopping waits for it.
    template <typename Call> bool dispatch(Call call);

    Config config;
    std::shared_ptr<InputImpl> input;
    std::shared_ptr<OutputImpl> output;

    mutable std::mutex stateLock;
    zbdecklink::InputCallback* callback = nullptr;
    bool streaming = false, paused = false;
    uint32_t mode = 0, pixelFormat = 0, videoFlags = 0, audioSampleType = 0;
    int32_t flushes = 0;

    // Held around every callback call (taken before stateLock); stopping takes it to wait.
    std::recursive_mutex dispatchLock;
    // Capture-thread scratch.
    std::vector<uint8_t> frameBytes;
    int32_t frameWidth = 0, frameHeight = 0;
    uint32_t frameFormat = 0;
    std::vector<uint8_t> audioBytes;
    double tonePhase = 0;
};
