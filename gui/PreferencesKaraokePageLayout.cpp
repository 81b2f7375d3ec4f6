/*
 * Builds one notebook page from top to bottom in a vertical sizer and ends in finishLayout, which
 * gets callFit and setSizer. Two local helpers add slider rows and check boxes; the controls are
 * children of the page and the sizers only place them, so the order of creation also gives the Tab
 * order. Starting values and value texts are fixed here and nothing reacts to changes: the
 * preferences dialog finds the controls by identifier afterwards, so a changed identifier breaks
 * that binding rather than the layout.
 */
#include "gui/PreferencesKaraokePageLayout.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/LayoutEnding.h"
#include "gui/PreferencesIds.h"
#include "gui/PreferencesLayoutParts.h"

using namespace prefslayout;

namespace {

// Puts caption, slider and value label side by side. The slider runs from 0 to maximum; valueText
// is shown as given, not worked out from value, so a caller must keep the two in step. Mind the
// order: maximum comes before value here, but after it in makeSlider.
void addSliderRow(wxWindow* parent, wxSizer* top, int captionId, const wxString& caption, int sliderId, int maximum,
                  int value, int labelId, const wxString& valueText)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 0, kCentred, 5);
    // With wxST_NO_AUTORESIZE the caption keeps its size when its text changes; the value label
    // below lacks the style and resizes to a new text.
    row->Add(makeLabel(parent, captionId, caption, -1, wxALIGN_RIGHT | wxST_NO_AUTORESIZE), 0,
             wxALL | kCentredBothWays, 5);
    row->Add(makeSlider(parent, sliderId, value, 0, maximum, 80), 0, wxALL | kCentredBothWays, 5);
    row->Add(makeLabel(parent, labelId, valueText), 0, wxALL | kCentredBothWays, 5);
}

void addCheck(wxWindow* parent, wxSizer* sizer, int id, const wxString& label)
{
    sizer->Add(makeCheck(parent, id, label), 0, wxALL | kCentred, 5);
}

} // namespace

wxSizer* PreferencesKaraokePageLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    allowIgnoredSizerFlags();
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(20, 4, 0, wxALL | kCentredBothWays, 5);
    // Maximum 5 and start 3: the slider offers 0 to 5, and the text agrees with the 3.
    addSliderRow(parent, top, kPrefsFadeTimeCaptionId, _("Show next singers list on video output"),
                 kPrefsBMQSingersNumId, 5, 3, kPrefsBMQSingersNumLabelId, _("3 singers"));
    // 127 of 127 is full scale, hence the starting text of 100%.
    addSliderRow(parent, top, kPrefsFillerVolumeCaptionId, _("Background music / filler player volume"),
                 kPrefsBMQFillerPlayerVolumeId, 127, 127, kPrefsBMQFillerPlayerVolumeLabelId, _("100%"));
    addCheck(parent, top, kPrefsBMQEnableFillerPlayerId,
             _("Use case/preview player as background music / filler player"));
    addCheck(parent, top, kPrefsBMQFillerPlayerAlwaysNewTrackId,
             _("Always start a new track when filler music player resumes"));
    top->Add(20, 20, 0, wxALL | kCentredBothWays, 5);
    addCheck(parent, top, kPrefsBMQEnableSingersTickerId, _("Enable next singers list scrolling text (ticker)"));

    auto* ticker = new wxBoxSizer(wxHORIZONTAL);
    top->Add(ticker, 0, wxALL | kCentred, 0);
    ticker->Add(makeLabel(parent, kPrefsSharedCaptionId, _("Custom ticker message")), 0, wxALL | kCentredBothWays, 5);
    ticker->Add(makeText(parent, kPrefsBMQTickerCustomMessageId, _("* * *"), 300), 0, wxALL | kCentredBothWays, 5);
    ticker->Add(new wxColourPickerCtrl(parent, kPrefsBMQTickerTextColorId, wxColour(0, 0, 0), wxDefaultPosition,
                                       wxDefaultSize, 0, wxDefaultValidator, wxColourPickerCtrlNameStr),
                0, wxALL | kCentred, 5);

    addCheck(parent, top, kPrefsBMQKeepEmptySingersId, _("Keep singers in rotation, even without songs"));
    auto* emptySingers = new wxBoxSizer(wxHORIZONTAL);
    top->Add(emptySingers, 0, wxALL | kCentred, 0);
    // Goes into the row's sizer instead of top, so that the message field lands beside the check
    // box.
    addCheck(parent, emptySingers, kPrefsBMQShowEmptySingersId, _("Show singers without songs"));
    emptySingers->Add(makeText(parent, kPrefsBMQCustomMessagePickSongId, _("Pick a song"), 300), 0,
                      wxALL | kCentredBothWays, 5);
    addCheck(parent, top, kPrefsBMQEnableFixedRotationId,
             _("Fixed rotation (add a new singer after the last added singer)"));
    top->Add(20, 20, 0, wxALL | kCentredBothWays, 5);

    wxStaticBoxSizer* background = makeGroupBox(parent, _("Karaoke Singers List video output"));
    top->Add(background, 0, wxALL | kCentred, 5);
    // The parent is still the page: the box is a sibling of these controls, and only its sizer
    // places them inside the frame.
    addCheck(parent, background, kPrefsBMQBackgroundEnabledId,
             _("Enable custom background (image or video) for Singers List"));
    auto* file = new wxBoxSizer(wxHORIZONTAL);
    background->Add(file, 0, wxBOTTOM | kCentred, 5);
    file->Add(makeText(parent, kPrefsBMQBackgroundFileId, wxEmptyString, 337, wxTE_READONLY), 0,
              wxALL | kCentredBothWays, 5);
    file->Add(makeButton(parent, kPrefsChooseBackgroundButtonId, _("Choose image or video")), 0,
              wxALL | kCentredBothWays, 5);
    return finishLayout(parent, top, callFit, setSizer);
}
