/*
 * Connects one back-end stream to the engine's input and output callbacks, converting the sample
 * rate where the device does not run at 44100 Hz. Opening prepares the resamplers, rings and
 * scratch buffers, then starts the stream, whose callback enters process. At the engine's rate,
 * blocks go straight through; otherwise input is resampled into one ring, and output is rendered,
 * resampled and drawn from another. The callback thread uses these buffers without a lock, so they
 * must exist before the stream starts and outlive its last callback.
 */
#include "soundio/ZBPortAudioStream.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/ZBLogging.h"
#include "platform/ZBPlatformClock.h"
#include "soundio/ZBPortAudioDevices.h"

namespace {

constexpr int kResamplerQuality = 4;

// The user pointer is the address of the stream object itself, so that object must stay in place
// while its stream is open.
void streamCallback(const float* input, float* output, int frames, void* user)
{
    static_cast<ZBPortAudioStream*>(user)->process(input, output, frames);
}

}  // namespace

ZBPortAudioStream::~ZBPortAudioStream()
{
    close();
}

bool openPortAudioStream(ZBPortAudioStream& s, int device, ZBAudioDeviceCallback input,
                         ZBAudioDeviceCallback output, void* engine, bool withInput)
{
    // Reopening must stop the old callback before the fields and buffers it uses are replaced.
    s.close();
    const ZBPortAudioDeviceInfo* entry = getPortAudioDeviceInfo(device);
    if (!isPortAudioInitialized() || !entry)
        return false;
    s.engine = engine;
    s.inputCallback = input;
    s.outputCallback = output;
    s.device = device;
    // With zero input channels the back end is asked for no input, and no input resampler is made.
    s.inputChannels = withInput ? entry->inputChannels : 0;
    s.outputChannels = entry->outputChannels;
    s.outputRate = entry->outputSampleRate;
    s.inputRate = withInput ? entry->inputSampleRate : 0;

    int error = 0;
    // Output converts from the engine's rate to the device's, input the other way round; a 48000
    // Hz device needs both, a 44100 Hz device neither.
    if (s.outputChannels > 0 && s.outputRate != ZBPortAudioStream::kEngineRate) {
        s.outputResampler = speex_resampler_init(spx_uint32_t(s.outputChannels), ZBPortAudioStream::kEngineRate,
                                                 spx_uint32_t(s.outputRate), kResamplerQuality, &error);
        if (!s.outputResampler)
            ZBLOG("error: speex (out): %s", speex_resampler_strerror(error));
    }
    if (s.inputChannels > 0 && s.inputRate != ZBPortAudioStream::kEngineRate) {
        s.inputResampler = speex_resampler_init(spx_uint32_t(s.inputChannels), spx_uint32_t(s.inputRate),
                                                ZBPortAudioStream::kEngineRate, kResamplerQuality, &error);
        if (!s.inputResampler)
            ZBLOG("error: speex (in): %s", speex_resampler_strerror(error));
    }
    // 0.2 s of the widest side at the highest rate bounds every block the rings carry.
    const int channels = std::max({s.inputChannels, s.outputChannels, 1});
    const int rate = std::max({s.inputRate, s.outputRate, ZBPortAudioStream::kEngineRate});
    // Stereo at 48000 Hz gives 9600 frames, or 19200 samples and 76800 bytes per ring. As the rate
    // here is at least 44100, there are at least 8820 frames, which also holds a direct piece of
    // kMaxDirectBlock.
    s.scratchFrames = rate / 5;
    s.scratchSamples = channels * s.scratchFrames;
    s.outputRing = std::make_unique<ZBRingBuffer>(int32_t(s.scratchSamples * sizeof(float)), false);
    s.inputRing = std::make_unique<ZBRingBuffer>(int32_t(s.scratchSamples * sizeof(float)), false);
    s.scratch[0] = std::make_unique<float[]>(size_t(s.scratchSamples));
    s.scratch[1] = std::make_unique<float[]>(size_t(s.scratchSamples));

    ZBStreamBackend& backend = getStreamBackend();
    // A duplex entry has the same back-end index on both sides, so the choice matters only for
    // one-way devices.
    const int backendDevice = entry->paOutputDevice >= 0 ? entry->paOutputDevice : entry->paInputDevice;
    ZBStreamDeviceDesc desc;
    // The table does not keep the suggested latencies, so the description is fetched again for
    // them.
    backend.getDevice(backendDevice, desc);
    ZBStreamOpenParams params;
    params.device = backendDevice;
    params.inputChannels = s.inputChannels;
    params.outputChannels = s.outputChannels;
    // The stream runs at the device's rate, not the engine's. One value serves both directions
    // because the scan gives both sides of an entry the same rate.
    params.sampleRate = s.outputChannels > 0 ? s.outputRate : s.inputRate;
    params.inputLatency = desc.defaultLowInputLatency;
    params.outputLatency = desc.defaultLowOutputLatency;

    ZBStreamBackend::Stream opened = nullptr;
    error = backend.openStream(opened, params, streamCallback, &s);
    if (error != 0) {
        ZBLOG("PortAudio error (Pa_OpenStream): %s", backend.errorText(error));
        s.close();
        return false;
    }
    // The handle is stored only after a successful open: a failed open makes close() just release
    // the buffers, while a failed start makes it also stop and close the stream. It is set before
    // starting because callbacks may begin before startStream returns.
    s.stream = opened;
    error = backend.startStream(opened);
    if (error != 0) {
        // A stream that cannot start never calls back: report it as not open, so the user hears
        // about it instead of getting silence.
        ZBLOG("PortAudio error (Pa_StartStream): %s", backend.errorText(error));
        s.close();
        return false;
    }
    return true;
}

