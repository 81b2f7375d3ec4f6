// The mixer's block cost: renderOutputs at 128 frames with the main desk as start-up builds it
// (two deck channels with full effect chains over key-locked decks, looping tones in the
// pre-listen player streaming a generated track, the filler mix zone, eight looping filtered
// sampler slots at rate 1.25, the master channel), as p99.9 and mean of the
// processor time per block, with the allocations counted. And one deck channel's idle chain with the EQ and filter knob at
// work, per frame.

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "bench/Percentile.h"
#include "codecs/ZBCodecBase.h"
#include "codecs/ZBDecoderManager.h"
#include "dsp/effects/ZBVectorOps.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBDeckTrackSource.h"
#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "dsp/engine/ZBMixerSetup.h"
#include "dsp/engine/ZBPreviewPlayer.h"
#include "dsp/engine/ZBSamplerPlayer.h"
#include "dsp/engine/ZBSimpleMixZone.h"
#include "tests/support/AllocationCounter.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 128;

class GeneratedTrack : public ZBDeckTrackSource {
public:
    bool open(ZBCodecParams& request) override
    {
        request.format.frames = 120 * kRate;
        return true;
    }
    int read(float* dst, int n, int position) override
    {
        for (int i = 0; i < n; ++i) {
            const double t = double(position + i) / kRate;
            const float v = float(0.4 * std::sin(2 * M_PI * 440.0 * t) + 0.2 * std::sin(2 * M_PI * 97.0 * t));
            dst[2 * i] = v;
            dst[2 * i + 1] = -v;
        }
        return n;
    }
    void close() override {}
};

std::unique_ptr<CSoundSource> playingDeck(int index, bool keyLock)
{
    auto deck = std::make_unique<CSoundSource>(index, ZBString("/tmp"), std::make_unique<GeneratedTrack>());
    ZBCodecParams request;
    request.path = ZBString("generated");
    deck->loadTrack(request);
    while (deck->getLoadEvent() != CSoundSource::kLoadComplete)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    deck->setKeyLock(keyLock ? 1 : 0);
    deck->setPitch(600);
    deck->playPause(1);
    return deck;
}

// Two minutes of tones for the preview players, opened from any path ending in "$".
class GeneratedCodec : public ZBCodecBase {
public:
    GeneratedCodec() : ZBCodecBase(40) {}
    bool open(ZBCodecParams& request) override
    {
        request.format = {kRate, 2, 32, 32, 120 * kRate, false};
        return true;
    }
    int read(void* buffer, int n, int position) override
    {
        GeneratedTrack track;
        return track.read(static_cast<float*>(buffer), n, position);
    }
    int write(const void*, int) override { return 0; }
    bool isBigEndian() override { return false; }
    float getSeconds() override { return 120.0f; }
    void close() override {}
    const char* getName() override { return "generated"; }
};

// A looping tone from a table, for the deck channel's own benchmark.
class LoopingTone : public ZBAudioSource {
public:
    explicit LoopingTone(double hertz) : table(2 * kRate)
    {
        for (int i = 0; i < kRate; ++i)
            table[2 * i] = table[2 * i + 1] = float(0.3 * std::sin(2 * M_PI * hertz * i / kRate));
    }
    void playPause(bool) override {}
    bool isLoaded() override { return true; }
    double getPosition() override { return position; }
    int getLengthSamples() override { return kRate; }
    double getLengthSeconds() override { return 1.0; }
    double getBpm() override { return 0.0; }
    bool getBeatInfo(double, int&, int&, int&, double&, double&, double&, double&, double&) override { return false; }
    void syncPhase(int) override {}
    void render(float* out, int frames) override
    {
        for (int i = 0; i < frames; ++i) {
            out[2 * i] = table[2 * position];
            out[2 * i + 1] = table[2 * position + 1];
            position = position + 1 == kRate ? 0 : position + 1;
        }
    }

private:
    std::vector<float> table;
    int position = 0;
};

// The calling thread's processor time: on a busy machine a block's wall time also counts the
// time other programs held the processor.
double threadMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) * 1e-3;
}

