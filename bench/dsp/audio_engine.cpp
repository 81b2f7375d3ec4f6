// The main device callback at 128 frames on the fake stream device, with the desk the program
// runs: two key-locked decks through their channels, tones in the eight sampler places, the
// pre-listen and filler places, the master recorder and a tap that copies the master into a
// broadcast ring. Reports the 99.9th percentile of the callback time against the 2.9 ms block,
// and the allocations made inside the callbacks.
//
// BM_OutputTap128 times the program's master output tap alone, with its consumers present.
//
// BM_RealTimeSoak paces the same device in real time for NORVIK_SOAK_SECONDS (600 by default)
// and reports the callbacks that ended after the next block was due.
// The callback thread runs at the real-time priority a sound server gives its clients, where the
// system allows it (counter real_time_thread).

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/Percentile.h"
#include "codecs/ZBAudioBroadcast.h"
#include "codecs/ZBVideoRecorder.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/EngineHooks.h"
#include "codecs/ZBCodecBase.h"
#include "common/ZBRingBuffer.h"
#include "dsp/engine/CLiveInputSource.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "dsp/engine/ZBDeckTrackSource.h"
#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "dsp/engine/ZBMixerSetup.h"
#include "soundio/ZBAudioDevices.h"
#include "soundio/ZBFakeStreamBackend.h"
#include "tests/support/AllocationCounter.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 128;

class GeneratedTrack : public ZBDeckTrackSource {
public:
    explicit GeneratedTrack(double hz) : hz(hz) {}
    bool open(ZBCodecParams& request) override
    {
        request.format.frames = 120 * kRate;
        return true;
    }
    int read(float* dst, int n, int position) override
    {
        for (int i = 0; i < n; ++i) {
            const float v = float(0.4 * std::sin(2 * M_PI * hz * double(position + i) / kRate));
            dst[2 * i] = v;
            dst[2 * i + 1] = v;
        }
        return n;
    }
    void close() override {}

private:
    double hz;
};

class Tone : public ZBAudioSource {
public:
    explicit Tone(double hz) : step(2 * M_PI * hz / kRate) {}
    void playPause(bool) override {}
    bool isLoaded() override { return true; }
    double getPosition() override { return 0.0; }
    int getLengthSamples() override { return -1; }
    double getLengthSeconds() override { return -1.0; }
    double getBpm() override { return 0.0; }
    bool getBeatInfo(double, int&, int&, int&, double&, double&, double&, double&, double&) override { return false; }
    void syncPhase(int) override {}
    void render(float* out, int frames) override
    {
        for (int i = 0; i < frames; ++i) {
            out[2 * i] = out[2 * i + 1] = 0.05f * float(std::sin(phase));
            phase = std::fmod(phase + step, 2 * M_PI);
        }
    }

private:
    double step;
    double phase = 0.0;
};

// The broadcaster's side of the tap: a ring the tap fills and a reader that empties it.
struct BroadcastTap {
    ZBRingBuffer ring{4096 * 8 * 4, true};
    static int tap(float* master, int frames, int, void* user)
    {
        auto* self = static_cast<BroadcastTap*>(user);
        if (!self->ring.write(master, frames * 8))
            self->ring.read(nullptr, self->ring.getUsed() / 8 * 8);   // nobody listening: drop the oldest
        return frames;
    }
};

struct Rig {
    explicit Rig(bool paced)
    {
        ZBStreamDeviceDesc card;
        card.name = "Bench card";
        card.hostApiType = 8;
        card.outputChannels = 2;
        card.defaultSampleRate = kRate;
        card.defaultLowOutputLatency = 0.0029;
        backend.addDevice(card);
        if (paced)
            backend.setPacing(0, kBlock);
        setStreamBackend(&backend);
        scanAudioDevices();
        installAudioDeviceLayer();
        createMixerChannelRegistry();

        for (int d = 0; d < 2; ++d) {
            decks[size_t(d)] = std::make_unique<CSoundSource>(d, ZBString("/tmp"),
                                                               std::make_unique<GeneratedTrack>(d ? 330.0 : 220.0));
            ZBCodecParams request;
            request.path = ZBString("generated");
            decks[size_t(d)]->loadTrack(request);
        }
        for (auto& deck : decks) {
            while (deck->getLoadEvent() != CSoundSource::kLoadComplete)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            deck->setKeyLock(1);
            deck->setPitch(600);
            deck->playPause(1);
        }
        for (size_t i = 0; i < tones.size(); ++i)
            tones[i] = std::make_unique<Tone>(200.0 + 50.0 * double(i));
        for (size_t i = 0; i < liveInputs.size(); ++i) {
            inputs[i] = std::make_unique<CLiveInputSource>(i < 2 ? decks[i].get() : nullptr, 4410);
            liveInputs[i] = inputs[i].get();
        }
        for (size_t d = 0; d < 2; ++d)
            channels[d] = std::make_unique<ZBMixerChannel>(decks[d].get(), nullptr, false);
        microphone = std::make_unique<ZBMixerChannel>(inputs[4].get(), nullptr, false);
        master = std::make_unique<ZBMixerChannel>(nullptr, nullptr, true);
        ZBMixerSources sources;
        sources.decks[0] = channels[0].get();
        sources.decks[1] = channels[1].get();
        sources.preListen = tones[8].get();
        sources.filler = tones[9].get();
        for (size_t i = 0; i < 8; ++i)
            sources.samplers[i] = tones[i].get();
        sources.microphone = microphone.get();
        sources.master = master.get();
        mixer = std::make_unique<ZBMixer>(22050);
        setUpMixer(*mixer, sources);
        mixer->setCrossfader(64);

        engine = std::make_unique<ZBAudioEngine>(mixer.get(), liveInputs.data(), liveInputs[4]);
        engine->setOutputCallback(BroadcastTap::tap, &broadcast);
        engine->setLimiter(true);
        engine->startRecording("/tmp/norvik-bench-engine.wav");
        engine->openDevices(0, -1, -1, 512, 0, false);
        engine->setDeckOutputRouting(0, 1);
        engine->setDeckOutputRouting(1, 1);
        engine->setSamplerMicOutputRouting(1);
    }
    ~Rig()
    {
        engine->stopRecording();
        engine->setOutputCallback(nullptr, nullptr);
        engine.reset();
        mixer.reset();
        channels = {};
        microphone.reset();
        master.reset();
        destroyMixerChannelRegistry();
        freeAudioDevices();
        setAudioDeviceLayer(nullptr);
        setStreamBackend(nullptr);
        std::remove("/tmp/norvik-bench-engine.wav");
    }

