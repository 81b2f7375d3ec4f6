#pragma once

class wxSizer;
class wxWindow;

// The sign-in window of a service account: "E-mail" 15001 and "Password" 15002 (a password field)
// in a two-column grid, the hyperlink "Forgot your password?" 15003 (its owner sets the address),
// the button "Create Account" 15004 and a row of "Cancel" (wxID_CANCEL) and "Login" (wxID_OK, the
// default button). With setSizer the parent gets the sizer and, with callFit too, its size from
// it. Returns the top sizer. GUI thread.
inline constexpr int kAccountEmailId = 15001;
inline constexpr int kAccountPasswordId = 15002;
inline constexpr int kAccountForgotPasswordId = 15003;
inline constexpr int kAccountCreateId = 15004;
wxSizer* AccountLoginLayout(wxWindow* parent, bool callFit, bool setSizer);
