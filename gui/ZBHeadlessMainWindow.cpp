#include "gui/ZBHeadlessMainWindow.h"

#include <algorithm>

#include "common/ZBGlobalTaskDispatch.h"

ZBHeadlessMainWindow::ZBHeadlessMainWindow(const ZBMainWindowParams& windowParams)
    : params(windowParams), fullScreen(windowParams.fullScreen)
{
}

ZBHeadlessMainWindow::~ZBHeadlessMainWindow()
{
    delete video;
}

void ZBHeadlessMainWindow::runFrame(float seconds)
{
    if (closed)
        return;
    if (frames++ == 0 && params.init)
        params.init(this, false);
    if (frameCallback)
        frameCallback(seconds);
}

void ZBHeadlessMainWindow::runMainQueue()
{
    ZBGlobalTaskDispatch::getInstance()->runMainQueue();
}

bool ZBHeadlessMainWindow::close(bool)
{
    if (closed)
        return true;
    closed = true;
    visible = false;
    if (params.deinit)
        params.deinit(this, false);
    return true;
}

bool ZBHeadlessMainWindow::setFullScreen(int mode)
{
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

void ZBHeadlessMainWindow::getDisplaySize(int* width, int* height) const
{
    if (width)
        *width = 1920;
    if (height)
        *height = 1080;
}

void ZBHeadlessMainWindow::openVideoWindow(bool show, int x, int y, int width, int height, bool full)
{
    if (!show || video)
        return;
    video = new ZBHeadlessMainWindow(videoWindowParams(x, y, width, height, full));
}
