#pragma once

class wxSizer;
class wxWindow;

// How every generated dialog and page layout ends: with setSizer, top becomes parent's sizer (an
// older one is deleted) and, with callFit too, parent's minimum and client size come from it;
// without setSizer, callFit does nothing and the caller owns top. Returns top. GUI thread only.
wxSizer* finishLayout(wxWindow* parent, wxSizer* top, bool callFit, bool setSizer);
