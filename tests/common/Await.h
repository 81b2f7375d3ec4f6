#pragma once

#include <chrono>
#include <functional>
#include <thread>

// How long another thread may take to bring a condition about: the sanitizers slow encoders and
// decoders several times over on a busy machine, so the bound grows with them.
#ifdef NORVIK_SANITIZED
inline constexpr std::chrono::seconds kAwaitBound{60};
#else
inline constexpr std::chrono::seconds kAwaitBound{10};
#endif

// Waits until the condition holds, checking every millisecond; false after the timeout.
inline bool awaitCondition(const std::function<bool()>& condition, std::chrono::seconds timeout = kAwaitBound)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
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
