#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// The last step of every frame: each deck's place in its beat grid (beat and bar indicators, the
// "bar.beat" text, the grid section), the beat position and on-beat flag for controller scripts,
// how far the decks' beats drift apart (with the pull-back of a sync-locked deck), and one step of
// an automatic crossfade. GUI thread, under the skin lock, with the rest of the frame update.

// An automatic crossfade. Control callbacks start and stop it while the frame update moves it,
// so every field is atomic. The fade is measured in seconds, not frames, so it lasts as long as
// set whatever the frame rate does meanwhile.
struct ZBAutomixFade {
    std::atomic<int32_t> running{0};
    std::atomic<int32_t> direction{0};          // nonzero towards deck 1 (crossfader 127)
    std::atomic<float> position{0.0f};          // crossfader units, 0..127
    std::atomic<float> lengthSeconds{0.0f};     // 0 or less ends the fade in one frame
};
extern ZBAutomixFade automixFade;

// Starts a fade from the crossfader position given towards deck 1 (towardsDeck1) or deck 0.
// The automix controls decide when (main_dj/mixer/Automix.h); this only sets the state.
void beginAutomixFade(bool towardsDeck1, float position, float lengthSeconds);

// The operations of other layers the step calls; tests install recorders.
struct ZBBeatAndCrossfadeServices {
    // Loads the next automix track into the deck a finished fade left silent.
    std::function<void(int32_t deck)> loadNextAutomixTrack;
    // Pulls deck into the tempo and phase of reference (main_dj/deck/DeckSync.h).
    std::function<void(int32_t deck, int32_t reference)> syncDeckTo;
};
ZBBeatAndCrossfadeServices& beatAndCrossfadeServices();
// Every member back to its default (the real automix loading and sync).
void resetBeatAndCrossfadeServices();

// The deck that is heard, skipping excludedDeck (-1 for none): a deck that plays forward
// undisturbed with at least a second left, on the side of the crossfader that is open (first
// strictly, then with a wider margin). Deck 0 without a mixer.
int32_t getAudibleDeck(int32_t excludedDeck);

// Once per frame; dt comes from the frame tick (lastFrameSeconds).
void updateBeatAndCrossfade();

// The smoothed differences and the drift back to 0 (start-up and tests).
void resetBeatAndCrossfade();
// The drift between the decks in hundredths of a beat as the last frame measured it.
int32_t currentBeatDrift();

// --- Pieces exposed for tests ---
// The bar indicator's index (0..3) of a bar number: bar 1 is 0, bar -1 is 3.
int32_t barIndexOf(int32_t bar);
// The crossfader units one frame moves: 127 × dt / length, with dt 1/60 s for a tick of 0 or
// less and at most 0.1 s; a length of 0 or less moves the whole way.
float automixFadeStep(float dt, float lengthSeconds);
