#pragma once

#include <cstdint>

// The arithmetic of the render thread's frame clock and pacing, kept apart from the thread so
// it can be checked frame by frame.

// Frame times from successive counter readings: the first reading gives a raw time of 0; the
// smoothed time moves half way towards each new raw time.
class ZBFrameClock {
public:
    explicit ZBFrameClock(int64_t frequency) : frequency(frequency) {}

    // One loop iteration with the counter's current reading. Returns the raw seconds.
    double tick(int64_t counter);
    double getSmoothed() const { return smoothed; }
    // The time handed to the final frame event: 0.1 s until the first iteration.
    double getLastReported() const { return lastReported; }
    int64_t getIterations() const { return iterations; }

private:
    int64_t frequency;
    int64_t previous = 0, current = 0, iterations = 0;
    double smoothed = 0.0, lastReported = 0.1;
};

// Pacing towards 30 frames a second: the running average grows while frames are quicker than
// 1/30 s and shrinks while they are slower; half of it is slept after each presentation.
struct ZBFramePacing {
    static constexpr float kTargetSeconds = 1.0f / 30.0f;
    // Above this the average would hold back frames for longer than a slow one takes.
    static constexpr float kMaxAverageSeconds = 0.1f;

    // The new average after a frame of rawSeconds, kept within [0, kMaxAverageSeconds].
    static float nextAverage(float average, double rawSeconds);
    // Milliseconds to sleep after presenting: half the average, never negative.
    static int sleepMs(float average);
};

// What the render thread's frames cost: counts the frames presented and the processor time the
// thread spent, and once per period hands back the figures of that period (for the log), so a
// frame's cost can be read off the running program whatever its frame rate.
class ZBFrameCost {
public:
    struct Period {
        int64_t frames = 0;
        double seconds = 0.0;
        double processorMsPerFrame = 0.0;
    };

    explicit ZBFrameCost(double periodSeconds) : periodSeconds(periodSeconds) {}

    // After each frame: the wall clock and the thread's processor time (both in seconds) and the
    // frames presented so far. True when a period ended; it is then in period. The first call
    // starts the first period.
    bool update(double now, double processorSeconds, int64_t presented, Period& period);

private:
    double periodSeconds;
    bool started = false;
    double periodStart = 0.0, processorAtStart = 0.0;
    int64_t presentedAtStart = 0;
};
