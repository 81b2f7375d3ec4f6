#pragma once

// A dialog's layout as rows of text, for tests that compare a built dialog with a table: each
// sizer item becomes one row, indented by its nesting, that names what it holds and how it sits.
//   window:  "<Class> id=<id> name=<name> label=<label> style=<hex> minw=<min width>
//             [items=<count>] [range=<min>..<max>] [value=<value>] | flags=<hex> border=<n> prop=<n>"
//   sizer:   "<Class> <orientation> | flags=... border=... prop=..." followed by its items
//   spacer:  "spacer <w>x<h> | flags=... border=... prop=..."
// The top row is the window itself (without the sizer part, and without the minimum width that
// fitting it gave, which follows the fonts), the next its sizer. Windows that
// no sizer holds are listed after the sizer tree as "unsized: <window row>".

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/ctrlsub.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/window.h>

namespace dialogrows {

inline std::string hex(long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
    return text;
}

// Rows as one text, a line each, so that a failed comparison shows both tables whole.
inline std::string joined(const std::vector<std::string>& rows)
{
    std::string text;
    for (const std::string& row : rows)
        text += row + "\n";
    return text;
}

// The sizer part of a row: " | flags=... border=... prop=0".
inline std::string place(long flags, int border)
{
    return " | flags=" + hex(flags) + " border=" + std::to_string(border) + " prop=0";
}

inline std::string windowRow(wxWindow* window, bool withMinWidth = true)
{
    std::string row = std::string(wxString(window->GetClassInfo()->GetClassName()).utf8_str()) +
                      " id=" + std::to_string(window->GetId()) + " name=" + window->GetName().utf8_str().data() +
                      " label=" + window->GetLabel().utf8_str().data() + " style=" + hex(window->GetWindowStyleFlag());
    if (withMinWidth)
        row += " minw=" + std::to_string(window->GetMinSize().GetWidth());
    // A list box that selects several rows has no single selection to ask for: its value is the
    // number of selected rows.
    if (auto* list = dynamic_cast<wxListBox*>(window); list && list->HasMultipleSelection()) {
        wxArrayInt selected;
        row += " items=" + std::to_string(list->GetCount()) + " value=" + std::to_string(list->GetSelections(selected));
    } else if (auto* items = dynamic_cast<wxItemContainerImmutable*>(window)) {
        row += " items=" + std::to_string(items->GetCount()) + " value=" + std::to_string(items->GetSelection());
    }
    if (auto* slider = dynamic_cast<wxSlider*>(window))
        row += " range=" + std::to_string(slider->GetMin()) + ".." + std::to_string(slider->GetMax()) +
               " value=" + std::to_string(slider->GetValue());
    if (auto* spin = dynamic_cast<wxSpinCtrl*>(window))
        row += " range=" + std::to_string(spin->GetMin()) + ".." + std::to_string(spin->GetMax()) +
               " value=" + std::to_string(spin->GetValue());
    if (auto* gauge = dynamic_cast<wxGauge*>(window))
        row += " range=0.." + std::to_string(gauge->GetRange()) + " value=" + std::to_string(gauge->GetValue());
    if (auto* text = dynamic_cast<wxTextCtrl*>(window))
        row += " value=" + std::string(text->GetValue().utf8_str());
    if (auto* check = dynamic_cast<wxCheckBox*>(window))
        row += std::string(" value=") + (check->GetValue() ? "1" : "0");
    if (auto* radio = dynamic_cast<wxRadioButton*>(window))
        row += std::string(" value=") + (radio->GetValue() ? "1" : "0");
    return row;
}

inline std::string sizerRow(wxSizer* sizer)
{
    std::string row = std::string(wxString(sizer->GetClassInfo()->GetClassName()).utf8_str());
    if (auto* box = dynamic_cast<wxBoxSizer*>(sizer))
        row += box->GetOrientation() == wxHORIZONTAL ? " horizontal" : " vertical";
    return row;
}

inline void walkSizer(wxSizer* sizer, int depth, std::vector<std::string>& rows, std::vector<wxWindow*>& seen)
{
    for (wxSizerItem* item : sizer->GetChildren()) {
        const std::string place = " | flags=" + hex(item->GetFlag()) + " border=" + std::to_string(item->GetBorder()) +
                                  " prop=" + std::to_string(item->GetProportion());
        const std::string indent(size_t(depth) * 2, ' ');
        if (item->IsWindow()) {
            seen.push_back(item->GetWindow());
            rows.push_back(indent + windowRow(item->GetWindow()) + place);
        } else if (item->IsSizer()) {
            rows.push_back(indent + sizerRow(item->GetSizer()) + place);
            walkSizer(item->GetSizer(), depth + 1, rows, seen);
        } else {
            const wxSize size = item->GetSpacer();
            rows.push_back(indent + "spacer " + std::to_string(size.x) + "x" + std::to_string(size.y) + place);
        }
    }
}

} // namespace dialogrows

inline std::vector<std::string> dialogLayoutRows(wxWindow* window)
{
    std::vector<std::string> rows{dialogrows::windowRow(window, false)};
    std::vector<wxWindow*> seen;
    if (wxSizer* sizer = window->GetSizer()) {
        rows.push_back("  " + dialogrows::sizerRow(sizer));
        dialogrows::walkSizer(sizer, 2, rows, seen);
    }
    for (wxWindow* child : window->GetChildren())
        if (std::find(seen.begin(), seen.end(), child) == seen.end())
            rows.push_back("unsized: " + dialogrows::windowRow(child));
    return rows;
}
