/*
 * Builds a skin or video window, feeds its size to a drawing surface and takes it down again in a
 * fixed order. The constructor creates the render context, the callbacks and the canvas, publishes
 * the client size and then starts the render thread. From there the GUI thread handles size, move,
 * activate and close events, and storeClientSize passes each new size and drawable on through the
 * shared surface. Closing runs the other way: owned windows go first, then the render thread is
 * stopped, and the window itself is destroyed last.
 */
#include "opengl_directx/ZBRenderWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/glcanvas.h>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBThread.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBSkin.h"
#include "opengl_directx/ZBFileDropTarget.h"
#include "opengl_directx/ZBGLCanvas.h"
#include "opengl_directx/ZBRenderContextOpenGL.h"
#include "opengl_directx/ZBRenderContextD3D11.h"
#include "opengl_directx/ZBVideoWindowPlacement.h"
#include "opengl_directx/ZBWindowIcon.h"
#include "opengl_directx/ZBWindowSurface.h"
#include "platform/ZBPlatformClock.h"

namespace {

// Holds windows of every kind, video windows included, from early in the constructor until the
// destructor. The list is never deleted, so a window destroyed late in process exit still finds it
// valid.
std::list<ZBRenderWindow*>& allWindows()
{
    static auto* windows = new std::list<ZBRenderWindow*>;   // GUI thread only
    return *windows;
}

// Kept apart from allWindows because it has a lock: forEachMainWindow visits under a shared lock,
// while adding and removing take it exclusively.
struct MainWindows {
    std::shared_mutex lock;
    std::list<ZBRenderWindow*> windows;
};

MainWindows& mainWindows()
{
    static auto* list = new MainWindows;
    return *list;
}

// Lets the toolkit handle what is queued while the close handler waits.
void processPendingEvents()
{
    if (wxTheApp) {
        wxTheApp->ProcessPendingEvents();
        // The true argument makes a Yield inside another Yield return quietly instead of raising
        // an assertion, which matters because a close can arrive while events are already being
        // pumped.
        wxTheApp->Yield(true);
    }
}

// Replacements for the frame clock and the pacing sleep. An empty function means that
// readFrameSeams hands out the platform's own.
struct FrameSeams {
    std::mutex lock;
    ZBRenderWindow::Clock clock;
    int64_t frequency = platform::performanceCounterFrequency;
    std::function<void(int)> sleep;
};

FrameSeams& frameSeams()
{
    static auto* seams = new FrameSeams;
    return *seams;
}

} // namespace

// While this is false startRenderThread returns without making a thread, so a window can exist
// with none.
std::atomic<bool> ZBRenderWindow::autoStartRenderThread{true};
std::atomic<bool> ZBRenderWindow::failSwapChainCreation{false};

ZBRenderWindow::AppHooks& ZBRenderWindow::appHooks()
{
    static auto* hooks = new AppHooks;
    return *hooks;
}

// Stores the clock and its frequency under one lock, so a frame can't pair one clock's ticks with
// another's rate. A frequency of 0 or less is replaced by the platform's.
void ZBRenderWindow::setFrameClock(Clock clock, int64_t frequency)
{
    std::lock_guard guard(frameSeams().lock);
    frameSeams().clock = std::move(clock);
    frameSeams().frequency = frequency > 0 ? frequency : platform::performanceCounterFrequency;
}

void ZBRenderWindow::setPacingSleep(std::function<void(int)> sleep)
{
    std::lock_guard guard(frameSeams().lock);
    frameSeams().sleep = std::move(sleep);
}

