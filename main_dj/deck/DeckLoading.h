#pragma once

#include <cstdint>
#include <vector>

#include "common/ZBString.h"

class ZBDrawNode;
struct TZBDatabaseTrack;

// Putting tracks on the decks: one road for the load button, drops and automatic callers, with a
// question before a track that is on air is replaced. GUI thread.

// True when the location can be handed to a deck: a service link, an existing file, the empty
// source marker (ending in "$") or an "ipod-library://" link.
bool resolveIpodLibraryUrl(const ZBString& path);
// Whether replacing the deck's track needs the user's consent: a manual load onto a playing deck
// that is on air (deck 0 below crossfader 112, deck 1 above 16) more than 2 s before its end.
bool loadNeedsConsent(int32_t deck, bool automaticLoad, bool playing, double position, int lengthSamples,
                      int32_t crossfader);
// The load routine. record may be null (the library is asked by path).
void loadTrackIntoDeck(const ZBString& path, const ZBString& linkedVideo, const TZBDatabaseTrack* record,
                       int32_t deck, float keyShift);

// Once a frame: hands a deck the load it refused while busy with its previous request.
void sendWaitingDeckLoads();

// The load button: value > 0 marks the load automatic; the active list's cursor entry, else the
// sidelist's first entry, goes on the deck.
void FDeckLoad(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);

// Per deck: 1 when the next load comes from an automatic caller and asks nothing.
extern int32_t deckAutomaticLoad[2];
// The videos linked to audio tracks in turn, and the index of the next; the video-folder setting
// fills them.
extern std::vector<ZBString> linkedVideoFiles;
extern size_t linkedVideoNext;
