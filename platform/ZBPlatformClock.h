#pragma once

#include <cstdint>

// The high-resolution counter: a monotonic clock in nanoseconds, unaffected by changes of the
// wall-clock time.
namespace platform {

int64_t readPerformanceCounter();

// Counter ticks per second.
constexpr int64_t performanceCounterFrequency = 1000000000;

}  // namespace platform