// Hands out copies, so the caller runs the clock and the sleep after the lock is released and a
// long sleep doesn't block the setters.
void ZBRenderWindow::readFrameSeams(Clock& clock, int64_t& frequency, std::function<void(int)>& sleep)
{
    std::lock_guard guard(frameSeams().lock);
    clock = frameSeams().clock ? frameSeams().clock : Clock(platform::readPerformanceCounter);
    // The stored frequency counts only together with a stored clock: after setFrameClock({}, 1000)
    // the platform clock is used, and so is its own frequency, not 1000.
    frequency = frameSeams().clock ? frameSeams().frequency : platform::performanceCounterFrequency;
    sleep = frameSeams().sleep ? frameSeams().sleep : std::function<void(int)>(ZBThread::sleep);
}

// The order of the steps matters. The default callbacks must be set before the OpenGL canvas
// receives renderCallback, and the surface must have a size before the render thread starts.
ZBRenderWindow::ZBRenderWindow(int32_t engineNumber, int32_t deviceIndex, int32_t kind, const std::string& title,
                               int32_t id, bool fullScreenFlag, int x, int y, int width, int height,
                               RenderCallback render, EventCallback events, ZBMainWindowHook appInitCallback,
                               ZBMainWindowHook shutdown, ZBRenderWindow* ownerWindow)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(title.c_str()), wxPoint(x, y), wxSize(width, height),
              kind == VideoOutput ? long(wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER | wxFRAME_TOOL_WINDOW | wxSTAY_ON_TOP | wxCLIP_CHILDREN)
                                  : long(wxDEFAULT_FRAME_STYLE | wxWANTS_CHARS),
              "frame"),
      renderCallback(std::move(render)), eventCallback(std::move(events)), shutdownCallback(shutdown),
      windowId(id), windowKind(kind), engine(engineNumber), owner(ownerWindow),
      surface(std::make_shared<ZBWindowSurface>())
{
    allWindows().push_back(this);

    // Only engine 1 turns a negative index into 0; engine 0 passes it on to the render context
    // unchanged.
    if (engine == 1 && deviceIndex < 0)
        deviceIndex = 0;
    if (engine == 1) {
        static std::once_flag makers;
        // Runs once per process, for the first window with this engine, and before
        // ZBRenderContext::create is called further down.
        std::call_once(makers, [] { ZBRenderContextD3D11::registerMakers(); });
        ZBD3D11Window::bind(this, this);
    }
    if (engine == 0) {
        static std::once_flag makers;
        std::call_once(makers, [] { ZBRenderContextOpenGL::registerMakers(); });
    }
    if (engine == 0 || engine == 1)
        renderContext = ZBRenderContext::create(engine, deviceIndex, this);

    // The default callbacks capture this window, so a copy of one must not be called after the
    // window is gone. The video window gets a different default from the other kinds.
    if (!renderCallback)
        renderCallback = kind == VideoOutput
                             ? RenderCallback([this](double s, int e, ZBRenderWindow*) { return internal_RenderCallback2(s, e); })
                             : RenderCallback([this](double s, int e, ZBRenderWindow*) { return internal_RenderCallback(s, e); });
    if (!eventCallback)
        eventCallback = kind == VideoOutput ? EventCallback(&ZBRenderWindow::videoEventHandler)
                                            : EventCallback(&ZBRenderWindow::mainEventHandler);

    SetBackgroundColour(*wxBLACK);
    std::srand(unsigned(std::time(nullptr)));
    menuCommands.clear();
    SetIcon(windowIcon());

    // The canvas covers the client area: it is what the picture is put on and what the pointer
    // and keys reach first.
    if (engine == 0) {
        // The OpenGL canvas is a display surface with its own key and pointer handling.
        glCanvas = new ZBGLCanvas(this, renderCallback, this, wxID_ANY, nullptr, wxPoint(0, 0), GetClientSize(),
                                  wxWANTS_CHARS);
        // canvas is set for every engine, glCanvas for engine 0 alone. Code that needs the general
        // canvas tests the first, and OpenGL steps test the second.
        canvas = glCanvas;
    } else {
        canvas = new wxGLCanvas(this, wxID_ANY, nullptr, wxPoint(0, 0), GetClientSize(), wxWANTS_CHARS);
    }
    canvas->SetBackgroundColour(*wxBLACK);
    if (!glCanvas)
        forwardCanvasInput();

    if (kind != VideoOutput) {
        // The canvas takes ownership of the drop target, so nothing here deletes it.
        canvas->SetDropTarget(new ZBFileDropTarget(dropCallbacks));
        skin = std::make_unique<ZBSkin>(this);
    } else {
        // A tool window is a utility window to the window manager, and window managers refuse
        // a utility window full screen; a dialog stays a small window beside the main one and
        // may go full screen.
        gtk_window_set_type_hint(GTK_WINDOW(m_widget), GDK_WINDOW_TYPE_HINT_DIALOG);
    }
    ZBLOG("windowType=%d, id_=%d, title='%s', deviceIndex=%d, fullScreen=%d, manager=%lld", windowKind, windowId,
          title.c_str(), deviceIndex, fullScreenFlag ? 1 : 0, (long long)(intptr_t)skin.get());

    Bind(wxEVT_CLOSE_WINDOW, &ZBRenderWindow::OnClose, this);
    Bind(wxEVT_SIZE, &ZBRenderWindow::OnSize, this);
    Bind(wxEVT_MOVE, &ZBRenderWindow::OnMove, this);
    Bind(wxEVT_MAXIMIZE, &ZBRenderWindow::OnMaximize, this);
    Bind(wxEVT_ACTIVATE, &ZBRenderWindow::OnActivate, this);
    Bind(wxEVT_TIMER, &ZBRenderWindow::OnTimer, this);
    bindInputEvents();
    startSystemChanges();

    if (kind == Main) {
        timer = std::make_unique<wxTimer>(this);
        timer->Start(100);
    }
    // With an engine other than 0 or 1 renderContext is empty, and the cast of a null pointer
    // gives null, so this step is skipped.
    if (auto* d3d = dynamic_cast<ZBRenderContextD3D11*>(renderContext.get()))
        d3d->createD3DDeviceForOutput();
    // Stored before the thread starts, so that its first frame finds a size of at least 1 x 1
    // instead of an unset one.
    storeClientSize();
    if (!renderThread)
        startRenderThread();
    ZBLOG("starting app");
    if (kind == Main)
        Show(true);
    // Showing the window can change its size and give the canvas its native window, so both are
    // read again before the init callback runs.
    storeClientSize();
    if (appInitCallback)
        appInitCallback(this, false);
    if (kind == Main) {
        // The window joins the list after its init callback has returned, so forEachMainWindow
        // doesn't visit it while it is still being set up.
        std::unique_lock guard(mainWindows().lock);
        mainWindows().windows.push_back(this);
    }
}

