#pragma once

#include <cstdint>
#include <span>

class wxWindow;

// The options the program does not offer in its options window: hidden, disabled or cut away
// with their pages right after the window's layout is built. Missing controls are skipped.

struct ZBPrunedOption {
    int32_t controlId;
    bool unchecked;   // a check box set to unchecked (without an event)
    bool hidden;
    bool disabled;
};

// Every pruned control with what happens to it, in the order it is done.
std::span<const ZBPrunedOption> prunedPreferenceOptions();
// The notebook pages deleted with their controls, in the order they go: only "General",
// "Audio Routing" and "Control" stay, and "3rd Party Services" with nothing but the song-request
// sign-in button while a song-request service is chosen.
std::span<const int> deletedPreferencePages();

// Prunes the dialog: the controls of the table, then the pages, then the fits; the version label
// shows "v3.20.7.0" (with " (IDE)" when started so).
void adjustPreferencesDialog(wxWindow& dialog);
