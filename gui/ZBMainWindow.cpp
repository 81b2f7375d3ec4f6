#include "gui/ZBMainWindow.h"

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
    ZBMainWindowFactory factory;
    {
        std::lock_guard guard(factoryLock);
        factory = registeredFactory;
    }
    if (factory)
        return factory(params);
    return new ZBPlainMainWindow(params);
}
