#pragma once

#include <cstdint>
#include <memory>

class ZBRenderWindow;
class ZBSkin;
namespace platform::gfx {
class PresentSurface;
class OffscreenSurface;
}

// What the Direct3D-shaped render context needs of the window it draws for: the client size,
// the surface its swap chain presents to, the skin shown in it, and the steps a lost device
// asks of the window. A render window implements it and binds itself to its ZBRenderWindow
// pointer, so the engine-1 maker (which gets only that pointer) finds it; tests use the
// off-screen one below.
class ZBD3D11Window {
public:
    virtual ~ZBD3D11Window();

    // Render thread.
    virtual int32_t getClientWidth() = 0;
    virtual int32_t getClientHeight() = 0;
    virtual std::shared_ptr<platform::gfx::PresentSurface> getPresentSurface() = 0;
    // The skin engine drawn in this window, or null.
    virtual ZBSkin* getSkin() { return nullptr; }
    // 0 the main window (the one that draws the video mix), 1 an extra screen, 2 the video output.
    virtual int32_t getWindowType() { return 0; }

    // Render thread, in this order while a lost device is handled: before the device goes
    // (the video subsystem's lost-device handler), the video output window's cached shared
    // texture, and after the new device exists (the reset handler).
    virtual void onDeviceLost();
    virtual void releaseVideoOutputTexture() {}
    virtual void onDeviceReset();

    // Any thread. The window interface bound to a render window, or null.
    static ZBD3D11Window* find(ZBRenderWindow* window);
    // Any thread. Binds (or, with a null surface, unbinds) the interface of a render window.
    static void bind(ZBRenderWindow* window, ZBD3D11Window* surface);
};

// A window without a screen: its swap chain presents into nothing, and its size is set by hand.
// Tests and benchmarks draw into it and read the back buffer back.
class ZBOffscreenD3D11Window : public ZBD3D11Window {
public:
    ZBOffscreenD3D11Window(int32_t width, int32_t height);

    int32_t getClientWidth() override;
    int32_t getClientHeight() override;
    std::shared_ptr<platform::gfx::PresentSurface> getPresentSurface() override;
    ZBSkin* getSkin() override { return skin; }

    void setClientSize(int32_t width, int32_t height);
    ZBSkin* skin = nullptr;

private:
    std::shared_ptr<platform::gfx::OffscreenSurface> surface;
};
