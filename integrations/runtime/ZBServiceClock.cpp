/*
 * Backs the service clients' timing with the standard clocks. Waits are measured on the steady
 * clock, so a change of the system time neither shortens nor stretches them.
 */
#include "integrations/runtime/ZBServiceClock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

class SystemServiceClock : public ZBServiceClock {
public:
    int64_t nowMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    int64_t wallSeconds() override
    {
        using namespace std::chrono;
        return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    }

    bool waitMs(int64_t ms, const std::atomic<bool>* stop) override
    {
        // Waited in short slices so that a client's shutdown ends a long rate-limit wait at once.
        const int64_t end = nowMs() + std::max<int64_t>(ms, 0);
        for (;;) {
            // The flag is tested before the time left, so one that is already set gives false even
            // for a wait of zero.
            if (stop && stop->load(std::memory_order_acquire))
                return false;
            const int64_t left = end - nowMs();
            if (left <= 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(left, 20)));
        }
    }
};

}  // namespace

std::shared_ptr<ZBServiceClock> getSystemServiceClock()
{
    // Built on the first call; C++ makes that initialisation thread-safe, and later calls share
    // the instance.
    static const std::shared_ptr<ZBServiceClock> clock = std::make_shared<SystemServiceClock>();
    return clock;
}
