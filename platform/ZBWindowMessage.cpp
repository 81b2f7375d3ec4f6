/*
 * Packs a notification into a heap-allocated wx event for later delivery.
 */
#include "platform/ZBWindowMessage.h"

wxDEFINE_EVENT(ZB_EVT_WINDOW_MESSAGE, wxThreadEvent);

void postWindowMessage(int64_t window, int message, int64_t wParam, int64_t lParam)
{
    if (window == 0)
        return;
    auto* handler = reinterpret_cast<wxEvtHandler*>(static_cast<intptr_t>(window));
    auto* event = new wxThreadEvent(ZB_EVT_WINDOW_MESSAGE, message);
    event->SetInt(int(wParam));
    event->SetExtraLong(long(lParam));
    // QueueEvent takes ownership, so the event is not deleted here.
    handler->QueueEvent(event);
}
