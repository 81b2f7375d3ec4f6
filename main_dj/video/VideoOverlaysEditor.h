#pragma once

#include <cstdint>

class ZBDrawNode;
class wxWindow;

// The video overlays editor: a modal dialog on the main window that edits the user's overlay
// list (overlayList) entry by entry. Every change goes to the list at once and from there to the
// overlay layer, so the video output shows the edit while the dialog is open. The list is saved
// and loaded as overlay page files of the Overlays folder; the file last saved or loaded becomes
// the current page. Reached from the skin ("show_video_overlays") and from the preferences
// dialog's "Edit Video Overlays" button. GUI thread only.

#define ZB_VIDEO_OVERLAYS_EDITOR_CALLBACKS(X) X(FShowVideoOverlays)

#define ZB_DECLARE_VIDEO_OVERLAYS_EDITOR_CALLBACK(name) \
    void name(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
ZB_VIDEO_OVERLAYS_EDITOR_CALLBACKS(ZB_DECLARE_VIDEO_OVERLAYS_EDITOR_CALLBACK)
#undef ZB_DECLARE_VIDEO_OVERLAYS_EDITOR_CALLBACK

// Shows entry index of the overlay list in the editor's controls (its type, text, file, font,
// colour, anchor and the size, rotation and opacity sliders); nothing for an index outside the
// list. A control the dialog lacks is left out.
void showOverlayItemDetails(wxWindow& dialog, int32_t index);
