#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>

#include <wx/frame.h>
#include <wx/timer.h>

#include "gui/ZBMainWindow.h"
#include "gui/ZBSkinWindow.h"
#include "opengl_directx/ZBD3D11Window.h"
#include "opengl_directx/ZBSystemChangeSource.h"
#include "opengl_directx/ZBWindowEvent.h"

class ZBMenu;
class wxMenu;
class ZBRenderContext;
class ZBThread;
class ZBWindowSurface;
class wxGLCanvas;
class ZBGLCanvas;

// A top-level skin window: the main window (kind 0), an extra screen (1) or the video output
// (2). It owns its render context, its skin engine (not the video window), a child canvas that
// covers it and receives the input, and a "render" thread that draws frame after frame.
//
// Threads: everything runs on the GUI thread except the render thread's frame, which reads the
// client size OnSize stored, the callbacks and the stop flags, and calls no toolkit function.
class ZBRenderWindow : public wxFrame, public ZBMainWindow, public ZBSkinWindow, public ZBD3D11Window {
public:
    using RenderCallback = std::function<bool(double seconds, int frameEvent, ZBRenderWindow* window)>;
    using EventCallback = std::function<bool(ZBWindowEvent event, ZBRenderWindow* window)>;

    // The application's part: hooks the application fills in at start-up. Any may be empty;
    // an empty one that a window event needs logs that it is missing.
    struct AppHooks {
        std::function<void(bool)> setVideoEnabledPreference;
        std::function<void(bool)> updateVideoButtonState;
        // The video window was moved or resized as a window (not full screen): its frame's
        // place and its client size, kept so that it reopens there.
        std::function<void(int x, int y, int width, int height)> storeVideoWindowPlace;
        // The menu commands of the stock identifiers "About" and "Preferences".
        std::function<void()> showAbout;
        std::function<void()> showPreferences;
        // Window events 23 to 26 of a main window.
        std::function<void()> reopenAudioDevice;
        std::function<void()> refreshBrowserFolders;
        std::function<void()> updateTabletMode;
        std::function<void()> displayMonitorsListChanged;
    };
    static AppHooks& appHooks();

    // The default event callbacks: main and extra windows route pointer and key events into the
    // skin, ask before the exit (17), run the shutdown callback (18) and the application's
    // operations (23 to 26); the video window hides on 17 and ignores the rest. True refuses a
    // close.
    static bool mainEventHandler(ZBWindowEvent event, ZBRenderWindow* window);
    static bool videoEventHandler(ZBWindowEvent event, ZBRenderWindow* window);

    // Asks the main windows to reopen the audio device (window event 23). Only the audio layer
    // of this process calls it; nothing outside the process reaches it. Any thread.
    static void postReopenAudioDevice();
    // Where display, drive and setting changes come from: by default the desktop's own signals,
    // started with the first window; tests hand in their own. GUI thread.
    static void setSystemChangeSource(std::shared_ptr<ZBSystemChangeSource> source);
    // A change the source reported: settings reach every window as 25, drives as 24; a display
    // change rescans the screens, then every main window hears 26. GUI thread.
    static void onSystemChange(ZBSystemChange change);

    // Test seams, set before windows are made: the frame clock (ticks of frequency a second),
    // the pacing sleep, and whether windows start their render thread themselves (tests may
    // run renderThreadFunc on their own thread instead).
    using Clock = std::function<int64_t()>;
    static void setFrameClock(Clock clock, int64_t frequency);
    static void setPacingSleep(std::function<void(int ms)> sleep);
    static std::atomic<bool> autoStartRenderThread;
    // Makes every swap-chain creation fail, as a lost output would.
    static std::atomic<bool> failSwapChainCreation;

    ZBRenderWindow(int32_t engine, int32_t deviceIndex, int32_t windowKind, const std::string& title,
                   int32_t windowId, bool fullScreen, int x, int y, int width, int height,
                   RenderCallback renderCallback, EventCallback eventCallback, ZBMainWindowHook appInitCallback,
                   ZBMainWindowHook shutdownCallback, ZBRenderWindow* owner);
    ~ZBRenderWindow() override;

