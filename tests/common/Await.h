#pragma once

#include <chrono>
#include <functional>
#include <thread>

// The sanitizers slow encoders, decoders, drawing and whole programs several times over on a
// busy machine: time-outs for other threads and programs grow by this factor under them.
#ifdef NORVIK_SANITIZED
inline constexpr int kSanitizerSlowdown = 6;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

// Waits until the condition holds, checking every millisecond; false after the timeout (grown
// under a sanitizer).
inline bool awaitCondition(const std::function<bool()>& condition,
                           std::chrono::seconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout * kSanitizerSlowdown;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Milliseconds elapsed since start.
inline double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
