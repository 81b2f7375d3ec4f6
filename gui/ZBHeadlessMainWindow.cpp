/*
 * Runs a skin window's life as plain state and calls, with no toolkit window behind it. A
 * frameTimer tick reaches runFrame through postFrameTick, while a driven window gets there from
 * advanceFrames or a direct call. Closing is a latch: it ends further frames, but the skin, the
 * video window and the menu map stay until destruction. The params copy doubles as the current
 * geometry, which loadSkin and setWindowRect change and the size getters read.
 */
#include "gui/ZBHeadlessMainWindow.h"

#include <algorithm>
#include <cmath>

#include <wx/app.h>
#include <wx/timer.h>

#include "common/ZBGlobalTaskDispatch.h"
#include "gui/ZBMenu.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBSkin.h"

namespace {

// Menu command identifiers as the render window numbers them.
constexpr int32_t kFirstMenuCommand = 6000;
constexpr int32_t kMaxMenuCommands = 4096;

}  // namespace

ZBHeadlessMainWindow::ZBHeadlessMainWindow(const ZBMainWindowParams& windowParams, bool isDriven)
    : params(windowParams), driven(isDriven), fullScreen(windowParams.fullScreen)
{
    // The skin engine asks its window what it is, so the window must be whole first.
    skin = std::make_unique<ZBSkin>(this);
    if (!driven) {
        frameTimer = std::make_unique<wxTimer>();
        frameTimer->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { postFrameTick(); });
        // The interval is cut to whole milliseconds, 33.3 becoming 33; each tick still reports
        // 1/30 s to runFrame, however late it comes.
        frameTimer->Start(int(kUndrivenFrameSeconds * 1000.0f));
    }
}

ZBHeadlessMainWindow::~ZBHeadlessMainWindow()
{
    *alive = false;
    // The timers go first, so neither can call into a window that is half torn down. The shutdown
    // hook is not run here, only by close.
    frameTimer.reset();
    mainQueueTimer.reset();
    delete video;
    skin.reset();
}

void ZBHeadlessMainWindow::postFrameTick()
{
    // At most one tick waits; a slow frame makes the timer skip, not queue up.
    if (tickPending || !wxTheApp)
        return;
    tickPending = true;
    std::weak_ptr<bool> window = alive;
    wxTheApp->CallAfter([this, window] {
        const std::shared_ptr<bool> stillThere = window.lock();
        if (!stillThere || !*stillThere)
            return;
        // Cleared before the frame runs: if a hook opens a nested event loop, the timer can still
        // post the next tick from inside it.
        tickPending = false;
        runFrame(kUndrivenFrameSeconds);
    });
}

void ZBHeadlessMainWindow::runFrame(float seconds)
{
    if (closed)
        return;
    // Counted before the hook runs, so a frame run from within the hook does not start the window
    // a second time.
    if (frames++ == 0) {
        int width = 0, height = 0;
        getClientSize(&width, &height);
        skin->relayout(width, height);
        if (params.init)
            params.init(this, false);
        // The start-up hook may have closed the window; the frame callback must not follow the
        // shutdown hook.
        if (closed)
            return;
    }
    if (frameCallback) {
        ZBSkin::EntryGuard guard(*skin);
        frameCallback(seconds);
    }
    if (renderContext)
        skin->renderFrame(seconds, renderContext.get());
}

void ZBHeadlessMainWindow::advanceFrames(int n, float seconds)
{
    // The main queue may close the window too; runFrame then returns at once and the loop ends.
    for (int frame = 0; frame < n && !closed; ++frame) {
        runMainQueue();
        runFrame(seconds);
    }
}

void ZBHeadlessMainWindow::runMainQueue()
{
    ZBGlobalTaskDispatch::getInstance()->runMainQueue();
}

void ZBHeadlessMainWindow::startMainQueueTimer()
{
    // Recorded for a driven window as well, which gets no timer: its queue runs from advanceFrames
    // or runMainQueue.
    timerStarted = true;
    if (driven || mainQueueTimer)
        return;
    mainQueueTimer = std::make_unique<wxTimer>();
    mainQueueTimer->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { runMainQueue(); });
    mainQueueTimer->Start(10);
}