ZBRenderWindow::~ZBRenderWindow()
{
    // A window destroyed without its close handler still stops its thread first.
    if (renderThread) {
        // The flag goes up before the thread object is released, and the thread goes before the
        // context and skin that are freed below.
        stopRender = true;
        renderThread.reset();
    }
    {
        std::unique_lock guard(mainWindows().lock);
        // OnClose has usually removed the window already; remove does nothing when the entry is
        // absent.
        mainWindows().windows.remove(this);
    }
    allWindows().remove(this);
    // Windows that outlive their owner must lose the pointer, because their own close handler and
    // destructor read owner->videoWindow.
    for (ZBRenderWindow* window : allWindows())
        if (window->owner == this)
            window->owner = nullptr;
    if (owner && owner->videoWindow == this)
        owner->videoWindow = nullptr;
    ZBD3D11Window::bind(this, nullptr);
    renderContext.reset();
    skin.reset();
    if (timer)
        timer->Stop();
    timer.reset();
    ZBLOG("manager object destroyed ok");
    menuCommands.clear();
    renderCallback = nullptr;
    eventCallback = nullptr;
}

// Windows made here get empty callbacks and no owner, so the constructor fills in its defaults.
// The caller gets a raw pointer to a window that destroys itself through Destroy() when it closes.
void ZBRenderWindow::registerAsMainWindowFactory()
{
    setMainWindowFactory([](const ZBMainWindowParams& p) -> ZBMainWindow* {
        return new ZBRenderWindow(p.renderEngine, p.deviceIndex, p.windowType, p.title, p.id, p.fullScreen, p.x,
                                  p.y, p.width, p.height, {}, {}, p.init, p.deinit, nullptr);
    });
}

