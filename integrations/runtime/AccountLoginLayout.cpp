/*
 * Builds the sign-in form as five grid rows of two cells: a spacer row, e-mail, password, the
 * link, and the buttons. The controls are added in that order, and the grid goes into the top
 * sizer before finishLayout gets the result. KCPLoginLayout passes its arguments straight through,
 * so a change here shows in both sign-in windows.
 */
#include "integrations/runtime/AccountLoginLayout.h"

#include <wx/hyperlink.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "gui/LayoutEnding.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/runtime/AccountLayoutParts.h"

using namespace accountlayout;

namespace {
// Every window replaces it with its service's page before the dialog shows.
const char* const kInitialLinkTarget = "https://norvikdecks.example/";
} // namespace

wxSizer* AccountLoginLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    wxBoxSizer* top = makeTopSizer();
    wxFlexGridSizer* grid = makeFormGrid();
    addSpacerRow(grid, 20, 4);
    addLabel(grid, parent, accountids::kLabel, "E-mail", 120, true, kRightMiddle);
    addField(grid, parent, accountids::kLoginEmail, 200, false, kRightMiddle);
    addLabel(grid, parent, accountids::kLabel, "Password", 120, true, kRightMiddle);
    addField(grid, parent, accountids::kLoginPassword, 200, true, kRightMiddle);
    // An empty label cell, without which the link would take the place of a label and each item
    // after it would move one cell on.
    grid->Add(20, 4, 0, kCentred.flags, kCentred.border);
    auto* link = new wxHyperlinkCtrl(parent, accountids::kForgotPasswordLink, wxGetTranslation("Forgot your password?"),
                                     wxGetTranslation(kInitialLinkTarget), wxDefaultPosition, wxDefaultSize,
                                     wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT | wxNO_BORDER);
    grid->Add(link, 0, kRightMiddleBelow.flags, kRightMiddleBelow.border);
    addButton(grid, parent, accountids::kCreateAccount, "Create Account", kMiddle);
    addClosingButtons(grid, parent, "Login", kButtonCell);
    top->Add(grid, 0, kCentred.flags, kCentred.border);
    return finishLayout(parent, top, callFit, setSizer);
}

wxSizer* KCPLoginLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    return AccountLoginLayout(parent, callFit, setSizer);
}
