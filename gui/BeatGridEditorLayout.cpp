/*
 * Lays out the beat-grid editor as two titled boxes in one column, the first for grid sections and
 * offset, the second for beat size and BPM. The helpers add each box to the column and each button
 * to its box, in the order they appear on screen. Every control is created under the given parent
 * and found by its id; finishLayout applies the two flags at the end.
 */
#include "gui/BeatGridEditorLayout.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/BpmTapLayout.h"
#include "gui/LayoutEnding.h"

namespace {

const int kCentred = wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL;
constexpr int kNarrowButton = 60;

// The returned box already belongs to the column, so callers only fill it and must not add it
// again.
wxStaticBoxSizer* addBox(wxWindow* parent, wxSizer* top, const wxString& title)
{
    auto* box = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, 0,
                                                     "groupBox"),
                                     wxHORIZONTAL);
    // The vertical centring is kept with the item although a column ignores it; the sizer's
    // consistency check would refuse it when given to Add.
    top->Add(box, 0, wxALL, 5)->SetFlag(wxALL | wxALIGN_CENTER_VERTICAL);
    return box;
}

// A width of -1 leaves the button at its natural size; the height is left natural in both cases.
void addButton(wxWindow* parent, wxSizer* box, int id, const wxString& label, int width = -1)
{
    box->Add(new wxButton(parent, id, label, wxDefaultPosition, wxSize(width, -1), 0, wxDefaultValidator, "button"),
             0, kCentred, 5);
}

} // namespace

wxSizer* BeatGridEditorLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    auto* top = new wxBoxSizer(wxVERTICAL);

    wxStaticBoxSizer* sections = addBox(parent, top, _("Beat-Grids (sections) and Grid Offset (move/slip)"));
    wxString placeholder[] = {_("ChoiceItem")};
    // The choice starts with one placeholder entry, which the owner has to replace with the real
    // sections.
    sections->Add(new wxChoice(parent, kGridSectionChoiceId, wxDefaultPosition, wxDefaultSize, 1, placeholder, 0,
                               wxDefaultValidator, "choice"),
                  0, kCentred, 5);
    addButton(parent, sections, kGridRemoveSectionId, _("-"), kNarrowButton);
    addButton(parent, sections, kGridAddSectionId, _("+"), kNarrowButton);
    // A fixed 20-pixel gap separates the section buttons from the offset buttons.
    sections->Add(20, 20, 0, kCentred, 5);
    addButton(parent, sections, kGridDownbeatId, _("Downbeat"));
    addButton(parent, sections, kGridMoveLeftId, _("<<"));
    addButton(parent, sections, kGridMoveRightId, _(">>"));

    wxStaticBoxSizer* beats = addBox(parent, top, _("Beat Size / BPM adjust"));
    addButton(parent, beats, kGridDoubleBpmId, _("x2"), kNarrowButton);
    addButton(parent, beats, kGridMoreBpmId, _("| | | | |"));
    addButton(parent, beats, kGridLessBpmId, _("|  |  |"));
    addButton(parent, beats, kGridHalveBpmId, _("/2"), kNarrowButton);
    beats->Add(20, 20, 0, kCentred, 5);
    // The field has the same id as the one in BpmTapLayout, so a lookup by kBpmTextId works in
    // either window but must start from the right one.
    beats->Add(new wxTextCtrl(parent, kBpmTextId, _("000.000"), wxDefaultPosition, wxDefaultSize, wxTE_RIGHT,
                              wxDefaultValidator, "text"),
               0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    beats->Add(new wxStaticText(parent, kGridBpmCaptionId, _("BPM"), wxDefaultPosition, wxDefaultSize, 0,
                                "staticText"),
               0, kCentred, 5);
    addButton(parent, beats, kGridTapBeatId, _("Tap Beat"));
    addButton(parent, beats, kGridSetBpmId, _("Set"));

    return finishLayout(parent, top, callFit, setSizer);
}
