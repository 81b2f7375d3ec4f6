#pragma once

#include <cstdint>

class CSoundSource;
class ZBDrawNode;

// Automix: plays the automix list (the browser's list shown in the side list) deck to deck. A
// fade starts from a button, from switching automix on while nothing plays, or when the deck
// on air reaches its fade point; the frame update moves it (main_dj/deck/BeatAndCrossfade.h) and, at
// its end, loads the deck that went silent with the next entry. GUI thread, under the skin lock,
// unless said otherwise.

#define ZB_AUTOMIX_CONTROL_CALLBACKS(X) \
    X(FAutoDj) X(startAutomixFade) X(automixFadeEndCallbackA) X(automixFadeEndCallbackB)

#define ZB_DECLARE_AUTOMIX_CALLBACK(name) void name(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
ZB_AUTOMIX_CONTROL_CALLBACKS(ZB_DECLARE_AUTOMIX_CALLBACK)
#undef ZB_DECLARE_AUTOMIX_CALLBACK

// Takes the next entry off the automix list and loads it into the deck (0..1) with the entry's key
// adjustment. Nothing without the side list, the browser, the deck or an entry.
void loadNextAutomixTrack(int32_t deck);

// The mix zone's next file: takes the next automix entry as loadNextAutomixTrack does and writes
// its file name as UTF-8 into path (capacity bytes, terminator included). A longer name is cut at a
// character boundary and logged. Empty without an entry. Any thread (takes the skin lock).
void writeNextAutomixPath(char* path, int capacity);

// The row of the entry automix takes from a list of count > 0 entries: the first, or with random
// one drawn evenly from all of them (the program's seeded generator).
int32_t pickAutomixIndex(int32_t count, bool random);

// What the fade trigger looks at for one deck; positions in samples.
struct ZBAutomixTriggerInput {
    int32_t deck = 0;
    double position = 0;          // P
    int length = 0;               // L
    int cueIn = 0;
    int cueOut = 0;
    bool autoCueing = false;      // UseAutoCueing: fade between the cue points, else the whole track
    int32_t fadeTenths = 0;       // AutoMixFadeTime
    int32_t limitHalfMinutes = 0; // AutoMixLimitTrack: longest play in units of 30 s, 0 none
    int32_t crossfader = 0;
    bool hasWindow = true;
};
// Whether the deck has reached the point where automix fades to the other deck: past the fade
// point or past the longest play, while the crossfader is on the deck's side. Never for an empty
// deck.
bool automixTriggerDue(const ZBAutomixTriggerInput& input);

// The per-frame trigger (on the frames the deck's times are not updated): with automix on and no
// fade running, a deck that is due starts the fade to the other one. A start that came before
// the engine ran is made here, on the first frame.
void checkAutomixTrigger(int32_t deck, CSoundSource& player, double position, int length);

// The two preference rows. Any thread (they take the skin lock).
// AutoMixOn: the automix switches follow; on with no deck playing starts a fade.
void applyAutoMixOn(int32_t value);
// AutoMixFadeTime (tenths of a second): "4.5 s" on the skin, and the mix zone's fade.
void applyAutoMixFadeTime(int32_t tenths);

// The fade length set by AutoMixFadeTime; 0 when missing (the fade ends in one frame).
float automixFadeSeconds();

// Forgets a start still waiting for the first frame (start-up, tests).
void resetAutomix();
