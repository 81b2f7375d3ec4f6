#pragma once

class wxSizer;
class wxWindow;

// The preferences dialog's Control page: the list of connected controllers, the option that lets
// controllers configure the audio, and the time-code engine choice (identifiers in
// gui/PreferencesIds.h). Returns the top sizer; see PreferencesNotebookLayout for callFit and
// setSizer. GUI thread.
wxSizer* PreferencesControlPageLayout(wxWindow* parent, bool callFit, bool setSizer);
