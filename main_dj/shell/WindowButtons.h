#pragma once

#include <cstdint>

class ZBDrawNode;

// The skin's window buttons (release): close asks the main window to close, so the user is
// asked first; maximize toggles full screen; minimize iconizes. Nothing without a main window.
#define ZB_WINDOW_BUTTON_CONTROL_CALLBACKS(X) X(FClose) X(FMaximize) X(FMinimize)
#define ZB_DECLARE_WINDOW_CALLBACK(name) void name(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
ZB_WINDOW_BUTTON_CONTROL_CALLBACKS(ZB_DECLARE_WINDOW_CALLBACK)
#undef ZB_DECLARE_WINDOW_CALLBACK
