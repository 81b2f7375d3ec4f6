#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/GfxSwapChain.h"

typedef struct _XDisplay Display;

// The surface a render window's swap chain presents to: the picture is read back from the back
// buffer and put on the window's X drawable over a connection of the render thread's own, so
// presenting touches no toolkit function. The GUI thread stores the drawable and the client
// size; the render thread reads them.
class ZBWindowSurface final : public platform::gfx::PresentSurface {
public:
    ZBWindowSurface() = default;
    ~ZBWindowSurface() override;

    // GUI thread.
    void setDrawable(unsigned long xid) { drawable.store(xid); }
    void setSize(int width, int height)
    {
        clientWidth.store(width);
        clientHeight.store(height);
    }

    int width() const override { return clientWidth.load(); }
    int height() const override { return clientHeight.load(); }
    // Render thread.
    void show(platform::gfx::Device& device, platform::gfx::Texture2D& backBuffer) override;

private:
    std::atomic<unsigned long> drawable{0};
    std::atomic<int> clientWidth{0}, clientHeight{0};
    Display* display = nullptr;
    std::shared_ptr<platform::gfx::Texture2D> staging;
    std::vector<uint32_t> pixels;
};
