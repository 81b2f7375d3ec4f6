#pragma once

// A window-sized output of the Direct3D-shaped back end with its device, swap chain and shaders,
// as a render window has it, for benchmarks that run under a private Xvfb.

#include <cstdint>
#include <memory>

#include "opengl_directx/ZBD3D11Window.h"
#include "opengl_directx/ZBRenderContextD3D11.h"

namespace bench {

struct OffscreenD3D11Output {
    OffscreenD3D11Output(int32_t width, int32_t height) : window(width, height)
    {
        context = std::make_shared<ZBRenderContextD3D11>(0, &window);
        context->engine = 1;   // as ZBRenderContext::create marks it, so textures can be made for it
        context->createD3DDeviceForOutput();
        context->swapChainReady = context->createSwapChainAndViewsForOutput();
        context->createShaders();
        context->getDeviceContext()->setRenderTargets(context->backBufferView);
        context->getDeviceContext()->setViewports({0, 0, float(width), float(height), 0, 1});
        context->setViewSize(width, height);
    }
    ZBOffscreenD3D11Window window;
    std::shared_ptr<ZBRenderContextD3D11> context;
};

}  // namespace bench
