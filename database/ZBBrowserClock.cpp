/*
 * Provides the real clock, scaling the platform's performance counter down to milliseconds.
 */
#include "database/ZBBrowserClock.h"

#include <chrono>
#include <thread>

#include "platform/ZBPlatformClock.h"

namespace {

class SystemBrowserClock : public ZBBrowserClock {
public:
    int64_t nowMs() override { return platform::readPerformanceCounter() / 1000000; }
    void sleepMs(int32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

ZBBrowserClock& getSystemBrowserClock()
{
    // Built on the first call, once even when several threads arrive together.
    static SystemBrowserClock clock;
    return clock;
}
