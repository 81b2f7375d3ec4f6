#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/GfxTypes.h"

// Devices, their resources and the immediate context of the graphics layer.
//
// Threads: every device has one GL context, made on the thread that first uses the device
// (creating a resource or calling its context); that thread is the device's thread and every
// call that touches GL must come from it (others return INVALID_CALL or do nothing). Objects
// may be released on any thread: their GL storage is then deleted by the device's thread at
// its next call, or dropped once that thread has let its context go (releaseThread).
// All contexts of the process share one share group, so a texture name is valid on every
// device. The layer opens its own X connection; the program's main calls XInitThreads first.
namespace platform::gfx {

class Adapter;
class Device;
namespace detail {
struct DeviceCore;
struct Program;
struct SharedSurface;
}  // namespace detail
using detail::DeviceCore;
class DeviceContext;

// Base of every object a device makes: keeps the device's core alive and hands the GL
// storage back to the device's thread when released.
class DeviceChild {
public:
    DeviceChild(const DeviceChild&) = delete;
    DeviceChild& operator=(const DeviceChild&) = delete;
    virtual ~DeviceChild() = default;
    // Unique for the process's lifetime; caches are keyed on it, not on addresses.
    uint64_t serial() const { return serial_; }

protected:
    explicit DeviceChild(std::shared_ptr<DeviceCore> core);
    std::shared_ptr<DeviceCore> core_;

private:
    uint64_t serial_;
    friend class DeviceContext;
    friend class Device;
};

class Buffer final : public DeviceChild {
public:
    ~Buffer() override;
    const BufferDesc& desc() const { return desc_; }

private:
    Buffer(std::shared_ptr<DeviceCore> core, const BufferDesc& desc);
    BufferDesc desc_;
    unsigned name_ = 0;              // GL buffer
    std::vector<uint8_t> shadow_;    // dynamic buffers: what Map hands out, sent on Unmap
    bool mapped_ = false;
    friend class Device;
    friend class DeviceContext;
};

using SharedHandle = uint64_t;

class Texture2D final : public DeviceChild {
public:
    ~Texture2D() override;
    const TextureDesc& desc() const { return desc_; }