    // Registers the maker of main windows that the application's createMainWindow uses.
    static void registerAsMainWindowFactory();

    // Full screen: -1 toggles, 0 leaves, 1 enters; other values only refresh the state.
    void setFullScreenState(int32_t mode) override;
    bool getFullScreenState() const { return fullScreen; }
    int32_t getWindowId() const { return windowId; }
    int32_t getWindowKindValue() const { return windowKind; }
    int32_t getWindowType() override { return windowKind; }
    int32_t getEngine() const { return engine; }
    ZBRenderWindow* getOwner() const { return owner; }
    ZBRenderWindow* getVideoRenderWindow() const { return videoWindow; }
    const std::shared_ptr<ZBRenderContext>& getRenderContext() const { return renderContext; }
    bool isClosing() const { return closing; }
    bool hasRenderThread() const { return renderThread != nullptr; }
    // The OpenGL engine's canvas; null on the other engine.
    ZBGLCanvas* getGLCanvas() const { return glCanvas; }

    // The first window whose title is this UTF-8 text, or null.
    static ZBRenderWindow* findByTitle(const std::string& title);
    static const std::list<ZBRenderWindow*>& getAllWindows();
    // Calls visit with each main window under the shared lock.
    static void forEachMainWindow(const std::function<void(ZBRenderWindow*)>& visit);
    // Nothing to set up on this platform.
    static void platformInit() {}

    bool loadSkinFile(const ZBString& xmlPath, const ZBString& imagePath, int skinWidth, int skinHeight,
                      int imageCount, float scaleSize);

    // The frame's body (render thread, or a test's thread standing in for it).
    static bool renderThreadFunc(void* window);
    void renderFrameD3D11(double smoothedSeconds, double rawSeconds);
    // One frame of the OpenGL engine: the canvas draws and presents, then the frame pacing.
    void renderFrameOpenGL(double smoothedSeconds, double rawSeconds);
    bool internal_RenderCallback(double seconds, int frameEvent);
    bool internal_RenderCallback2(double seconds, int frameEvent);
    // Deletes the video window's cached shared texture (after a device loss). Any render thread.
    void releaseVideoOutputTexture() override;

    // Set by the application at the end of its initialisation.
    ZBFrameCallback frameCallback = nullptr;
    RenderCallback renderCallback;
    EventCallback eventCallback;
    ZBMainWindowHook shutdownCallback = nullptr;

    std::atomic<bool> resizePending{false};
    std::atomic<bool> stopRender{false};
    std::atomic<bool> renderFinished{false};
    float framePacingAverage = 1.0f / 30.0f;
    // Presentations so far (render thread; read by tests once it ended).
    std::atomic<int64_t> presentCount{0};

    // ZBMainWindow
    ZBSkin* getSkin() override { return skin.get(); }
    bool loadSkin(const ZBString& skinFile, const ZBString& imageFile, int imageWidth, int imageHeight,
                  int imageCount, float scale) override
    {
        return loadSkinFile(skinFile, imageFile, imageWidth, imageHeight, imageCount, scale);
    }
    void show(bool shown) override { Show(shown); }
    bool isShown() const override { return IsShown(); }
    bool close(bool force) override { return Close(force); }
    void iconize(bool iconized) override { Iconize(iconized); }
    void centreOnScreen() override;
    bool isActive() const override { return const_cast<ZBRenderWindow*>(this)->IsActive(); }
    void raise() override { Raise(); }
    bool setFullScreen(int mode) override
    {
        setFullScreenState(mode);
        return fullScreen;
    }
    ZBString getTitle() const override;
    wxWindow* getToolkitWindow() override { return this; }
    void getClientSize(int* width, int* height) const override { GetClientSize(width, height); }
    void getDisplaySize(int* width, int* height) const override;
    void getWindowRect(int* x, int* y, int* width, int* height) const override
    {
        GetPosition(x, y);
        GetSize(width, height);
    }
    void setFrameCallback(ZBFrameCallback callback) override { frameCallback = callback; }
    void startMainQueueTimer() override;
    void setDropCallbacks(const ZBDropCallbacks& callbacks) override;
    void openVideoWindow(bool show, int x, int y, int width, int height, bool fullScreen) override;
    ZBMainWindow* getVideoWindow() override { return videoWindow; }

