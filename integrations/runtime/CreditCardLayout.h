#pragma once

class wxSizer;
class wxWindow;

// The credit-card window of the record-pool and karaoke services: name, number, the expiry month
// ("01" … "12") and year (empty; the window fills it, see fillCardYearChoice) and the CVC/CVV
// code, then "Cancel" and "Save" (wxID_OK, the default button). No choice is selected. With
// setSizer the parent takes the sizer and, with callFit too, its size from it; the top sizer is
// returned either way. GUI thread.
wxSizer* CreditCardLayout(wxWindow* parent, bool callFit, bool setSizer);
