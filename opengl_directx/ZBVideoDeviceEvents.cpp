#include "opengl_directx/ZBVideoDeviceEvents.h"

#include "common/ZBLogging.h"
#include "gui/ZBSkin.h"
#include "opengl_directx/ZBD3D11Window.h"
#include "opengl_directx/ZBVideoMix.h"

void onLostDevice_D3D(ZBD3D11Window* window)
{
    ZBLogging::getInstance()->log(nullptr, 0, nullptr, "onLostDevice_D3D");
    if (!window)
        return;
    if (ZBSkin* skin = window->getSkin()) {
        // The GUI thread may be routing input through the same node tree.
        ZBSkin::LockGuard guard(*skin);
        skin->releaseGraphics();
    }
    // Only the main window's render thread draws the video mix.
    if (window->getWindowType() != 0)
        return;
    releaseVideoMixTextures();
}

bool onResetDevice_D3D(ZBD3D11Window* window)
{
    ZBLogging::getInstance()->log(nullptr, 0, nullptr, "onResetDevice_D3D");
    if (ZBSkin* skin = window ? window->getSkin() : nullptr) {
        ZBSkin::LockGuard guard(*skin);
        skin->restoreGraphics();
    }
    if (!window || window->getWindowType() == 0)
        restoreVideoMixTextures();
    return true;
}
