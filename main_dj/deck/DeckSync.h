#pragma once

#include <cstdint>

#include "main_dj/shell/ControlCallbacks.h"

// The control callbacks that bring the two decks together: tempo sync (once or locked), tempo
// match and harmonic key match. They run on the GUI thread (pointer, keys and queued MIDI alike)
// and act on decks 0 and 1; a missing deck player makes them do nothing.

ZB_DECLARE_CONTROL_CALLBACK(FDeckSync)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSyncToA)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSyncToB)
ZB_DECLARE_CONTROL_CALLBACK(FDeckMatch)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSyncKey)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSyncKeyReset)

// Every callback of this file by name, for the registry.
#define ZB_DECK_SYNC_CONTROL_CALLBACKS(X) \
    X(FDeckSync) X(FDeckSyncToA) X(FDeckSyncToB) X(FDeckMatch) X(FDeckSyncKey) X(FDeckSyncKeyReset)

// The deck that deck follows when synced: the other main deck for decks 0 and 1; for decks 2 and
// 3 the main deck that is playing a track on its side of the crossfader (deck 0 below 80, deck 1
// above 48), each preferring one of them. The crossfader counts as 0 without a main window.
int32_t getSyncSourceDeck(int32_t deck);
// Deck takes the reference's tempo and becomes the sync master; its pitch slider follows and,
// with "AutoKeySync", its key. Decks 0 and 1 only, different, both with a track that has a tempo.
void syncDeckTo(int32_t deck, int32_t reference);
// Moves the deck's key (by its key slider) to the harmonically nearest key of the reference's
// playing key; a key that already fits, or a missing key, stays.
void syncDeckKey(int32_t deck, int32_t reference);