void ZBRenderWindow::forwardCanvasInput()
{
    // The canvas's events reach the frame's handlers; the canvas sits at (0, 0), so its client
    // coordinates are the frame's.
    const auto forward = [this](wxEvent& event) {
        // A copy is sent so that its source and id can be changed to the frame's while the
        // original stays as the canvas received it. If no frame handler takes the copy, the
        // original is skipped and the toolkit's default handling goes on.
        std::unique_ptr<wxEvent> copy(event.Clone());
        copy->SetEventObject(this);
        copy->SetId(GetId());
        if (!GetEventHandler()->ProcessEvent(*copy))
            event.Skip();
    };
    for (const auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                            wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_AUX1_DOWN,
                            wxEVT_AUX1_UP, wxEVT_AUX1_DCLICK, wxEVT_AUX2_DOWN, wxEVT_AUX2_UP, wxEVT_AUX2_DCLICK,
                            wxEVT_MOTION, wxEVT_MOUSEWHEEL, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_MAGNIFY})
        canvas->Bind(type, [forward](wxMouseEvent& event) { forward(event); });
    for (const auto type : {wxEVT_KEY_DOWN, wxEVT_KEY_UP, wxEVT_CHAR})
        canvas->Bind(type, [forward](wxKeyEvent& event) { forward(event); });
    // A press on the skin gives it the keyboard (nothing else would: the canvas is the window's
    // only child), so that typing reaches the skin's focused field.
    for (const auto type : {wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN, wxEVT_MIDDLE_DOWN})
        canvas->Bind(type, [this](wxMouseEvent& event) {
            if (canvas && !canvas->HasFocus())
                canvas->SetFocus();
            // Handlers bound later run first, so this one sees the press before the forwarding
            // handler does. Without Skip the press would stop here and never reach the frame.
            event.Skip();
        });
    canvas->Bind(wxEVT_MOUSE_CAPTURE_LOST, [forward](wxMouseCaptureLostEvent& event) { forward(event); });
}

// Publishes the canvas's size and X11 window id for drawing. A client area of 0 x 0 is stored as 1
// x 1. Before the canvas is realised, or on a display that isn't X11, there is no id to take and
// the surface's drawable is left as it was, which is one reason for calling this again after
// changes.
void ZBRenderWindow::storeClientSize()
{
    int width = 0, height = 0;
    GetClientSize(&width, &height);
    surface->setSize(std::max(width, 1), std::max(height, 1));
    if (canvas) {
        GdkWindow* drawing = canvas->GTKGetDrawingWindow();
        if (drawing && gdk_window_ensure_native(drawing) && GDK_IS_X11_WINDOW(drawing))
            surface->setDrawable(gdk_x11_window_get_xid(drawing));
    }
    if (glCanvas)
        glCanvas->storeDrawable();
}

// These read the last size stored by storeClientSize and not the widget, so they can lag behind
// the toolkit until the next call.
int32_t ZBRenderWindow::getClientWidth() { return surface->width(); }
int32_t ZBRenderWindow::getClientHeight() { return surface->height(); }
std::shared_ptr<platform::gfx::PresentSurface> ZBRenderWindow::getPresentSurface() { return surface; }

// Callers check that renderThread is empty first. Nothing starts once closing is set, which keeps
// an activation during the close from bringing the thread back.
void ZBRenderWindow::startRenderThread()
{
    if (!autoStartRenderThread || closing)
        return;
    // Both flags are cleared before the thread exists; a stopRender left over from an earlier run
    // could otherwise end the new one at once.
    stopRender = false;
    renderFinished = false;
    renderThread = std::make_unique<ZBThread>(&ZBRenderWindow::renderThreadFunc, this, 6, -1, "render");
}

