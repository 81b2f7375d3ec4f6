#include "common/ZBSignal.h"

#include <algorithm>
#include <chrono>

namespace {

std::chrono::steady_clock::time_point deadlineAfter(int64_t duration)
{
    // Far enough for any real wait, near enough that the deadline cannot overflow.
    constexpr int64_t longestWait = int64_t(10) * 365 * 24 * 3600 * 10000000;
    duration = std::clamp<int64_t>(duration, 0, longestWait);
    return std::chrono::steady_clock::now() + std::chrono::nanoseconds(duration * 100);
}

}  // namespace

bool ZBSignal::waitFor(int64_t duration)
{
    auto deadline = deadlineAfter(duration);
    std::unique_lock<std::mutex> hold(mutex);
    woken = false;
    return !condition.wait_until(hold, deadline, [this] { return woken; });
}

bool ZBSignal::waitFor(int64_t duration, const std::atomic<bool>& stop)
{
    auto deadline = deadlineAfter(duration);
    std::unique_lock<std::mutex> hold(mutex);
    woken = false;
    // stop is read under the mutex and whoever sets it wakes us under the mutex afterwards, so
    // the stop cannot slip in between this check and the wait.
    return !condition.wait_until(hold, deadline, [&] { return woken || stop.load(); });
}

void ZBSignal::wakeUp()
{
    std::lock_guard<std::mutex> hold(mutex);
    woken = true;
    condition.notify_all();
}
