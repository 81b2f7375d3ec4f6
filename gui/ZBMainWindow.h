#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ZBString.h"

class ZBSkin;
class wxWindow;

// The main skin window as the application shell sees it. The render window implements it on
// screen; a headless window implements it for tests, which drive it frame by frame. Until the
// render back end exists a plain toolkit frame stands in. All members: GUI thread, unless noted.
class ZBMainWindow;

// Start-up and shutdown hooks: init runs once the window (and its skin) exist, deinit when the
// window closes. ra is the flag byte of the window's event.
using ZBMainWindowHook = void (*)(ZBMainWindow* window, bool ra);
// Called once per frame, before the skin is drawn, with the seconds since the previous frame.
using ZBFrameCallback = void (*)(float seconds);

// What the factory needs to make a main window.
struct ZBMainWindowParams {
    int32_t renderEngine = 1;     // 0 OpenGL, 1 the Direct3D-11-shaped layer
    int32_t deviceIndex = -1;     // -1: the first adapter
    int32_t windowType = 0;       // 0 main window, 1 extra screen, 2 video window
    std::string title;            // UTF-8
    int32_t id = -1;
    bool fullScreen = false;
    int x = 50, y = 50, width = 100, height = 100;
    ZBMainWindowHook init = nullptr;
    ZBMainWindowHook deinit = nullptr;
};

// The video window's parameters: at the place asked, at most 600 x 338 (both window kinds).
ZBMainWindowParams videoWindowParams(int x, int y, int width, int height, bool fullScreen);

// Files dropped on the window and the drag feedback, at window pixels. Each may be empty: an
// empty drag callback leaves the toolkit's suggested result (a wxDragResult) as it is.
struct ZBDropCallbacks {
    std::function<void(const std::vector<ZBString>& files, int x, int y)> dropped;
    std::function<int(int x, int y, int suggestion)> dragEnter;   // returns the drag result to show
    std::function<int(int x, int y, int suggestion)> dragOver;
    std::function<void(int x, int y)> dragLeave;                 // called with (-1, -1)
};

class ZBMainWindow {
public:
    virtual ~ZBMainWindow() = default;

    // Skin and control table: null while no skin engine exists.
    virtual ZBSkin* getSkin() = 0;
    // Loads a skin and sizes the window to it; false when there is no skin engine or the file
    // cannot be loaded.
    virtual bool loadSkin(const ZBString& skinFile, const ZBString& imageFile, int imageWidth, int imageHeight,
                          int imageCount, float scale) = 0;

    // Window operations.
    virtual void show(bool shown) = 0;
    virtual bool isShown() const = 0;
    // A non-forced close may be vetoed; returns whether the window is closing.
    virtual bool close(bool force) = 0;
    virtual void iconize(bool iconized) = 0;
    virtual void centreOnScreen() = 0;
    virtual bool isActive() const = 0;
    virtual void raise() = 0;
    // mode -1 toggles, 0 leaves, 1 enters full screen; returns the new state.
    virtual bool setFullScreen(int mode) = 0;
    virtual ZBString getTitle() const = 0;
    // The toolkit window (null for a headless one), to parent dialogs.
    virtual wxWindow* getToolkitWindow() = 0;

    // Sizes in pixels: the drawable area, and the primary display in physical pixels.
    virtual void getClientSize(int* width, int* height) const = 0;
    virtual void getDisplaySize(int* width, int* height) const = 0;
    // The window's place on the desktop and its outer size, as a new window of these
    // parameters would be made.
    virtual void getWindowRect(int* x, int* y, int* width, int* height) const = 0;

    // The per-frame callback; null stops it.
    virtual void setFrameCallback(ZBFrameCallback callback) = 0;
    // Starts the timer that runs the dispatcher's "main" queue on this thread.
    virtual void startMainQueueTimer() = 0;
    virtual void setDropCallbacks(const ZBDropCallbacks& callbacks) = 0;

    // The video output window: opened (when show is set and none exists) at that place; null
    // when there is none.
    virtual void openVideoWindow(bool show, int x, int y, int width, int height, bool fullScreen) = 0;
    virtual ZBMainWindow* getVideoWindow() = 0;
};

// The maker of main windows: the render back end registers its own; until then (and in tests
// that register the headless one) the given maker is used. Null restores the plain frame.
using ZBMainWindowFactory = std::function<ZBMainWindow*(const ZBMainWindowParams& params)>;
void setMainWindowFactory(ZBMainWindowFactory factory);
// Makes a main window with the registered maker. The toolkit owns a window that has a toolkit
// frame; the caller owns a headless one.
ZBMainWindow* createMainWindow(const ZBMainWindowParams& params);

// True when the "RenderMaxFramerate" setting is on: the render back end then presents frames as
// fast as it can. Set at start-up and on every change of the setting. Any thread.
extern std::atomic<bool> renderMaxFramerate;
