#pragma once

class wxSizer;
class wxWindow;

// The smallest picking dialog: one drop-down choice (identifier 10111, 200 pixels wide, named
// "choice") beside an OK button (wxID_OK, named "button"), no Cancel. With setSizer the parent
// gets the sizer (replacing any earlier one) and, with callFit too, its size hints from it.
// Returns the top sizer. GUI thread.
inline constexpr int kChoiceDialogChoiceId = 10111;
wxSizer* ChoiceDialogLayout(wxWindow* parent, bool callFit, bool setSizer);
