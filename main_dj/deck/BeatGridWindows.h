#pragma once

#include <cstdint>

#include "main_dj/deck/ZBBeatGridDialogs.h"

class CCatchEventsDialog;

// The BPM dialog and the beat-grid editor on screen, as the deck controls ask for them through
// ZBBeatGridDialogs. Both are modeless dialogs hosted by CCatchEventsDialog; the open-dialog and
// editor pointers there say which exist. The BPM dialog is made anew for each opening, the editor
// once and kept until it is closed. A window asked for inside a control event opens once the event
// has returned, never under the skin lock. Without the windowing toolkit nothing opens.
// GUI thread only.
class ZBBeatGridWindows : public ZBBeatGridDialogs {
public:
    void openBpmDialog(int32_t deck, const ZBString& bpmText) override;
    void openBeatGridEditor(int32_t deck) override;
    // The editor when it is shown, else the BPM dialog: the editor is the one with grid sections.
    OpenWindow openWindow() const override;
    // Into the BPM dialog, else the editor, and applied to its deck at once (a tapped tempo).
    void setBpmText(const ZBString& text) override;
    void setSectionEntries(const std::vector<ZBString>& entries) override;
    void selectSection(int32_t index) override;
};

// Start-up: installs the windows and the dialog rows of their buttons and section choice.
void installBeatGridWindows();
// Shutdown: closes both windows and takes the rows and the windows away again.
void removeBeatGridWindows();

// The BPM text (control 10109) of a hosted dialog; empty when it has none.
ZBString dialogBpmText(CCatchEventsDialog& dialog);