    // Textures made with miscSharedKeyedMutex, and their copies opened on other devices:
    // the handle another device opens, and the keyed mutex both sides bracket each use with.
    // Acquire waits up to timeoutMs for the mutex to be free and released with this key
    // (WAIT_TIMEOUT otherwise), then makes this device's GPU work wait for the releaser's.
    // Release fences and flushes this device's work and hands the mutex on under the key.
    // Device's thread only. INVALID_CALL on a texture that is not shared.
    Result sharedHandle(SharedHandle* handle) const;
    Result acquireSync(uint64_t key, unsigned timeoutMs);
    Result releaseSync(uint64_t key);
    bool isShared() const { return shared_ != nullptr; }

private:
    Texture2D(std::shared_ptr<DeviceCore> core, const TextureDesc& desc);
    TextureDesc desc_;
    unsigned name_ = 0;              // GL texture; 0 for staging textures
    unsigned readFramebuffer_ = 0;   // made on the first copy out of the texture
    unsigned rowPitch_ = 0;          // of the CPU shadow
    std::vector<uint8_t> shadow_;    // dynamic and staging textures
    bool mapped_ = false;
    std::shared_ptr<detail::SharedSurface> shared_;  // owns name_ when set
    friend class Device;
    friend class DeviceContext;
};

class RenderTargetView final : public DeviceChild {
public:
    ~RenderTargetView() override;
    const std::shared_ptr<Texture2D>& texture() const { return texture_; }

private:
    RenderTargetView(std::shared_ptr<DeviceCore> core, std::shared_ptr<Texture2D> texture);
    std::shared_ptr<Texture2D> texture_;
    unsigned framebuffer_ = 0;
    friend class Device;
    friend class DeviceContext;
};

class ShaderResourceView final : public DeviceChild {
public:
    const std::shared_ptr<Texture2D>& texture() const { return texture_; }

private:
    ShaderResourceView(std::shared_ptr<DeviceCore> core, std::shared_ptr<Texture2D> texture);
    std::shared_ptr<Texture2D> texture_;
    friend class Device;
    friend class DeviceContext;
};

class Shader : public DeviceChild {
public:
    ~Shader() override;
    ShaderStage stage() const { return blob_.stage; }
    const ShaderBlob& blob() const { return blob_; }

protected:
    Shader(std::shared_ptr<DeviceCore> core, ShaderBlob blob);

private:
    ShaderBlob blob_;
    unsigned name_ = 0;  // GL shader object
    friend class Device;
    friend class DeviceContext;
};

class VertexShader final : public Shader {
    using Shader::Shader;
    friend class Device;
};

class PixelShader final : public Shader {
    using Shader::Shader;
    friend class Device;
};

class InputLayout final : public DeviceChild {
public:
    struct Element {
        std::string semantic;
        unsigned index;
        Format format;
        unsigned offset;  // resolved
    };
    const std::vector<Element>& elements() const { return elements_; }

private:
    InputLayout(std::shared_ptr<DeviceCore> core, std::vector<Element> elements);
    std::vector<Element> elements_;
    friend class Device;
};

class SamplerState final : public DeviceChild {
public:
    ~SamplerState() override;
    const SamplerDesc& desc() const { return desc_; }

private:
    SamplerState(std::shared_ptr<DeviceCore> core, const SamplerDesc& desc);
    SamplerDesc desc_;
    unsigned name_ = 0;
    friend class Device;
    friend class DeviceContext;
};

class BlendState final : public DeviceChild {
public:
    const BlendDesc& desc() const { return desc_; }

private:
    BlendState(std::shared_ptr<DeviceCore> core, const BlendDesc& desc) : DeviceChild(std::move(core)), desc_(desc) {}
    BlendDesc desc_;
    friend class Device;
};

class RasterizerState final : public DeviceChild {
public:
    const RasterizerDesc& desc() const { return desc_; }

private:
    RasterizerState(std::shared_ptr<DeviceCore> core, const RasterizerDesc& desc)
        : DeviceChild(std::move(core)), desc_(desc) {}
    RasterizerDesc desc_;
    friend class Device;
};

// The immediate context: pipeline state and the calls that draw and move pixels. Device's
// thread only. State is recorded by the setters and sent to GL at the draw.
class DeviceContext {
public:
    ~DeviceContext();

    void setRenderTargets(std::shared_ptr<RenderTargetView> target);
    std::shared_ptr<RenderTargetView> getRenderTargets() const { return renderTarget_; }
    void setViewports(const Viewport& viewport);
    Viewport getViewports() const { return viewport_; }
    void setInputLayout(std::shared_ptr<InputLayout> layout);
    void setVertexBuffer(std::shared_ptr<Buffer> buffer, unsigned stride, unsigned offset);
    void setIndexBuffer(std::shared_ptr<Buffer> buffer, Format format, unsigned offset);
    void setPrimitiveTopology(Topology topology) {
        sendHeldBackWork();
        topology_ = topology;
    }
    void setVertexShader(std::shared_ptr<VertexShader> shader);
    void setPixelShader(std::shared_ptr<PixelShader> shader);
    static constexpr int constantBufferSlots = 4;
    static constexpr int resourceSlots = 3;
    void setVSConstantBuffer(int slot, std::shared_ptr<Buffer> buffer);
    void setPSConstantBuffer(int slot, std::shared_ptr<Buffer> buffer);
    void setPSShaderResource(int slot, std::shared_ptr<ShaderResourceView> view);
    void setPSSampler(int slot, std::shared_ptr<SamplerState> sampler);
    void setBlendState(std::shared_ptr<BlendState> state);
    void setRasterizerState(std::shared_ptr<RasterizerState> state);

