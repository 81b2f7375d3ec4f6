#pragma once

#include <string>

#include "dsp/engine/ZBAudioDeviceLayer.h"

// The stream back end under the stream-device table: PortAudio in the program, a fake that
// tests pump block by block (or pace in real time) in its place. The calls mirror PortAudio's:
// results are 0 for success or a negative error code that errorText explains.

// PortAudio's host API type ids for the suffix rule of the device names.
enum ZBHostApiType : int {
    kZBHostApiAsio = 3,
    kZBHostApiOss = 7,
    kZBHostApiAlsa = 8,
    kZBHostApiJack = 12,
    kZBHostApiWasapi = 13,
};

struct ZBStreamDeviceDesc {
    std::string name;
    int hostApiType = -1;   // -1: host API unknown
    int inputChannels = 0;
    int outputChannels = 0;
    double defaultSampleRate = 0.0;
    double defaultLowInputLatency = 0.0;    // seconds
    double defaultLowOutputLatency = 0.0;   // seconds
};

struct ZBStreamOpenParams {
    int device = -1;           // back-end device index
    int inputChannels = 0;     // 0: no input
    int outputChannels = 0;    // 0: no output
    double sampleRate = 44100.0;
    double inputLatency = 0.0;    // suggested, seconds
    double outputLatency = 0.0;   // suggested, seconds
};

// Back-end callback thread: interleaved 32-bit float; input or output is null when the stream
// has none. Must fill the whole output.
using ZBStreamCallback = void (*)(const float* input, float* output, int frames, void* user);

class ZBStreamBackend {
public:
    using Stream = void*;

    virtual ~ZBStreamBackend() = default;

    virtual int initialize() = 0;
    virtual int terminate() = 0;
    virtual const char* errorText(int error) = 0;
    // Negative on error.
    virtual int getDeviceCount() = 0;
    virtual bool getDevice(int index, ZBStreamDeviceDesc& desc) = 0;
    // -1 when there is none.
    virtual int getDefaultInputDevice() = 0;
    virtual int getDefaultOutputDevice() = 0;

    // Buffer size is left to the back end. On success stream is set.
    virtual int openStream(Stream& stream, const ZBStreamOpenParams& params, ZBStreamCallback callback,
                           void* user) = 0;
    virtual int startStream(Stream stream) = 0;
    // Returns once no callback runs any more.
    virtual int stopStream(Stream stream) = 0;
    virtual int closeStream(Stream stream) = 0;
    // Seconds; 0 when unknown.
    virtual double getOutputLatency(Stream stream) = 0;
    // Any thread. False once a started stream stopped for good on its own side (a sound server
    // that dropped the client, a device that went away); only closing and opening again helps.
    virtual bool isStreamAlive(Stream stream) = 0;
    // One reader thread. The timing since the previous call; false when the back end keeps none.
    virtual bool takeStreamTiming(Stream, ZBDeviceTiming&) { return false; }
};

// The back end the stream-device table uses: PortAudio unless a test installs another. Set it
// before scanning; null restores PortAudio.
void setStreamBackend(ZBStreamBackend* backend);
ZBStreamBackend& getStreamBackend();