bool ZBHeadlessMainWindow::close(bool)
{
    if (closed)
        return true;
    // Set before the hook is called, so a close from inside the hook returns early and the hook
    // runs once.
    closed = true;
    visible = false;
    if (frameTimer)
        frameTimer->Stop();
    if (mainQueueTimer)
        mainQueueTimer->Stop();
    if (params.deinit)
        params.deinit(this, false);
    return true;
}

bool ZBHeadlessMainWindow::loadSkin(const ZBString& skinFile, const ZBString& imageFile, int imageWidth,
                                    int imageHeight, int imageCount, float scale)
{
    // From a control callback the new tree goes in once the skin lock is free; the size follows it.
    return skin->loadSkin(skinFile, imageFile, imageWidth, imageHeight, imageCount, [this, scale] {
        // Captures are by value because this may run after loadSkin has returned. Sides round to
        // the nearest pixel: 801 at scale 1.5 gives 1201.5, so 1202.
        params.width = int(std::lround(double(skin->screenWidth) * scale));
        params.height = int(std::lround(double(skin->screenHeight) * scale));
        if (scale != 1.0f)
            skin->relayout(params.width, params.height);
    });
}

bool ZBHeadlessMainWindow::setFullScreen(int mode)
{
    // Negative toggles, zero leaves and positive enters; the answer is the new state, not success,
    // and the window's size is untouched.
    fullScreen = mode < 0 ? !fullScreen : mode > 0;
    return fullScreen;
}

void ZBHeadlessMainWindow::getClientSize(int* width, int* height) const
{
    if (width)
        *width = params.width;
    if (height)
        *height = params.height;
}

void ZBHeadlessMainWindow::setDisplaySize(int width, int height)
{
    displayWidth = width;
    displayHeight = height;
}

void ZBHeadlessMainWindow::getDisplaySize(int* width, int* height) const
{
    if (width)
        *width = displayWidth;
    if (height)
        *height = displayHeight;
}

void ZBHeadlessMainWindow::setWindowRect(int x, int y, int width, int height)
{
    params.x = x;
    params.y = y;
    params.width = width;
    params.height = height;
}

void ZBHeadlessMainWindow::getWindowRect(int* x, int* y, int* width, int* height) const
{
    if (x)
        *x = params.x;
    if (y)
        *y = params.y;
    if (width)
        *width = params.width;
    if (height)
        *height = params.height;
}

int32_t ZBHeadlessMainWindow::getWindowKind() const
{
    return params.windowType == 2 ? ZBSkinWindow::VideoOutput
                                  : params.windowType == 1 ? ZBSkinWindow::ExtraScreen : ZBSkinWindow::Main;
}

void ZBHeadlessMainWindow::openVideoWindow(bool show, int x, int y, int width, int height, bool full)
{
    // A false show does not hide an open video window, and a second request leaves the first one's
    // geometry alone.
    if (!show || video)
        return;
    // Owned here and deleted in the destructor. It has its own frames: advancing this window does
    // not advance it.
    video = new ZBHeadlessMainWindow(videoWindowParams(x, y, width, height, full), driven);
}

int32_t ZBHeadlessMainWindow::allocMenuCommandId(ZBMenu* menu, int32_t item)
{
    // The counter does not go down when a menu is released, so identifiers are not reused: they
    // run from 6000 to 10095, then -1.
    if (lastMenuCommand >= kMaxMenuCommands)
        return -1;
    const int32_t id = kFirstMenuCommand + lastMenuCommand++;
    menuCommands[id] = {menu, item};
    return id;
}

void ZBHeadlessMainWindow::releaseMenuCommands(ZBMenu* menu)
{
    // The map holds bare menu pointers, so a menu must be released before it is destroyed, or
    // chooseMenuCommand could call a dead one.
    std::erase_if(menuCommands, [menu](const auto& entry) { return entry.second.first == menu; });
}

void ZBHeadlessMainWindow::popupMenu(wxMenu*, int32_t x, int32_t y)
{
    ++popupCount;
    poppedX = x;
    poppedY = y;
}

bool ZBHeadlessMainWindow::chooseMenuCommand(int32_t id)
{
    const auto found = menuCommands.find(id);
    if (found == menuCommands.end())
        return false;
    // The pick may refill menus, and so this map: nothing of it is used after the call.
    const auto [menu, item] = found->second;
    menu->fireSelection(item);
    return true;
}
