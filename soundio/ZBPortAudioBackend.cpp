#include "soundio/ZBPortAudioBackend.h"

#include <jack/jack.h>
#include <portaudio.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>

#include "common/ZBLogging.h"
#include "soundio/ZBJackStream.h"

namespace {

// One open stream: a PortAudio stream or a JACK stream of our own.
struct Binding {
    ZBStreamCallback callback;
    void* user;
    PaStream* stream = nullptr;
    std::unique_ptr<ZBJackStream> jack;
};

int onPortAudioBlock(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                     PaStreamCallbackFlags, void* userData)
{
    auto* binding = static_cast<Binding*>(userData);
    binding->callback(static_cast<const float*>(input), static_cast<float*>(output), int(frames),
                      binding->user);
    return paContinue;
}

bool isPortAudioJackDevice(int device)
{
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    const PaHostApiInfo* api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
    return api && api->type == paJACK;
}

// The sound cards of the running JACK server: the clients with physical ports ("system"), in the
// order the server lists their ports.
std::vector<ZBStreamDeviceDesc> listJackDevices()
{
    std::vector<ZBStreamDeviceDesc> devices;
    jack_status_t status{};
    jack_client_t* client = jack_client_open("NorvikDecks-list", JackNoStartServer, &status);
    if (!client)
        return devices;
    const double rate = double(jack_get_sample_rate(client));
    const double period = double(jack_get_buffer_size(client));
    std::map<std::string, size_t> byName;
    if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical)) {
        for (const char** name = ports; *name; ++name) {
            const char* colon = std::strchr(*name, ':');
            jack_port_t* port = jack_port_by_name(client, *name);
            if (!colon || !port)
                continue;
            const std::string device(*name, size_t(colon - *name));
            auto [at, added] = byName.emplace(device, devices.size());
            if (added) {
                devices.emplace_back();
                devices.back().name = device;
                devices.back().hostApiType = kZBHostApiJack;
                devices.back().defaultSampleRate = rate;
            }
            ZBStreamDeviceDesc& desc = devices[at->second];
            // A port the server plays is one of the device's outputs; one it captures an input.
            const bool playback = (jack_port_flags(port) & JackPortIsInput) != 0;
            jack_latency_range_t range{};
            jack_port_get_latency_range(port, playback ? JackPlaybackLatency : JackCaptureLatency, &range);
            const double latency = (double(range.min) + period) / rate;
            if (playback) {
                ++desc.outputChannels;
                desc.defaultLowOutputLatency = latency;
            } else {
                ++desc.inputChannels;
                desc.defaultLowInputLatency = latency;
            }
        }
        jack_free(ports);
    }
    jack_client_close(client);
    return devices;
}

// PortAudio keeps a JACK client of its own from its start to its end (its JACK host API cannot be
// left out), and when that server goes away, ending PortAudio aborts the program (it insists that
// the dead client deactivates). A watcher learns of the loss; PortAudio is then kept initialised
// for the rest of the run, with one extra reference, so it is never ended. Its ALSA and OSS lists
// stay good; the JACK devices come from the server itself at each scan.
jack_client_t* jackWatcher = nullptr;
std::atomic<bool> jackServerLost{false};
bool portAudioKept = false;

void onJackServerGone(void*)
{
    jackServerLost.store(true);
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
    const PaError error = Pa_Initialize();
    if (error != paNoError)
        return error;
    if (!portAudioKept && Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0) {
        jack_status_t status{};
        jackWatcher = jack_client_open("NorvikDecks-watch", JackNoStartServer, &status);
        if (jackWatcher)
            jack_on_shutdown(jackWatcher, onJackServerGone, nullptr);
    }

    // Our device list: PortAudio's devices but those of its JACK host API, then the JACK server's.
    portAudioDevices.clear();
    for (int i = 0; i < Pa_GetDeviceCount(); ++i)
        if (!isPortAudioJackDevice(i))
            portAudioDevices.push_back(i);
    jackDevices = listJackDevices();
    return paNoError;
}

int ZBPortAudioBackend::terminate()
{
    portAudioDevices.clear();
    jackDevices.clear();
    if (jackServerLost.exchange(false)) {
        // Closing a client the server dropped crashes libjack: the watcher is left as it is.
        ZBLOG("the JACK server PortAudio knew went away: PortAudio stays initialised");
        jackWatcher = nullptr;
        portAudioKept = true;
        return paNoError;
    }
    if (jackWatcher) {
        jack_client_close(jackWatcher);
        jackWatcher = nullptr;
    }
    return Pa_Terminate();
}

const char* ZBPortAudioBackend::errorText(int error)
{
    return ZBJackStream::isOwnError(error) ? ZBJackStream::errorText(error) : Pa_GetErrorText(error);
}