void ZBPortAudioStream::close()
{
    if (stream && isPortAudioInitialized()) {
        ZBStreamBackend& backend = getStreamBackend();
        // Stopping comes first because it waits until no callback runs; only then may the buffers
        // be freed. An error is logged, and the clean-up goes on.
        int error = backend.stopStream(stream);
        if (error != 0)
            ZBLOG("PortAudio error: %s", backend.errorText(error));
        error = backend.closeStream(stream);
        if (error != 0)
            ZBLOG("PortAudio error: %s", backend.errorText(error));
    }
    // Clearing the handle makes a second close(), such as the destructor's, skip the back end.
    stream = nullptr;
    releaseBuffers();
}

void ZBPortAudioStream::releaseBuffers()
{
    if (outputResampler)
        speex_resampler_destroy(outputResampler);
    if (inputResampler)
        speex_resampler_destroy(inputResampler);
    outputResampler = inputResampler = nullptr;
    outputRing.reset();
    inputRing.reset();
    scratch[0].reset();
    scratch[1].reset();
    scratchSamples = scratchFrames = 0;
}

int ZBPortAudioStream::getLatency()
{
    if (!stream)
        return 0;
    // The latency is in seconds, so the result does not depend on the device's rate: 0.01 s gives
    // 441 frames.
    return int(std::lround(getStreamBackend().getOutputLatency(stream) * kEngineRate));
}

bool ZBPortAudioStream::isAlive()
{
    // A closed stream counts as alive, so false always concerns a stream that is open.
    return !stream || getStreamBackend().isStreamAlive(stream);
}

bool ZBPortAudioStream::takeTiming(ZBDeviceTiming& timing)
{
    return stream && getStreamBackend().takeStreamTiming(stream, timing);
}

void ZBPortAudioStream::process(const float* input, float* output, int frames)
{
    if (!inputResampler && !outputResampler) {
        // Same rate as the engine: pass the device's blocks through in pieces the engine's
        // buffers hold, input before output for each piece.
        for (int done = 0; done < frames;) {
            // A block of 10000 frames is handled as 4096, 4096 and 1808.
            const int piece = std::min(frames - done, kMaxDirectBlock);
            if (input && inputCallback) {
                // The device's input is const, while the callback type, shared with output, takes
                // a writable buffer, so the engine gets a copy.
                std::memcpy(scratch[0].get(), input + size_t(done) * size_t(inputChannels),
                            size_t(piece) * size_t(inputChannels) * sizeof(float));
                inputCallback(scratch[0].get(), piece, inputChannels, engine);
            }
            if (output) {
                float* out = output + size_t(done) * size_t(outputChannels);
                if (outputCallback)
                    outputCallback(out, piece, outputChannels, engine);
                else
                    std::memset(out, 0, size_t(piece) * size_t(outputChannels) * sizeof(float));
            }
            done += piece;
        }
        return;
    }
    // Input goes first so that processOutput can find this callback's samples in the input ring.
    if (input && inputCallback)
        processInput(input, frames);
    if (output)
        processOutput(output, frames);
}

