#pragma once

class wxSizer;
class wxWindow;

// The preferences dialog's one control: notebook kPrefsNotebookId with its seven pages in the
// order of PreferencesPage (gui/PreferencesIds.h), each a panel built whole by its page layout
// before the next is made, none of them asked to be selected (the notebook shows the first).
//
// Like every generated layout it makes its controls as children of parent (the pages as children
// of the notebook) and returns the top sizer in every case. With setSizer the sizer becomes
// parent's (an older one is deleted); with callFit as well parent's size hints come from it.
// Without setSizer the caller owns the sizer and parent keeps its size. GUI thread.
wxSizer* PreferencesNotebookLayout(wxWindow* parent, bool callFit, bool setSizer);
