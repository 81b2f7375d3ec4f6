#pragma once

#include <cstdint>

class ZBMenu;
class ZBSkin;
class wxMenu;

// What a skin engine needs of the window that owns it. The render window implements it; tests
// use a headless one. GUI thread only.
class ZBSkinWindow {
public:
    enum Kind : int32_t { Main = 0, ExtraScreen = 1, VideoOutput = 2 };

    virtual ~ZBSkinWindow() = default;
    virtual int32_t getWindowKind() const = 0;
    // The skin engine of the window that opened this one (the main window for an extra screen),
    // or null.
    virtual ZBSkin* getOwnerSkin() const = 0;
    // -1 toggles, 0 leaves, 1 enters full screen.
    virtual void setFullScreenState(int32_t mode) = 0;
    // Shows a cursor kind of the skin engine (ZBSkin::setCursor, ZBSkin::stockCursorOf).
    virtual void setCursorKind(int32_t kind) { (void)kind; }
    // A command identifier for an item of a skin menu, which the window turns back into
    // ZBMenu::fireSelection when the item is chosen; negative when none is left.
    virtual int32_t allocMenuCommandId(ZBMenu* menu, int32_t item)
    {
        (void)menu;
        (void)item;
        return -1;
    }
    // The menu is going away: its commands must never reach it again (identifiers stay used).
    virtual void releaseMenuCommands(ZBMenu* menu) { (void)menu; }
    // Pops a menu up at a window pixel and runs its loop (never under the skin lock).
    virtual void popupMenu(wxMenu* menu, int32_t x, int32_t y)
    {
        (void)menu;
        (void)x;
        (void)y;
    }
};
