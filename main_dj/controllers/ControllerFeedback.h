#pragma once

#include <cstdint>
#include <functional>

class CSoundSource;
class ZBAudioSource;
class ZBHardwareController;

// Controller feedback: the pass that publishes the continuously changing states (play and cue
// lights with their blinking, loop and sampler lights, cue and loop positions, stem levels, list
// focus) into the controller value table, then mirrors each changed entry onto the skin and
// hands it to every script. GUI thread (the per-frame update).

// One feedback pass; the per-frame update runs it every 65 ms of frame time.
void updateControllerLeds();

// The skin's own indicators for one output: highlights, cue and loop position labels. A saved
// loop ("looppos" n) shows its start and lights while its value is above 0; an empty slot shows
// an empty label, dark.
void getLedStateByName(const char* name, int32_t deck, int32_t state, double value);

// Resends every entry as it stands now (or zeros, without values) to one controller or, with
// none, to every script. The entries are taken now and go out over the following frames at a
// rate the devices can take (4 per 5 ms to one controller, 10 per 10 ms to all), in order; the
// sent copies stay untouched. A new request for the same target replaces a pending one; a
// request made while the resends go out (a script answering one of their notifications) waits
// until its target's pending resend is done, and only the latest such request is kept.
void sendAllControllerStates(bool withValues, ZBHardwareController* controller);
// Sends what is due of the pending resends; true while any remain. Scheduled on the "GUI"
// queue by sendAllControllerStates; tests call it on their own clock. Called again from inside
// a notification it hands out, it sends nothing.
bool pumpControllerResends();
// The clock the resend pacing reads, in milliseconds (tests inject a manual one; null restores
// the steady clock).
void setControllerResendClock(std::function<int64_t()> clock);

// The deck player on air: the one the crossfader favours (64 and up: deck 1) when it has a track
// and plays, else the other one when it does, else the favoured one; null unless both exist.
// Installed for the sampler's tempo match at start-up.
ZBAudioSource* getLiveDeckPlayer();

// Blink counters and pending resends back to their start (tests).
void resetControllerFeedback();

// The time text of a position in samples at 44100 a second: "mm:ss.t".
void formatControllerTime(int32_t samples, char* out, int32_t size);
