#pragma once

#include <cstdint>

#include "common/ZBString.h"

class ZBDrawNode;
class ZBMainWindow;

// Brings the settings store into its running state during engine start-up: prepares the skin's
// settings controls (the "cfg_" family), creates the store for path when there is none, loads it,
// announces every stored value to the change listener and inserts the default of every missing
// setting in catalogue order. GUI thread; takes the skin lock only around the controls. False
// when the store cannot be created.
bool bringUpPreferences(ZBMainWindow* window, const ZBString& preferencesPath);

// The skin's settings controls' callbacks: a slider's release and a drop-down's new item write
// the setting the control mirrors, as a change from a skin control.
void storeCfgControlValue(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
void storeCfgDropDownValue(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
