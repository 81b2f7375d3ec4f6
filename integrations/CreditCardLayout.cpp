/*
 * Builds the card form entirely through buildCardLayout, giving no id or text where the KCP form
 * has its "Type" label.
 */
#include "integrations/CreditCardLayout.h"

#include <wx/sizer.h>

#include "integrations/AccountLayoutIds.h"
#include "integrations/AccountLayoutParts.h"

using namespace accountlayout;

wxSizer* CreditCardLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    using accountids::kLabel;
    return buildCardLayout(parent, callFit, setSizer,
                           {100, 60, 0, nullptr, kLabel, "Name", kLabel, kLabel, kLabel, kLabel});
}
