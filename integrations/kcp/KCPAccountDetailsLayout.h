#pragma once

class wxSizer;
class wxWindow;

// The Karaoke Cloud Pro account details in an "Account details" box: the expiry line with the
// subscription button, the holder's e-mail and name, two address lines, "Change password" and
// "Reset password", the card line with "Change credit card" and "Remove credit card". The texts
// are samples the window replaces. No closing buttons: the close box ends it. With setSizer the
// parent takes the sizer and, with callFit too, its size from it; the top sizer is returned
// either way. GUI thread.
wxSizer* KCPAccountDetailsLayout(wxWindow* parent, bool callFit, bool setSizer);
