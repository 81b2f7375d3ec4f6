#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "gui/ZBMainWindow.h"
#include "gui/ZBSkinWindow.h"

class wxTimer;
class ZBRenderContext;

// A main window without a screen: a skin engine with its control table (a skin file loads, no
// graphics), the hooks, the per-frame callback and the "main" queue, as the render window runs
// them. Driven (the default, for tests), time passes only when the caller runs frames; undriven,
// a timer posts one frame tick every 1/30 s and another runs the "main" queue, as on screen.
// The first frame places the nodes in the window and runs the start-up hook; close runs the
// shutdown hook once. The caller owns it. GUI thread.
//
// Given a render context, each frame also draws the skin into it after the frame callback, as
// the render window's frame does; skin menus are numbered as on screen and a pop-up is counted
// (no menu shows), and a test picks an item by its command.
class ZBHeadlessMainWindow : public ZBMainWindow, public ZBSkinWindow {
public:
    static constexpr float kUndrivenFrameSeconds = 1.0f / 30.0f;

    explicit ZBHeadlessMainWindow(const ZBMainWindowParams& params, bool driven = true);
    ~ZBHeadlessMainWindow() override;

    // One frame: on the first the nodes are placed and the start-up hook runs (outside the skin
    // lock, since it may ask questions), then the frame callback runs under the skin lock.
    void runFrame(float seconds);
    // n times: the "main" queue once, then one frame of seconds.
    void advanceFrames(int n, float seconds);
    // One pass of the "main" queue, as the window's timer would run it.
    void runMainQueue();
    // The size getDisplaySize answers (1920 x 1080 unless set).
    void setDisplaySize(int width, int height);
    // Moves and sizes the window as a user dragging it would (no size limit applies).
    void setWindowRect(int x, int y, int width, int height);
    bool isClosed() const { return closed; }
    bool isFullScreen() const { return fullScreen; }
    int framesRun() const { return frames; }
    bool isDriven() const { return driven; }
    const ZBDropCallbacks& dropCallbacks() const { return drop; }
    ZBFrameCallback getFrameCallback() const { return frameCallback; }

    // ZBMainWindow
    ZBSkin* getSkin() override { return skin.get(); }
    // Reads the skin into the engine as on screen; the client area takes the skin's size.
    bool loadSkin(const ZBString& skinFile, const ZBString& imageFile, int imageWidth, int imageHeight,
                  int imageCount, float scale) override;
    void show(bool shown) override { visible = shown; }
    bool isShown() const override { return visible; }
    bool close(bool force) override;
    void iconize(bool) override {}
    void centreOnScreen() override {}
    bool isActive() const override { return visible; }
    void raise() override {}
    bool setFullScreen(int mode) override;
    ZBString getTitle() const override { return ZBString(params.title); }
    wxWindow* getToolkitWindow() override { return nullptr; }
    void getClientSize(int* width, int* height) const override;
    void getDisplaySize(int* width, int* height) const override;
    void getWindowRect(int* x, int* y, int* width, int* height) const override;
    void setFrameCallback(ZBFrameCallback callback) override { frameCallback = callback; }
    void startMainQueueTimer() override;
    bool isMainQueueTimerStarted() const { return timerStarted; }
    void setDropCallbacks(const ZBDropCallbacks& callbacks) override { drop = callbacks; }
    void openVideoWindow(bool show, int x, int y, int width, int height, bool fullScreen) override;
    ZBMainWindow* getVideoWindow() override { return video; }
    // The video window as this headless kind, to move it or hide it in tests; null when none.
    ZBHeadlessMainWindow* getHeadlessVideoWindow() { return video; }

    // Frames draw the skin into this context from now on (null: they draw nothing).
    void setRenderContext(std::shared_ptr<ZBRenderContext> context) { renderContext = std::move(context); }
    // How many skin menus popped up, and where the last one did (window pixels).
    int32_t getPopupCount() const { return popupCount; }
    int32_t getPoppedX() const { return poppedX; }
    int32_t getPoppedY() const { return poppedY; }
    // The user's pick of a menu command, as the window's menu event delivers it: the menu of that
    // identifier hears of its item; false for an identifier no menu holds.
    bool chooseMenuCommand(int32_t id);

    // ZBSkinWindow
    int32_t getWindowKind() const override;
    ZBSkin* getOwnerSkin() const override { return nullptr; }
    void setFullScreenState(int32_t mode) override { setFullScreen(mode); }
    int32_t allocMenuCommandId(ZBMenu* menu, int32_t item) override;
    void releaseMenuCommands(ZBMenu* menu) override;
    void popupMenu(wxMenu* menu, int32_t x, int32_t y) override;

private:
    void postFrameTick();

    ZBMainWindowParams params;
    std::unique_ptr<ZBSkin> skin;
    ZBFrameCallback frameCallback = nullptr;
    ZBDropCallbacks drop;
    ZBHeadlessMainWindow* video = nullptr;
    std::unique_ptr<wxTimer> frameTimer;
    std::unique_ptr<wxTimer> mainQueueTimer;
    // Shared with a posted frame tick, which finds it gone when the window went first.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::shared_ptr<ZBRenderContext> renderContext;
    std::map<int32_t, std::pair<ZBMenu*, int32_t>> menuCommands;   // identifier: menu and item
    int32_t lastMenuCommand = 0;
    int32_t popupCount = 0;
    int32_t poppedX = 0;
    int32_t poppedY = 0;
    bool driven = true;
    bool tickPending = false;
    bool visible = true;
    bool fullScreen = false;
    bool closed = false;
    bool timerStarted = false;
    int frames = 0;
    int displayWidth = 1920;
    int displayHeight = 1080;
};
