#pragma once

#include <cstdint>
#include <vector>

#include "common/ZBString.h"

// The two windows of beat-grid editing as the deck controls see them: the BPM dialog (a BPM text
// and a tap button) and the beat-grid editor (the BPM text and a choice of the grid sections).
// The windows themselves live elsewhere (main_dj/deck/BeatGridWindows.h); start-up installs them here.
// While nothing is installed, every call does nothing.
//
// Threads: GUI thread only. A window hands a typed BPM to onBeatGridBpmText
// (main_dj/deck/BeatGridControls.h) with the deck it edits once the user confirms it (OK, Set).
class ZBBeatGridDialogs {
public:
    // Which window is shown and for which deck.
    struct OpenWindow {
        bool open = false;     // the BPM dialog or the editor is shown
        bool editor = false;   // it is the beat-grid editor
        int32_t deck = -1;     // the deck it edits; -1 when none is shown
    };

    virtual ~ZBBeatGridDialogs() = default;

    // Shows the BPM dialog for a deck with bpmText in its BPM field; a dialog that is already the
    // active window stays as it is, another one is replaced.
    virtual void openBpmDialog(int32_t deck, const ZBString& bpmText) = 0;
    // Shows the beat-grid editor (made on first use and kept) and switches it to the deck.
    virtual void openBeatGridEditor(int32_t deck) = 0;
    virtual OpenWindow openWindow() const = 0;
    // The BPM field of the shown window (a tapped tempo): the window applies it to its deck at once.
    virtual void setBpmText(const ZBString& text) = 0;
    // The editor's section choice: replaces its entries.
    virtual void setSectionEntries(const std::vector<ZBString>& entries) = 0;
    // The editor's section choice: selects an entry (0-based).
    virtual void selectSection(int32_t index) = 0;
};

// The installed windows; null removes them. Start-up and shutdown (and tests).
void setBeatGridDialogs(ZBBeatGridDialogs* dialogs);
// The installed windows, or a stand-in that does nothing.
ZBBeatGridDialogs& beatGridDialogs();
