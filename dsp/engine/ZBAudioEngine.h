#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "dsp/engine/ZBAudioDeviceLayer.h"

class CEffectDynamics;
class CLiveInputSource;
class ZBAudioRecorder;
class ZBMixer;
class ZBRingBuffer;

// The master-output tap: the master block (interleaved stereo, before the limiter), its frames,
// 2 channels and the user pointer. Called on the main device's callback thread once per block.
using ZBOutputTap = int (*)(float* master, int frames, int channels, void* user);

// Routing selections for a main device, as the shell writes them into the preferences when the
// user picks a new main device.
struct ZBAudioRoutingDefaults {
    int deckOutputs;
    int headphones;
    int microphoneInput;
    int deckAInput;
    int deckBInput;
};

// Connects the mixer to the sound devices: up to three open devices (main output, second output
// for the headphones, separate input). Inside the main device's callback it renders the mixer
// into five buses, hands the master to the output tap, the recorder and the limiter, and spreads
// the buses over the device's channels by seven routing pairs. The second output and the input
// device meet the main callback only through two rings. Everything runs at 44100 Hz, interleaved
// float.
//
// Threads: openDevices, the routing setters, setLimiter, setOutputCallback and the recording
// calls run on the GUI thread; the render and input paths on the device callback threads. They
// meet through atomics and the two rings, whose locks are held only for copies.
class ZBAudioEngine {
public:
    static constexpr int kBusFrames = 9600;
    static constexpr int kPieceFrames = 4096;   // the most one mixer pass renders
    static constexpr int kRingBytes = 153600;
    static constexpr int kStartThreshold = 128;

    enum Route { kDeckAOut, kDeckBOut, kAuxOut, kPhonesOut, kDeckAIn, kDeckBIn, kMicIn, kRouteCount };
    struct Pair {
        int left;
        int right;
        bool operator==(const Pair&) const = default;
    };

    // liveInputs: entries 0 and 1 are the deck A and deck B line inputs. None is owned.
    ZBAudioEngine(ZBMixer* mixer, CLiveInputSource** liveInputs, CLiveInputSource* microphone);
    ~ZBAudioEngine();
    ZBAudioEngine(const ZBAudioEngine&) = delete;
    ZBAudioEngine& operator=(const ZBAudioEngine&) = delete;

    // GUI thread. Opens what changed; a device is never opened twice. Returns 1.
    int openDevices(int main, int second, int input, int blockSize, int64_t window, bool force);
    void reopenDevices();

    // GUI thread, called often (every frame) with a steady clock in seconds. Watches the main
    // device once it has played: when its stream died (a sound server that dropped the program,
    // a card pulled out) or no block came for kStallSeconds, the devices are opened again with
    // the same settings every kRetrySeconds. The mixer and the decks are not touched, so what
    // played plays on. A device still away after kGiveUpSeconds is reported once through the
    // device layer and left alone until the devices are opened anew. Every kTimingLogSeconds it
    // logs how the main device kept its deadlines, where the device keeps that count.
    void superviseDevices(double nowSeconds);
    static constexpr double kStallSeconds = 1.5;
    static constexpr double kRetrySeconds = 1.0;
    static constexpr double kGiveUpSeconds = 15.0;
    static constexpr double kTimingLogSeconds = 60.0;
    // Blocks the main device has asked for since the engine was made.
    uint64_t getMainBlocks() const { return mainBlocks.load(std::memory_order_relaxed); }

    void setDeckOutputRouting(int deck, int selection);
    void setDeckInputRouting(int deck, int selection);
    void setSamplerMicOutputRouting(int selection);
    void setHeadphonesRouting(int selection);
    void setMicInputRouting(int selection);
    void setZoneOutputRouting(int zone, int selection);   // zones 0 to 3 reach nothing
    int isMasterPathRouting() const { return masterPath.load(); }
    Pair getRouting(Route route) const;

    void setLimiter(bool on);
    // GUI thread. The audio thread adopts callback and user pointer together at its next block.
    void setOutputCallback(ZBOutputTap callback, void* user);

    bool startRecording(const char* utf8Path);
    void stopRecording();
    float getRecordedSeconds() const;
    // Any thread.
    bool isRecording() const;

    // Output latency of the main device in frames at 44100 Hz; 0 without one.
    int getOutputLatency();

