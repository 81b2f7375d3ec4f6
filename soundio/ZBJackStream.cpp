/*
 * Runs an engine stream as a client of a JACK server that is already running. open() connects to
 * the server, checks rate and ports and registers the client's own ports; start() activates the
 * client and wires those ports to the device's. From then on JACK calls onProcess each cycle,
 * which interleaves the inputs, runs the engine callback and spreads its output over the ports.
 * state and inEngine let stop() keep the engine from being entered again, and counters written in
 * the callbacks are read by takeTiming.
 */
#include "soundio/ZBJackStream.h"

#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "common/ZBLogging.h"

namespace {

// The client name the program shows in JACK's graph; JACK adds a number when it is taken.
constexpr const char* kClientName = "NorvikDecks";
// JACK's largest period: the interleaving buffers are made for it once, at open.
constexpr uint32_t kMostFrames = 8192;

// The audio ports of JACK client `device` flowing in `direction` (JackPortIsInput: the ports we
// write to), in the order the server lists them.
std::vector<std::string> devicePorts(jack_client_t* client, const std::string& device, unsigned long direction)
{
    // The server's array is released with jack_free, so the names are copied out first. No match
    // gives an empty list.
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, direction);
    if (!ports)
        return names;
    // The colon is part of the prefix, so that device "system" does not also match the ports of
    // "system2".
    const std::string prefix = device + ":";
    for (const char** port = ports; *port; ++port)
        if (std::strncmp(*port, prefix.c_str(), prefix.size()) == 0)
            names.emplace_back(*port);
    jack_free(ports);
    return names;
}

}  // namespace

const char* ZBJackStream::errorText(int error)
{
    switch (error) {
    case kErrorNoServer: return "JACK server not running";
    case kErrorNoDevicePorts: return "JACK device has no such ports";
    case kErrorRate: return "JACK server runs at another sample rate";
    case kErrorPorts: return "JACK ports could not be registered";
    case kErrorActivate: return "JACK client could not be activated";
    default: return "JACK error";
    }
}

int ZBJackStream::open(std::unique_ptr<ZBJackStream>& out, const std::string& device, const ZBStreamOpenParams& params,
                       ZBStreamCallback callback, void* user)
{
    jack_status_t status{};
    // JackNoStartServer makes this fail when no server runs, instead of launching one.
    jack_client_t* client = jack_client_open(kClientName, JackNoStartServer, &status);
    if (!client)
        return kErrorNoServer;
    // Owns the client from here on: each early return below destroys the stream, and its
    // destructor closes the client along with any ports registered so far. out is set only on
    // success.
    std::unique_ptr<ZBJackStream> stream(new ZBJackStream);
    stream->client = client;
    stream->device = device;
    stream->callback = callback;
    stream->user = user;
    stream->rate = double(jack_get_sample_rate(client));
    // Nothing here resamples, so the rates must agree to within 1 Hz. A server at 44100 Hz turns
    // down a request for 48000.
    if (std::fabs(stream->rate - params.sampleRate) > 1.0)
        return kErrorRate;
    // The directions are crossed: the device's output ports feed our inputs, and its input ports
    // take our outputs. A device with more ports than requested is accepted.
    if (int(devicePorts(client, device, JackPortIsOutput).size()) < params.inputChannels ||
        int(devicePorts(client, device, JackPortIsInput).size()) < params.outputChannels)
        return kErrorNoDevicePorts;
    for (int i = 0; i < params.inputChannels; ++i) {
        const std::string name = "in_" + std::to_string(i);
        jack_port_t* port = jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (!port)
            return kErrorPorts;
        stream->inputs.push_back(port);
    }
    for (int i = 0; i < params.outputChannels; ++i) {
        const std::string name = "out_" + std::to_string(i);
        jack_port_t* port = jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!port)
            return kErrorPorts;
        stream->outputs.push_back(port);
    }
    // With 2 channels this is 8192 * 2 = 16384 samples. Allocating here keeps memory requests out
    // of onProcess.
    stream->interleavedIn.assign(size_t(kMostFrames) * std::max<size_t>(1, stream->inputs.size()), 0.0f);
    stream->interleavedOut.assign(size_t(kMostFrames) * std::max<size_t>(1, stream->outputs.size()), 0.0f);
    // JACK wants its callbacks set before the client is activated. The raw pointer stays good
    // after the move into out, since the object itself does not move.
    jack_set_process_callback(client, onProcess, stream.get());
    jack_set_xrun_callback(client, onXrun, stream.get());
    jack_on_shutdown(client, onShutdown, stream.get());
    out = std::move(stream);
    return 0;
}

ZBJackStream::~ZBJackStream()
{
    // The client must be inactive before the members go, because the callbacks use this object.
    if (activated)
        stop();
    if (client)
        jack_client_close(client);
}

int ZBJackStream::start()
{
    if (activated)
        return 0;
    // Set before activation, because JACK may call onProcess before jack_activate returns, and
    // that block would otherwise be silent.
    state.store(kRunning);
    if (jack_activate(client) != 0) {
        state.store(kIdle);
        return kErrorActivate;
    }
    activated = true;
    // Comes after activation, since JACK does not connect ports of an inactive client.
    connectPorts();
    return 0;
}

