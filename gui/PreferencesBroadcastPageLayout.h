#pragma once

class wxSizer;
class wxWindow;

// The preferences dialog's Broadcast page: the server type, the connection box (host, port, user
// name, a masked password field that starts empty, mount point) and the stream box (format,
// bitrate, name, description, website, genre, dynamic metadata) (identifiers in
// gui/PreferencesIds.h). The broadcaster takes its values from the preferences, never from these
// fields' initial texts. Returns the top sizer; see PreferencesNotebookLayout for callFit and
// setSizer. GUI thread.
wxSizer* PreferencesBroadcastPageLayout(wxWindow* parent, bool callFit, bool setSizer);
