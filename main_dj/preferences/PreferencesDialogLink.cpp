/*
 * Joins the options window to the running program in two directions. Settings go out to the main
 * window's skin through three functions that take the skin lock, find the control and set it;
 * preferencesSkinMirror bundles them for the dialog. Setting values come back as words through a
 * table that pairs a setting's name with its label id and a formatting function.
 * makePreferencesDialog builds the window in a fixed order, and showPreferenceLabel later
 * refreshes one label from the store on the GUI thread.
 */
#include "main_dj/preferences/PreferencesDialogLink.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "common/ZBLanguage.h"
#include "common/ZBVocabulary.h"
#include "database/KeyNotation.h"
#include "dsp/engine/ZBMixer.h"
#include "gui/PreferencesIds.h"
#include "gui/PreferencesNotebookLayout.h"
#include "gui/ZBPreferencesControls.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/mixer/MixerControls.h"

namespace {

// The node belongs to the skin, so callers hold MainSkinLock from before this lookup until they
// are done with the pointer. Null stands for no skin, no action or no such control, and the
// callers' casts and tests pass over it.
ZBDrawNode* globalControl(int32_t control)
{
    ZBSkin* skin = mainWindowSkin();
    return skin && control != kZBActionNone ? skin->getControl(control, -1) : nullptr;
}

wxString fromUtf8(const char* text)
{
    return wxString::FromUTF8(text);
}

// The label text of each setting that has a value label; false leaves the label as it is.
using LabelFormat = bool (*)(int32_t value, wxString* text);

// The value counts tenths of a second: 75 gives 75 / 10 = 7 and 75 % 10 = 5, shown as "7.5 s".
bool fadeTimeText(int32_t tenths, wxString* text)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d.%d s", tenths / 10, tenths % 10);
    *text = fromUtf8(buffer);
    return true;
}

// The limit counts half minutes.
bool limitTrackText(int32_t halfMinutes, wxString* text)
{
    char buffer[32];
    // Zero and one have wording of their own. From two on, the halves become minutes and the odd
    // one 30 seconds: 5 gives "2m30s", and 4 gives "2m0s".
    if (halfMinutes == 0)
        std::snprintf(buffer, sizeof buffer, "no limit");
    else if (halfMinutes == 1)
        std::snprintf(buffer, sizeof buffer, "30s");
    else
        std::snprintf(buffer, sizeof buffer, "%dm%ds", halfMinutes / 2, (halfMinutes % 2) * 30);
    *text = fromUtf8(buffer);
    return true;
}

bool pitchRangeText(int32_t value, wxString* text)
{
    // Values count from 1, so 3 picks kRanges[2], "16%". Outside 1 to 6 the label is emptied, not
    // left as it is, because the function still returns true.
    static constexpr const char* kRanges[] = {"4%", "8%", "16%", "24%", "32%", "50%"};
    *text = value >= 1 && value <= 6 ? fromUtf8(kRanges[value - 1]) : wxString();
    return true;
}

bool cutoffFilterText(int32_t value, wxString* text)
{
    // The doubled ampersand shows as a single one: wxWidgets takes a lone "&" in a label as the
    // mark of a shortcut letter.
    static constexpr const char* kFilters[] = {"LowPass", "LowPass && HighPass", "HighPass"};
    *text = value >= 1 && value <= 3 ? fromUtf8(kFilters[value - 1]) : wxString();
    return true;
}

bool crossfaderCurveLabel(int32_t value, wxString* text)
{
    *text = crossfaderCurveText(value).toWxString();
    return true;
}

bool samplerModeText(int32_t value, wxString* text)
{
    static constexpr const char* kModes[] = {"Normal", "Stutter", "Instant"};
    // Unlike the pitch range, an unknown mode returns false before the text is written, so the
    // label keeps its old words. The modes count from 0.
    if (value < 0 || value > 2)
        return false;
    *text = fromUtf8(kModes[value]);
    return true;
}

bool keyStepperText(int32_t value, wxString* text)
{
    static constexpr const char* kSteps[] = {"Full semitone", "Half semitone", "Quarter semitone"};
    // The steps count from 1, hence the value - 1 below; other values leave the label alone.
    if (value < 1 || value > 3)
        return false;
    *text = fromUtf8(kSteps[value - 1]);
    return true;
}

