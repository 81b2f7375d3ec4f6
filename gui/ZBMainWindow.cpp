/*
 * Makes main windows through a replaceable factory, with ZBPlainMainWindow as the fallback. The
 * lock covers only storing and copying the factory. videoWindowParams opens nothing; it just fills
 * in parameters.
 */
#include "gui/ZBMainWindow.h"

#include <algorithm>
#include <mutex>

#include "gui/ZBPlainMainWindow.h"

std::atomic<bool> renderMaxFramerate{false};

namespace {

std::mutex factoryLock;
ZBMainWindowFactory registeredFactory;

} // namespace

void setMainWindowFactory(ZBMainWindowFactory factory)
{
    std::lock_guard guard(factoryLock);
    registeredFactory = std::move(factory);
}

ZBMainWindow* createMainWindow(const ZBMainWindowParams& params)
{
    // The copy is called after the lock is released: the mutex is not recursive, so a factory that
    // calls back into these functions would otherwise deadlock.
    ZBMainWindowFactory factory;
    {
        std::lock_guard guard(factoryLock);
        factory = registeredFactory;
    }
    if (factory)
        return factory(params);
    return new ZBPlainMainWindow(params);
}

ZBMainWindowParams videoWindowParams(int x, int y, int width, int height, bool fullScreen)
{
    ZBMainWindowParams video;
    video.windowType = 2;
    video.id = 1;
    video.title = "Video (double-click/ESC for full-screen)";
    video.fullScreen = fullScreen;
    video.x = x;
    video.y = y;
    // Each side is capped on its own: 1280 x 300 becomes 600 x 300.
    video.width = std::min(width, 600);
    video.height = std::min(height, 338);
    return video;
}
