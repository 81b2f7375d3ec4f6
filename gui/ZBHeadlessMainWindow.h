#pragma once

#include <string>

#include "gui/ZBMainWindow.h"

// A main window without a screen, for tests: nothing is drawn, and time passes only when the
// test runs a frame. The first frame runs the start-up hook; close runs the shutdown hook once.
// The caller owns it. GUI thread (the test's).
class ZBHeadlessMainWindow : public ZBMainWindow {
public:
    explicit ZBHeadlessMainWindow(const ZBMainWindowParams& params);
    ~ZBHeadlessMainWindow() override;

    // One frame: the start-up hook on the first, then the frame callback with seconds.
    void runFrame(float seconds);
    // One pass of the "main" queue, as the window's timer would run it.
    void runMainQueue();
    bool isClosed() const { return closed; }
    int framesRun() const { return frames; }
    const ZBDropCallbacks& dropCallbacks() const { return drop; }

    ZBSkin* getSkin() override { return nullptr; }
    bool loadSkin(const ZBString&, const ZBString&, int, int, int, float) override { return false; }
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
    void setFrameCallback(ZBFrameCallback callback) override { frameCallback = callback; }
    void startMainQueueTimer() override { timerStarted = true; }
    bool isMainQueueTimerStarted() const { return timerStarted; }
    void setDropCallbacks(const ZBDropCallbacks& callbacks) override { drop = callbacks; }
    void openVideoWindow(bool show, int x, int y, int width, int height, bool fullScreen) override;
    ZBMainWindow* getVideoWindow() override { return video; }

private:
    ZBMainWindowParams params;
    ZBFrameCallback frameCallback = nullptr;
    ZBDropCallbacks drop;
    ZBHeadlessMainWindow* video = nullptr;
    bool visible = true;
    bool fullScreen = false;
    bool closed = false;
    bool timerStarted = false;
    int frames = 0;
};