// The match is exact, including case. If titles repeat, the window created first wins; null means
// no match.
ZBRenderWindow* ZBRenderWindow::findByTitle(const std::string& title)
{
    const wxString wanted = wxString::FromUTF8(title.c_str());
    for (ZBRenderWindow* window : allWindows())
        if (window->GetTitle() == wanted)
            return window;
    return nullptr;
}

const std::list<ZBRenderWindow*>& ZBRenderWindow::getAllWindows() { return allWindows(); }

// The shared lock is held during each visit, so the visitor must not create or close a main
// window: both take the same lock exclusively and would wait on this thread forever.
void ZBRenderWindow::forEachMainWindow(const std::function<void(ZBRenderWindow*)>& visit)
{
    std::shared_lock guard(mainWindows().lock);
    for (ZBRenderWindow* window : mainWindows().windows)
        visit(window);
}

ZBString ZBRenderWindow::getTitle() const { return ZBString(std::string(GetTitle().utf8_str())); }

void ZBRenderWindow::getDisplaySize(int* width, int* height) const
{
    // A window that lies on no display is measured against display 0. Either pointer may be null
    // if that value isn't wanted.
    const int index = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetGeometry();
    if (width)
        *width = area.width;
    if (height)
        *height = area.height;
}

void ZBRenderWindow::startMainQueueTimer()
{
    if (!timer)
        timer = std::make_unique<wxTimer>(this);
    // A running timer is left alone, since starting it again would put off its next tick.
    if (!timer->IsRunning())
        timer->Start(100);
}

// Overwrites the object behind the pointer and keeps the pointer itself, which is the one the drop
// target was built with.
void ZBRenderWindow::setDropCallbacks(const ZBDropCallbacks& callbacks) { *dropCallbacks = callbacks; }

// --- Full screen ------------------------------------------------------------------------------

void ZBRenderWindow::setFullScreenState(int32_t mode)
{
    // 1 enters, 0 leaves and -1 toggles by calling this again with 0 or 1. Other values change
    // nothing on screen and just refresh the stored flag.
    switch (mode) {
    case -1:
        setFullScreenState(IsFullScreen() ? 0 : 1);
        return;
    case 1:
        if (IsFullScreen())
            return;
        ShowFullScreen(true, wxFULLSCREEN_ALL);
        // Read back from the toolkit instead of assumed to be true, as the request may not have
        // taken effect.
        fullScreen = IsFullScreen();
        return;
    case 0:
        if (!IsFullScreen())
            return;
        leavingFullScreen = true;
        ShowFullScreen(false, wxFULLSCREEN_ALL);
        // A window that comes back maximised is restored as well, while leavingFullScreen still
        // keeps OnMaximize from acting on the change.
        if (IsMaximized())
            Maximize(false);
        leavingFullScreen = false;
        fullScreen = IsFullScreen();
        return;
    default:
        fullScreen = IsFullScreen();
        return;
    }
}

void ZBRenderWindow::OnMaximize(wxMaximizeEvent& event)
{
    int width = 0, height = 0;
    GetClientSize(&width, &height);
    ZBLOG("OnMaximize w=%d, h=%d, IsMaximized=%d, IsFullScreen=%d", width, height, IsMaximized() ? 1 : 0,
          IsFullScreen() ? 1 : 0);
    // Maximising means full screen; the toolkit also reports the restore that leaving full
    // screen causes, which must not send the window straight back.
    // The maximised state is dropped first: the window manager would otherwise restore the
    // window maximised when it leaves full screen, and the next report would bounce it back.
    if (!leavingFullScreen && !IsFullScreen() && IsMaximized()) {
        Maximize(false);
        setFullScreenState(1);
    }
    event.Skip();
}

