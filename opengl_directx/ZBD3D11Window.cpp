/*
 * Keeps one locked table from render windows to the drawing interfaces bound to them, and supplies
 * the default lost-device steps and the off-screen window. Binding and lookup may come from
 * different threads, so each access to the table takes its lock. The base destructor drops the
 * entries of a dying interface.
 */
#include "opengl_directx/ZBD3D11Window.h"

#include <map>
#include <mutex>

#include "opengl_directx/ZBVideoDeviceEvents.h"
#include "platform/GfxSwapChain.h"

namespace {

struct Bindings {
    std::mutex lock;
    std::map<ZBRenderWindow*, ZBD3D11Window*> byWindow;
};

Bindings& bindings()
{
    static Bindings* table = new Bindings;   // never destroyed: windows may close during exit
    return *table;
}

} // namespace

ZBD3D11Window::~ZBD3D11Window()
{
    // The search goes by value because one interface may be bound under several render windows;
    // erase returns the next entry, so the walk survives a removal.
    std::lock_guard<std::mutex> guard(bindings().lock);
    for (auto it = bindings().byWindow.begin(); it != bindings().byWindow.end();)
        it = it->second == this ? bindings().byWindow.erase(it) : std::next(it);
}

void ZBD3D11Window::onDeviceLost() { onLostDevice_D3D(this); }
void ZBD3D11Window::onDeviceReset() { onResetDevice_D3D(this); }

ZBD3D11Window* ZBD3D11Window::find(ZBRenderWindow* window)
{
    std::lock_guard<std::mutex> guard(bindings().lock);
    const auto found = bindings().byWindow.find(window);
    return found == bindings().byWindow.end() ? nullptr : found->second;
}

void ZBD3D11Window::bind(ZBRenderWindow* window, ZBD3D11Window* surface)
{
    std::lock_guard<std::mutex> guard(bindings().lock);
    // Binding again replaces the earlier interface; unbinding a window without an entry does
    // nothing.
    if (surface)
        bindings().byWindow[window] = surface;
    else
        bindings().byWindow.erase(window);
}

ZBOffscreenD3D11Window::ZBOffscreenD3D11Window(int32_t width, int32_t height)
    : surface(std::make_shared<platform::gfx::OffscreenSurface>(width, height))
{
}

int32_t ZBOffscreenD3D11Window::getClientWidth() { return surface->width(); }
int32_t ZBOffscreenD3D11Window::getClientHeight() { return surface->height(); }
std::shared_ptr<platform::gfx::PresentSurface> ZBOffscreenD3D11Window::getPresentSurface() { return surface; }
void ZBOffscreenD3D11Window::setClientSize(int32_t width, int32_t height) { surface->setSize(width, height); }
