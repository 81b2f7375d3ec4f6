#pragma once

class wxSizer;
class wxWindow;

// The Karaoke Cloud Pro card window ("Credit card details"): the card type ("Visa", "MasterCard",
// "American Express", "Discover"), name, number, expiry month and year and the CVC/CVV code, then
// "Cancel" and "Save" (wxID_OK, the default button). The card controls carry the ids of the other
// services' card layout. With setSizer the parent takes the sizer and, with callFit too, its size
// from it; the top sizer is returned either way. GUI thread.
wxSizer* KCPCreditCardLayout(wxWindow* parent, bool callFit, bool setSizer);