bool keyNotationText(int32_t value, wxString* text)
{
    *text = fromUtf8(getKeyNotationName(value));
    return true;
}

bool singersText(int32_t value, wxString* text)
{
    char buffer[48];
    // The plural ending is dropped for exactly 1, so 0 reads "0 singers".
    std::snprintf(buffer, sizeof buffer, "%d singer%s", value, value == 1 ? "" : "s");
    *text = fromUtf8(buffer);
    return true;
}

// The filler player's volume is shown as its channel's level, whatever the stored value.
bool fillerVolumeText(int32_t, wxString* text)
{
    // Without a mixer or an assigned slot the level is taken as 0 dB, so the label still gets a
    // text.
    const float dB = mixer && mixZoneMixerSlot >= 0 ? mixer->getSourceVolumeDb(mixZoneMixerSlot) : 0.0f;
    char buffer[16];
    formatDecibelText(dB, buffer);
    *text = fromUtf8(buffer);
    return true;
}

// Ties one setting to the label that shows it. The name must equal the setting's key in the store,
// as showPreferenceLabel uses the same string for both lookups.
struct ValueLabel {
    std::string_view name;
    int32_t labelId;
    LabelFormat format;
    // The text depends on the value alone, so the widest one is known when the dialog is made.
    bool sizedOnce = true;
};

// A new value label needs just a row here. One whose text depends on more than the value must set
// sizedOnce to false, as the filler volume does: its text comes from the mixer, so trying out
// slider values would measure the same text again and again.
constexpr ValueLabel kValueLabels[] = {
    {"AutoMixFadeTime", kPrefsAutoMixFadeTimeLabelId, fadeTimeText},
    {"AutoMixLimitTrack", kPrefsAutoMixLimitTrackLabelId, limitTrackText},
    {"PitchRange", kPrefsPitchRangeLabelId, pitchRangeText},
    {"CutoffFilter", kPrefsCutoffFilterLabelId, cutoffFilterText},
    {"CrossfaderCurve", kPrefsCrossfaderCurveLabelId, crossfaderCurveLabel},
    {"SamplerMode", kPrefsSamplerModeLabelId, samplerModeText},
    {"KeyStepperSemitone", kPrefsKeyStepperLabelId, keyStepperText},
    {"KeyNotation", kPrefsKeyNotationLabelId, keyNotationText},
    {"BMQSingersNum", kPrefsBMQSingersNumLabelId, singersText},
    {"BMQFillerPlayerVolume", kPrefsBMQFillerPlayerVolumeLabelId, fillerVolumeText, false},
};

const ValueLabel* findValueLabel(std::string_view name)
{
    for (const ValueLabel& label : kValueLabels)
        if (label.name == name)
            return &label;
    return nullptr;
}

// A label that resizes itself measures its text again at every change, which costs more than the
// rest of showing the change. So each value label whose texts follow from its slider's range is
// made as wide as the widest of them once, and keeps that width.
void sizeValueLabels(ZBPreferencesDialog& dialog)
{
    for (const ValueLabel& label : kValueLabels) {
        // The name is copied into a std::string because a string_view does not promise the closing
        // zero that findRow's C string needs.
        const ZBPreferencesDialogBase::Row* row = dialog.findRow(std::string(label.name).c_str());
        auto* text = dynamic_cast<wxStaticText*>(dialog.FindWindow(label.labelId));
        auto* slider = row ? dynamic_cast<wxSlider*>(dialog.FindWindow(row->controlId)) : nullptr;
        if (!label.sizedOnce || !text || !slider)
            continue;
        // Measuring puts each candidate into the real label, so that its own font counts; the text
        // shown before is put back afterwards.
        const wxString shown = text->GetLabel();
        int widest = text->GetBestSize().GetWidth();
        // Many values can share one text. A crossfader slider from 0 to 100 has 101 values but
        // three words, so three measurements are enough.
        std::set<wxString> measured;
        for (int value = slider->GetMin(); value <= slider->GetMax(); ++value) {
            wxString candidate;
            if (!label.format(value, &candidate) || !measured.insert(candidate).second)
                continue;
            text->SetLabel(candidate);
            widest = std::max(widest, text->GetBestSize().GetWidth());
        }
        text->SetLabel(shown);
        // Without this flag wxStaticText would resize itself to its text at the next SetLabel and
        // lose the width found here.
        text->SetWindowStyleFlag(text->GetWindowStyleFlag() | wxST_NO_AUTORESIZE);
        text->SetMinSize(wxSize(widest, -1));
        text->SetSize(wxSize(widest, text->GetSize().GetHeight()));
    }
    // The labels' new minimum widths can need more room, so the dialog is fitted again and its
    // smallest size raised to match.
    if (wxSizer* sizer = dialog.GetSizer())
        sizer->SetSizeHints(&dialog);
}

}  // namespace

