/*
 * Builds the controls and nested sizers of the tag editor in one pass, from the top down. Each row
 * is a horizontal sizer that goes into the tag box first and is then filled with fixed-width
 * labels and fields from the two helpers. The widths make the tag rows equally long, so their
 * edges line up without a grid sizer. Two file-level pointers are set along the way for use after
 * the call, and the finished tree goes to finishLayout last.
 */
#include "gui/TagEditorLayout.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/LayoutEnding.h"

wxStaticBoxSizer* tagEditorFilenameBoxSizer = nullptr;
wxStaticBoxSizer* tagEditorTagInfoBoxSizer = nullptr;

namespace {

using namespace tageditor;

// Key indices 1 to 24 in the two-digit wheel number form with the key's name.
const char* const kKeyTexts[kKeyEntries] = {
    "--",      "11/A",    "06/Bb",   "01/B",    "08/C",    "03/Db",   "10/D",    "05/Eb",   "12/E",
    "07/F",    "02/Gb",   "09/G",    "04/Ab",   "08m/Am",  "03m/Bbm", "10m/Bm",  "05m/Cm",  "12m/Dbm",
    "07m/Dm",  "02m/Ebm", "09m/Em",  "04m/Fm",  "11m/Gbm", "06m/Gm",  "01m/Abm",
};

// Fixing the width and switching auto-resize off keeps the fields of all rows in line whatever the
// length of the translated caption. It also gives wxALIGN_RIGHT spare room to act in, since a
// label shrunk to its text would show no difference.
wxStaticText* label(wxWindow* parent, int id, const wxString& text, int width, bool rightAligned)
{
    return new wxStaticText(parent, id, text, wxDefaultPosition, wxSize(width, -1),
                            (rightAligned ? wxALIGN_RIGHT : 0) | wxST_NO_AUTORESIZE, "staticText");
}

// Starts empty, with the caller to fill it by id. A height of -1 in size means the control's
// default height.
wxTextCtrl* field(wxWindow* parent, int id, wxSize size, long style = 0)
{
    return new wxTextCtrl(parent, id, wxString(), wxDefaultPosition, size, style, wxDefaultValidator, "text");
}

} // namespace

// Parent owns the controls and top owns the nested sizers, so nothing here is deleted by hand. The
// consistency checks are a wxWidgets-wide switch and stay off after the return.
wxSizer* TagEditorLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    // The layout keeps its alignment flags as designed, though a box sizer ignores some of them.
    wxSizerFlags::DisableConsistencyChecks();
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* boxes = new wxBoxSizer(wxVERTICAL);
    top->Add(boxes, 0, wxALL | wxEXPAND | wxALIGN_CENTER_VERTICAL, 5);

    auto* fileBox = new wxStaticBox(parent, wxID_ANY, _("Filename"), wxDefaultPosition, wxDefaultSize, 0, "groupBox");
    tagEditorFilenameBoxSizer = new wxStaticBoxSizer(fileBox, wxHORIZONTAL);
    boxes->Add(tagEditorFilenameBoxSizer, 0, wxALL | wxEXPAND | wxALIGN_CENTER_VERTICAL, 5);
    tagEditorFilenameBoxSizer->Add(field(parent, kFileName, wxSize(410, -1), wxTE_READONLY), 0,
                                   wxALIGN_CENTER | wxLEFT | wxBOTTOM, 5);

    auto* tagBox = new wxStaticBox(parent, wxID_ANY, _("Tag info"), wxDefaultPosition, wxDefaultSize, 0, "groupBox");
    tagEditorTagInfoBoxSizer = new wxStaticBoxSizer(tagBox, wxVERTICAL);
    boxes->Add(tagEditorTagInfoBoxSizer, 0, wxALL | wxALIGN_CENTER, 5);
    // These flags name no side, so the border of 5 passed with them has no effect. The title row
    // adds wxTOP and gets its gap that way.
    const int rowFlags = wxEXPAND | wxALIGN_CENTER_VERTICAL;
    const int centred = wxALL | wxALIGN_CENTER;

    auto* titleRow = new wxBoxSizer(wxHORIZONTAL);
    tagEditorTagInfoBoxSizer->Add(titleRow, 0, rowFlags | wxTOP, 5);
    titleRow->Add(label(parent, kTitleLabel, _("Title"), 60, false), 0, centred, 5);
    titleRow->Add(field(parent, kTitle, wxSize(340, -1)), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    auto* artistRow = new wxBoxSizer(wxHORIZONTAL);
    tagEditorTagInfoBoxSizer->Add(artistRow, 0, rowFlags, 5);
    artistRow->Add(label(parent, kArtistLabel, _("Artist"), 60, false), 0, centred, 5);
    artistRow->Add(field(parent, kArtist, wxSize(340, -1)), 0, centred, 5);

    auto* albumRow = new wxBoxSizer(wxHORIZONTAL);
    tagEditorTagInfoBoxSizer->Add(albumRow, 0, rowFlags, 5);
    albumRow->Add(label(parent, kAlbumLabel, _("Album"), 60, false), 0, centred, 5);
    // The widths add up to the same 420 in each row, counting 5 on both sides of every control:
    // title 60 + 340 + 20, here 60 + 230 + 40 + 50 + 40, numbers 60 + 50 + 40 + 50 + 40 + 120 +
    // 60. Change one width and its row mates must make up for it.
    albumRow->Add(field(parent, kAlbum, wxSize(230, -1)), 0, centred, 5);
    albumRow->Add(label(parent, kKeyLabel, _("Key"), 40, true), 0, centred, 5);
    wxArrayString keys;
    // The list is unsorted, so an entry's position in the choice equals its key index, with 0 for
    // "--". The table holds plain literals, hence the lookup at run time; a text without a
    // translation comes back unchanged.
    for (const char* key : kKeyTexts)
        keys.Add(wxGetTranslation(key));
    albumRow->Add(new wxChoice(parent, kKey, wxDefaultPosition, wxSize(50, -1), keys, 0, wxDefaultValidator, "choice"),
                  0, centred, 5);

    auto* numbersRow = new wxBoxSizer(wxHORIZONTAL);
    tagEditorTagInfoBoxSizer->Add(numbersRow, 0, rowFlags, 5);
    numbersRow->Add(label(parent, kTrackLabel, _("Track"), 60, false), 0, centred, 5);
    numbersRow->Add(field(parent, kTrack, wxSize(50, -1)), 0, centred, 5);
    numbersRow->Add(label(parent, kYearLabel, _("Year"), 40, true), 0, centred, 5);
    numbersRow->Add(field(parent, kYear, wxSize(50, -1)), 0, centred, 5);
    numbersRow->Add(label(parent, kGenreLabel, _("Genre"), 40, true), 0, centred, 5);
    numbersRow->Add(field(parent, kGenre, wxSize(120, -1)), 0, centred, 5);

    auto* commentRow = new wxBoxSizer(wxHORIZONTAL);
    tagEditorTagInfoBoxSizer->Add(commentRow, 0, rowFlags, 5);
    commentRow->Add(label(parent, kCommentLabel, _("Comment"), 60, false), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    commentRow->Add(field(parent, kComment, wxSize(340, 60), wxTE_MULTILINE), 0, centred, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxALIGN_CENTER | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    auto* update = new wxButton(parent, wxID_OK, _("Update"), wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "button");
    // Enter presses this button when the focused control does not use the key itself.
    update->SetDefault();
    buttons->Add(update, 0, centred, 5);
    buttons->Add(new wxButton(parent, wxID_CANCEL, _("Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button"),
                 0, centred, 5);

    return finishLayout(parent, top, callFit, setSizer);
}
