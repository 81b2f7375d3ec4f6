#include "common/ZBThread.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/ZBLogging.h"
#include "platform/ZBPlatformThread.h"

ZBThread::ZBThread(Body body, void* userData, int priority, int periodMs, const char* name)
    : userData(userData), periodMs(periodMs), body(std::move(body)), priority(priority)
{
    if (name && strlen(name) < sizeof this->name)
        strcpy(this->name, name);
    else
        strcpy(this->name, "unnamed-thread");

    std::lock_guard<std::mutex> hold(startLock);
    thread = std::make_unique<std::thread>(&ZBThread::run, this);
}

ZBThread::~ZBThread()
{
    finished = true;
    wake.wakeUp();
    thread->join();
}

void ZBThread::wakeUp()
{
    wake.wakeUp();
}

bool ZBThread::waitFor(int ms)
{
    wake.waitFor(int64_t(ms) * 10000, finished);
    return finished;
}

void ZBThread::run()
{
    if (!body)
        return;
    {
        // Waits until the constructor has stored thread.
        std::lock_guard<std::mutex> hold(startLock);
    }
    systemThreadId = platform::currentThreadId();
    setCurrentThreadName(name);
    setPriority(*thread, priority);

    if (periodMs < 0) {
        body(userData);
        finished = true;
        return;
    }
    for (;;) {
        // The pause also ends when the owner has already asked the thread to finish, so that
        // destroying a thread just after starting it does not wait out a whole period.
        wake.waitFor(int64_t(periodMs) * 10000, finished);
        if (finished)
            return;
        bool keepGoing = body(userData);
        if (finished)
            return;
        if (!keepGoing) {
            finished = true;
            return;
        }
    }
}

bool ZBThread::changePriority(int level)
{
    return platform::setThreadNiceLevel(systemThreadId.load(), level) == platform::PriorityResult::applied;
}

void ZBThread::sleep(int ms)
{
    if (ms <= 0)
        return;
    using namespace std::chrono;
    // Sleep in slices: some systems mishandle very long single sleeps.
    constexpr auto longestSlice = hours(24 * 10);
    const auto deadline = steady_clock::now() + milliseconds(ms);
    for (auto now = steady_clock::now(); now < deadline; now = steady_clock::now())
        std::this_thread::sleep_for(std::min<steady_clock::duration>(deadline - now, longestSlice));
}

void ZBThread::setCurrentThreadName(const char* name)
{
    platform::setCurrentThreadName(name);
}

void ZBThread::setPriority(std::thread& thread, int level)
{
    static std::atomic<bool> refusalLogged{false};
    static std::atomic<bool> misuseLogged{false};
    switch (platform::setThreadPriority(thread.native_handle(), level)) {
    case platform::PriorityResult::applied:
        break;
    case platform::PriorityResult::refused:
        if (!refusalLogged.exchange(true))
            ZBLOG("warning: the system refused thread priority level %d; threads keep their "
                  "default priority", level);
        break;
    case platform::PriorityResult::notCallingThread:
        if (!misuseLogged.exchange(true))
            ZBLOG("warning: thread priority level %d must be applied by the thread itself", level);
        break;
    }
}

bool getCurrentThreadName(char* buffer, int size)
{
    if (buffer && size > 0)
        snprintf(buffer, static_cast<size_t>(size), "thread-id-%d", platform::currentThreadId());
    return false;
}

int getHardwareThreadCount()
{
    return platform::allowedCpuCount();
}
