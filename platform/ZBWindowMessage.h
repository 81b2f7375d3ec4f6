#pragma once

#include <cstdint>

#include <wx/event.h>

// Numbered notifications to a window, as queued wx events. A window handle is the address of the
// window's wxEvtHandler as a 64-bit integer (0: no window). The event's id is the message number;
// GetInt() is the first parameter and GetExtraLong() the second.
wxDECLARE_EVENT(ZB_EVT_WINDOW_MESSAGE, wxThreadEvent);

// Any thread. Queues the message for the window's thread; nothing with window 0.
void postWindowMessage(int64_t window, int message, int64_t wParam, int64_t lParam);
