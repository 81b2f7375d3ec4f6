#pragma once

class wxSizer;
class wxWindow;

// The preferences dialog's 3rd Party Services page: one check box per outside music or karaoke
// service that turns it off, and the KaraoQ block (enable, login and songbook buttons, the
// songbook's age and its catalogue check boxes) (identifiers in gui/PreferencesIds.h). Returns the
// top sizer; see PreferencesNotebookLayout for callFit and setSizer. GUI thread.
wxSizer* PreferencesThirdPartyServicesPageLayout(wxWindow* parent, bool callFit, bool setSizer);
