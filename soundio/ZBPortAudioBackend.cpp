#include "soundio/ZBPortAudioBackend.h"

#include <portaudio.h>

namespace {

struct Binding {
    ZBStreamCallback callback;
    void* user;
    PaStream* stream = nullptr;
};

int onPortAudioBlock(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                     PaStreamCallbackFlags, void* userData)
{
    auto* binding = static_cast<Binding*>(userData);
    binding->callback(static_cast<const float*>(input), static_cast<float*>(output), int(frames),
                      binding->user);
    return paContinue;
}

ZBPortAudioBackend defaultBackend;
ZBStreamBackend* installedBackend = nullptr;

}  // namespace

void setStreamBackend(ZBStreamBackend* backend)
{
    installedBackend = backend;
}

ZBStreamBackend& getStreamBackend()
{
    return installedBackend ? *installedBackend : defaultBackend;
}

int ZBPortAudioBackend::initialize()
{
    return Pa_Initialize();
}

int ZBPortAudioBackend::terminate()
{
    return Pa_Terminate();
}

const char* ZBPortAudioBackend::errorText(int error)
{
    return Pa_GetErrorText(error);
}

int ZBPortAudioBackend::getDeviceCount()
{
    return Pa_GetDeviceCount();
}

bool ZBPortAudioBackend::getDevice(int index, ZBStreamDeviceDesc& desc)
{
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info)
        return false;
    desc.name = info->name ? info->name : "";
    const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
    desc.hostApiType = api ? int(api->type) : -1;
    desc.inputChannels = info->maxInputChannels;
    desc.outputChannels = info->maxOutputChannels;
    desc.defaultSampleRate = info->defaultSampleRate;
    desc.defaultLowInputLatency = info->defaultLowInputLatency;
    desc.defaultLowOutputLatency = info->defaultLowOutputLatency;
    return true;
}

int ZBPortAudioBackend::getDefaultInputDevice()
{
    const PaDeviceIndex index = Pa_GetDefaultInputDevice();
    return index == paNoDevice ? -1 : index;
}

int ZBPortAudioBackend::getDefaultOutputDevice()
{
    const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
    return index == paNoDevice ? -1 : index;
}

int ZBPortAudioBackend::openStream(Stream& stream, const ZBStreamOpenParams& params, ZBStreamCallback callback,
                                   void* user)
{
    PaStreamParameters in{};
    in.device = params.device;
    in.channelCount = params.inputChannels;
    in.sampleFormat = paFloat32;
    in.suggestedLatency = params.inputLatency;
    PaStreamParameters out = in;
    out.channelCount = params.outputChannels;
    out.suggestedLatency = params.outputLatency;

    auto* binding = new Binding{callback, user};
    const PaError error =
        Pa_OpenStream(&binding->stream, params.inputChannels > 0 ? &in : nullptr,
                      params.outputChannels > 0 ? &out : nullptr, params.sampleRate,
                      paFramesPerBufferUnspecified, paNoFlag, onPortAudioBlock, binding);
    if (error != paNoError) {
        delete binding;
        return error;
    }
    stream = binding;
    return paNoError;
}

int ZBPortAudioBackend::startStream(Stream stream)
{
    return Pa_StartStream(static_cast<Binding*>(stream)->stream);
}

int ZBPortAudioBackend::stopStream(Stream stream)
{
    PaStream* pa = static_cast<Binding*>(stream)->stream;
    // A stream that never started (or stopped on its own) reports an error on stop; there is
    // nothing to stop then.
    if (Pa_IsStreamStopped(pa) == 1)
        return paNoError;
    return Pa_StopStream(pa);
}

int ZBPortAudioBackend::closeStream(Stream stream)
{
    auto* binding = static_cast<Binding*>(stream);
    const PaError error = Pa_CloseStream(binding->stream);
    delete binding;
    return error;
}

double ZBPortAudioBackend::getOutputLatency(Stream stream)
{
    const PaStreamInfo* info = Pa_GetStreamInfo(static_cast<Binding*>(stream)->stream);
    return info ? info->outputLatency : 0.0;
}
