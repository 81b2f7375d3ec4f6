#pragma once

#include <cstdint>
#include <memory>

#include "common/ZBRingBuffer.h"
#include "dsp/engine/ZBAudioDeviceLayer.h"
#include "soundio/ZBStreamBackend.h"

struct SpeexResamplerState_;

// One open stream device. Whatever the device's rate, the engine's callbacks see 44100 Hz: a
// device at another rate is resampled with speexdsp both ways, and the engine then renders in
// blocks of exactly 128 frames. Without resampling the device's blocks pass through, cut into
// pieces of at most 4096 frames.
class ZBPortAudioStream {
public:
    static constexpr int kEngineRate = 44100;
    static constexpr int kEngineBlock = 128;
    static constexpr int kMaxDirectBlock = 4096;

    ZBPortAudioStream() = default;
    ~ZBPortAudioStream();
    ZBPortAudioStream(const ZBPortAudioStream&) = delete;
    ZBPortAudioStream& operator=(const ZBPortAudioStream&) = delete;

    // GUI thread. Stops the stream (no callback runs after this returns), then frees it.
    void close();
    bool isOpen() const { return stream != nullptr; }
    // Output latency in frames at 44100 Hz; 0 without a stream.
    int getLatency();
    // Any thread. False once the open stream stopped for good on the device's side.
    bool isAlive();
    // One reader thread. The back end's timing of the stream since the previous call.
    bool takeTiming(ZBDeviceTiming& timing);

    int getInputChannels() const { return inputChannels; }
    int getOutputChannels() const { return outputChannels; }
    int getOutputRate() const { return outputRate; }
    int getInputRate() const { return inputRate; }

    // Back-end callback thread.
    void process(const float* input, float* output, int frames);

private:
    friend bool openPortAudioStream(ZBPortAudioStream& stream, int device, ZBAudioDeviceCallback input,
                                    ZBAudioDeviceCallback output, void* engine, bool withInput);
    void processInput(const float* input, int frames);
    void processOutput(float* output, int frames);
    void releaseBuffers();

    void* engine = nullptr;
    ZBAudioDeviceCallback inputCallback = nullptr;
    ZBAudioDeviceCallback outputCallback = nullptr;
    int device = -1;
    int inputChannels = 0;
    int outputChannels = 0;
    int outputRate = 0;
    int inputRate = 0;
    ZBStreamBackend::Stream stream = nullptr;
    SpeexResamplerState_* outputResampler = nullptr;
    SpeexResamplerState_* inputResampler = nullptr;
    std::unique_ptr<ZBRingBuffer> outputRing;
    std::unique_ptr<ZBRingBuffer> inputRing;
    std::unique_ptr<float[]> scratch[2];
    int scratchSamples = 0;
    int scratchFrames = 0;
    // Last time (performance counter) a resampler mismatch was logged; at most one line a second.
    int64_t lastMismatchLog = 0;
};

// GUI thread. Opens and starts table entry device; the stream stays closed on any error (logged).
bool openPortAudioStream(ZBPortAudioStream& stream, int device, ZBAudioDeviceCallback input,
                         ZBAudioDeviceCallback output, void* engine, bool withInput);
