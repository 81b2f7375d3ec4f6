#pragma once

class wxSizer;
class wxWindow;

// The Karaoke Cloud Pro subscribe window: one form for a new account and its first payment.
// E-mail, password and re-typed password, "Change password", company, name, two address lines,
// city, ZIP, Country and State (empty; the window fills them from the KCP lists), phone, the
// price line, the card rows with the card type, then "Subscriptions" and "Cancel" and "Create"
// (wxID_OK, the default button). Every label has an id of its own except the two address labels,
// which share accountids::kAddressLabel (a lookup finds "Address"); there is no office row. With
// setSizer the parent takes the sizer and, with callFit too, its size from it; the top sizer is
// returned either way. GUI thread.
wxSizer* KCPCreateAccountLayout(wxWindow* parent, bool callFit, bool setSizer);
