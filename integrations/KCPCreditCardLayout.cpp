/*
 * Assembles the card form step by step, with a "Type" label and a "Save" button, and hands it over
 * to the parent.
 */
#include "integrations/KCPCreditCardLayout.h"

#include <wx/sizer.h>

#include "integrations/AccountLayoutIds.h"
#include "integrations/AccountLayoutParts.h"

using namespace accountlayout;

wxSizer* KCPCreditCardLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    using accountids::kLabel;
    wxBoxSizer* top = makeTopSizer();
    wxFlexGridSizer* grid = makeFormGrid();
    addSpacerRow(grid, 20, 4);
    addCardRows(grid, parent, {100, 70, kLabel, "Type", kLabel, "Name", kLabel, kLabel, kLabel, kLabel});
    // A grid fills its cells in the order of the calls, so this gap takes the cell before the
    // closing buttons.
    grid->Add(20, 20, 0, kCentred.flags, kCentred.border);
    addClosingButtons(grid, parent, "Save", kButtonCell);
    top->Add(grid, 0, kCentred.flags, kCentred.border);
    return handOver(parent, top, callFit, setSizer);
}