void selectSkinDropDownValue(int32_t control, int32_t value)
{
    MainSkinLock lock;
    if (auto* dropDown = dynamic_cast<ZBNodeDropDown*>(globalControl(control)))
        dropDown->setSelectionByValue(value, false);
}

void selectSkinDropDownText(int32_t control, const char* text)
{
    MainSkinLock lock;
    // The cast and the test for text share one condition, so a null text never reaches ZBString.
    if (auto* dropDown = dynamic_cast<ZBNodeDropDown*>(globalControl(control)); dropDown && text)
        dropDown->setSelectionByText(ZBString(text), false);
}

void setSkinSliderValue(int32_t control, int32_t value)
{
    MainSkinLock lock;
    if (ZBDrawNode* slider = globalControl(control))
        setValue(slider, value, true, true);
}

ZBPreferencesSkinMirror preferencesSkinMirror()
{
    ZBPreferencesSkinMirror mirror;
    mirror.selectDropDownValue = selectSkinDropDownValue;
    mirror.selectDropDownText = selectSkinDropDownText;
    mirror.setSliderValue = setSkinSliderValue;
    return mirror;
}

ZBPreferencesDialog* makePreferencesDialog(wxWindow* parent, ZBPreferences* store,
                                           const std::function<void(ZBPreferencesDialog&)>& arrange)
{
    // The dialog is filled in steps that build on each other: the notebook makes the controls, and
    // registration makes the rows that sizeValueLabels then looks up to find each slider.
    auto* dialog = new ZBPreferencesDialog(parent, wxID_ANY, getLanguageText(getTextId("txt_preferences")).toWxString(),
                                           wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "-");
    PreferencesNotebookLayout(dialog, true, true);
    if (arrange)
        arrange(*dialog);
    registerPreferenceControls(*dialog);
    sizeValueLabels(*dialog);
    // Set before the store, so that anything setPreferences passes on to the skin already finds
    // its functions.
    dialog->setSkinMirror(preferencesSkinMirror());
    dialog->setPreferences(store);
    return dialog;
}

ZBString crossfaderCurveText(int32_t value)
{
    // Both limits belong to the middle: 29 is soft, 30 and 70 are normal, 71 is hard.
    const char* word = value < 30 ? "txt_soft" : value > 70 ? "txt_hard" : "txt_normal";
    return languageText(word);
}

bool preferenceLabelText(const char* name, int32_t value, int32_t* labelId, wxString* text)
{
    // When the result is false neither output has been written, since the formats that refuse a
    // value do so before touching the text. A true result can still carry an empty text, as for a
    // pitch range of 7.
    const ValueLabel* label = name ? findValueLabel(name) : nullptr;
    if (!label || !label->format(value, text))
        return false;
    *labelId = label->labelId;
    return true;
}

void showPreferenceLabel(const char* name)
{
    // Settings without a label end here, so nothing is posted to the GUI thread for them.
    if (!name || !findValueLabel(name) || !getPreferencesDialog())
        return;
    // The text is made from the value stored when it is shown, so a label posted from another
    // thread never ends on an older value than the store's.
    ZBPreferencesDialog::onGuiThread([key = std::string(name)](ZBPreferencesDialog& dialog) {
        // Runs possibly long after the caller has returned, which is why the lambda owns a copy of
        // the name. The store is asked for here too, and may be null.
        ZBPreferences* store = dialog.getPreferences();
        int32_t value = 0, labelId = 0;
        wxString text;
        if (store && store->getInt(key.c_str(), &value) && preferenceLabelText(key.c_str(), value, &labelId, &text))
            dialog.setLabelText(labelId, text);
    });
}
