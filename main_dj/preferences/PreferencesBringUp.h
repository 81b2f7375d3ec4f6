#pragma once

#include <cstdint>

#include "common/ZBString.h"

class ZBDrawNode;
class ZBMainWindow;
class ZBSkin;

// Engine start-up, GUI thread. The first call prepares the skin's settings controls (the "cfg_"
// family) and builds the options window, hidden: its pages pruned, its lists filled, its controls
// bound; it becomes the process's dialog. Every call then brings the settings store into its
// running state: creates it for path when there is none, gives it to the dialog, loads it,
// announces every stored value and inserts the default of every missing setting. Without a window
// toolkit (a headless run) there is no dialog and only the store is brought up. False when the
// dialog or the store cannot be created.
bool buildPreferencesDialog(ZBMainWindow* window, const ZBString& preferencesPath);

// After every skin load, GUI thread: a load makes the settings controls anew with the skin's own
// captions, so their items and callbacks are set again and the stored values shown.
void refreshCfgControls(ZBSkin& skin);

// Engine shutdown, GUI thread: the dialog lets go of the store, stops being the process's dialog
// and is destroyed (a modal run of it is ended first). Nothing without a dialog.
void destroyPreferencesDialog();

// The skin's settings controls' callbacks: a slider's release and a drop-down's new item write
// the setting the control mirrors, as a change from a skin control.
void storeCfgControlValue(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
void storeCfgDropDownValue(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