void ZBJackStream::connectPorts()
{
    const std::vector<std::string> sources = devicePorts(client, device, JackPortIsOutput);
    const std::vector<std::string> sinks = devicePorts(client, device, JackPortIsInput);
    // Ports are paired in order, the first of ours with the first of the device's. The list is
    // fetched again here and may have shrunk since open(), hence both bounds.
    for (size_t i = 0; i < inputs.size() && i < sources.size(); ++i)
        jack_connect(client, sources[i].c_str(), jack_port_name(inputs[i]));
    for (size_t i = 0; i < outputs.size() && i < sinks.size(); ++i)
        jack_connect(client, jack_port_name(outputs[i]), sinks[i].c_str());
    // What the device adds after our ports, plus the period we hand over.
    jack_nframes_t latency = jack_get_buffer_size(client);
    // The device's first input port stands for all of them, and its largest playback latency is
    // used.
    if (!sinks.empty())
        if (jack_port_t* sink = jack_port_by_name(client, sinks[0].c_str())) {
            jack_latency_range_t range{};
            jack_port_get_latency_range(sink, JackPlaybackLatency, &range);
            latency += range.max;
        }
    // Frames to seconds: a 256-frame period plus 512 frames in the device at 48000 Hz is 768 /
    // 48000 = 0.016 s.
    outputLatency = double(latency) / rate;
}

int ZBJackStream::stop()
{
    if (!activated)
        return 0;
    // After this no callback enters the engine: the one in flight finishes first. A client the
    // server dropped calls back no more, so there is nothing to wait for.
    state.store(kStopRequested);
    // Two seconds bound the wait, so a callback that hangs cannot block this loop for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (inEngine.load() && alive.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    jack_deactivate(client);   // fails harmlessly on a dropped client
    activated = false;
    state.store(kIdle);
    return 0;
}

int ZBJackStream::onProcess(uint32_t frames, void* self)
{
    auto* s = static_cast<ZBJackStream*>(self);
    const jack_time_t entered = jack_get_time();
    jack_nframes_t cycleFrames = 0;
    jack_time_t cycleStart = 0, nextStart = 0;
    float period = 0.0f;
    // The time in microseconds from the start of the cycle to this call. The values are unsigned,
    // so without the comparison an entry before the cycle start would wrap to a huge number.
    if (jack_get_cycle_times(s->client, &cycleFrames, &cycleStart, &nextStart, &period) == 0 && entered >= cycleStart)
        s->lateness.add(int64_t(entered - cycleStart));

    s->inEngine.store(true);
    // inEngine is raised before state is read, while stop() writes state before it reads inEngine.
    // One side therefore always sees the other: either this block stays out of the engine or
    // stop() waits for it. A period above kMostFrames is played as silence, as it would overrun
    // the buffers.
    const bool running = s->state.load() == kRunning && frames <= kMostFrames;
    if (!running)
        s->inEngine.store(false);
    const size_t ins = s->inputs.size();
    const size_t outs = s->outputs.size();
    if (running) {
        float* in = ins ? s->interleavedIn.data() : nullptr;
        // Ports hold one channel each, while the engine wants frames. With 2 inputs, sample 3 of
        // channel 1 goes to in[3 * 2 + 1], which is in[7].
        for (size_t c = 0; c < ins; ++c) {
            const auto* port = static_cast<const float*>(jack_port_get_buffer(s->inputs[c], frames));
            for (uint32_t i = 0; i < frames; ++i)
                in[i * ins + c] = port[i];
        }
        float* out = outs ? s->interleavedOut.data() : nullptr;
        s->callback(in, out, int(frames), s->user);
        // Cleared as soon as the engine returns; the copying below touches only this stream's
        // buffers and ports.
        s->inEngine.store(false);
        for (size_t c = 0; c < outs; ++c) {
            auto* port = static_cast<float*>(jack_port_get_buffer(s->outputs[c], frames));
            for (uint32_t i = 0; i < frames; ++i)
                port[i] = out[i * outs + c];
        }
    } else {
        // The port buffers must be written in silent cycles too, or whatever they held would be
        // played.
        for (jack_port_t* port : s->outputs)
            std::memset(jack_port_get_buffer(port, frames), 0, sizeof(float) * frames);
    }
    // Silent cycles are counted as well.
    s->blocks.fetch_add(1, std::memory_order_relaxed);
    s->lastFrames.store(frames, std::memory_order_relaxed);
    // Covers the whole call, copying included, not just the engine's part.
    s->callbackTime.add(int64_t(jack_get_time() - entered));
    return 0;
}

void ZBJackStream::onShutdown(void* self)
{
    // Only raises a flag, which ends the wait in stop(). The client is still closed by the
    // destructor.
    static_cast<ZBJackStream*>(self)->alive.store(false);
}

int ZBJackStream::onXrun(void* self)
{
    static_cast<ZBJackStream*>(self)->xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void ZBJackStream::takeTiming(ZBDeviceTiming& timing)
{
    const uint64_t blocksNow = blocks.load();
    const uint64_t xrunsNow = xruns.load();
    // Gives what was added since the last call: 1000 blocks now and 900 then make 100. Two callers
    // would split the counts between them.
    timing.blocks = blocksNow - blocksTaken;
    timing.xruns = xrunsNow - xrunsTaken;
    blocksTaken = blocksNow;
    xrunsTaken = xrunsNow;
    // The length of the latest block in microseconds: 256 frames at 48000 Hz last about 5333. It
    // is the time a callback has to finish.
    timing.blockMicros = rate > 0.0 ? 1e6 * double(lastFrames.load()) / rate : 0.0;
    // The same window is used for both measurements, so the callback figures must be read out
    // before lateness fills it.
    callbackTime.take(*window);
    timing.callbackP999 = window->quantile(0.999);
    timing.callbackLongest = double(window->longest);
    lateness.take(*window);
    timing.latenessP999 = window->quantile(0.999);
    timing.latenessLongest = double(window->longest);
}
