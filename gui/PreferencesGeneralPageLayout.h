#pragma once

class wxSizer;
class wxWindow;

// The preferences dialog's General page: the skin choice with the version label and the data
// folder button, the behaviour check boxes, the value sliders with their value labels and the
// musical-key check boxes (identifiers in gui/PreferencesIds.h). Returns the top sizer; see
// PreferencesNotebookLayout for callFit and setSizer. GUI thread.
wxSizer* PreferencesGeneralPageLayout(wxWindow* parent, bool callFit, bool setSizer);
