// Track analysis of a five-minute MP3 the way the analysis job runs it: one-second blocks of
// 16-bit stereo through the level envelope and the default BPM detector (with loudness), then
// tempo, beats, downbeat and gain. Targets: decoding plus analysis at most half the processor time
// of `aubio tempo -i` on the same file (ratio_to_aubio); the analysis alone at most 0.6 s; a silent
// tail no slower than music.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/DrumsMp3.h"
#include "codecs/ZBDecoderManager.h"
#include "common/ZBSystemUtils.h"
#include "dsp/analysis/ZBAudioDetection.h"
#include "dsp/analysis/ZBAudioDetectionZembraNew2.h"
#include "dsp/analysis/ZBLevelEnvelope.h"
#include "tests/support/ProcessUsage.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 300;

using bench::drumsOverChords;

// Five minutes of 124 BPM drums over a chord loop, encoded once to MP3 in the run's private
// folder (removed at exit).
const std::string& mp3Path()
{
    static const std::string path = [] {
        if (bench::tempFolder().empty())
            return std::string();
        const std::string mp3 = bench::tempFolder() + "track.mp3";
        if (!bench::writeMp3(drumsOverChords(kSeconds, kSeconds), mp3))
            return std::string();
        fprintf(stderr, "bench file: %s\n", mp3.c_str());
        return mp3;
    }();
    return path;
}

struct Result {
    float bpm;
    double downbeat;
    float gain;
};

// One analysis pass over n frames taken block by block from read(position, frames, block).
template <typename Read>
Result analyse(ZBAudioDetection& detector, ZBLevelEnvelope& levels, int frames, Read read)
{
    const int count = static_cast<int>(std::lround(frames * 0.01));
    std::vector<float> envelope(count + 1, 0.0f), full(count + 1, 0.0f), low(count + 1, 0.0f);
    std::vector<int16_t> block(kRate * 2);
    detector.startAnalysis(frames, 0);
    levels.reset();
    for (int i = 0; i * kRate < frames; ++i) {
        const int n = read(i * kRate, std::min(kRate, frames - i * kRate), block.data());
        detector.feedInt16WithLevels(block.data(), n, 2, envelope.data() + 441 * i, false, levels,
                                     full.data() + 441 * i, low.data() + 441 * i, nullptr, nullptr, nullptr);
    }
    int first = 0;
    detector.finishAnalysis(envelope.data(), count, -1, low.data(), &first);
    const float bpm = detector.getBpm();
    return {bpm, findDownbeatOffset(full.data(), count, bpm, first, 4), detector.getGain()};
}

// Processor time of one `aubio tempo -i` on the file, or 0 when aubio is not installed.
double aubioCpuSeconds()
{
    if (access("/usr/bin/aubio", X_OK) != 0)
        return 0.0;
    const double before = process_usage::childrenCpuSeconds();
    runCommand({"/usr/bin/aubio", "tempo", "-i", mp3Path()});
    return process_usage::childrenCpuSeconds() - before;
}

ZBCodecParams request()
{
    ZBCodecParams params;
    params.path = ZBString(mp3Path().c_str());
    params.format = ZBAudioFormat{kRate, 2, 32, 32, 0, false};
    return params;
}