    // ZBSkinWindow
    int32_t getWindowKind() const override { return windowKind; }
    ZBSkin* getOwnerSkin() const override { return owner ? owner->skin.get() : nullptr; }
    // Identifiers 6000 to 10095, one per call, never given twice; -1 once all are given out.
    int32_t allocMenuCommandId(ZBMenu* menu, int32_t item) override;
    void releaseMenuCommands(ZBMenu* menu) override;
    void popupMenu(wxMenu* menu, int32_t x, int32_t y) override;

    // The logical mouse capture: a flag that keeps enter and leave away from the skin while a
    // left button is down. The system pointer is not grabbed.
    void captureMouse();
    void releaseMouse();
    bool isMouseCaptured() const { return mouseCaptured; }
    void onMouseCaptureLost();
    // Window event 26.
    void notifyDisplayChanged();
    // Sends a window event to the event callback; its answer (true refuses a close).
    bool sendWindowEvent(const ZBWindowEvent& event);

    // ZBD3D11Window (render thread)
    int32_t getClientWidth() override;
    int32_t getClientHeight() override;
    std::shared_ptr<platform::gfx::PresentSurface> getPresentSurface() override;

    // Toolkit handlers (GUI thread); tests call them with made-up events.
    void OnClose(wxCloseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnMaximize(wxMaximizeEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnMenuSelected(wxCommandEvent& event);
    // Every mouse event the window receives: the video window's left double click, else OnMouse.
    void OnMouseEvent(wxMouseEvent& event);
    void OnCommand(wxCommandEvent& event);

protected:
    // The skin's input calls (GUI thread); tests look in between.
    virtual void routePointerToSkin(int32_t kind, float x, float y, int32_t button, bool captured, float value,
                                    int32_t modifiers);
    virtual bool routeKeyToSkin(int32_t key, int32_t modifiers);

private:
    static void readFrameSeams(Clock& clock, int64_t& frequency, std::function<void(int)>& sleep);
    void startRenderThread();
    // After a skin load: the client size of the new skin (its root with constraints, else its
    // design size times scaleSize).
    void sizeToLoadedSkin(float scaleSize);
    bool sendEvent(int32_t kind, int32_t flag);
    bool sendFrameEvent(double seconds, int frameEvent);
    void postFrameTick(float seconds);
    void storeClientSize();
    // The video window's place as a window, handed to the application to keep.
    void reportVideoWindowPlace();
    void forwardCanvasInput();
    void bindInputEvents();
    static void startSystemChanges();

    int32_t windowId;
    int32_t windowKind;
    std::shared_ptr<ZBRenderContext> renderContext;
    std::unique_ptr<ZBSkin> skin;
    int32_t engine;
    bool mouseCaptured = false;
    bool closing = false;
    bool leavingFullScreen = false;
    bool fullScreen = false;
    wxGLCanvas* canvas = nullptr;   // child; the toolkit owns it
    ZBGLCanvas* glCanvas = nullptr; // the same child on the OpenGL engine
    std::unique_ptr<wxTimer> timer;
    std::unique_ptr<ZBThread> renderThread;
    std::map<int32_t, std::pair<ZBMenu*, int32_t>> menuCommands;
    int32_t lastMenuCommand = 0;
    ZBRenderWindow* owner = nullptr;
    ZBRenderWindow* videoWindow = nullptr;
    std::shared_ptr<ZBWindowSurface> surface;
    std::shared_ptr<ZBDropCallbacks> dropCallbacks = std::make_shared<ZBDropCallbacks>();
    std::atomic<bool> tickPending{false};
    // A size or centring asked for while the toolkit still waits for the window manager's frame
    // sizes before it shows the window; the first size event after the show applies them again.
    wxSize pendingClientSize;
    bool pendingCentre = false;
    void settlePendingPlacement();
};