    void clearRenderTargetView(const RenderTargetView& target, const float rgba[4]);
    Result map(Buffer& buffer, MapType type, MappedSubresource* mapped);
    void unmap(Buffer& buffer);
    Result map(Texture2D& texture, MapType type, MappedSubresource* mapped);
    void unmap(Texture2D& texture);
    // Whole-buffer update of a default buffer, or a rectangle (null: all) of a default texture.
    void updateSubresource(Buffer& buffer, const void* data);
    void updateSubresource(Texture2D& texture, const Box* box, const void* data, unsigned rowPitch);
    // Copies the source rectangle (null: all) to (x, y) of the destination: a texture into a
    // staging texture (its CPU copy) or into another texture of the device.
    void copySubresourceRegion(Texture2D& destination, unsigned x, unsigned y, Texture2D& source, const Box* box);
    // Reads a whole texture (top row first) straight into memory of the caller's, rows rowPitch
    // bytes apart: what a staging copy and its map give, without the copy in between.
    Result readBack(Texture2D& source, void* destination, unsigned rowPitch);
    void draw(unsigned vertexCount, unsigned startVertex);
    void drawIndexed(unsigned indexCount, unsigned startIndex, int baseVertex);
    void flush();
    // Sends everything and waits until the device has carried it out, so that the time a
    // piece of drawing takes on the device can be read off a clock around it.
    void finish();

    // Work the context's user holds back to send in bulk (a run of quads drawn with one call):
    // once marked, it runs before the next state change or command of anyone else's, so every
    // call still takes effect in the order it was made. The work itself runs with the mark
    // cleared, so its own calls go straight through.
    void setHeldBackWork(std::function<void()> work) { heldBackWork_ = std::move(work); }
    void markHeldBackWork() { heldBackPending_ = true; }
    void sendHeldBackWork() {
        if (heldBackPending_) runHeldBackWork();
    }

private:
    void runHeldBackWork();
    // Forgets every bound object without drawing what is held back (the device's thread is
    // letting its context go).
    void dropBindings();
    explicit DeviceContext(std::shared_ptr<DeviceCore> core);
    bool prepareDraw();
    bool bindProgram();
    void bindReadFramebuffer(Texture2D& source);
    void bindVertexInputs();
    void applyGlobals();

    std::shared_ptr<DeviceCore> core_;
    std::shared_ptr<RenderTargetView> renderTarget_;
    Viewport viewport_;
    std::shared_ptr<InputLayout> layout_;
    std::shared_ptr<Buffer> vertexBuffer_;
    unsigned vertexStride_ = 0, vertexOffset_ = 0;
    std::shared_ptr<Buffer> indexBuffer_;
    Format indexFormat_ = Format::r16Uint;
    unsigned indexOffset_ = 0;
    Topology topology_ = Topology::triangleList;
    std::shared_ptr<VertexShader> vertexShader_;
    std::shared_ptr<PixelShader> pixelShader_;
    std::array<std::shared_ptr<Buffer>, constantBufferSlots> vsConstants_, psConstants_;
    std::array<std::shared_ptr<ShaderResourceView>, resourceSlots> resources_;
    std::array<std::shared_ptr<SamplerState>, resourceSlots> samplers_;
    std::shared_ptr<BlendState> blend_;
    std::shared_ptr<RasterizerState> rasterizer_;
    unsigned enabledAttributes_ = 0;  // bit per GL attribute location
    detail::Program* currentProgram_ = nullptr;
    std::function<void()> heldBackWork_;
    bool heldBackPending_ = false;
    friend class Device;
    friend Result createDevice(const std::shared_ptr<Adapter>&, const FeatureLevel*, int, std::shared_ptr<Device>*,
                               FeatureLevel*, std::shared_ptr<DeviceContext>*);
};

class Adapter;

class Device : public std::enable_shared_from_this<Device> {
public:
    ~Device();