void ZBRenderWindow::OnActivate(wxActivateEvent& event)
{
    // Gives an engine 1 window its thread if it was built while autoStartRenderThread was false
    // and the flag has been set since.
    if (engine == 1 && !renderThread && !closing)
        startRenderThread();
    event.Skip();
}

void ZBRenderWindow::centreOnScreen()
{
    CentreOnScreen();
    // While the toolkit defers showing the window its outer size isn't final, so the centring is
    // noted and repeated in settlePendingPlacement.
    if (m_deferShow)
        pendingCentre = true;
}

// Applies the size first and centres afterwards, since the centred position depends on the size.
// If showing is still deferred it returns with the pending values intact, so a later size event
// can try again.
void ZBRenderWindow::settlePendingPlacement()
{
    if (m_deferShow || closing)
        return;
    if (pendingClientSize.x > 0 && GetClientSize() != pendingClientSize) {
        ZBLOG("* setting the skin's size again once the window is shown: %d x %d", pendingClientSize.x,
              pendingClientSize.y);
        SetClientSize(pendingClientSize);
    }
    pendingClientSize = wxSize();
    if (pendingCentre)
        CentreOnScreen();
    pendingCentre = false;
}

void ZBRenderWindow::OnSize(wxSizeEvent& event)
{
    // Queued instead of called, because SetClientSize here would raise a new size event inside
    // this one. Several queued calls do no harm: the first clears what is pending.
    if ((pendingClientSize.x > 0 || pendingCentre) && !m_deferShow)
        CallAfter([this] { settlePendingPlacement(); });
    fullScreen = IsFullScreen();
    storeClientSize();
    // Raised after the new size is stored, so code that sees the flag also finds the new size.
    resizePending = true;
    reportVideoWindowPlace();
    if (skin) {
        int width = 0, height = 0;
        GetClientSize(&width, &height);
        ZBLOG("ZBRenderWindowD3D11::OnSize new w=%d, h=%d, IsMaximized=%d, IsFullScreen=%d", width, height,
              IsMaximized() ? 1 : 0, IsFullScreen() ? 1 : 0);
        int32_t rootWidth = 0, rootHeight = 0;
        {
            // The guard's scope ends before SetClientSize below, which can lead back into OnSize.
            ZBSkin::EntryGuard guard(*skin);
            skin->relayout(width, height);
            if (skin->useConstraints)
                skin->getRootSize(rootWidth, rootHeight);
        }
        // One short side is enough, and then both are set. With a client area of 700 x 650 and a
        // root of 800 x 650, 700 < 800 holds and the window becomes 800 x 650.
        if (skin->useConstraints && (width < rootWidth || height < rootHeight)) {
            ZBLOG(" * preventing window resizing to a smaller size than %d x %d", rootWidth, rootHeight);
            SetClientSize(rootWidth, rootHeight);
            storeClientSize();
        }
    }
    event.Skip();
}

void ZBRenderWindow::OnMove(wxMoveEvent& event)
{
    reportVideoWindowPlace();
    event.Skip();
}

void ZBRenderWindow::reportVideoWindowPlace()
{
    // Full screen is no place to come back to; a hidden window's place is its last shown one.
    if (windowKind != VideoOutput || closing || !IsShown() || IsFullScreen() || IsMaximized() || IsIconized() ||
        !appHooks().storeVideoWindowPlace)
        return;
    // The position is the frame's outer corner, but the size is that of the client area without
    // title bar and borders.
    const wxPoint position = GetPosition();
    const wxSize client = GetClientSize();
    appHooks().storeVideoWindowPlace(position.x, position.y, client.x, client.y);
}

// --- Skins and the video window ---------------------------------------------------------------

