#pragma once

#include <cstdint>

#include "common/ZBString.h"
#include "main_dj/shell/ControlCallbacks.h"

class ZBTapTempo;

// The control callbacks that correct a deck's tempo and beat grid while it plays: the BPM dialog
// and beat-grid editor, tap tempo, and the grid-section buttons (add, remove, choose, double,
// half, less, more, move, downbeat). They run on the GUI thread, also when a dialog's button
// calls them with value -1, tag -1 and the dialog's deck, and act on decks 0 and 1 only.

ZB_DECLARE_CONTROL_CALLBACK(FDeckEditBpm)
ZB_DECLARE_CONTROL_CALLBACK(FDeckEditBpmAddGrid)
ZB_DECLARE_CONTROL_CALLBACK(FDeckEditBpmRemoveGrid)
ZB_DECLARE_CONTROL_CALLBACK(FDeckEditBpmChooseGrid)
ZB_DECLARE_CONTROL_CALLBACK(FDeckEditBpmDouble)
ZB_DECLARE_CONTROL_CALLBACK(FDeckEditBpmHalf)
ZB_DECLARE_CONTROL_CALLBACK(FDeckEditBpmLess)
ZB_DECLARE_CONTROL_CALLBACK(FDeckEditBpmMore)
ZB_DECLARE_CONTROL_CALLBACK(FDeckEditBpmMoveL)
ZB_DECLARE_CONTROL_CALLBACK(FDeckEditBpmMoveR)
ZB_DECLARE_CONTROL_CALLBACK(FDeckEditBpmDownbeat)
ZB_DECLARE_CONTROL_CALLBACK(FDeckEditBpmTapBeat)

// Every callback of this file by name, for the registry.
#define ZB_BEAT_GRID_CONTROL_CALLBACKS(X) \
    X(FDeckEditBpm) X(FDeckEditBpmAddGrid) X(FDeckEditBpmRemoveGrid) X(FDeckEditBpmChooseGrid) \
    X(FDeckEditBpmDouble) X(FDeckEditBpmHalf) X(FDeckEditBpmLess) X(FDeckEditBpmMore) X(FDeckEditBpmMoveL) \
    X(FDeckEditBpmMoveR) X(FDeckEditBpmDownbeat) X(FDeckEditBpmTapBeat)

// Shown when the deck refuses another grid section.
inline constexpr const char* kCannotAddGridSection =
    "Cannot add another beat grid section to the track at this position.";

// A BPM typed into the BPM dialog or the editor for a deck: a number from 40 to 240 becomes the
// tempo of the grid section at the play position. The number is read the same way in every
// locale ("128.5"); a text that is not wholly a number, or a number outside the range, is ignored.
void onBeatGridBpmText(int32_t deck, const ZBString& text);
// The deck's tempo as the BPM fields show it ("128.000"); "0.000" for a deck without a track or
// a tempo outside 40 to 240.
ZBString deckBpmText(int32_t deck);
// The deck's grid sections as entries " Grid i/n " of its section choice and, when the beat-grid
// editor is shown for the deck, of the editor's. Deck 0 or 1 with a player; GUI thread (takes the
// skin lock).
void updateBeatGridText(int32_t deck);
// Shows the beat-grid editor for a deck with the deck's grid sections.
void showBeatGridEditor(int32_t deck);

// The tap tempo both decks share (tests set its clock).
ZBTapTempo& deckTapTempo();
