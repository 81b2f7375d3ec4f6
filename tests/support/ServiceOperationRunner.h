#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBString.h"
#include "tests/support/ClosedLoopbackPort.h"

// What a posted client operation answered through its result callback (int, double, success,
// text).
struct OperationResult {
    bool arrived = false;
    bool ok = false;
    std::string error;
};

// The caller's side of a service client in a test: the queue its answers and notifications are
// posted on, drained by the test's thread, and a way to run one posted operation to its answer.
class ServiceOperationRunner {
public:
    using ResultCallback = std::function<bool(int, double, bool, ZBString)>;
    using Operation = std::function<void(ResultCallback, ZBDispatchQueueBase*)>;

    // Runs what is posted on the queue until ready() holds; false when limit passed first.
    template <class Ready>
    bool drainUntil(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            queue.runPending();
            if (ready())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
    }

    // Starts the operation with a recording callback and this queue, and waits for its answer.
    OperationResult run(const Operation& operation)
    {
        auto result = std::make_shared<OperationResult>();
        operation([result](int, double, bool ok, ZBString error) {
            result->arrived = true;
            result->ok = ok;
            result->error = error.toStdString();
            return true;
        }, &queue);
        EXPECT_TRUE(drainUntil([&] { return result->arrived; })) << "no answer arrived";
        return *result;
    }

    ZBDispatchQueueBase* callerQueue() { return &queue; }

private:
    ZBDispatchQueueSimple queue{"service-test", false};
};
