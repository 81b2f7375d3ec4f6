#pragma once

#include <cstdint>

// What the audio engine needs of the sound-device layer, which lives in a library above the
// engine and fills this in at start-up (installAudioDeviceLayer in soundio/). Devices are
// addressed by their index in the layer's unified device list.

class ZBAudioDeviceHandle;   // one opened device; defined by the device layer

// A device callback: interleaved 32-bit float frames at 44100 Hz, the frame count, the channel
// count and the engine pointer given at start. Returns the frames handled (ignored by the layer).
// Called on the device's own callback thread.
using ZBAudioDeviceCallback = int (*)(float* frames, int count, int channels, void* engine);

class ZBAudioDeviceLayer {
public:
    virtual ~ZBAudioDeviceLayer() = default;

    // GUI thread. Opens and starts device index with the two callbacks. Always returns a handle
    // (to be closed with closeDevice); a device that could not start simply never calls back.
    // blockSize is advisory; window receives the layer's device notifications.
    virtual ZBAudioDeviceHandle* startDevice(int index, ZBAudioDeviceCallback input,
                                             ZBAudioDeviceCallback output, int blockSize, void* engine,
                                             int64_t window) = 0;
    // GUI thread. Stops the callbacks, then frees the handle. Null is allowed.
    virtual void closeDevice(ZBAudioDeviceHandle* handle) = 0;
    // Any thread. Channel counts of a device of the list; 0 for an index out of range.
    virtual int getOutputChannels(int index) = 0;
    virtual int getInputChannels(int index) = 0;
    // Any thread. Output latency of an open device in frames at 44100 Hz.
    virtual int getOutputLatency(ZBAudioDeviceHandle* handle) = 0;
};

// The layer the engine opens devices through; null until one is installed.
void setAudioDeviceLayer(ZBAudioDeviceLayer* layer);
ZBAudioDeviceLayer* getAudioDeviceLayer();
