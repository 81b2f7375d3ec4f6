#pragma once

#include <cstdint>
#include <span>
#include <string>

class ZBPreferencesDialogBase;

// Which control of the options window shows which setting, and which skin settings control
// ("cfg_" family) mirrors it.
struct ZBPreferenceControl {
    const char* name;           // the setting
    int32_t controlId;          // the dialog's control; -1 for none
    int32_t kind;               // ZBPreferencesDialogBase::Kind
    const char* skinControl;    // the skin settings control's action name, or null
    int32_t skinControlType;    // ZBPreferencesDialogBase::SkinControlType
};

// The bound controls in the order the dialog registers them.
std::span<const ZBPreferenceControl> preferenceControls();

// Registers every bound control with the dialog, in that order.
void registerPreferenceControls(ZBPreferencesDialogBase& dialog);

// The same question as ZBPreferencesDialogBase::findBySkinControl, asked of the table itself:
// the first setting in name order that the skin control (an action index) mirrors. For the skin
// settings controls while no dialog exists.
bool findPreferenceOfSkinControl(int32_t skinControl, std::string* name, int32_t* kind);
