/*
 * Joins the monotonic clock's two fields into one count: 2 s and 5 ns give 2000000005.
 */
#include "platform/ZBPlatformClock.h"

#include <time.h>

namespace platform {

int64_t readPerformanceCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * performanceCounterFrequency + now.tv_nsec;
}

}  // namespace platform
