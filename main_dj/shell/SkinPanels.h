#pragma once

#include <cstdint>

class ZBDrawNode;
class ZBSkin;

// The skin's panel band: one panel (a group the skin names "_panel_<name>") shows at a time, the
// others hide, and the tab button of the shown one ("_tab_<name>") is lit. The panels, in tab
// order: effects, sampler, video, karaoke, recording. A skin without them is left alone. GUI
// thread, under the skin lock.

// Binds the tab buttons to showSkinPanel and shows the panel chosen last (the effects panel at
// first). Runs after every skin load: the named nodes are new each time.
void bindSkinPanels(ZBSkin& skin);
// The tabs' press callback: the tag is the panel's place in the tab order; other values do
// nothing.
void showSkinPanel(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
// The panel shown now (its place in the tab order).
int32_t getShownSkinPanel();