    static ZBAudioRoutingDefaults getDefaultRoutings(int outputs, int inputs, bool splitStereo);

    // Device callbacks (engine pointer last), each on its device's thread.
    static int mainOutputCallback(float* frames, int count, int channels, void* engine);
    static int inputCallback(float* frames, int count, int channels, void* engine);
    static int secondOutputCallback(float* frames, int count, int channels, void* engine);
    static int passInputCallback(float* frames, int count, int channels, void* engine);
    static int inputCaptureCallback(float* frames, int count, int channels, void* engine);
    static int passOutputCallback(float* frames, int count, int channels, void* engine);

    int renderMainOutput(float* out, int frames, int channels);     // main device thread
    int processInput(float* in, int frames, int channels);          // main device thread
    int renderSecondOutput(float* out, int frames, int channels);   // second output's thread
    bool readInput(float* dst, int frames);                         // main device thread

    int getInputThreshold() const { return inputThreshold.load(); }
    int getSecondOutputThreshold() const { return secondThreshold.load(); }
    int getMainOutputChannels() const { return mainOutputChannels.load(); }
    int getMainInputChannels() const { return mainInputChannels.load(); }

private:
    void renderPiece(float* out, int frames, int channels);
    int processInputPiece(const float* in, int frames, int channels, bool intoMicrophoneToo);
    int renderSecondPiece(float* out, int frames, int channels);
    void captureInput(const float* in, int frames, int channels);
    void clearLiveInputs(int frames);
    void setRouting(Route route, int selection, int channelCount);
    void updateMasterPath();
    void adoptPendingTap();
    void closeDevice(std::atomic<ZBAudioDeviceHandle*>& device);
    ZBAudioDeviceHandle* startDevice(int index, ZBAudioDeviceCallback input, ZBAudioDeviceCallback output);
    void openDevicesNow(int main, int second, int input, bool force);
    void logDeviceTiming(double nowSeconds);

    // What superviseDevices knows of the main device (GUI thread).
    struct Supervision {
        uint64_t blocksSeen = 0;
        bool played = false;         // a block came since the devices were opened by the user
        double lastProgress = -1.0;
        bool recovering = false;
        double recoveryStarted = 0.0;
        double nextAttempt = 0.0;
        bool gaveUp = false;
        double nextTimingLog = -1.0;
        std::string name;
    };
    Supervision supervision;
    bool openingQuietly = false;   // recovery attempts: a failed open is not reported each time
    std::atomic<uint64_t> mainBlocks{0};

    std::atomic<ZBAudioDeviceHandle*> mainDevice{nullptr};
    std::atomic<ZBAudioDeviceHandle*> secondDevice{nullptr};
    std::atomic<ZBAudioDeviceHandle*> inputDevice{nullptr};
    ZBMixer* const mixer;
    CLiveInputSource** const liveInputs;
    CLiveInputSource* const microphone;
    std::unique_ptr<ZBAudioRecorder> recorder;
    std::unique_ptr<CEffectDynamics> limiter;
    std::atomic<int> masterPath{0};

    // The tap: current (audio thread only) and pending, handed over through tapState.
    ZBOutputTap tap = nullptr;
    void* tapUser = nullptr;
    ZBOutputTap pendingTap = nullptr;
    void* pendingTapUser = nullptr;
    std::atomic<int> tapState{0};

    int mainIndex = -1;
    int secondIndex = -1;
    int inputIndex = -1;
    int blockSize = 2048;
    int64_t window = 0;

    // Each pair is one word (left in the low half), so the audio thread never sees half a change.
    std::atomic<uint64_t> routing[kRouteCount];

    std::unique_ptr<float[]> buses[5];   // deck A, deck B, auxiliary, headphones, master
    std::unique_ptr<float[]> mainMono;   // the input ring's block, main device thread
    std::unique_ptr<float[]> captureMono;   // input device thread
    std::unique_ptr<ZBRingBuffer> secondRing;
    std::unique_ptr<ZBRingBuffer> inputRing;
    std::atomic<int> secondThreshold{kStartThreshold};
    std::atomic<int> secondUnderrun{0};
    std::atomic<int> inputThreshold{kStartThreshold};
    std::atomic<int> inputUnderrun{0};
    std::atomic<int> mainOutputChannels{0};
    std::atomic<int> mainInputChannels{0};
};
