#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

// A log line that a lasting failure would write again every frame (a texture that cannot be
// made, a draw without a device) goes through a limit of its own, one per place in the code:
// the first line is written, the ones after it at most once every kIntervalMs, each telling how
// many like it were left out since. Any thread; no lock.
class ZBLogRepeatLimit {
public:
    static constexpr int64_t kIntervalMs = 10000;

    // Any thread. Writes the line (printf format) when the limit lets it through.
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Any thread. Whether a line at nowMs (a steady clock) goes out; heldBack becomes the number
    // of lines left out before it. Tests give the time; log() gives the steady clock's.
    bool admit(int64_t nowMs, int64_t& heldBack);

private:
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::min();
    std::atomic<int64_t> lastWrittenMs{kNever};
    std::atomic<int64_t> leftOut{0};
};

// Logs through a limit kept for this place in the code.
#define ZBLOG_LIMITED(...)                          \
    do {                                            \
        static ZBLogRepeatLimit zbRepeatLimit;      \
        zbRepeatLimit.log(__VA_ARGS__);             \
    } while (false)
