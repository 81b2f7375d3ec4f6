/*
 * Runs a main window on a plain wxFrame, with start-up and shutdown hooks, a timer that drains the
 * dispatcher's main queue, file drops and one video window. Construction shows the frame and
 * queues the init hook; closing stops the timer, runs deinit, then destroys the video window and
 * the frame itself. The two windows point at each other, and whichever is destroyed first clears
 * the other's pointer.
 */
#include "gui/ZBPlainMainWindow.h"

#include <algorithm>

#include <wx/display.h>
#include <wx/dnd.h>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"

namespace {

// Hands dropped files to the window's callbacks.
class FileDropTarget : public wxFileDropTarget {
public:
    explicit FileDropTarget(const ZBDropCallbacks& callbacks) : callbacks(callbacks) {}

    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override
    {
        // False tells the toolkit that the drop was not accepted.
        if (!callbacks.dropped)
            return false;
        std::vector<ZBString> files;
        for (const wxString& name : names)
            files.emplace_back(std::string(name.utf8_str()));
        callbacks.dropped(files, x, y);
        return true;
    }
    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult result) override
    {
        return callbacks.dragEnter ? wxDragResult(callbacks.dragEnter(x, y, int(result))) : result;
    }
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult result) override
    {
        return callbacks.dragOver ? wxDragResult(callbacks.dragOver(x, y, int(result))) : result;
    }
    void OnLeave() override
    {
        if (callbacks.dragLeave)
            callbacks.dragLeave(-1, -1);
    }

private:
    // A copy, so the struct given to setDropCallbacks need not outlive that call.
    const ZBDropCallbacks callbacks;
};

} // namespace

ZBPlainMainWindow::ZBPlainMainWindow(const ZBMainWindowParams& windowParams)
    : wxFrame(nullptr, windowParams.id, wxString::FromUTF8(windowParams.title.c_str()),
              wxPoint(windowParams.x, windowParams.y), wxSize(windowParams.width, windowParams.height)),
      params(windowParams)
{
    ZBLogging::getInstance()->log(nullptr, 0, nullptr,
                                  "windowType=%d, id_=%d, title='%s', deviceIndex=%d, fullScreen=%d, manager=%lld",
                                  params.windowType, params.id, params.title.c_str(), params.deviceIndex,
                                  params.fullScreen ? 1 : 0, 0LL);
    Bind(wxEVT_CLOSE_WINDOW, &ZBPlainMainWindow::onClose, this);
    // Only connects the handler; no tick comes before startMainQueueTimer.
    mainQueueTimer.Bind(wxEVT_TIMER, [](wxTimerEvent&) { ZBGlobalTaskDispatch::getInstance()->runMainQueue(); });
    if (params.fullScreen)
        ShowFullScreen(true);
    Show(true);
    // The hook runs from the event loop, once start-up has returned, as it does for the render
    // window once its skin exists.
    if (params.init)
        CallAfter([this] { params.init(this, false); });
}

ZBPlainMainWindow::~ZBPlainMainWindow()
{
    mainQueueTimer.Stop();
    // Clearing the owner's pointer also lets its openVideoWindow make a new video window after
    // this one has gone.
    if (owner)
        owner->videoWindow = nullptr;
    if (videoWindow)
        videoWindow->owner = nullptr;
}

void ZBPlainMainWindow::onClose(wxCloseEvent& event)
{
    if (closing)
        return;
    // Set before the hook runs, so a close event raised from deinit, or arriving before the
    // deferred deletion, returns above and deinit runs once.
    closing = true;
    mainQueueTimer.Stop();
    if (params.deinit)
        params.deinit(this, false);
    // Destroy sends no close event, so the video window's onClose does not run. Frames are deleted
    // later, from the event loop, and the destructors unlink the pair in either order.
    if (videoWindow)
        videoWindow->Destroy();
    Destroy();
}

bool ZBPlainMainWindow::setFullScreen(int mode)
{
    const bool on = mode < 0 ? !IsFullScreen() : mode > 0;
    // The native call is made only on a real change; entering full screen twice does nothing the
    // second time.
    if (on != IsFullScreen())
        ShowFullScreen(on, wxFULLSCREEN_ALL);
    return IsFullScreen();
}

ZBString ZBPlainMainWindow::getTitle() const
{
    return ZBString(std::string(GetTitle().utf8_str()));
}

void ZBPlainMainWindow::getDisplaySize(int* width, int* height) const
{
    // The primary display in physical pixels: its geometry is in logical ones.
    const wxDisplay primary(0u);
    const wxRect area = primary.GetGeometry();
    const double scale = primary.GetScaleFactor();
    if (width)
        *width = int(area.width * scale + 0.5);
    if (height)
        *height = int(area.height * scale + 0.5);
}

void ZBPlainMainWindow::startMainQueueTimer()
{
    // The period is in milliseconds, so a queued task normally waits up to about 10 ms.
    mainQueueTimer.Start(10);
}

void ZBPlainMainWindow::setDropCallbacks(const ZBDropCallbacks& callbacks)
{
    SetDropTarget(new FileDropTarget(callbacks));   // the window owns it
}

void ZBPlainMainWindow::openVideoWindow(bool show, int x, int y, int width, int height, bool fullScreen)
{
    // An open video window is left as it is: the new position, size and full-screen flag are
    // ignored, and show = false does not close it.
    if (!show || videoWindow)
        return;
    // Made directly rather than through createMainWindow, because the owner link needs this
    // concrete class.
    videoWindow = new ZBPlainMainWindow(videoWindowParams(x, y, width, height, fullScreen));
    videoWindow->owner = this;
}
