#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "soundio/ZBAsioDevices.h"
#include "soundio/ZBAudioDevices.h"
#include "soundio/ZBFakeStreamBackend.h"
#include "soundio/ZBPortAudioDevices.h"
#include "soundio/ZBPortAudioStream.h"
#include "tests/soundio/ToneProbe.h"

// What a device hands the engine side: the blocks seen, a tone rendered into every output block,
// and every input frame kept.
struct EngineProbe {
    toneprobe::Sine tone;
    std::vector<int> outputBlocks;
    std::vector<int> inputBlocks;
    std::vector<float> input;
    int inputChannels = 0;
    std::mutex lock;   // the JACK tests read while the device thread writes

    static int onOutput(float* frames, int count, int channels, void* self)
    {
        auto* p = static_cast<EngineProbe*>(self);
        std::lock_guard<std::mutex> guard(p->lock);
        p->outputBlocks.push_back(count);
        p->tone.fill(frames, count, channels);
        return count;
    }
    static int onInput(float* frames, int count, int channels, void* self)
    {
        auto* p = static_cast<EngineProbe*>(self);
        std::lock_guard<std::mutex> guard(p->lock);
        p->inputBlocks.push_back(count);
        p->inputChannels = channels;
        p->input.insert(p->input.end(), frames, frames + size_t(count) * size_t(channels));
        return count;
    }
};

// Installs a fake stream back end; the test adds devices and then scans.
class FakeStreamTest : public ::testing::Test {
protected:
    void SetUp() override { setStreamBackend(&backend); }
    void TearDown() override
    {
        freeAudioDevices();
        // freeAudioDevices leaves the ASIO table as it was; scanning again, now that the test's own
        // drivers are unregistered, empties it so the next test starts from no devices.
        scanAsioDrivers();
        setStreamBackend(nullptr);
        setAudioDeviceErrorHook(nullptr);
    }

    static ZBStreamDeviceDesc device(const char* name, int inputs, int outputs, double rate = 44100.0,
                                     int hostApi = kZBHostApiAlsa)
    {
        ZBStreamDeviceDesc d;
        d.name = name;
        d.inputChannels = inputs;
        d.outputChannels = outputs;
        d.defaultSampleRate = rate;
        d.hostApiType = hostApi;
        d.defaultLowOutputLatency = 0.01;
        d.defaultLowInputLatency = 0.01;
        return d;
    }

    ZBFakeStreamBackend backend;
};
