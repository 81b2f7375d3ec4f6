/*
 * Stacks the page's controls in a single vertical sizer, the controller section first and the
 * time-code section after a small gap. The list and the choice are both 480 wide, so the two
 * sections look equally broad.
 */
#include "gui/PreferencesControlPageLayout.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "gui/LayoutEnding.h"
#include "gui/PreferencesIds.h"
#include "gui/PreferencesLayoutParts.h"

using namespace prefslayout;

wxSizer* PreferencesControlPageLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    // Comes before the first Add, which is where wxWidgets checks the flags.
    allowIgnoredSizerFlags();
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(makeLabel(parent, kPrefsControllersCaptionId, _("Connected external controllers"), -1,
                       wxST_NO_AUTORESIZE),
             0, wxTOP | wxLEFT | wxRIGHT | kCentred, 10);
    top->Add(makeLabel(parent, kPrefsSharedCaptionId,
                       _("The following MIDI / HID devices are connected and currently in use")),
             0, wxTOP | wxLEFT | wxRIGHT | kCentred, 10);
    // The list starts empty. With wxLB_MULTIPLE each row is switched on or off by itself, so code
    // reading it has to expect none, one or several selected rows.
    top->Add(new wxListBox(parent, kPrefsControllersListId, wxDefaultPosition, wxSize(480, 160), 0, nullptr,
                           wxLB_MULTIPLE, wxDefaultValidator, wxListBoxNameStr),
             0, wxALL | kCentred, 5);
    top->Add(makeCheck(parent, kPrefsControllersConfigAudioId,
                       _("Automatically configure audio for controllers (where possible)")),
             0, wxALL | kCentred, 5);
    // The gap is 14 pixels high: 4 for the spacer and a border of 5 on both sides.
    top->Add(20, 4, 0, wxALL | kCentredBothWays, 5);
    top->Add(makeLabel(parent, kPrefsTimecodeCaptionId, _("Select the time-coded vinyl/CD engine")), 0,
             wxLEFT | wxRIGHT | kCentred, 10);
    top->Add(makeChoice(parent, kPrefsTimecodeTypeId, 480, {_("ChoiceItem")}), 0, wxALL | kCentred, 5);
    return finishLayout(parent, top, callFit, setSizer);
}
