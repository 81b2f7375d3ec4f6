#pragma once

#include <cstdint>
#include <span>

class wxWindow;

// The options the program does not offer in its options window: hidden or disabled right after
// the window's layout is built; every page of the window stays. Missing controls are skipped.

struct ZBPrunedOption {
    int32_t controlId;
    bool unchecked;   // a check box set to unchecked (without an event)
    bool hidden;
    bool disabled;
};

// Every pruned control with what happens to it, in the order it is done.
std::span<const ZBPrunedOption> prunedPreferenceOptions();

// Prunes the dialog: the controls of the table; with a song-request service chosen, its sign-in
// and songbook buttons shown on the "3rd Party Services" page; then every page and the notebook
// fitted. The version label shows "v3.20.7.0" (with " (IDE)" when started so).
void adjustPreferencesDialog(wxWindow& dialog);
