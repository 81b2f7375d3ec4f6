#pragma once

class wxSizer;
class wxWindow;

// The preferences dialog's Video page: the video window and rendering check boxes, the box that
// links videos to audio tracks (with its read-only folder field and folder button) and the button
// that opens the overlays editor (identifiers in gui/PreferencesIds.h). Returns the top sizer; see
// PreferencesNotebookLayout for callFit and setSizer. GUI thread.
wxSizer* PreferencesVideoPageLayout(wxWindow* parent, bool callFit, bool setSizer);
