/*
 * Builds the page as a skin row above two columns of options. The left column is a list of check
 * boxes made from a table; the right one holds the slider rows made by addSliderRow and then a
 * second table of check boxes. The order of the tables and calls is both the order on screen and
 * the order in which Tab moves. Starting values are fixed here, and no event is bound, so keeping
 * a slider and its value label in step is left to other code.
 */
#include "gui/PreferencesGeneralPageLayout.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "gui/LayoutEnding.h"
#include "gui/PreferencesIds.h"
#include "gui/PreferencesLayoutParts.h"

using namespace prefslayout;

namespace {

// A caption, its slider and the label that shows the slider's value in words.
void addSliderRow(wxWindow* parent, wxSizer* column, int captionId, const wxString& caption, int sliderId,
                  int minimum, int maximum, int value, int labelId, const wxString& valueText)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // The border of 5 counts only together with a side flag such as wxALL. None is given, so the
    // distance between rows comes from the borders of the controls inside.
    column->Add(row, 0, kCentred, 5);
    // Every caption gets the same width of 150, so the sliders of all rows start at the same
    // distance from the row's left edge.
    row->Add(makeLabel(parent, captionId, caption, 150, wxALIGN_RIGHT | wxST_NO_AUTORESIZE), 0,
             wxALL | kCentredBothWays, 5);
    // makeSlider takes the value before the limits, while addSliderRow takes it after them. All
    // are plain integers, so the compiler cannot catch a mix-up: a call with 1, 6, 3 must arrive
    // here as 3, 1, 6.
    row->Add(makeSlider(parent, sliderId, value, minimum, maximum, 80), 0, wxALL | kCentredBothWays, 5);
    row->Add(makeLabel(parent, labelId, valueText), 0, wxALL | kCentredBothWays, 5);
}

} // namespace

