/*
 * Builds the page in two parts: the server type on top, and below it two columns, with the
 * connection box and its note on the left and the stream box on the right. Nearly all fields go
 * through addRow, which pairs a caption with whatever control the given function creates. The
 * starting texts are only what the controls show at first; nothing is read from the settings or
 * written to them here.
 */
#include "gui/PreferencesBroadcastPageLayout.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/LayoutEnding.h"
#include "gui/PreferencesIds.h"
#include "gui/PreferencesLayoutParts.h"

using namespace prefslayout;

namespace {

// A 100-pixel caption (every one shares its identifier) beside a 220-pixel field, made in that
// order so that tabbing follows the rows.
template <typename MakeField>
void addRow(wxWindow* parent, wxSizer* box, const wxString& caption, MakeField makeField)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // Each row takes 340 pixels: 100 for the caption, 220 for the field and four borders of 5.
    // Equal widths are what line the fields up once the rows are centred, so a new row should keep
    // to 220.
    box->Add(row, 0, wxALL | kCentredBothWays, 0);
    // As the identifier is shared, a lookup by it cannot tell one caption from another.
    row->Add(makeLabel(parent, kPrefsSharedCaptionId, caption, 100), 0, wxALL | kCentredBothWays, 5);
    // The field is created only now, after its caption. Passing a finished control to addRow
    // instead would create it before the caption and so change the order of the parent's children.
    row->Add(makeField(), 0, wxALL | kCentredBothWays, 5);
}

} // namespace

wxSizer* PreferencesBroadcastPageLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    // Needed before any item is added, because the flags are checked at that moment.
    allowIgnoredSizerFlags();
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(makeLabel(parent, kPrefsBroadcastTypeCaptionId, _("Select broadcast type"), 350, wxST_NO_AUTORESIZE), 0,
             wxTOP | wxLEFT | wxRIGHT | kCentred, 10);
    auto* type = new wxBoxSizer(wxHORIZONTAL);
    top->Add(type, 0, wxBOTTOM | kCentred, 5);
    // The order fixes the selection index: Icecast2 is 0 and Shoutcast is 1.
    type->Add(makeChoice(parent, kPrefsBroadcastTypeId, 400, {_("Icecast2"), _("Shoutcast")}), 0,
              wxALL | kCentredBothWays, 5);
    // The label starts empty, so its width of 320 and wxST_NO_AUTORESIZE reserve the room for a
    // text set later.
    type->Add(makeLabel(parent, kPrefsBroadcastTypeLabelId, wxEmptyString, 320, wxALIGN_RIGHT | wxST_NO_AUTORESIZE),
              0, wxALL | kCentredBothWays, 5);

    auto* settings = new wxBoxSizer(wxHORIZONTAL);
    top->Add(settings, 0, wxALL | kCentred, 5);
    auto* left = new wxBoxSizer(wxVERTICAL);
    settings->Add(left, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 0);
    wxStaticBoxSizer* connection = makeGroupBox(parent, _("Connection"));
    left->Add(connection, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    // The function captures by reference, which holds because addRow calls it before returning and
    // does not keep it.
    addRow(parent, connection, _("Host"),
           [&] { return makeText(parent, kPrefsBroadcastHostId, _("localhost"), 220); });
    addRow(parent, connection, _("Port"),
           [&] { return makeText(parent, kPrefsBroadcastPortId, _("8000"), 220); });
    addRow(parent, connection, _("Username"),
           [&] { return makeText(parent, kPrefsBroadcastUserId, _("source"), 220); });
    // The source password lives in the settings only: the field starts empty and masked.
    addRow(parent, connection, _("Password"),
           [&] { return makeText(parent, kPrefsBroadcastPassId, wxEmptyString, 220, wxTE_PASSWORD); });
    addRow(parent, connection, _("Mount"),
           [&] { return makeText(parent, kPrefsBroadcastMountId, _("/stream1"), 220); });
    left->Add(new wxStaticLine(parent, kPrefsBroadcastLineId, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL,
                               wxStaticLineNameStr),
              0, wxALL | kCentredBothWays, 5);
    // The two literals join into one translation key with a line break inside, so any change to
    // the wording or the break needs a new entry in the catalogues.
    left->Add(makeLabel(parent, kPrefsSharedCaptionId,
                        _("Note that if you change any settings, in order\nto apply them you need to (re)start "
                          "broadcasting")),
              0, wxALL | kCentredBothWays, 0);

    wxStaticBoxSizer* stream = makeGroupBox(parent, _("Stream"));
    settings->Add(stream, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    addRow(parent, stream, _("Format"),
           [&] { return makeChoice(parent, kPrefsBroadcastEncFormatId, 220, {_("Ogg Vorbis"), _("MP3")}); });
    // The fifth bitrate reads as what the broadcaster sends for index 4.
    addRow(parent, stream, _("Bitrate"), [&] {
        // Indexes run from 0 for 64 kbps to 4 for 320 kbps. An entry of 256 kbps put between the
        // last two would move 320 to index 5.
        return makeChoice(parent, kPrefsBroadcastEncBitrateId, 220,
                          {_("64 kbps"), _("96 kbps"), _("128 kbps"), _("192 kbps"), _("320 kbps")});
    });
    addRow(parent, stream, _("Name"),
           [&] { return makeText(parent, kPrefsBroadcastStreamNameId, _("stream1"), 220); });
    addRow(parent, stream, _("Description"),
           [&] { return makeText(parent, kPrefsBroadcastStreamDescId, _("Live DJ mixing stream"), 220); });
    // No outside address is built in: the stream's website is the user's own setting.
    addRow(parent, stream, _("Website"),
           [&] { return makeText(parent, kPrefsBroadcastStreamWebId, wxEmptyString, 220); });
    addRow(parent, stream, _("Genre"),
           [&] { return makeText(parent, kPrefsBroadcastStreamGenreId, _("Live"), 220); });
    wxCheckBox* metadata = makeCheck(parent, kPrefsBroadcastUpdateMetadataId, _("Update metadata info dynamically"));
    // SetValue changes the box without sending a check box event, so no handler runs while the
    // page is being built.
    metadata->SetValue(true);
    stream->Add(metadata, 0, wxALL | kCentredBothWays, 10);
    return finishLayout(parent, top, callFit, setSizer);
}
