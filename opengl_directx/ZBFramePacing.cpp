/*
 * Does the arithmetic of frame times, the pacing sleep and the cost per frame, on readings the
 * caller passes in.
 */
#include "opengl_directx/ZBFramePacing.h"

#include <algorithm>
#include <cmath>

double ZBFrameClock::tick(int64_t counter)
{
    ++iterations;
    if (iterations == 1) {
        previous = current = counter;
    } else {
        previous = current;
        current = counter;
    }
    const double raw = iterations == 1 ? 0.0 : double(current - previous) * 1000.0 / double(frequency) / 1000.0;
    // A raw 0.040 s after a smoothed 0.020 s gives 0.030 s.
    smoothed = smoothed * 0.5 + raw * 0.5;
    lastReported = smoothed;
    return raw;
}

float ZBFramePacing::nextAverage(float average, double rawSeconds)
{
    // From an average of 0.010, a frame 0.020 s quicker than the target gives 0.012, for which
    // sleepMs returns 6.
    const float next = average + float((double(kTargetSeconds) - rawSeconds) * 0.1);
    return std::clamp(next, 0.0f, kMaxAverageSeconds);
}

int ZBFramePacing::sleepMs(float average)
{
    const long ms = std::lround(double(average) * 1000.0);
    return ms > 0 ? int(ms / 2) : 0;
}

bool ZBFrameCost::update(double now, double processorSeconds, int64_t presented, Period& period)
{
    if (started && now - periodStart < periodSeconds)
        return false;
    const bool ended = started;
    if (ended) {
        // A period closes at the first call past its length, so the measured time is reported.
        period.frames = presented - presentedAtStart;
        period.seconds = now - periodStart;
        period.processorMsPerFrame =
            period.frames > 0 ? (processorSeconds - processorAtStart) * 1000.0 / double(period.frames) : 0.0;
    }
    // The readings that close one period open the next, so no frame falls between them.
    started = true;
    periodStart = now;
    processorAtStart = processorSeconds;
    presentedAtStart = presented;
    return ended;
}
