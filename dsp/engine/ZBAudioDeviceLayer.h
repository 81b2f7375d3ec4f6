#pragma once

#include <cstdint>
#include <string>

// What the audio engine needs of the sound-device layer, which lives in a library above the
// engine and fills this in at start-up (installAudioDeviceLayer in soundio/). Devices are
// addressed by their index in the layer's unified device list.

class ZBAudioDeviceHandle;   // one opened device; defined by the device layer

// How an open device kept its deadlines over a stretch of time (microseconds).
struct ZBDeviceTiming {
    uint64_t blocks = 0;
    uint64_t xruns = 0;              // cycles the sound server reported missed
    double blockMicros = 0.0;        // the device's block
    double callbackP999 = 0.0;       // time spent in the callback, 99.9th percentile
    double callbackLongest = 0.0;
    double latenessP999 = -1.0;      // from the start of the device's cycle to the callback's start;
    double latenessLongest = -1.0;   // -1 where the device cannot tell
};

// A device callback: interleaved 32-bit float frames at 44100 Hz, the frame count, the channel
// count and the engine pointer given at start. Returns the frames handled (ignored by the layer).
// Called on the device's own callback thread.
using ZBAudioDeviceCallback = int (*)(float* frames, int count, int channels, void* engine);

class ZBAudioDeviceLayer {
public:
    virtual ~ZBAudioDeviceLayer() = default;

    // GUI thread. Opens and starts device index with the two callbacks. Always returns a handle
    // (to be closed with closeDevice); a device that could not start simply never calls back.
    // blockSize is advisory; window receives the layer's device notifications. reportFailure:
    // a device that cannot be opened is shown to the user (not while the engine retries one).
    virtual ZBAudioDeviceHandle* startDevice(int index, ZBAudioDeviceCallback input,
                                             ZBAudioDeviceCallback output, int blockSize, void* engine,
                                             int64_t window, bool reportFailure) = 0;
    // GUI thread. Stops the callbacks, then frees the handle. Null is allowed.
    virtual void closeDevice(ZBAudioDeviceHandle* handle) = 0;
    // Any thread. Channel counts of a device of the list; 0 for an index out of range.
    virtual int getOutputChannels(int index) = 0;
    virtual int getInputChannels(int index) = 0;
    // Any thread. Output latency of an open device in frames at 44100 Hz.
    virtual int getOutputLatency(ZBAudioDeviceHandle* handle) = 0;
    // Any thread. False once an opened device stopped for good on its own side (a sound server
    // that dropped the program, a card pulled out): only closing and opening it again can help.
    // A device that never opened counts as running (its failure was reported when it opened).
    virtual bool isDeviceRunning(ZBAudioDeviceHandle* handle) = 0;
    // One reader thread. The device's timing since the previous call; false when it keeps none.
    virtual bool takeDeviceTiming(ZBAudioDeviceHandle* handle, ZBDeviceTiming& timing) = 0;
    // GUI thread. The name of a device of the list; empty for an index out of range.
    virtual std::string getDeviceName(int index) = 0;
    // GUI thread. Tells the user that device `name` went away and could not be opened again.
    virtual void reportLostDevice(const std::string& name) = 0;
};

// The layer the engine opens devices through; null until one is installed.
void setAudioDeviceLayer(ZBAudioDeviceLayer* layer);
ZBAudioDeviceLayer* getAudioDeviceLayer();
