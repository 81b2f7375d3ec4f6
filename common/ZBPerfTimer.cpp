/*
 * Records counter readings at each tick and turns the span from first to last into seconds on
 * request.
 */
#include "common/ZBPerfTimer.h"

#include "platform/ZBPlatformClock.h"

namespace {
constexpr auto relaxed = std::memory_order_relaxed;
}

ZBPerfTimer::ZBPerfTimer() : frequency(readFrequency()) {}

void ZBPerfTimer::tick()
{
    int64_t now = readCounter();
    // The count is loaded here and stored at the end as separate steps, which is why only one
    // thread may tick.
    int32_t ticks = count.load(relaxed);
    if (ticks == 0) {
        first.store(now, relaxed);
        previous.store(now, relaxed);
    } else if (ticks >= 2) {
        // Readings 100, 150 and 180 leave previous at 100, 100 and 150; the second tick needs no
        // move, as previous already equals last.
        previous.store(last.load(relaxed), relaxed);
    }
    last.store(now, relaxed);
    count.store(ticks + 1, relaxed);
}

void ZBPerfTimer::restart()
{
    int64_t now = readCounter();
    first.store(now, relaxed);
    previous.store(now, relaxed);
    last.store(now, relaxed);
    count.store(1, relaxed);
}

double ZBPerfTimer::getElapsedSeconds() const
{
    // The frequency test also keeps the division below from dividing by zero.
    if (count.load(relaxed) < 2 || frequency <= 0)
        return 0.0;
    return double(last.load(relaxed) - first.load(relaxed)) / double(frequency);
}

int64_t ZBPerfTimer::readCounter()
{
    return platform::readPerformanceCounter();
}

int64_t ZBPerfTimer::readFrequency()
{
    return platform::performanceCounterFrequency;
}
