#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "opengl_directx/ZBD3D11Window.h"
#include "opengl_directx/ZBRenderContextD3D11.h"
#include "opengl_directx/ZBTextureDirect3D11.h"

namespace d3dtest {

// An off-screen window that counts the steps a lost device asks of it.
class CountingWindow : public ZBOffscreenD3D11Window {
public:
    using ZBOffscreenD3D11Window::ZBOffscreenD3D11Window;
    void onDeviceLost() override
    {
        ++lost;
        order += "lost ";
        ZBOffscreenD3D11Window::onDeviceLost();
    }
    void releaseVideoOutputTexture() override
    {
        ++videoOutputReleased;
        order += "video ";
    }
    void onDeviceReset() override
    {
        ++reset;
        order += "reset ";
        ZBOffscreenD3D11Window::onDeviceReset();
    }
    int lost = 0, videoOutputReleased = 0, reset = 0;
    std::string order;
};

// A context with its device, swap chain, shaders and back buffer bound, as a render window has
// it before drawing its first frame.
struct Frame {
    Frame(int32_t width, int32_t height, int32_t deviceIndex = 0);
    // What the render window does before the skin draws: (re)makes the swap chain while it is not
    // ready, binds the back buffer with the client-size viewport, sets the view size and empties
    // the line batch.
    void begin();
    // The line batch goes out; the back buffer is not presented.
    void end();
    // The back buffer, RGBA top row first.
    std::vector<uint8_t> readBack();
    const uint8_t* pixel(const std::vector<uint8_t>& pixels, int32_t x, int32_t y) const
    {
        return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
    }
    std::unique_ptr<ZBTextureDirect3D11> texture(int32_t w, int32_t h, int32_t format,
                                                 const std::vector<uint8_t>& pixels, bool dynamic = false);

    int32_t width, height;
    CountingWindow window;
    std::shared_ptr<ZBRenderContextD3D11> context;
    std::shared_ptr<platform::gfx::Texture2D> staging;
};

// Solid RGBA pixels.
std::vector<uint8_t> solidPixels(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Counts the lines of captured output that contain the text.
int countOf(const std::string& output, const std::string& text);

}  // namespace d3dtest
