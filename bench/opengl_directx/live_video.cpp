// Live capture: the software conversion of a 1920 x 1080 8-bit 4:2:2 frame (target 4 ms; a frame
// lasts 20 ms at 50 fps), readAudio of 128 frames (target 2 µs, no allocation) and one arriving
// 1080p frame with its 40 ms of audio handled by the capture callback (target 6 ms), through the
// tables and through the conversion object.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "common/ZBRingBuffer.h"
#include "opengl_directx/ZBLiveVideoBlackmagic.h"
#include "opengl_directx/ZBYCbCrTables.h"
#include "platform/ZBSyntheticDeckLink.h"
#include "tests/support/AllocationCounter.h"

namespace {

using namespace zbdecklink;

void BM_SoftwareConversion1080p(benchmark::State& state)
{
    const ZBYCbCrTables tables;
    const std::vector<uint8_t> bars = ZBSyntheticDeckLink::colourBars(1920, 1080);
    std::vector<uint8_t> rgb(size_t(1920) * 1080 * 3);
    for (auto _ : state) {
        tables.convert2vuy(bars.data(), 1920 * 2, 1920, 1080, rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SoftwareConversion1080p)->Unit(benchmark::kMillisecond);

// The capture layer's own conversion object into a BGRA frame (what the program's copy follows).
void BM_LayerConversion1080p(benchmark::State& state)
{
    ZBSyntheticDeckLink::Config config;
    auto device = std::make_shared<ZBSyntheticDeckLink>(config);
    const std::vector<uint8_t> bars = ZBSyntheticDeckLink::colourBars(1920, 1080);
    struct Source : VideoFrame {
        const uint8_t* bytes;
        int32_t getWidth() const override { return 1920; }
        int32_t getHeight() const override { return 1080; }
        int32_t getRowBytes() const override { return 1920 * 2; }
        uint32_t getPixelFormat() const override { return kFormat8BitYUV; }
        uint32_t getFlags() const override { return 0; }
        const void* getBytes() const override { return bytes; }
    } source;
    source.bytes = bars.data();
    std::shared_ptr<MutableVideoFrame> target;
    device->queryOutput()->createVideoFrame(1920, 1080, 1920 * 4, kFormat8BitBGRA, 0, target);
    auto conversion = createVideoConversion();
    for (auto _ : state) {
        conversion->convertFrame(source, *target);
        benchmark::DoNotOptimize(target->getWritableBytes());
    }
}
BENCHMARK(BM_LayerConversion1080p)->Unit(benchmark::kMillisecond);

// With audio waiting (the ring refilled with 128 frames each time, a 1 KiB copy counted in) and
// with an empty ring (silence).
void BM_ReadAudio128(benchmark::State& state)
{
    const bool withAudio = state.range(0) != 0;
    ZBLiveVideoBlackmagic source(1, 1, 1920, 1080, 50, false, 128);
    std::vector<float> in(256, 0.25f), out(256);
    AllocationCounter counter;
    for (auto _ : state) {
        if (withAudio)
            source.getAudioRing().write(in.data(), 128 * 8);
        source.readAudio(out.data(), 128);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["allocations"] = double(counter.allocations());
}
BENCHMARK(BM_ReadAudio128)->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);

void BM_FrameArrival1080p(benchmark::State& state)
{
    ZBSyntheticDeckLink::Config config;
    config.hasOutput = state.range(0) != 0;
    config.modes = {{"HD 1080p 50", fourCC("Hp50"), 1920, 1080, 1000, 50000, kProgressiveFrame}};
    auto device = std::make_shared<ZBSyntheticDeckLink>(config);
    {
        ZBLiveVideoBlackmagic source(1, 1, 1920, 1080, 50, false, 128);
        device->arrive();
        std::vector<float> drain(1764 * 2);
        device->deliverFrame();   // first-frame set-up (the conversion frame) stays out
        for (auto _ : state) {
            device->deliverFrame();
            state.PauseTiming();
            source.readAudio(drain.data(), 1764);
            if (source.getFrames().claimNew())
                source.getFrames().release();
            state.ResumeTiming();
        }
    }
    device->remove();
}
BENCHMARK(BM_FrameArrival1080p)->ArgName("conversionObject")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
