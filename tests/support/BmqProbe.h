#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "integrations/songrequest/ZBBmq.h"

// The BMQ client with its queue, user request, heartbeat and upload reachable from tests and
// benchmarks, counting its heartbeat task's runs.
class BmqProbe : public ZBBmq {
public:
    BmqProbe(NotificationCallback notificationCallback, ZBDispatchQueueBase* notificationQueue,
             ZBServiceConfig config = getServiceConfig("BMQ"))
        : ZBBmq(std::move(notificationCallback), notificationQueue, std::move(config), DeferStartUp{})
    {
        startUp();
    }
    using ZBBmq::buildHeartbeatForm;
    using ZBBmq::Fields;
    using ZBBmq::TakenEntries;

    // Runs work on the client's queue after what was posted before.
    void runOnQueue(std::function<void()> work) { post(std::move(work)); }
    // The client's queue only: one user request through the request routine.
    bool userRequestOnQueue()
    {
        ZBString error;
        return requestUser(&error, false);
    }
    // One exchange with the service, on the client's queue after what was posted before; done (may
    // be empty) runs there afterwards.
    void heartbeatOnQueue(std::function<void()> done = nullptr)
    {
        post([this, done] {
            heartbeat();
            if (done)
                done();
        });
    }

    std::atomic<int> heartbeats{0};

protected:
    bool runHeartbeatTask() override
    {
        ++heartbeats;
        return ZBBmq::runHeartbeatTask();
    }
};
