#pragma once

#include <mutex>
#include <vector>

#include "integrations/runtime/ZBServiceClock.h"

// A service clock the test drives: waits pass at once and move the time on, and each is
// recorded, so a client's 10,250 ms rate-limit wait costs the test nothing and can be checked.
class ManualServiceClock : public ZBServiceClock {
public:
    int64_t nowMs() override
    {
        std::lock_guard guard(lock);
        return now;
    }
    int64_t wallSeconds() override
    {
        std::lock_guard guard(lock);
        return wallStart + now / 1000;
    }
    bool waitMs(int64_t ms, const std::atomic<bool>* stop) override
    {
        std::lock_guard guard(lock);
        waits.push_back(ms);
        if (stop && stop->load())
            return false;
        now += ms;
        return true;
    }

    void advance(int64_t ms)
    {
        std::lock_guard guard(lock);
        now += ms;
    }
    std::vector<int64_t> recordedWaits()
    {
        std::lock_guard guard(lock);
        return waits;
    }

private:
    std::mutex lock;
    int64_t now = 0;
    int64_t wallStart = 1700000000;
    std::vector<int64_t> waits;
};
