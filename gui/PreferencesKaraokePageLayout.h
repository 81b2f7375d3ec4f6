#pragma once

class wxSizer;
class wxWindow;

// The preferences dialog's Karaoke page: the next-singers count and filler volume sliders with
// their value labels, the filler and ticker options with the ticker message and colour, the
// rotation rules and the singers list's custom background (identifiers in gui/PreferencesIds.h).
// Returns the top sizer; see PreferencesNotebookLayout for callFit and setSizer. GUI thread.
wxSizer* PreferencesKaraokePageLayout(wxWindow* parent, bool callFit, bool setSizer);