void BM_DecodeAndAnalyseMp3(benchmark::State& state)
{
    if (mp3Path().empty()) {
        state.SkipWithError("could not make the MP3 (ffmpeg)");
        return;
    }
    std::unique_ptr<ZBAudioDetection> detector(createBpmDetector(true, false, true));
    detector->setBeatMarkerLevels(55, 65);
    ZBLevelEnvelope levels(kRate, true, true, true, true, true);
    Result result{};
    double ours = 0.0, aubio = 0.0;
    const double residentBefore = process_usage::residentMb();
    process_usage::resetPeakResident();
    for (auto _ : state) {
        const double start = process_usage::threadCpuSeconds();
        ZBDecoderManager decoder(30);
        ZBCodecParams params = request();
        if (!decoder.open(params, 1.0f)) {
            state.SkipWithError("open failed");
            return;
        }
        result = analyse(*detector, levels, params.format.frames, [&](int position, int frames, int16_t* out) {
            return decoder.readSamplesInt16(out, frames, position);
        });
        decoder.close();
        ours += process_usage::threadCpuSeconds() - start;
        state.PauseTiming();
        aubio += aubioCpuSeconds();
        state.ResumeTiming();
    }
    // Processor time of both, so that the load other programs put on the machine counts for
    // neither; the memory is the rise of the peak resident size over the pass.
    state.counters["cpu_s"] = ours / double(state.iterations());
    state.counters["peak_rise_MB"] = process_usage::peakResidentMb() - residentBefore;
    if (aubio > 0.0) {
        state.counters["aubio_cpu_s"] = aubio / double(state.iterations());
        state.counters["ratio_to_aubio"] = ours / aubio;
    }
    state.SetLabel("bpm " + std::to_string(result.bpm) + " gain " + std::to_string(result.gain));
}
BENCHMARK(BM_DecodeAndAnalyseMp3)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DecodeOnlyMp3(benchmark::State& state)
{
    if (mp3Path().empty()) {
        state.SkipWithError("could not make the MP3 (ffmpeg)");
        return;
    }
    std::vector<int16_t> block(kRate * 2);
    for (auto _ : state) {
        ZBDecoderManager decoder(30);
        ZBCodecParams params = request();
        decoder.open(params, 1.0f);
        for (int position = 0; position < params.format.frames; position += kRate)
            decoder.readSamplesInt16(block.data(), std::min(kRate, params.format.frames - position), position);
        decoder.close();
    }
}
BENCHMARK(BM_DecodeOnlyMp3)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AnalyseOnly(benchmark::State& state)
{
    if (mp3Path().empty()) {
        state.SkipWithError("could not make the MP3 (ffmpeg)");
        return;
    }
    std::vector<int16_t> decoded;
    int frames = 0;
    {
        ZBDecoderManager decoder(30);
        ZBCodecParams params = request();
        decoder.open(params, 1.0f);
        frames = params.format.frames;
        decoded.resize(static_cast<size_t>(frames) * 2 + kRate * 2);
        for (int position = 0; position < frames; position += kRate)
            decoder.readSamplesInt16(decoded.data() + static_cast<size_t>(position) * 2,
                                     std::min(kRate, frames - position), position);
    }
    std::unique_ptr<ZBAudioDetection> detector(createBpmDetector(true, false, true));
    detector->setBeatMarkerLevels(55, 65);
    ZBLevelEnvelope levels(kRate, true, true, true, true, true);
    Result result{};
    double ours = 0.0;
    for (auto _ : state) {
        const double start = process_usage::threadCpuSeconds();
        result = analyse(*detector, levels, frames, [&](int position, int n, int16_t* out) {
            std::copy(decoded.begin() + static_cast<size_t>(position) * 2,
                      decoded.begin() + static_cast<size_t>(position + n) * 2, out);
            return n;
        });
        ours += process_usage::threadCpuSeconds() - start;
    }
    state.counters["cpu_s"] = ours / double(state.iterations());
    state.SetLabel("bpm " + std::to_string(result.bpm) + " downbeat " + std::to_string(result.downbeat));
}
BENCHMARK(BM_AnalyseOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// Three minutes of music against one minute of music and two of digital silence, fed as float
// blocks the way the deck feeds a decoded track: the silent tail must cost no more than music
// does (target: at most 1.1 times the time of the first).
void BM_AnalyseThreeMinutes(benchmark::State& state)
{
    const int audibleSeconds = static_cast<int>(state.range(0));
    const std::vector<int16_t> samples = drumsOverChords(180, audibleSeconds);
    std::vector<float> track(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        track[i] = samples[i] / 32768.0f;
    const int frames = static_cast<int>(track.size() / 2);
    const int count = static_cast<int>(std::lround(frames * 0.01));
    std::vector<float> envelope(count + 1), full(count + 1), low(count + 1), high(count + 1);
    std::unique_ptr<ZBAudioDetection> detector(createBpmDetector(true, false, true));
    detector->setBeatMarkerLevels(55, 65);
    ZBLevelEnvelope levels(kRate, true, true, true, true, true);
    for (auto _ : state) {
        detector->startAnalysis(frames, 0);
        levels.reset();
        for (int i = 0; i * kRate < frames; ++i) {
            const float* block = track.data() + static_cast<size_t>(i) * kRate * 2;
            const int n = std::min(kRate, frames - i * kRate);
            detector->feedFloatWithLevels(block, n, 2, envelope.data() + 441 * i, false, levels,
                                          full.data() + 441 * i, low.data() + 441 * i, nullptr,
                                          high.data() + 441 * i, nullptr);
        }
        int first = 0;
        detector->finishAnalysis(envelope.data(), count, -1, low.data(), &first);
    }
    state.SetLabel(std::to_string(audibleSeconds) + " s of music, bpm " + std::to_string(detector->getBpm()) +
                   " gain " + std::to_string(detector->getGain()));
}
BENCHMARK(BM_AnalyseThreeMinutes)->Arg(180)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(5);

// The reference the target names: `aubio tempo -i` on the same file (aubio-tools), when installed.
void BM_AubioTempoMp3(benchmark::State& state)
{
    if (mp3Path().empty() || access("/usr/bin/aubio", X_OK) != 0) {
        state.SkipWithError("aubio is not installed (Debian package aubio-tools)");
        return;
    }
    const std::string command = "/usr/bin/aubio tempo -i " + mp3Path() + " >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("aubio failed");
            return;
        }
}
BENCHMARK(BM_AubioTempoMp3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The spectral-flux envelope stage alone (one 2048-point transform per 100 samples) over five
// minutes of mono signal.
struct EnvelopeStage : ZBAudioDetectionZembraNew2 {
    EnvelopeStage() : ZBAudioDetectionZembraNew2(true, true) {}
    using ZBAudioDetectionZembraNew2::processEnvelope;
};

void BM_EnvelopeStageFiveMinutes(benchmark::State& state)
{
    std::vector<float> block(kRate);
    for (int i = 0; i < kRate; ++i)
        block[i] = static_cast<float>(std::sin(i * 0.05) * std::exp(-(i % 21000) / 3000.0));
    std::vector<float> envelope(441 * kSeconds + 1);
    EnvelopeStage stage;
    for (auto _ : state)
        for (int second = 0; second < kSeconds; ++second)
            stage.processEnvelope(block.data(), kRate, envelope.data() + 441 * second, nullptr);
}
BENCHMARK(BM_EnvelopeStageFiveMinutes)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
