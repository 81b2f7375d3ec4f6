/*
 * Builds the tap dialog from top to bottom: the BPM label and field, the tap button, then OK and
 * Cancel. The controls become children of the parent and carry ids, through which handlers
 * elsewhere can find them. The sizer and both flags go to finishLayout last, once everything has
 * been added.
 */
#include "gui/BpmTapLayout.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/LayoutEnding.h"

wxSizer* BpmTapLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* valueRow = new wxBoxSizer(wxHORIZONTAL);
    // The text is aligned right and the label does not resize itself when its text changes.
    auto* label = new wxStaticText(parent, kBpmTapValueLabelId, _("BPM value"), wxDefaultPosition, wxDefaultSize,
                                   wxALIGN_RIGHT | wxST_NO_AUTORESIZE, "staticText");
    valueRow->Add(label, 0, wxALIGN_CENTER_VERTICAL, 10);
    auto* value = new wxTextCtrl(parent, kBpmTextId, _("000.000"), wxDefaultPosition, wxDefaultSize, wxTE_RIGHT,
                                 wxDefaultValidator, "text");
    valueRow->Add(value, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    // The row has no bottom border; the field's own 10 pixels and the button's 10 make the gap of
    // 20 between them.
    top->Add(valueRow, 0, wxALIGN_CENTER | wxLEFT | wxRIGHT | wxTOP, 10);

    // Each button becomes the default as it is made; OK comes last, so Enter means OK.
    auto* tap = new wxButton(parent, kBpmTapButtonId, _("Tap Beat"), wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "button");
    tap->SetDefault();
    top->Add(tap, 0, wxALL | wxALIGN_CENTER, 10);

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(parent, wxID_OK, _("OK"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                            "button");
    // This call must stay after the one for the tap button, since the last one wins.
    ok->SetDefault();
    buttonRow->Add(ok, 0, wxALL | wxALIGN_CENTER, 5);
    auto* cancel = new wxButton(parent, wxID_CANCEL, _("Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "button");
    buttonRow->Add(cancel, 0, wxALL | wxALIGN_CENTER, 5);
    top->Add(buttonRow, 0, wxALL | wxALIGN_CENTER, 5);

    return finishLayout(parent, top, callFit, setSizer);
}
