#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "tests/gui/RecordingRender.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ProcessUsage.h"

// Runs one render-thread frame per benchmark iteration and reports its processor time and its
// allocations per frame ("cpu_us_per_frame", "allocations_per_frame"). The recorded calls are
// cleared before each frame, keeping their capacity.
template <typename RenderFrame>
void measureFrames(benchmark::State& state, RecordingRenderContext& context, RenderFrame renderFrame)
{
    double cpuSeconds = 0.0;
    int64_t frames = 0, allocations = 0;
    for (auto _ : state) {
        context.calls.clear();
        AllocationCounter counter;
        const double start = process_usage::threadCpuSeconds();
        renderFrame();
        cpuSeconds += process_usage::threadCpuSeconds() - start;
        allocations += counter.allocations();
        ++frames;
    }
    state.counters["cpu_us_per_frame"] = cpuSeconds / double(frames) * 1e6;
    state.counters["allocations_per_frame"] = double(allocations) / double(frames);
}
