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