void ZBPortAudioStream::processInput(const float* input, int frames)
{
    const int blockBytes = kEngineBlock * inputChannels * int(sizeof(float));
    if (inputResampler) {
        // Cut the device block so that its resampled frames fit the scratch.
        const int most = std::max(1, int(int64_t(scratchFrames / 2) * inputRate / kEngineRate));
        // At 48000 Hz the scratch has 9600 frames, so a piece is at most 5224 device frames and
        // yields about 4800 engine frames, half the scratch. The 64-bit product matters at high
        // rates: at 192000 Hz it is 19200 * 192000, beyond 32 bits.
        for (int done = 0; done < frames;) {
            const int piece = std::min(frames - done, most);
            // Both lengths are frames per channel and are updated by speex: on return they hold
            // the frames consumed and produced.
            spx_uint32_t inLength = spx_uint32_t(piece);
            spx_uint32_t outLength = spx_uint32_t(scratchFrames);
            speex_resampler_process_interleaved_float(inputResampler,
                                                      input + size_t(done) * size_t(inputChannels), &inLength,
                                                      scratch[0].get(), &outLength);
            if (int(inLength) != piece) {
                const int64_t now = platform::readPerformanceCounter();
                // Zero means nothing was logged yet, so the first mismatch is reported at once.
                // The time is shared with processOutput, so both directions together keep to the
                // limit.
                if (now - lastMismatchLog >= platform::performanceCounterFrequency || lastMismatchLog == 0) {
                    lastMismatchLog = now;
                    ZBLOG("error: speex(in): in_len=%d != frames=%d", int(inLength), piece);
                }
            }
            inputRing->write(scratch[0].get(), int32_t(outLength * spx_uint32_t(inputChannels) * sizeof(float)));
            done += piece;
        }
    } else {
        inputRing->write(input, int32_t(size_t(frames) * size_t(inputChannels) * sizeof(float)));
    }
    // With an output on the same stream, each rendered output block takes its input block first
    // (so the engine sees every input block before the next render); only a surplus left by
    // clock drift is handed over here.
    const int keep = outputChannels > 0 && outputCallback ? 4 * blockBytes : blockBytes - 1;
    // A stereo block is 1024 bytes. Without output, 1023 bytes may stay, so each complete block
    // goes out at once and a partial one waits; with output, up to four blocks (4096 bytes) stay
    // for processOutput.
    while (inputRing->getUsed() > keep && inputRing->read(scratch[1].get(), blockBytes))
        inputCallback(scratch[1].get(), kEngineBlock, inputChannels, engine);
}

void ZBPortAudioStream::processOutput(float* output, int frames)
{
    if (!outputCallback) {
        std::memset(output, 0, size_t(frames) * size_t(outputChannels) * sizeof(float));
        return;
    }
    const int frameBytes = outputChannels * int(sizeof(float));
    const int inputBlockBytes = kEngineBlock * inputChannels * int(sizeof(float));
    // One rendered block must always fit behind a piece that is still waiting in the ring.
    const int ringFrames = scratchFrames;
    // At 48000 Hz a piece is at most 4800 of the ring's 9600 frames. Rendering happens only while
    // fewer than that are waiting, and a block adds about 140, so it fits.
    const int most = std::max(1, ringFrames / 2);
    for (int done = 0; done < frames;) {
        const int piece = std::min(frames - done, most);
        // For 512 frames at 48000 Hz, each 128-frame block becomes about 139 frames, so four
        // renders give about 557; the remaining 45 or so stay in the ring for the next callback.
        while (outputRing->getUsed() < piece * frameBytes) {
            // When no block can be read, the engine renders without new input. scratch[1] is free
            // again for the resampled output once the input callback returns.
            if (inputCallback && inputChannels > 0 && inputRing->read(scratch[1].get(), inputBlockBytes))
                inputCallback(scratch[1].get(), kEngineBlock, inputChannels, engine);
            outputCallback(scratch[0].get(), kEngineBlock, outputChannels, engine);
            spx_uint32_t inLength = kEngineBlock;
            spx_uint32_t outLength = spx_uint32_t(scratchFrames);
            speex_resampler_process_interleaved_float(outputResampler, scratch[0].get(), &inLength,
                                                      scratch[1].get(), &outLength);
            if (int(inLength) != kEngineBlock) {
                const int64_t now = platform::readPerformanceCounter();
                if (now - lastMismatchLog >= platform::performanceCounterFrequency || lastMismatchLog == 0) {
                    lastMismatchLog = now;
                    ZBLOG("error: speex(out): in_len=%d != framesToGet=%d", int(inLength), kEngineBlock);
                }
            }
            // A refused write does not raise the fill level, so staying in the loop could render
            // forever.
            if (!outputRing->write(scratch[1].get(), int32_t(outLength) * frameBytes))
                break;
        }
        outputRing->read(output + size_t(done) * size_t(outputChannels), piece * frameBytes, piece * frameBytes);
        done += piece;
    }
}
