#pragma once

// What the preferences pages' layouts have in common: their controls are made the same way (a
// child of the page, default position and validator, the kind's usual window name) and they end
// the same way. GUI thread only.

#include <initializer_list>

#include <wx/defs.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxSizer;
class wxSlider;
class wxStaticBoxSizer;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

namespace prefslayout {

// Item flags as the pages use them: centred vertically, or centred both ways.
inline constexpr int kCentred = wxALIGN_CENTER_VERTICAL;
inline constexpr int kCentredBothWays = wxALIGN_CENTER;

// The pages keep alignment flags that a box sizer ignores in its own direction (they say how an
// item sits; the dialog and its tests read them). The toolkit's debug checks would complain about
// each of them on every build of the dialog, so the layouts turn those checks off.
void allowIgnoredSizerFlags();

// width -1 keeps the default width. Texts arrive translated.
wxStaticText* makeLabel(wxWindow* parent, int id, const wxString& text, int width = -1, long style = 0);
wxCheckBox* makeCheck(wxWindow* parent, int id, const wxString& text);
wxChoice* makeChoice(wxWindow* parent, int id, int width, std::initializer_list<wxString> items);
wxTextCtrl* makeText(wxWindow* parent, int id, const wxString& value, int width, long style = 0);
wxButton* makeButton(wxWindow* parent, int id, const wxString& text);
wxSlider* makeSlider(wxWindow* parent, int id, int value, int minimum, int maximum, int width);
// A vertical sizer on a new static box (identifier -1, named "groupBox") labelled text.
wxStaticBoxSizer* makeGroupBox(wxWindow* parent, const wxString& text);

} // namespace prefslayout
