#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/GfxDevice.h"
#include "platform/GfxFactory.h"

// Swap chains: the back buffer a window's frame is drawn into, and Present that shows it.
namespace platform::gfx {

// What a swap chain presents to: a window's GL surface, or an off-screen picture.
class PresentSurface {
public:
    virtual ~PresentSurface() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // True where showing waits for the display's vertical blank itself; otherwise Present
    // paces itself to 60 Hz.
    virtual bool hasVerticalBlank() const { return false; }
    // Device's thread: puts the back buffer (top row first) on the surface.
    virtual void show(Device& device, Texture2D& backBuffer) {}
};

// A surface with no window: its size is set by hand.
class OffscreenSurface final : public PresentSurface {
public:
    OffscreenSurface(int width, int height) : width_(width), height_(height) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    void setSize(int width, int height) {
        width_ = width;
        height_ = height;
    }

private:
    int width_, height_;
};

struct SwapChainDesc {
    int width = 0, height = 0;  // 0: the surface's size
    Format format = Format::rgba8Unorm;
    int bufferCount = 1;
    std::shared_ptr<Output> restrictToOutput;  // one output may show it; null: any
};

class SwapChain {
public:
    Result getBuffer(int index, std::shared_ptr<Texture2D>* out) const;
    // Device's thread, before it lets its context go: frees the back buffer while GL can still
    // be reached. Present then shows nothing.
    void releaseBuffer();
    // New buffers of the size (0 × 0: the surface's); count and format 0/unknown keep theirs.
    // Buffers got before stay valid but are no longer presented.
    Result resizeBuffers(int count, int width, int height, Format format);
    // Shows buffer 0. Sync interval 1 waits for the next vertical blank, or on a surface
    // without one for the next tick of a 60 Hz clock. OK, DEVICE_REMOVED (the device is gone:
    // its removedReason says why) or DEVICE_RESET.
    Result present(int syncInterval, unsigned flags);
    // What sync interval 1 waits for, on its own: a caller that presents with interval 0 under a
    // lock waits here after letting the lock go.
    void waitForVerticalBlank();
    const SwapChainDesc& desc() const { return desc_; }
    const std::shared_ptr<Output>& restrictedTo() const { return desc_.restrictToOutput; }

    // Test hook: the picture of every following present (RGBA, top row first).
    using PresentHook = std::function<void(const std::vector<uint8_t>& rgba, int width, int height)>;
    void setPresentHook(PresentHook hook) { hook_ = std::move(hook); }

private:
    SwapChain() = default;
    Result makeBuffer();
    std::shared_ptr<Device> device_;
    std::shared_ptr<PresentSurface> surface_;
    SwapChainDesc desc_;
    std::shared_ptr<Texture2D> buffer_;
    std::shared_ptr<Texture2D> hookStaging_;
    std::vector<uint8_t> hookPixels_;
    PresentHook hook_;
    friend Result createSwapChain(const std::shared_ptr<Device>&, std::shared_ptr<PresentSurface>,
                                  const SwapChainDesc&, std::shared_ptr<SwapChain>*);
};

// Device's thread.
Result createSwapChain(const std::shared_ptr<Device>& device, std::shared_ptr<PresentSurface> surface,
                       const SwapChainDesc& desc, std::shared_ptr<SwapChain>* out);

}  // namespace platform::gfx