int ZBPortAudioBackend::getDeviceCount()
{
    return int(portAudioDevices.size() + jackDevices.size());
}

bool ZBPortAudioBackend::getDevice(int index, ZBStreamDeviceDesc& desc)
{
    if (index < 0 || index >= getDeviceCount())
        return false;
    if (size_t(index) >= portAudioDevices.size()) {
        desc = jackDevices[size_t(index) - portAudioDevices.size()];
        return true;
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(portAudioDevices[size_t(index)]);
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

int ZBPortAudioBackend::ourIndex(int portAudioDevice) const
{
    if (portAudioDevice == paNoDevice)
        return -1;
    for (size_t i = 0; i < portAudioDevices.size(); ++i)
        if (portAudioDevices[i] == portAudioDevice)
            return int(i);
    // PortAudio's default is one of its JACK devices: the JACK device of that name.
    const PaDeviceInfo* info = Pa_GetDeviceInfo(portAudioDevice);
    for (size_t i = 0; info && info->name && i < jackDevices.size(); ++i)
        if (jackDevices[i].name == info->name)
            return int(portAudioDevices.size() + i);
    return -1;
}

int ZBPortAudioBackend::getDefaultInputDevice()
{
    return ourIndex(Pa_GetDefaultInputDevice());
}

int ZBPortAudioBackend::getDefaultOutputDevice()
{
    return ourIndex(Pa_GetDefaultOutputDevice());
}

int ZBPortAudioBackend::openStream(Stream& stream, const ZBStreamOpenParams& params, ZBStreamCallback callback,
                                   void* user)
{
    if (params.device < 0 || params.device >= getDeviceCount())
        return paInvalidDevice;
    auto binding = std::make_unique<Binding>();
    binding->callback = callback;
    binding->user = user;
    if (size_t(params.device) >= portAudioDevices.size()) {
        const ZBStreamDeviceDesc& device = jackDevices[size_t(params.device) - portAudioDevices.size()];
        const int error = ZBJackStream::open(binding->jack, device.name, params, callback, user);
        if (error != 0)
            return error;
        stream = binding.release();
        return 0;
    }

    PaStreamParameters in{};
    in.device = portAudioDevices[size_t(params.device)];
    in.channelCount = params.inputChannels;
    in.sampleFormat = paFloat32;
    in.suggestedLatency = params.inputLatency;
    PaStreamParameters out = in;
    out.channelCount = params.outputChannels;
    out.suggestedLatency = params.outputLatency;
    const PaError error =
        Pa_OpenStream(&binding->stream, params.inputChannels > 0 ? &in : nullptr,
                      params.outputChannels > 0 ? &out : nullptr, params.sampleRate,
                      paFramesPerBufferUnspecified, paNoFlag, onPortAudioBlock, binding.get());
    if (error != paNoError)
        return error;
    stream = binding.release();
    return paNoError;
}

int ZBPortAudioBackend::startStream(Stream stream)
{
    auto* binding = static_cast<Binding*>(stream);
    return binding->jack ? binding->jack->start() : Pa_StartStream(binding->stream);
}

int ZBPortAudioBackend::stopStream(Stream stream)
{
    auto* binding = static_cast<Binding*>(stream);
    if (binding->jack)
        return binding->jack->stop();
    // A stream that never started (or stopped on its own) reports an error on stop; there is
    // nothing to stop then.
    if (Pa_IsStreamStopped(binding->stream) == 1)
        return paNoError;
    return Pa_StopStream(binding->stream);
}

int ZBPortAudioBackend::closeStream(Stream stream)
{
    std::unique_ptr<Binding> binding(static_cast<Binding*>(stream));
    if (binding->jack)
        return 0;   // the client closes with it
    return Pa_CloseStream(binding->stream);
}

double ZBPortAudioBackend::getOutputLatency(Stream stream)
{
    auto* binding = static_cast<Binding*>(stream);
    if (binding->jack)
        return binding->jack->getOutputLatency();
    const PaStreamInfo* info = Pa_GetStreamInfo(binding->stream);
    return info ? info->outputLatency : 0.0;
}

bool ZBPortAudioBackend::isStreamAlive(Stream stream)
{
    auto* binding = static_cast<Binding*>(stream);
    if (binding->jack)
        return binding->jack->isAlive();
    // A started stream that is no longer active ended on its own: its device failed.
    return Pa_IsStreamStopped(binding->stream) == 1 || Pa_IsStreamActive(binding->stream) == 1;
}

bool ZBPortAudioBackend::takeStreamTiming(Stream stream, ZBDeviceTiming& timing)
{
    auto* binding = static_cast<Binding*>(stream);
    if (!binding->jack)
        return false;
    binding->jack->takeTiming(timing);
    return true;
}
