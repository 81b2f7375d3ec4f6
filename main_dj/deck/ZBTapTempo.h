#pragma once

#include <cstdint>
#include <functional>

// Tap tempo: the tempo of a run of taps, measured from its first tap to its latest. A pause of
// more than 1.5 s between two taps starts a new run. One instance serves both decks.
// GUI thread.
class ZBTapTempo {
public:
    // Counter ticks (platform::performanceCounterFrequency per second).
    using Clock = std::function<int64_t()>;

    static constexpr int64_t kRestartAfterMilliseconds = 1500;

    ZBTapTempo();
    // The clock the taps are timed by; the high-resolution counter unless a test sets another.
    void setClock(Clock newClock);
    // Forgets every tap.
    void reset();

    // One tap now. False when it is ignored: a tap in the same millisecond as the one before
    // measures no interval.
    bool tap();
    // The tempo of the run so far: 0 after its first tap.
    double getBpm() const { return bpm; }

private:
    Clock clock;
    int32_t tapCount = 0;
    int32_t intervalCount = 0;
    int64_t firstTap = 0;
    int64_t previousTap = 0;
    int64_t lastTap = 0;
    double bpm = 0.0;
};
