#include "common/ZBLogRepeatLimit.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "common/ZBLogging.h"

namespace {

int64_t steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

bool ZBLogRepeatLimit::admit(int64_t nowMs, int64_t& heldBack)
{
    int64_t last = lastWrittenMs.load();
    // Of two threads that find the interval over, one writes; the other counts as left out.
    if ((last != kNever && nowMs - last < kIntervalMs) || !lastWrittenMs.compare_exchange_strong(last, nowMs)) {
        leftOut.fetch_add(1);
        return false;
    }
    heldBack = leftOut.exchange(0);
    return true;
}

void ZBLogRepeatLimit::log(const char* format, ...)
{
    int64_t heldBack = 0;
    if (!admit(steadyMilliseconds(), heldBack))
        return;
    // Formatted here: the logger cuts a message at 3,999 bytes anyway.
    char message[4000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (heldBack > 0)
        ZBLogging::getInstance()->log(nullptr, 0, nullptr, "%s (and %lld more like it since the last one written)",
                                      message, static_cast<long long>(heldBack));
    else
        ZBLogging::getInstance()->log(nullptr, 0, nullptr, "%s", message);
}
