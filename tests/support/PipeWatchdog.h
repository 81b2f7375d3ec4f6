#pragma once

// Runs a call that may open a named pipe on a thread of its own and waits for it with a generous
// deadline, so a loader that blocks on the pipe fails its test instead of hanging the test
// program. A call still waiting at the deadline is freed by opening the pipe's other ends: a
// reader then sees the end of the file, a writer's bytes are drained.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

enum class PipeWatchdogOutcome {
    Returned,          // the call came back by itself before the deadline
    FreedByWatchdog,   // it was blocked on the pipe until the watchdog opened the other end
    StillBlocked,      // not even that freed it; its thread is left running
};

inline const char* describe(PipeWatchdogOutcome outcome)
{
    switch (outcome) {
    case PipeWatchdogOutcome::Returned: return "returned";
    case PipeWatchdogOutcome::FreedByWatchdog: return "blocked until the pipe was opened";
    case PipeWatchdogOutcome::StillBlocked: return "still blocked";
    }
    return "?";
}

// The call must not refer to anything that dies before it returns: a call still blocked after
// the second deadline is abandoned with its thread (the test has then failed anyway).
inline PipeWatchdogOutcome runWatchingPipe(const std::string& pipe, std::function<void()> call,
                                           std::chrono::seconds deadline = std::chrono::seconds(30))
{
    std::future<void> done = std::async(std::launch::async, std::move(call));
    if (done.wait_for(deadline) == std::future_status::ready)
        return PipeWatchdogOutcome::Returned;

    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const auto giveUp = std::chrono::steady_clock::now() + deadline;
    bool freed = false;
    while (std::chrono::steady_clock::now() < giveUp) {
        // A writer end opened and closed again wakes a reader waiting in open, which then reads
        // the end of the file; the reader end held here lets a writer through.
        const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            close(writer);
        char drained[4096];
        while (reader >= 0 && read(reader, drained, sizeof drained) > 0) {
        }
        if (done.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) {
            freed = true;
            break;
        }
    }
    if (reader >= 0)
        close(reader);
    if (freed)
        return PipeWatchdogOutcome::FreedByWatchdog;
    // std::future's destructor would wait for the call: it is kept alive instead.
    new std::future<void>(std::move(done));
    return PipeWatchdogOutcome::StillBlocked;
}
