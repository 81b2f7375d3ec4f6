#pragma once

#include <atomic>
#include <functional>

#include "integrations/KaraokeRequest/ZBBmq.h"

// The BMQ client with its queue and user request reachable from tests and benchmarks, counting
// its heartbeat task's runs.
class BmqProbe : public ZBBmq {
public:
    using ZBBmq::ZBBmq;

    // Runs work on the client's queue after what was posted before.
    void runOnQueue(std::function<void()> work) { post(std::move(work)); }
    // The client's queue only: one user request through the request routine.
    bool userRequestOnQueue()
    {
        ZBString error;
        return requestUser(&error, false);
    }

    std::atomic<int> heartbeats{0};

protected:
    void heartbeat() override { ++heartbeats; }
};
