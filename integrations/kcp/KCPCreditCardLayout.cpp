/*
 * Builds the card window through buildCardLayout; its six labels all take kLabel, so a lookup by
 * id cannot tell them apart.
 */
#include "integrations/kcp/KCPCreditCardLayout.h"

#include <wx/sizer.h>

#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/AccountLayoutParts.h"

using namespace accountlayout;

wxSizer* KCPCreditCardLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    using accountids::kLabel;
    return buildCardLayout(parent, callFit, setSizer,
                           {100, 70, kLabel, "Type", kLabel, "Name", kLabel, kLabel, kLabel, kLabel});
}
