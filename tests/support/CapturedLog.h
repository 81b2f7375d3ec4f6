#pragma once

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
