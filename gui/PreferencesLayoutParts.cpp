/*
 * Wraps the wxWidgets constructors so that a page states only what differs, such as identifier,
 * text, width or range. The control makers return a new window that belongs to parent, which
 * destroys it; the caller still has to add it to a sizer to have it placed.
 */
#include "gui/PreferencesLayoutParts.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace prefslayout {

// The switch holds for the whole process and is not turned back on here; calling it again from
// each layout changes nothing.
void allowIgnoredSizerFlags()
{
    wxSizerFlags::DisableConsistencyChecks();
}

wxStaticText* makeLabel(wxWindow* parent, int id, const wxString& text, int width, long style)
{
    return new wxStaticText(parent, id, text, wxDefaultPosition, wxSize(width, -1), style, wxStaticTextNameStr);
}

wxCheckBox* makeCheck(wxWindow* parent, int id, const wxString& text)
{
    return new wxCheckBox(parent, id, text, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                          wxCheckBoxNameStr);
}

wxChoice* makeChoice(wxWindow* parent, int id, int width, std::initializer_list<wxString> items)
{
    // wxArrayString copies the items, so the list need only live for this call; an empty list
    // gives a choice without entries.
    const wxArrayString strings(items.size(), items.begin());
    return new wxChoice(parent, id, wxDefaultPosition, wxSize(width, -1), strings, 0, wxDefaultValidator,
                        wxChoiceNameStr);
}

wxTextCtrl* makeText(wxWindow* parent, int id, const wxString& value, int width, long style)
{
    return new wxTextCtrl(parent, id, value, wxDefaultPosition, wxSize(width, -1), style, wxDefaultValidator,
                          wxTextCtrlNameStr);
}

wxButton* makeButton(wxWindow* parent, int id, const wxString& text)
{
    return new wxButton(parent, id, text, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, wxButtonNameStr);
}

wxSlider* makeSlider(wxWindow* parent, int id, int value, int minimum, int maximum, int width)
{
    return new wxSlider(parent, id, value, minimum, maximum, wxDefaultPosition, wxSize(width, -1), wxSL_HORIZONTAL,
                        wxDefaultValidator, wxSliderNameStr);
}

wxStaticBoxSizer* makeGroupBox(wxWindow* parent, const wxString& text)
{
    // The box has to exist before the controls shown inside it, to keep the z-order right. The
    // returned sizer owns the box and deletes it.
    auto* box = new wxStaticBox(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0, wxStaticBoxNameStr);
    return new wxStaticBoxSizer(box, wxVERTICAL);
}

} // namespace prefslayout
