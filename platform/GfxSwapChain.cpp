/*
 * Keeps one back-buffer texture, whatever bufferCount says, and presents it through a surface.
 * present() copies the picture out for the hook if one is set, lets the surface show it, flushes,
 * and then waits out the sync interval. createSwapChain and resizeBuffers both get their texture
 * from makeBuffer, and releaseBuffer leaves the chain without one until the next resize.
 */
#include "platform/GfxSwapChain.h"

#include <cstring>
#include <thread>

#include "platform/GfxCore.h"

namespace platform::gfx {

namespace {

// Ticks of a 60 Hz clock shared by every swap chain of the process, as one display would give.
void waitForNextTick() {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point epoch = Clock::now();
    constexpr auto period = std::chrono::nanoseconds(1'000'000'000 / 60);
    const auto elapsed = Clock::now() - epoch;
    // Rounds up to the next whole tick counted from the first call. After 40 ms, 40 / 16.67 gives
    // 2, so the sleep ends at tick 3, about 50 ms; a late caller skips ticks but stays in phase.
    std::this_thread::sleep_until(epoch + (elapsed / period + 1) * period);
}

}  // namespace

Result createSwapChain(const std::shared_ptr<Device>& device, std::shared_ptr<PresentSurface> surface,
                       const SwapChainDesc& desc, std::shared_ptr<SwapChain>* out) {
    if (!device || !surface || !out || desc.bufferCount < 1 || desc.format != Format::rgba8Unorm)
        return Result::invalidCall;
    // The constructor is private and open to this friend function, so std::make_shared could not
    // call it.
    std::shared_ptr<SwapChain> chain(new SwapChain());
    chain->device_ = device;
    chain->surface_ = std::move(surface);
    chain->desc_ = desc;
    if (const Result made = chain->makeBuffer(); made != Result::ok) return made;
    *out = std::move(chain);
    return Result::ok;
}

Result SwapChain::makeBuffer() {
    TextureDesc texture;
    // The surface is asked only here, so a change in its size reaches the back buffer only through
    // resizeBuffers.
    texture.width = desc_.width > 0 ? desc_.width : surface_->width();
    texture.height = desc_.height > 0 ? desc_.height : surface_->height();
    texture.format = desc_.format;
    texture.bindFlags = bindRenderTarget | bindShaderResource;
    std::shared_ptr<Texture2D> buffer;
    // On failure the previous buffer_ stays in place.
    if (const Result made = device_->createTexture2D(texture, nullptr, &buffer); made != Result::ok) return made;
    buffer_ = std::move(buffer);
    return Result::ok;
}

Result SwapChain::getBuffer(int index, std::shared_ptr<Texture2D>* out) const {
    if (!out || index != 0 || !buffer_) return Result::invalidCall;
    *out = buffer_;
    return Result::ok;
}

Result SwapChain::resizeBuffers(int count, int width, int height, Format format) {
    if (width < 0 || height < 0) return Result::invalidCall;
    if (const Result lost = device_->checkLost(); lost != Result::ok) return lost;
    if (count > 0) desc_.bufferCount = count;
    if (format != Format::unknown) desc_.format = format;
    // A 0 is stored as given, so desc() reports 0 and not the size taken from the surface.
    desc_.width = width;
    desc_.height = height;
    return makeBuffer();
}

void SwapChain::releaseBuffer() {
    buffer_.reset();
    hookStaging_.reset();
}

Result SwapChain::present(int syncInterval, unsigned flags) {
    if (const Result lost = device_->checkLost(); lost != Result::ok) return lost;
    // After releaseBuffer this returns before the hook, the surface and the wait.
    if (!buffer_) return Result::ok;
    DeviceContext& context = *device_->immediateContext();
    if (hook_) {
        const TextureDesc& desc = buffer_->desc();
        // The readback texture is kept between presents and replaced only when the back buffer's
        // size has changed.
        if (!hookStaging_ || hookStaging_->desc().width != desc.width || hookStaging_->desc().height != desc.height) {
            const TextureDesc staging{desc.width, desc.height, desc.format, Usage::staging, 0, cpuAccessRead, 0};
            if (const Result made = device_->createTexture2D(staging, nullptr, &hookStaging_); made != Result::ok)
                return made;
        }
        context.copySubresourceRegion(*hookStaging_, 0, 0, *buffer_, nullptr);
        MappedSubresource mapped;
        // If mapping fails, the hook misses this frame but the frame is still shown.
        if (context.map(*hookStaging_, MapType::read, &mapped) == Result::ok) {
            const size_t row = size_t(desc.width) * 4;
            hookPixels_.resize(row * desc.height);
            // Copied row by row because rowPitch may differ from width * 4, while the hook gets
            // rows without gaps.
            for (int y = 0; y < desc.height; ++y)
                std::memcpy(&hookPixels_[y * row], static_cast<uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch, row);
            context.unmap(*hookStaging_);
            hook_(hookPixels_, desc.width, desc.height);
        }
    }
    surface_->show(*device_, *buffer_);
    context.flush();
    // Interval 0 returns without waiting, and 2 waits for two ticks on a surface without its own
    // vertical blank.
    for (int interval = 0; interval < syncInterval; ++interval) waitForVerticalBlank();
    return Result::ok;
}

void SwapChain::waitForVerticalBlank() {
    if (!surface_->hasVerticalBlank()) waitForNextTick();
}

}  // namespace platform::gfx
