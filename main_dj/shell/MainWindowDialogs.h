#pragma once

#include <cstdint>

#include "common/ZBString.h"

class ZBDrawNode;
class ZBInfoWindow;

// The main window's own small windows: the about box and the info window. Their callbacks are
// reached from the skin ("about", "about2", "show_info_window") and from the window's About
// command. GUI thread only.

#define ZB_MAIN_WINDOW_DIALOG_CALLBACKS(X) X(FAbout) X(FShowInfoWindow)

#define ZB_DECLARE_MAIN_WINDOW_DIALOG_CALLBACK(name) \
    void name(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
ZB_MAIN_WINDOW_DIALOG_CALLBACKS(ZB_DECLARE_MAIN_WINDOW_DIALOG_CALLBACK)
#undef ZB_DECLARE_MAIN_WINDOW_DIALOG_CALLBACK

// The about box's text: product, platform and version, with " (IDE)" when started so.
ZBString aboutText();

// The info window once made: null before the first use and once it was destroyed (with its
// parent at the end of the program).
ZBInfoWindow* getInfoWindow();
