#pragma once

#include <vector>

#include "soundio/ZBStreamBackend.h"

// The stream back end over PortAudio's ALSA and OSS host APIs, and over the JACK server itself:
// the JACK server's sound cards are listed and opened through libjack (ZBJackStream) instead of
// PortAudio's JACK host API, which cannot leave or rejoin a server that went away. Back-end
// device indices: PortAudio's devices first, then the JACK server's.
class ZBPortAudioBackend : public ZBStreamBackend {
public:
    int initialize() override;
    int terminate() override;
    const char* errorText(int error) override;
    int getDeviceCount() override;
    bool getDevice(int index, ZBStreamDeviceDesc& desc) override;
    int getDefaultInputDevice() override;
    int getDefaultOutputDevice() override;
    int openStream(Stream& stream, const ZBStreamOpenParams& params, ZBStreamCallback callback,
                   void* user) override;
    int startStream(Stream stream) override;
    int stopStream(Stream stream) override;
    int closeStream(Stream stream) override;
    double getOutputLatency(Stream stream) override;
    bool isStreamAlive(Stream stream) override;
    bool takeStreamTiming(Stream stream, ZBDeviceTiming& timing) override;

private:
    int ourIndex(int portAudioDevice) const;

    std::vector<int> portAudioDevices;   // PortAudio's index of each of our first devices
    std::vector<ZBStreamDeviceDesc> jackDevices;
};
