#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <gtest/gtest.h>

// What a piece of code writes to the log (stderr) while it runs: many behaviours are promised as
// log lines, so tests read them back.
inline std::string capturedLog(const std::function<void()>& action)
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

inline bool logContains(const std::string& log, const std::string& line)
{
    return log.find(line) != std::string::npos;
}

// How many times a line (or any piece of text) occurs in a log: a line promised once per event.
inline size_t logCount(const std::string& log, const std::string& line)
{
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    return count;
}
