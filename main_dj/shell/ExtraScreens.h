#pragma once

#include <functional>
#include <string>
#include <vector>

#include "opengl_directx/ZBWindowEvent.h"

class ZBRenderWindow;

// Extra screens: a second skin window on another monitor, asked for by skin or controller
// scripts by a screen name and a monitor specification. A specification is one or more
// alternatives joined by "|||"; an alternative ending in "***" matches every monitor whose name
// contains the text before it (the suffix alone matches every monitor), any other alternative
// matches the monitor of exactly that name. Monitors are tried in the enumerator's order and the
// first that matches any alternative wins.
//
// The list and the windows belong to the GUI thread: every function here runs there. The script
// calls arrive there already; a call from another thread is handed to the "main" queue.

// The skin every extra window shows.
constexpr const char* kExtraScreenSkinKey = "controller1";

struct ZBExtraScreen {
    std::string screenName;       // unique in the list; also the title of its window (UTF-8)
    std::string matchedMonitor;   // the monitor it opened on; "" until it opened
    std::string specification;    // as the caller gave it
    bool opened = false;
};

// The list in the order the screens were asked for.
const std::vector<ZBExtraScreen>& getExtraScreens();

// False when the name is listed already (nothing else happens). Otherwise lists the screen, also
// when no monitor matches or its window fails (a display change retries it), and answers true.
// From another thread the request is posted and the answer is true.
bool openExtraScreen(const std::string& screenName, const std::string& specification);
// Opens the window on the first matching monitor and names it in matchedMonitor; true when a
// window came up. An empty specification matches nothing.
bool openExtraScreenOnMonitor(const std::string& screenName, const std::string& specification,
                              std::string& matchedMonitor);
// A skin window of kind 1 on that monitor, showing the skin of that key (the default skin when
// the key is unknown); full screen when asked or when the skin fills the monitor, else centred
// when asked. Null when no skin fits or it does not load.
ZBRenderWindow* createExtraWindow(const std::string& title, const std::string& skinKey, int screenWidth,
                                  int screenHeight, int screenX, int screenY, bool fullScreen, bool centre);
// Closes the window of that title by force; a script's request also forgets the screen. False
// when no window has that title (the list stays as it is).
bool closeExtraScreen(const std::string& screenName, bool isJSRequest);
// After a display change: closes and forgets the screens whose monitor is gone, then tries the
// screens that never opened again.
void displayMonitorsListChanged();

// The extra windows' event and render callbacks. Input reaches the window's skin; a close asks
// the user first (true refuses it). Frame event 5 draws the skin. Render thread for the second.
bool extra_InputCallback(ZBWindowEvent event, ZBRenderWindow* window);
bool extra_RenderCallback(double seconds, int frameEvent, ZBRenderWindow* window);

// Tests: where extra windows come from and how they close by title. An empty maker restores the
// render windows.
struct ZBExtraWindowOps {
    std::function<bool(const std::string& title, int width, int height, int x, int y)> open;
    std::function<bool(const std::string& title)> close;
};
void setExtraWindowOpsForTesting(ZBExtraWindowOps ops);
void clearExtraScreensForTesting();