void BM_MixerRenderOutputs128(benchmark::State& state)
{
    detectCpuFeatures();
    createMixerChannelRegistry();
    // Argument 1: key-locked decks (the target case); 0: plain decks, to show the decks' share.
    auto deckA = playingDeck(0, state.range(0) != 0);
    auto deckB = playingDeck(1, state.range(0) != 0);
    ZBMixerChannel channelA(deckA.get(), nullptr, false), channelB(deckB.get(), nullptr, false);
    ZBMixerChannel masterChannel(nullptr, nullptr, true);
    ZBPreviewPlayer preListen(0, true, false);
    preListen.decoderManager().addDecoder(new GeneratedCodec);
    preListen.OpenFileName(ZBString("prelisten$"));
    ZBSimpleMixZone filler(
        [](char* path, int capacity, float&, double&, double&, ZBSimpleMixZone&) { snprintf(path, size_t(capacity), "filler$"); },
        1.0f, false, -1, 1.5f, 0.5f);
    for (int i = 0; i < 2; ++i)
        filler.getPlayer(i).decoderManager().addDecoder(new GeneratedCodec);
    filler.setAutomix(true, true);
    for (int i = 0; i < 40; ++i)  // in steps shorter than the first quick crossfade
        filler.tick(0.05f);
    std::vector<std::unique_ptr<ZBSamplerPlayer>> slots;
    for (int i = 0; i < 8; ++i) {
        LoopingTone loop(200.0 + 50.0 * i);
        std::vector<float> frames(2 * kRate);
        loop.render(frames.data(), kRate);
        auto slot = std::make_unique<ZBSamplerPlayer>(i);
        slot->loadSamples(frames.data(), kRate);
        slot->setPlaybackRate(1.25);
        slot->setFilter(i % 2, 500.0f + 200.0f * i, 0.707f);
        slot->playPause(true);
        slots.push_back(std::move(slot));
    }
    // The streaming threads fill the rings before the measured blocks begin.
    for (int wait = 0; wait < 600 && (preListen.getBufferedFrames() < kRate / 2 ||
                                      filler.getPlayer(filler.getActivePlayerIndex()).getBufferedFrames() < kRate / 2); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.counters["prelisten_ring_s"] = double(preListen.getBufferedFrames()) / kRate;
    state.counters["filler_ring_s"] = double(filler.getPlayer(filler.getActivePlayerIndex()).getBufferedFrames()) / kRate;
    ZBMixerSources sources;
    sources.decks[0] = &channelA;
    sources.decks[1] = &channelB;
    sources.preListen = &preListen;
    sources.filler = &filler;
    for (int i = 0; i < 8; ++i)
        sources.samplers[size_t(i)] = slots[size_t(i)].get();
    sources.master = &masterChannel;
    auto mixer = std::make_unique<ZBMixer>(22050);
    setUpMixer(*mixer, sources);
    mixer->setSourceVolume(3, 100);
    mixer->setCrossfader(64);
    for (ZBMixerChannel* channel : {&channelA, &channelB}) {
        channel->setEqGain(0, -6.0f);
        channel->setEqKill(2, true);
        channel->setEffectAmount(19, 0.3f);
    }

    std::vector<float> out(5 * 2 * kBlock);
    float* decks[2] = {out.data(), out.data() + 2 * kBlock};
    std::vector<double> blockMicroseconds;
    blockMicroseconds.reserve(1 << 20);
    int64_t allocations = 0;
    for (auto _ : state) {
        AllocationCounter counter;
        const double start = threadMicroseconds();
        mixer->renderOutputs(decks, out.data() + 4 * kBlock, out.data() + 6 * kBlock, out.data() + 8 * kBlock, kBlock);
        const double took = threadMicroseconds() - start;
        allocations += counter.allocations();
        if (blockMicroseconds.size() < blockMicroseconds.capacity())
            blockMicroseconds.push_back(took);
        if (deckA->getPosition() > 100.0 * kRate) {
            deckA->seek(kRate);
            deckB->seek(kRate);
        }
    }
    double sum = 0;
    for (double v : blockMicroseconds)
        sum += v;
    state.counters["mean_us"] = blockMicroseconds.empty() ? 0 : sum / double(blockMicroseconds.size());
    state.counters["p50_us"] = percentile(blockMicroseconds, 0.5);
    state.counters["p99_us"] = percentile(blockMicroseconds, 0.99);
    state.counters["p99.9_us"] = percentile(blockMicroseconds, 0.999);
    state.counters["allocations"] = double(allocations);
    mixer.reset();
    destroyMixerChannelRegistry();
}

// The deck channel's own work: the idle effects, the EQ and the filter knob over a constant block.
void BM_DeckChannelChain(benchmark::State& state)
{
    detectCpuFeatures();
    LoopingTone tone(330.0);
    ZBMixerChannel channel(&tone, nullptr, false);
    channel.setEqGain(1, 3.0f);
    channel.setEffectAmount(19, 0.3f);
    std::vector<float> block(2 * 512);
    for (auto _ : state) {
        channel.render(block.data(), 512);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}

} // namespace

BENCHMARK(BM_MixerRenderOutputs128)->Arg(1)->Arg(0)->Iterations(60000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeckChannelChain);
