#pragma once

#include <cstdint>
#include <string>

#include "common/ZBString.h"
#include "main_dj/shell/ControlCallbacks.h"

// The main skin's list layout: two splitter images let the user move the borders between the
// browser, the current list ("playlist") and the side list, and the layout each skin file was
// left in is kept in seven float settings named "__skin_<file name>__<suffix>". After every skin
// load the stored layout is checked against the skin's width and applied, or thrown away whole.
//
// Threads: the drags run where the main skin routes its pointer events, under the skin lock; the
// restore runs on the GUI thread after a skin load and takes the lock itself.

// Drag callbacks of "img_splitter_browser" and "img_splitter_list": dx is the whole-pixel
// movement since the last call; dy is not used for the layout.
#define ZB_SKIN_LAYOUT_MOVE_CALLBACKS(X) X(FBrowserSplitterDrag) X(FListSplitterDrag)
ZB_SKIN_LAYOUT_MOVE_CALLBACKS(ZB_DECLARE_MOVE_CALLBACK)

// The suffixes of the layout settings, in the order they are written when a layout is thrown away.
inline constexpr const char* kSkinLayoutSuffixes[7] = {"browser_w",  "splitt_b_x", "playlist_w", "playlist_x",
                                                       "splitt_l_x", "sidelist_w", "sidelist_x"};
// The name of one layout setting of a skin file ("" when it would be longer than the store takes).
std::string skinLayoutKey(const ZBString& skinFile, const char* suffix);