    ZBFakeStreamBackend backend;
    std::array<std::unique_ptr<CSoundSource>, 2> decks;
    std::array<std::unique_ptr<Tone>, 10> tones;
    std::array<std::unique_ptr<CLiveInputSource>, 5> inputs;
    std::array<CLiveInputSource*, 5> liveInputs{};
    std::array<std::unique_ptr<ZBMixerChannel>, 2> channels;
    std::unique_ptr<ZBMixerChannel> microphone;
    std::unique_ptr<ZBMixerChannel> master;
    std::unique_ptr<ZBMixer> mixer;
    BroadcastTap broadcast;
    std::unique_ptr<ZBAudioEngine> engine;
};

// The sound server calls the engine on a real-time thread; the benchmark's thread stands in for
// it (where the system allows), so the wall time measures the callback and not the other
// programs of a busy machine. The program's own threads never ask for this.
class LikeTheSoundServersThread {
public:
    LikeTheSoundServersThread()
    {
        pthread_getschedparam(pthread_self(), &policy, &previous);
        sched_param param{};
        param.sched_priority = 5;   // what JACK gives its clients' threads by default
        realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }
    ~LikeTheSoundServersThread() { pthread_setschedparam(pthread_self(), policy, &previous); }
    bool realTime = false;

private:
    int policy = SCHED_OTHER;
    sched_param previous{};
};

void BM_MainCallback128(benchmark::State& state)
{
    Rig rig(false);
    LikeTheSoundServersThread priority;
    state.counters["real_time_thread"] = priority.realTime ? 1 : 0;
    std::vector<float> out(2 * kBlock);
    // Warm up: first blocks fault in pages and prime the key-lock splicer.
    for (int i = 0; i < 2000; ++i)
        rig.backend.pump(0, kBlock, nullptr, out.data());
    // Wall time, and the thread's own processor time, which a loaded machine does not inflate.
    std::vector<double> micros;
    std::vector<double> cpuMicros;
    micros.reserve(size_t(state.max_iterations));
    cpuMicros.reserve(size_t(state.max_iterations));
    auto threadMicros = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
    };
    AllocationCounter counter;
    int64_t allocations = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadMicros();
        counter.restart();
        rig.backend.pump(0, kBlock, nullptr, out.data());
        allocations += counter.allocations();
        cpuMicros.push_back(threadMicros() - cpuStart);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(out.data());
    }
    const double blockMicros = 1e6 * kBlock / kRate;
    const double p999 = percentile(micros, 0.999);
    state.counters["p99.9_us"] = p999;
    state.counters["p99.9_of_block_%"] = 100.0 * p999 / blockMicros;
    state.counters["p50_us"] = percentile(micros, 0.5);
    const double cpuP999 = percentile(cpuMicros, 0.999);
    state.counters["cpu_p99.9_us"] = cpuP999;
    state.counters["cpu_p99.9_of_block_%"] = 100.0 * cpuP999 / blockMicros;
    state.counters["allocations"] = double(allocations);
}

// The master output tap alone, with the video recorder recording into a temporary file and a
// stream sender present (not connected), beside the block render of BM_MainCallback128.
void BM_OutputTap128(benchmark::State& state)
{
    ZBVideoRecorder recorder;
    recorder.setFormat(640, 360, 30.0, kRate, 1000000, 128000, true);
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                             "/bench_output_tap_" + std::to_string(::getpid()) + ".mp4";
    recorder.start(ZBString(path));
    ZBAudioBroadcast broadcast;
    audioBroadcast = &broadcast;
    std::vector<float> master(2 * kBlock);
    for (int i = 0; i < kBlock; ++i)
        master[2 * size_t(i)] = master[2 * size_t(i) + 1] = 0.25f * std::sin(0.05f * float(i));
    std::vector<double> micros;
    micros.reserve(size_t(state.max_iterations));
    AllocationCounter counter;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        audioOutputCallback(master.data(), kBlock, 2, &recorder);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["allocations"] = double(counter.allocations());
    state.counters["p50_us"] = percentile(micros, 0.5);
    state.counters["p99.9_us"] = percentile(micros, 0.999);
    state.counters["recording"] = recorder.isRecording() ? 1 : 0;
    audioBroadcast = nullptr;
    recorder.stop();
    std::remove(path.c_str());
}

void BM_RealTimeSoak(benchmark::State& state)
{
    const char* env = std::getenv("NORVIK_SOAK_SECONDS");
    const int seconds = env ? std::atoi(env) : 600;
    for (auto _ : state) {
        Rig rig(true);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        state.counters["callbacks"] = double(rig.backend.pacedCallbacks());
        state.counters["late_callbacks"] = double(rig.backend.lateCallbacks());
    }
}

}  // namespace

BENCHMARK(BM_MainCallback128)->Iterations(200000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutputTap128)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealTimeSoak)->Iterations(1)->Unit(benchmark::kSecond);
