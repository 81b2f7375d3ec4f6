#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "common/ZBThread.h"

// Threads that spin at normal priority, by default one per processor the process may run on,
// from construction until destruction: a machine as busy as a build makes it, started and
// stopped by the test itself.
class CpuHog {
public:
    explicit CpuHog(int threads = getHardwareThreadCount())
    {
        for (int i = 0; i < threads; ++i)
            spinners.emplace_back([this] {
                uint64_t turns = 0;
                while (!stopped.load(std::memory_order_relaxed))
                    ++turns;
                spun.fetch_add(turns);
            });
    }
    ~CpuHog()
    {
        stopped.store(true);
        for (std::thread& spinner : spinners)
            spinner.join();
    }

    CpuHog(const CpuHog&) = delete;
    CpuHog& operator=(const CpuHog&) = delete;

private:
    std::atomic<bool> stopped{false};
    std::atomic<uint64_t> spun{0};   // keeps the loops from being optimised away
    std::vector<std::thread> spinners;
};
