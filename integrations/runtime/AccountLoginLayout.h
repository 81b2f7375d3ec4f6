#pragma once

class wxSizer;
class wxWindow;

// The sign-in window of a service account: "E-mail" (accountids::kLoginEmail) and "Password"
// (kLoginPassword, a password field) in a two-column grid, the link "Forgot your password?"
// (kForgotPasswordLink; its window points it at the service's page), the button "Create Account"
// (kCreateAccount) and a row of "Cancel" (wxID_CANCEL) and "Login" (wxID_OK, the default button).
// With setSizer the parent takes the sizer and, with callFit too, its size from it; the top sizer
// is returned either way. Creation order is the Tab order. GUI thread.
wxSizer* AccountLoginLayout(wxWindow* parent, bool callFit, bool setSizer);
// The Karaoke Cloud Pro sign-in window asks for its layout under this name; it is the same one.
wxSizer* KCPLoginLayout(wxWindow* parent, bool callFit, bool setSizer);
