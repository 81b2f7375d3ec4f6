#pragma once

// The preferences pages as two tables each, for tests that compare a built page with what it must
// hold:
// - controls: one row per child window in creation order, as the dialog layout rows write a window
//   (class, id, name, label, style, minimum width, item count and selection, range and value,
//   check state), followed by the items' texts or the picker's colour;
// - sizers: one row per sizer item, indented by nesting: what it holds (a window by id, a box
//   sizer by direction, a static box sizer by its box's label, a spacer by size), its flags by
//   name, its border and proportion.
// The expected rows are written with the makers below, so that both sides read alike.

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/colour.h>
#include <wx/debug.h>
#include <wx/ctrlsub.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/window.h>

#include "tests/gui/DialogLayoutRows.h"

namespace pagetables {

// While it lives, a toolkit assertion becomes a test failure instead of the toolkit's own report,
// which on a display waits for someone to answer it.
class AssertsFail {
public:
    AssertsFail() : previous(wxSetAssertHandler(&AssertsFail::fail)) {}
    ~AssertsFail() { wxSetAssertHandler(previous); }
    AssertsFail(const AssertsFail&) = delete;
    AssertsFail& operator=(const AssertsFail&) = delete;

private:
    static void fail(const wxString& file, int line, const wxString& function, const wxString& condition,
                     const wxString& message)
    {
        ADD_FAILURE() << "toolkit assertion in " << function.utf8_str() << " (" << file.utf8_str() << ":" << line
                      << "): " << condition.utf8_str() << " " << message.utf8_str();
    }
    wxAssertHandler_t previous;
};

inline std::string utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

using dialogrows::joined;

// --- What a built page holds ---

inline std::string controlRow(wxWindow* window)
{
    std::string row = dialogrows::windowRow(window);
    // A window made with wxID_ANY gets a fresh negative identifier: the table writes it as -1.
    const std::string made = " id=" + std::to_string(window->GetId()) + " ";
    if (window->GetId() < wxID_ANY)
        row.replace(row.find(made), made.size(), " id=-1 ");
    if (auto* items = dynamic_cast<wxItemContainerImmutable*>(window)) {
        row += " {";
        for (unsigned n = 0; n < items->GetCount(); ++n)
            row += (n ? "|" : "") + utf8(items->GetString(n));
        row += "}";
    }
    if (auto* picker = dynamic_cast<wxColourPickerCtrl*>(window))
        row += " colour=" + utf8(picker->GetColour().GetAsString(wxC2S_HTML_SYNTAX));
    return row;
}

inline std::vector<std::string> controlRows(wxWindow* parent)
{
    std::vector<std::string> rows;
    for (wxWindow* child : parent->GetChildren())
        rows.push_back(controlRow(child));
    return rows;
}

inline std::string flagNames(int flags)
{
    std::string names;
    const auto add = [&names](const char* name) { names += (names.empty() ? "" : "|") + std::string(name); };
    if ((flags & wxALL) == wxALL) {
        add("wxALL");
    } else {
        if (flags & wxTOP)
            add("wxTOP");
        if (flags & wxBOTTOM)
            add("wxBOTTOM");
        if (flags & wxLEFT)
            add("wxLEFT");
        if (flags & wxRIGHT)
            add("wxRIGHT");
    }
    if (flags & wxEXPAND)
        add("wxEXPAND");
    if (flags & wxALIGN_RIGHT)
        add("wxALIGN_RIGHT");
    if (flags & wxALIGN_CENTER_HORIZONTAL)
        add("wxALIGN_CENTER_HORIZONTAL");
    if (flags & wxALIGN_CENTER_VERTICAL)
        add("wxALIGN_CENTER_VERTICAL");
    const int known = wxALL | wxEXPAND | wxALIGN_RIGHT | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL;
    if (flags & ~known)
        add(dialogrows::hex(flags & ~known).c_str());
    return names.empty() ? "0" : names;
}

inline std::string boxName(wxSizer* sizer)
{
    auto* box = dynamic_cast<wxBoxSizer*>(sizer);
    std::string name = !box ? "sizer" : box->GetOrientation() == wxHORIZONTAL ? "row" : "column";
    if (auto* group = dynamic_cast<wxStaticBoxSizer*>(sizer))
        name = "group " + name + " '" + utf8(group->GetStaticBox()->GetLabel()) + "'";
    return name;
}

inline void walk(wxSizer* sizer, int depth, std::vector<std::string>& rows)
{
    for (wxSizerItem* item : sizer->GetChildren()) {
        std::string what;
        if (item->IsWindow())
            what = std::to_string(item->GetWindow()->GetId());
        else if (item->IsSizer())
            what = boxName(item->GetSizer());
        else
            what = "spacer " + std::to_string(item->GetSpacer().x) + "x" + std::to_string(item->GetSpacer().y);
        rows.push_back(std::string(size_t(depth) * 2, ' ') + what + " | " + flagNames(item->GetFlag()) +
                       " border=" + std::to_string(item->GetBorder()) +
                       " prop=" + std::to_string(item->GetProportion()));
        if (item->IsSizer())
            walk(item->GetSizer(), depth + 1, rows);
    }
}

// The parent's sizer: its own row first, then its items.
inline std::vector<std::string> sizerRows(wxWindow* parent)
{
    std::vector<std::string> rows;
    if (wxSizer* top = parent->GetSizer()) {
        rows.push_back(boxName(top));
        walk(top, 1, rows);
    }
    return rows;
}

// --- What a page must hold ---

// Expected control rows: style and minimum width as the page gives them (-1 for the default width).
inline std::string control(const char* cls, int id, const char* name, const std::string& label, long style,
                           int minWidth)
{
    return std::string(cls) + " id=" + std::to_string(id) + " name=" + name + " label=" + label +
           " style=" + dialogrows::hex(style) + " minw=" + std::to_string(minWidth);
}

inline std::string label(int id, const std::string& text, long style = 0, int width = -1)
{
    return control("wxStaticText", id, "staticText", text, style, width);
}

// A check box made with style 0 is an ordinary two-state box, which the toolkit writes out.
inline std::string check(int id, const std::string& text, bool checked = false)
{
    return control("wxCheckBox", id, "check", text, wxCHK_2STATE, -1) + " value=" + (checked ? "1" : "0");
}

inline std::string button(int id, const std::string& text)
{
    return control("wxButton", id, "button", text, 0, -1);
}

// A choice with no selection.
inline std::string choice(int id, int width, std::initializer_list<const char*> items)
{
    std::string row = control("wxChoice", id, "choice", "", 0, width) + " items=" + std::to_string(items.size()) +
                      " value=-1 {";
    bool first = true;
    for (const char* item : items) {
        row += (first ? "" : "|") + std::string(item);
        first = false;
    }
    return row + "}";
}

inline std::string slider(int id, int minimum, int maximum, int value, int width)
{
    return control("wxSlider", id, "slider", "", wxSL_HORIZONTAL, width) + " range=" + std::to_string(minimum) +
           ".." + std::to_string(maximum) + " value=" + std::to_string(value);
}

inline std::string text(int id, const std::string& value, int width, long style = 0)
{
    return control("wxTextCtrl", id, "text", "", style, width) + " value=" + value;
}

inline std::string group(const std::string& title)
{
    return control("wxStaticBox", wxID_ANY, "groupBox", title, 0, -1);
}

inline std::string window(int id)
{
    return std::to_string(id);
}

// Sizer table rows: depth (the top sizer's items are at 1), what, flags, border.
inline std::string item(int depth, const std::string& what, int flags, int border)
{
    return std::string(size_t(depth) * 2, ' ') + what + " | " + flagNames(flags) + " border=" +
           std::to_string(border) + " prop=0";
}

inline std::string spacer(int width, int height)
{
    return "spacer " + std::to_string(width) + "x" + std::to_string(height);
}

inline std::string groupBox(const std::string& title)
{
    return "group column '" + title + "'";
}

} // namespace pagetables
