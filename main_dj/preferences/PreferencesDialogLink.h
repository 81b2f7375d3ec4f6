#pragma once

#include <cstdint>
#include <functional>

#include "common/ZBPreferences.h"
#include "gui/ZBPreferencesDialog.h"

// Where the options window meets the running program: the skin operations that mirror a setting
// onto a skin settings control, and the value labels beside the dialog's sliders.

// The skin drop-down of that action index (global block) selects the item of that value or
// text, without running its callbacks; the skin slider takes the value with its callbacks, as a
// user's move does. A missing skin or node is skipped. Takes the skin lock.
void selectSkinDropDownValue(int32_t control, int32_t value);
void selectSkinDropDownText(int32_t control, const char* text);
void setSkinSliderValue(int32_t control, int32_t value);
// The three operations above, for the dialog.
ZBPreferencesSkinMirror preferencesSkinMirror();

// Makes the options window, hidden: the notebook with all its pages, arranged by arrange (when
// given) before every bound control is registered, mirroring onto the main window's skin, working
// on store (may be null). It is not yet the process's dialog. GUI thread.
ZBPreferencesDialog* makePreferencesDialog(wxWindow* parent, ZBPreferences* store,
                                           const std::function<void(ZBPreferencesDialog&)>& arrange = {});

// With the dialog: the value label of a setting that has one shows the stored value (on the GUI
// thread, posted there from other threads). Other settings, and values whose type or range has
// no text, leave the labels as they are.
void showPreferenceLabel(const char* name);

// The label text of a setting's integer value, empty when the value leaves the label as it is
// (for the tests and the benchmark).
bool preferenceLabelText(const char* name, int32_t value, int32_t* labelId, wxString* text);

// The words of the crossfader curve: soft below 30, hard above 70, normal between.
ZBString crossfaderCurveText(int32_t value);
