#pragma once

#include <cstdint>

#include "common/ZBString.h"

// The deck displays that follow the deck player: titles and cover art as a track loads or fails,
// the waveform overview behind the position bar, and the position, tempo, progress and time texts.
// GUI thread, from the per-frame update under the skin lock.

// The deck player's "file too big to load" event.
inline constexpr int kLoadEventTooBig = 4096;
// The bound of a controller value's text, terminator included (UTF-8 bytes).
inline constexpr int kControllerTextBytes = 4096;

// The per-frame deck update: acts once on the deck player's latest load event, refreshes the
// overview while the track decodes, and drives the position bar, BPM, progress and times on their
// frames (the deck's turn among the frame phases).
void onTrackLoaded(int32_t deck, float dt);

// Pauses every playing deck whose track's file name contains text (a service's link prefix).
void stopDecksPlayingTrack(const ZBString& text);

// Whether a deck has reached the point where its cue action takes it back: a loaded, playing
// track with fewer than 44 samples left.
bool endOfTrackCueDue(int length, double position, bool playing);

// The key text beside the deck's key slider (both labels): the key of the playing pitch, the
// shift in the stepper's unit before it when shifted, "=" without a key or shift; the key's colour
// when the notation uses colours. Deck 0 or 1 with a player; GUI thread (takes the skin lock).
void updateDeckKeyText(int32_t deck);

// Makes pad (0..17) the deck's selected cue point (16 cue in, 17 cue out) and brings the pad
// lights up to date.
void selectCuePad(int32_t deck, int32_t pad);

// Lights each of the deck's hot-cue pads whose cue point is set (above 44 samples, as a pad
// press counts it) and darkens the others: all dark without an open track. The per-frame update
// calls it whenever the deck's cues or its track change.
void updateCuePadLights(int32_t deck);

// Lights the one loop-length button of the deck's loop length (none without a loop or for a length
// no button has) and shows the length in "deck_loop_size" ("-" without a loop). The switches are
// set without running their callbacks.
void updateDeckLoopButtons(int32_t deck);

// The deck accepted a load: its title is shown with the first event that finds the track open,
// even when the deck's "loaded" event was overtaken by a later one.
void expectTrackTitle(int32_t deck);

// Forgets the overviews and refresh timers (start-up and tests).
void resetDeckDisplays();
