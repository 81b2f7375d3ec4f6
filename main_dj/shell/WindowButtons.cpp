/*
 * Passes the skin's window buttons on to the main window. Each callback reports to the observer
 * first, so the press is noted even when there is no main window to act on.
 */
#include "main_dj/shell/WindowButtons.h"

#include "gui/ZBMainWindow.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/EngineGlobals.h"

void FClose(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FClose", value, tag, deck, node);
    // Not forced: the window asks the user before it goes, and may stay.
    if (mainWindow)
        mainWindow->close(false);
}

void FMaximize(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FMaximize", value, tag, deck, node);
    // -1 asks for a toggle, unlike the 1 passed after an exactly fitting skin load.
    if (mainWindow)
        mainWindow->setFullScreen(-1);
}

void FMinimize(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FMinimize", value, tag, deck, node);
    if (mainWindow)
        mainWindow->iconize(true);
}
