#pragma once

#include "soundio/ZBStreamBackend.h"

// The stream back end over PortAudio (its ALSA, OSS and JACK host APIs on Linux).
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
};
