#pragma once

class wxSizer;
class wxWindow;

// The create-account and edit-account window of the record-pool and karaoke services: e-mail,
// password and re-typed password, the "Change password" button, company, office, name, address,
// city, ZIP, the Country and State choices (empty; the window fills them) and phone in a
// two-column grid, then "Subscriptions" and the closing row of "Cancel" and "Create" (wxID_OK, the
// default button). Ids in integrations/runtime/AccountLayoutIds.h. With setSizer the parent takes the
// sizer and, with callFit too, its size from it; the top sizer is returned either way. GUI thread.
wxSizer* CreateAccountLayout(wxWindow* parent, bool callFit, bool setSizer);

// The top sizer of the last create-account layout built, through which its window refits the
// dialog after hiding rows. Null before the first layout and once the dialog it was built into
// is destroyed, so it never points into a dialog that is gone. GUI thread.
extern wxSizer* createAccountTopSizer;

// After the window hid the rows it does not use: fits the dialog to the rows still shown through
// createAccountTopSizer, its minimum size included (a plain fit keeps the minimum size the layout
// set and leaves blank space where the hidden rows were). Nothing without a top sizer. GUI thread.
void refitCreateAccountDialog(wxWindow* dialog);
