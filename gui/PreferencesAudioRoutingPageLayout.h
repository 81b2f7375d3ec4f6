#pragma once

class wxSizer;
class wxWindow;

// The preferences dialog's Audio Routing page: the main device with its latency and driver panel
// button, the output and input routing boxes, external-mixer mode and the limiter, and the extra
// headphones and microphone devices (identifiers in gui/PreferencesIds.h). The choices hold
// placeholders until the dialog fills them. Returns the top sizer; see PreferencesNotebookLayout
// for callFit and setSizer. GUI thread.
wxSizer* PreferencesAudioRoutingPageLayout(wxWindow* parent, bool callFit, bool setSizer);
