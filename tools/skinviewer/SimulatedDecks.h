#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class ZBSkin;

// What the skin viewer shows in place of the audio engine: two decks with a made-up track each
// (title, artist, tempo, length, a waveform overview and a cue point), a play position that moves
// while a deck plays, and a wall clock that starts at a fixed time. Everything follows the frame
// time handed in, so the same frames give the same pictures.
//
// GUI thread, under the skin lock (the window's frame tick holds it).
class SimulatedDecks {
public:
    static constexpr int32_t kDecks = 2;
    static constexpr int32_t kOverviewPoints = 1024;
    // The deck position slider's range: thousandths of the track.
    static constexpr int32_t kPositionSteps = 1000;

    struct Deck {
        std::string title, artist;
        double bpm = 0;
        double lengthSeconds = 0;
        double positionSeconds = 0;
        double cueSeconds = 0;
        bool playing = false;
        std::vector<float> overview;   // magnitudes from 0 to 1 across the whole track
    };

    SimulatedDecks();

    // Puts everything on the skin's controls: ranges and first values of the knobs and sliders,
    // the overviews and cue markers, the list bar, then the moving parts. After a skin load.
    void showAll(ZBSkin& skin);
    // One frame tick: the play buttons say which decks play (the user may have pressed them),
    // those move on by seconds (a deck stops at the end of its track), and the moving parts are
    // shown again.
    void advance(ZBSkin& skin, double seconds);

    const Deck& deck(int32_t index) const { return decks[size_t(index)]; }
    double getClockSeconds() const { return clockSeconds; }

    // "m:ss.t" (tenths), with a leading minus for negative times.
    static std::string formatTime(double seconds);
    // "HH:MM" of the seconds since midnight, wrapping at 24 hours.
    static std::string formatClock(double seconds);

private:
    void showMoving(ZBSkin& skin);

    std::array<Deck, kDecks> decks;
    double clockSeconds;
};
