/*
 * Lays out the card form without a card type row: the type label id is 0, and so its caption can
 * be null.
 */
#include "integrations/runtime/CreditCardLayout.h"

#include <wx/sizer.h>

#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/AccountLayoutParts.h"

using namespace accountlayout;

wxSizer* CreditCardLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    using accountids::kLabel;
    return buildCardLayout(parent, callFit, setSizer,
                           {100, 60, 0, nullptr, kLabel, "Name", kLabel, kLabel, kLabel, kLabel});
}