wxSizer* PreferencesGeneralPageLayout(wxWindow* parent, bool callFit, bool setSizer)
{
    // Called ahead of the first Add, since each added item has its flags checked.
    allowIgnoredSizerFlags();
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(makeLabel(parent, kPrefsSkinCaptionId, _("Select User Interface (skin)"), 390, wxST_NO_AUTORESIZE), 0,
             wxTOP | wxLEFT | wxRIGHT | kCentred, 10);

    auto* skinRow = new wxBoxSizer(wxHORIZONTAL);
    // wxEXPAND gives the row the full width of the page, but its items have proportion 0, so spare
    // width stays unused at the end of the row.
    top->Add(skinRow, 0, wxALL | wxEXPAND | kCentred, 5);
    skinRow->Add(makeChoice(parent, kPrefsUserInterfaceId, 450, {_("Item1"), _("Item2")}), 0, wxALL | kCentred, 5);
    // A fixed gap of 42 pixels, 32 plus a border of 5 on both sides, between the choice and the
    // version label.
    skinRow->Add(32, 20, 0, wxALL | kCentredBothWays, 5);
    skinRow->Add(makeLabel(parent, kPrefsVersionLabelId, _("v2.0.0.0"), -1, wxALIGN_RIGHT), 0,
                 wxALL | kCentredBothWays, 5);
    skinRow->Add(makeButton(parent, kPrefsDataFolderButtonId, _("Data Folder")), 0, wxALL | kCentredBothWays, 5);
    // This button is created on every platform, although Full Disk Access is a macOS permission.
    skinRow->Add(makeButton(parent, kPrefsFullDiskAccessButtonId, _("Enable Full Disk Access")), 0,
                 wxALL | kCentredBothWays, 5);

    // No side flag is given, so the border does not count and the spacer takes just 4 pixels,
    // unlike the one at the end of the page, which takes 14.
    top->Add(20, 4, 0, kCentredBothWays, 5);

    auto* options = new wxBoxSizer(wxHORIZONTAL);
    top->Add(options, 0, wxALL | kCentredBothWays, 5);
    auto* left = new wxBoxSizer(wxVERTICAL);
    options->Add(left, 0, wxALL | kCentredBothWays, 0);
    // The table is built anew on each call, so the labels are translated into the language set at
    // that time. A static table would keep the language of the first call.
    const struct {
        int id;
        wxString label;
    } behaviour[] = {
        {kPrefsShowHintsId, _("Show Hints (tooltips)")},
        {kPrefsSearchInMiddleOfWordsId, _("Search in the middle of words")},
        {kPrefsResetDeckAfterLoadId, _("Reset Deck after Load")},
        {kPrefsResetPitchAfterAutoMixId, _("Reset Pitch after Auto-Mix")},
        {kPrefsUseSlowPitchResetId, _("Use Slow Speed/Pitch Reset")},
        {kPrefsBeatMatchingWhenAutoMixId, _("Beat-Matching when Auto-Mix")},
        {kPrefsRememberSongEqId, _("Remember Song Equalizer Settings")},
        {kPrefsUseAutoGainId, _("Detect Automatic Gain")},
        {kPrefsUseAutoCueingId, _("Use Auto-Cueing when loading/Auto-Mixing")},
        {kPrefsUseSoftAutoCueDetectionId, _("Use soft sounds for Auto-Cue detection")},
        {kPrefsUseSlipModeForLoopsId, _("Use Slip mode for looping")},
        {kPrefsHighQualityTimeStretchId, _("High-quality Time-stretching")},
        {kPrefsUseSyncLockId, _("Use sync-lock when possible")},
        {kPrefsUseSplitAudioId, _("ZIDuzarOD - eq knobs stems: Vocals, Instruments, Drums")},
    };
    for (const auto& check : behaviour)
        left->Add(makeCheck(parent, check.id, check.label), 0, wxALL | kCentred, 5);

    // The right column is filled after the left one is complete, so Tab runs down the left column
    // before it enters this one.
    auto* right = new wxBoxSizer(wxVERTICAL);
    options->Add(right, 0, wxALL | kCentredBothWays, 0);
    // The numbers are minimum, maximum and starting value, and the last text must describe that
    // value: 100 in a range of 10 to 200 goes with 10.0s. Nothing computes the text here, so a new
    // starting value needs a new text too.
    addSliderRow(parent, right, kPrefsFadeTimeCaptionId, _("Auto-Mix Fade Time"), kPrefsAutoMixFadeTimeId, 10, 200,
                 100, kPrefsAutoMixFadeTimeLabelId, _("10.0s"));
    addSliderRow(parent, right, kPrefsLimitTrackCaptionId, _("Auto-Mix Limit Track"), kPrefsAutoMixLimitTrackId, 0,
                 10, 0, kPrefsAutoMixLimitTrackLabelId, _("no limit"));
    // The pitch range slider holds a step from 1 to 6, not a percentage: step 3 is shown as 16%.
    addSliderRow(parent, right, kPrefsPitchRangeCaptionId, _("Pitch/Tempo Range"), kPrefsPitchRangeId, 1, 6, 3,
                 kPrefsPitchRangeLabelId, _("16%"));
    // The doubled ampersand shows as a single one, because wxWidgets takes a lone ampersand in a
    // label as the mark of a shortcut letter.
    addSliderRow(parent, right, kPrefsCutoffFilterCaptionId, _("Cutoff Filter Mode"), kPrefsCutoffFilterId, 1, 3, 2,
                 kPrefsCutoffFilterLabelId, _("LowPass && HighPass"));
    addSliderRow(parent, right, kPrefsCrossfaderCurveCaptionId, _("Crossfader Curve"), kPrefsCrossfaderCurveId, 0,
                 100, 50, kPrefsCrossfaderCurveLabelId, _("smooth - hard"));
    addSliderRow(parent, right, kPrefsSamplerModeCaptionId, _("Sampler Mode"), kPrefsSamplerModeId, 0, 2, 0,
                 kPrefsSamplerModeLabelId, _("normal"));
    addSliderRow(parent, right, kPrefsKeyStepperCaptionId, _("Key Stepper"), kPrefsKeyStepperSemitoneId, 1, 3, 1,
                 kPrefsKeyStepperLabelId, _("Quarter semitone"));
    addSliderRow(parent, right, kPrefsKeyNotationCaptionId, _("Key Notation"), kPrefsKeyNotationId, 1, 5, 1,
                 kPrefsKeyNotationLabelId, _("Open Key + Standard"));
    // Separates the sliders from the check boxes by 30 pixels: 20 plus the border above and below.
    right->Add(20, 20, 0, wxALL | kCentredBothWays, 5);
    const struct {
        int id;
        wxString label;
    } keys[] = {
        {kPrefsKeyNotationUseFlatsId, _("Show flats (b) instead of sharps (#)")},
        {kPrefsKeyNotationUseColorsId, _("Show color-coded musical keys")},
        {kPrefsDetectMusicalKeyId, _("Detect Musical Key")},
        {kPrefsDetectMusicalKeyOverwriteId, _("Overwrite existing musical key when analyzing")},
        {kPrefsAutoKeySyncId, _("Auto match musical key when beat sync/match")},
    };
    // These boxes join the same column as the sliders, so they appear beneath them in table order.
    for (const auto& check : keys)
        right->Add(makeCheck(parent, check.id, check.label), 0, wxALL | kCentred, 5);
    right->Add(20, 20, 0, wxALL | kCentredBothWays, 5);

    top->Add(20, 4, 0, wxALL | kCentredBothWays, 5);
    return finishLayout(parent, top, callFit, setSizer);
}
