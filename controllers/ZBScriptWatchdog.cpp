#include "controllers/ZBScriptWatchdog.h"

#include <algorithm>
#include <pthread.h>
#include <utility>

namespace {

std::chrono::nanoseconds readClock(clockid_t clock)
{
    timespec now{};
    if (clock_gettime(clock, &now) != 0)
        return {};
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

ZBScriptWatchdog::ZBScriptWatchdog(std::function<void()> stopFunction, bool (*nameThread)(const char* name))
    : stop(std::move(stopFunction))
{
    thread = std::thread([this, nameThread] {
        nameThread("scriptWatchdog");
        run();
    });
}

ZBScriptWatchdog::~ZBScriptWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wake.notify_all();
    thread.join();
}

void ZBScriptWatchdog::setBudget(int32_t milliseconds)
{
    std::lock_guard<std::mutex> lock(mutex);
    budget = std::chrono::milliseconds(std::max<int32_t>(1, milliseconds));
}

int32_t ZBScriptWatchdog::getBudget() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return int32_t(budget.count());
}

void ZBScriptWatchdog::begin()
{
    bool notify;
    {
        std::lock_guard<std::mutex> lock(mutex);
        active = true;
        paused = false;
        stopped = false;
        ++serial;
        ++changes;
        if (pthread_getcpuclockid(pthread_self(), &callClock) != 0)
            callClock = CLOCK_MONOTONIC;   // no processor clock: the clock on the wall counts
        callStart = readClock(callClock);
        const auto now = std::chrono::steady_clock::now();
        wallDeadline = now + budget * kWallBudgets;
        notify = now + budget < wakesAt;
    }
    // Only a watchdog that would wake after this call's deadline needs waking (an idle one, or one
    // still waiting on a longer budget of an ended call); the others look again when they wake.
    if (notify)
        wake.notify_one();
}

bool ZBScriptWatchdog::end()
{
    std::lock_guard<std::mutex> lock(mutex);
    active = false;
    return std::exchange(stopped, false);
}

void ZBScriptWatchdog::pause()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!active || paused)
        return;
    paused = true;
    ++changes;
    usedBeforePause = callTimeUsed();
}

void ZBScriptWatchdog::resume()
{
    bool notify;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!active || !paused)
            return;
        paused = false;
        ++changes;
        callStart = readClock(callClock) - usedBeforePause;
        // A watchdog asleep on an earlier deadline finds the later one when it wakes; one asleep
        // on the whole call's deadline must look at the nearer budget now.
        notify = std::chrono::steady_clock::now() + (budget - usedBeforePause) < wakesAt;
    }
    if (notify)
        wake.notify_one();
}

void ZBScriptWatchdog::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!quit) {
        if (!active) {
            wakesAt = std::chrono::steady_clock::time_point::max();
            wake.wait(lock, [this] { return quit || active; });
            continue;
        }
        const uint64_t call = serial;
        const uint64_t seen = changes;
        const auto now = std::chrono::steady_clock::now();
        // A thread uses at most one second of processor time a second, so its budget cannot run
        // out before the rest of it has passed on the wall clock: look again then.
        auto deadline = wallDeadline;
        if (!paused) {
            const auto left = std::max(budget - callTimeUsed(), std::chrono::nanoseconds::zero());
            deadline = std::min(now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(left), deadline);
        }
        if (now < deadline) {
            wakesAt = deadline;
            wake.wait_until(lock, deadline, [&] { return quit || changes != seen; });
            continue;
        }
        if (!stopped) {
            stopped = true;
            stop();
        }
        // The stopped call is ending; look again once it has (or when the next one begins).
        wakesAt = std::chrono::steady_clock::now() + budget;
        wake.wait_until(lock, wakesAt, [&] { return quit || serial != call; });
    }
}

std::chrono::nanoseconds ZBScriptWatchdog::callTimeUsed() const
{
    return readClock(callClock) - callStart;
}
