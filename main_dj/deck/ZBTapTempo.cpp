/*
 * Averages the tempo over a whole run of taps, so each further tap evens out the error of single
 * ones; a long pause starts the run again.
 */
#include "main_dj/deck/ZBTapTempo.h"

#include "platform/ZBPlatformClock.h"

namespace {

constexpr int64_t kTicksPerMillisecond = platform::performanceCounterFrequency / 1000;

}  // namespace

ZBTapTempo::ZBTapTempo() : clock(platform::readPerformanceCounter) {}

void ZBTapTempo::setClock(Clock newClock)
{
    // An empty function brings the default counter back, since calling an empty std::function
    // would throw.
    clock = newClock ? std::move(newClock) : Clock(platform::readPerformanceCounter);
}

void ZBTapTempo::reset()
{
    tapCount = intervalCount = 0;
    firstTap = previousTap = lastTap = 0;
    bpm = 0.0;
}

bool ZBTapTempo::tap()
{
    const int64_t now = clock();
    // Less than one whole millisecond since the last tap leaves the run untouched, which also
    // keeps the divisor below above zero.
    if (tapCount > 0 && (now - lastTap) / kTicksPerMillisecond <= 0)
        return false;
    ++tapCount;
    if (tapCount > 1) {
        ++intervalCount;
        if (intervalCount > 2)
            previousTap = lastTap;
        lastTap = now;
        if (lastTap - previousTap <= kRestartAfterMilliseconds * kTicksPerMillisecond) {
            const double runMilliseconds = double(lastTap - firstTap) / double(kTicksPerMillisecond);
            // Taps at 0, 500 and 1000 ms give 2 * 60000 / 1000 = 120.
            bpm = (tapCount - 1) * 60000.0 / runMilliseconds;
            return true;
        }
    }
    // A first tap, or one after a long pause: a new run starts here.
    tapCount = intervalCount = 1;
    firstTap = previousTap = lastTap = now;
    bpm = 0.0;
    return true;
}
