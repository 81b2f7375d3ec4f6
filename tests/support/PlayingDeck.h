#pragma once

#include <atomic>
#include <chrono>

#include "tests/support/PositionedDeck.h"

// A deck that plays in real time from play() on (it stands at 0 before): its position follows
// the steady clock at every call, from any thread, so that a test or benchmark thread the
// machine keeps waiting never holds the deck back.
class PlayingDeck : public PositionedDeck {
public:
    using Clock = std::chrono::steady_clock;

    using PositionedDeck::PositionedDeck;

    void play() { startedAt.store(Clock::now().time_since_epoch().count()); }
    bool isPlaying() const { return startedAt.load() != kNotStarted; }
    double playedSeconds() const
    {
        const Clock::rep started = startedAt.load();
        if (started == kNotStarted)
            return 0.0;
        return std::chrono::duration<double>(Clock::now().time_since_epoch() - Clock::duration(started)).count();
    }
    double getPosition() override { return playedSeconds() * kEngineRate; }

private:
    static constexpr Clock::rep kNotStarted = -1;
    std::atomic<Clock::rep> startedAt{kNotStarted};
};