bool ZBRenderWindow::loadSkinFile(const ZBString& xmlPath, const ZBString& imagePath, int skinWidth, int skinHeight,
                                  int imageCount, float scaleSize)
{
    // Video windows are built without a skin, so loading one there fails at once.
    if (!skin)
        return false;
    ZBLOG("* * * ZBRenderWindow::loadSkin * * * (scale=%.1f, scaleSize=%.3f)", GetContentScaleFactor(),
          double(scaleSize));
    const wxPoint position = GetPosition();
    ZBLOG("* pos1 is x=%d, y=%d", position.x, position.y);
    // From a control callback the new tree goes in once the skin lock is free; the window takes
    // the new skin's size then, never the old one's.
    return skin->loadSkin(xmlPath, imagePath, skinWidth, skinHeight, imageCount,
                          [this, scaleSize] { sizeToLoadedSkin(scaleSize); });
}

// A skin with constraints sets the window to its root size and ignores scaleSize. Otherwise the
// skin's screen size is used, multiplied by scaleSize.
void ZBRenderWindow::sizeToLoadedSkin(float scaleSize)
{
    const int width = skin->screenWidth, height = skin->screenHeight;
    ZBLOG("skinWidth=%d, skinHeight=%d", width, height);
    int clientWidth = 0, clientHeight = 0;
    GetClientSize(&clientWidth, &clientHeight);
    if (skin->useConstraints) {
        int32_t rootWidth = 0, rootHeight = 0;
        {
            ZBSkin::LockGuard guard(*skin);
            skin->getRootSize(rootWidth, rootHeight);
        }
        if (rootWidth != clientWidth || rootHeight != clientHeight) {
            ZBLOG("* setting new size for main window (constraints) %d x %d", rootWidth, rootHeight);
            SetClientSize(rootWidth, rootHeight);
        }
    } else if (clientWidth != width || clientHeight != height || scaleSize != 1.0f) {
        int targetWidth = width, targetHeight = height;
        if (scaleSize != 1.0f) {
            // Halves round away from zero: 275 x 116 at 1.5 gives 412.5 and 174, so the target is
            // 413 x 174.
            targetWidth = int(std::lround(double(width) * scaleSize));
            targetHeight = int(std::lround(double(height) * scaleSize));
            skin->relayout(targetWidth, targetHeight);
        }
        ZBLOG("* setting new size for main window (normal) %d x %d (actual %d x %d, s=%.3f)", width, height,
              targetWidth, targetHeight, double(scaleSize));
        SetClientSize(targetWidth, targetHeight);
        // Until the frame sizes are known the toolkit keeps the outer size, which would shrink
        // the skin by the title bar and borders.
        if (m_deferShow)
            pendingClientSize = wxSize(targetWidth, targetHeight);
    }
    storeClientSize();
}

void ZBRenderWindow::openVideoWindow(bool show, int x, int y, int width, int height, bool fullScreenWanted)
{
    if (!videoWindow) {
        if (!show)
            return;
        // Each side is limited by itself, so the proportions can change: 1280 x 720 becomes 600 x
        // 338, but 1280 x 300 becomes 600 x 300. The limit applies on creation, not when an
        // existing window is shown again.
        const int limitedWidth = std::min(width, 600), limitedHeight = std::min(height, 338);
        videoWindow = new ZBRenderWindow(1, -1, VideoOutput, "Video (double-click/ESC for full-screen)", 1, false, x,
                                         y, limitedWidth, limitedHeight, {}, {}, nullptr, nullptr, this);
        videoWindow->SetClientSize(limitedWidth, limitedHeight);
        videoWindow->storeClientSize();
    }
    if (!show) {
        videoWindow->Hide();
        return;
    }
    // A hidden window comes back where it was asked for (the place it was last moved to), not
    // where the window manager would put it anew.
    if (!videoWindow->IsShown() && !videoWindow->IsFullScreen())
        videoWindow->Move(placeVideoWindow(wxRect(wxPoint(x, y), videoWindow->GetSize()), GetRect(),
                                           displayWorkAreas()));
    if (fullScreenWanted)
        videoWindow->setFullScreenState(1);
    else
        videoWindow->Show();
}