    Result createBuffer(const BufferDesc& desc, const SubresourceData* initial, std::shared_ptr<Buffer>* out);
    Result createTexture2D(const TextureDesc& desc, const SubresourceData* initial, std::shared_ptr<Texture2D>* out);
    Result createRenderTargetView(const std::shared_ptr<Texture2D>& texture, std::shared_ptr<RenderTargetView>* out);
    Result createShaderResourceView(const std::shared_ptr<Texture2D>& texture,
                                    std::shared_ptr<ShaderResourceView>* out);
    // A failed compile returns FAIL with GL's log in *log (when given).
    Result createVertexShader(const ShaderBlob& blob, std::shared_ptr<VertexShader>* out, std::string* log = nullptr);
    Result createPixelShader(const ShaderBlob& blob, std::shared_ptr<PixelShader>* out, std::string* log = nullptr);
    Result createInputLayout(const InputElement* elements, int count, const ShaderBlob& vertexBlob,
                             std::shared_ptr<InputLayout>* out);
    Result createSamplerState(const SamplerDesc& desc, std::shared_ptr<SamplerState>* out);
    Result createBlendState(const BlendDesc& desc, std::shared_ptr<BlendState>* out);
    Result createRasterizerState(const RasterizerDesc& desc, std::shared_ptr<RasterizerState>* out);
    // A texture of this device showing the storage another device shared. FAIL for a handle
    // that names nothing (any more).
    Result openSharedResource(SharedHandle handle, std::shared_ptr<Texture2D>* out);

    FeatureLevel featureLevel() const { return featureLevel_; }
    // OK while the device works; otherwise why it stopped.
    Result removedReason() const;
    const std::shared_ptr<DeviceContext>& immediateContext() const { return context_; }
    // The 11.1-level interfaces: this device and its context answer them themselves.
    std::shared_ptr<Device> queryDevice1() { return shared_from_this(); }
    std::shared_ptr<DeviceContext> queryContext1() const { return context_; }
    const std::shared_ptr<Adapter>& adapter() const { return adapter_; }

    // Whether the calling thread is the device's thread (the one whose calls reach GL).
    bool isDeviceThread() const;
    // Device's thread: lets its GL context go (a render thread calls this when it ends), after
    // the objects the immediate context binds have been freed. Releases after this cannot reach
    // GL, and the share group keeps their storage for the whole run: free the device's objects
    // first.
    void releaseThread();
    // Test hook: the next Present or ResizeBuffers fails with code (DEVICE_REMOVED or
    // DEVICE_RESET) and the device is lost; removedReason then gives reason.
    void failNextPresent(Result code, Result reason);
    // Whether GL reported a reset of this device's context; marks the device lost if so.
    // Returns the code Present gives: OK, DEVICE_REMOVED or DEVICE_RESET. Device's thread.
    Result checkLost();

    // Linked programs so far (one per vertex and pixel shader pair drawn with).
    int programCount() const;

private:
    Device() = default;
    std::shared_ptr<DeviceCore> core_;
    std::shared_ptr<DeviceContext> context_;
    std::shared_ptr<Adapter> adapter_;
    FeatureLevel featureLevel_ = FeatureLevel::level_11_1;
    Result injectedCode_ = Result::ok, injectedReason_ = Result::ok;
    friend class SwapChain;
    friend Result createDevice(const std::shared_ptr<Adapter>&, const FeatureLevel*, int, std::shared_ptr<Device>*,
                               FeatureLevel*, std::shared_ptr<DeviceContext>*);
};

// Makes a device on the adapter with the first level of the list the layer offers (it offers
// 11.1 and everything below it); a null or empty list asks for 11.0.
Result createDevice(const std::shared_ptr<Adapter>& adapter, const FeatureLevel* levels, int levelCount,
                    std::shared_ptr<Device>* device, FeatureLevel* obtained, std::shared_ptr<DeviceContext>* context);

// Held by a thread while it draws and presents a frame on its device. Mesa's software
// rasterizer, when one context reads back or samples a texture, looks into the pending drawing
// of every other context of the display without their locks: two devices drawing on two threads
// at once (a second window showing the first one's picture) crash it inside the driver. Never
// held while waiting for the display's tick.
class FrameDrawingLock {
public:
    void lock();     // any thread
    void unlock();   // the thread that locked
    // Benchmarks and tests only: later locks are no-ops, to measure what the lock costs and to
    // try the driver without it. A lock held when this changes is still released.
    static void bypassForTesting(bool bypassed);

private:
    std::mutex mutex_;
};
FrameDrawingLock& frameDrawingLock();

}  // namespace platform::gfx