// --- Closing ----------------------------------------------------------------------------------

bool ZBRenderWindow::sendEvent(int32_t kind, int32_t flag)
{
    ZBWindowEvent event;
    event.kind = kind;
    event.flag = uint8_t(flag);
    return sendWindowEvent(event);
}

// Every early return leaves the window alive, so all of them come before closing is set. Past that
// point the close can't be called off.
void ZBRenderWindow::OnClose(wxCloseEvent& event)
{
    if (closing)
        return;   // already on its way out (a second close while the thread stops)
    if (windowKind == VideoOutput) {
        // A close that can be vetoed turns the video preference off and keeps the window. The
        // owner's Close(true) can't be vetoed and goes on to the teardown.
        if (event.CanVeto()) {
            event.Veto();
            if (appHooks().setVideoEnabledPreference)
                appHooks().setVideoEnabledPreference(false);
            return;
        }
        if (owner && owner->videoWindow == this)
            owner->videoWindow = nullptr;
    }
    if (ZBSkin::anyLockHeldByThisThread()) {
        // Asked under a skin lock (a control callback, a frame's update): the exit question would
        // run an event loop of its own under it, and stopping the render thread would wait for a
        // frame that waits for the lock. The close is asked for again once the locks are free.
        const bool force = !event.CanVeto();
        if (event.CanVeto())
            event.Veto();
        // The repeated close keeps the force of the first, so one that couldn't be vetoed doesn't
        // turn into a question.
        ZBSkin::runWhenUnlocked([this, force] { Close(force); });
        return;
    }
    // Main windows and extra screens ask before they go (window event 17).
    const bool asks = windowKind == Main || windowKind == ExtraScreen;
    // Inside a node callback the question is put off until the callback has returned; the queued
    // Close(false) then comes through here again and asks.
    if (asks && event.CanVeto() && eventCallback && ZBNodeCallbackScope::isActive()) {
        event.Veto();
        CallAfter([this] { Close(false); });
        return;
    }
    // A true result from event 17 means the window stays open.
    if (asks && event.CanVeto() && eventCallback && sendEvent(17, 1)) {
        event.Veto();
        return;
    }
    if (windowKind == ExtraScreen && skin) {
        // The mirrors are unlinked first, then three rounds of 10 ms let queued events run before
        // the teardown continues.
        skin->unlinkMirrors();
        for (int pass = 0; pass < 3; ++pass) {
            ZBThread::sleep(10);
            processPendingEvents();
        }
    }
    if (windowKind == Main) {
        {
            std::unique_lock guard(mainWindows().lock);
            mainWindows().windows.remove(this);
        }
        // Collected before closing any, because a window's destruction removes it from allWindows
        // and would upset a loop over that list. The video window is left out here and closed
        // separately below.
        std::vector<ZBRenderWindow*> owned;
        for (ZBRenderWindow* window : allWindows())
            if (window->owner == this && window != videoWindow)
                owned.push_back(window);
        for (ZBRenderWindow* window : owned)
            window->Close(true);
    }
    if (videoWindow)
        videoWindow->Close(true);
    // Set before the wait below, which pumps events: a second close then returns at the top, and
    // an activation can't start a new thread.
    closing = true;
    // Event 18 is sent twice, with flag 1 while the render thread may still be running and with
    // flag 0 once it is gone.
    sendEvent(18, 1);
    stopRender = true;
    // Waits in 1 ms steps and keeps handling events, so a last frame that needs the GUI thread can
    // finish; a plain blocking wait could hang both. Without a thread the loop is skipped.
    while (renderThread && !renderFinished) {
        ZBThread::sleep(1);
        processPendingEvents();
    }
    renderThread.reset();
    sendEvent(18, 0);
    // The toolkit deletes a destroyed top-level window later, from its idle handling, so this
    // handler can still return through a live object.
    Destroy();
}
