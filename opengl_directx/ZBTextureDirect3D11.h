#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ZBLogRepeatLimit.h"
#include "gui/ZBTexture.h"
#include "opengl_directx/ZBTextureAtlas.h"
#include "platform/GfxDevice.h"

// A texture of the Direct3D-shaped engine: one 2D texture with its shader view, optionally a
// render target, optionally shared with another window's device under a keyed mutex (key 0),
// read back through a staging texture kept between read-backs, and carrying an optional
// pixel-shader effect whose "$Globals" uniforms are found after each compile.
//
// Formats 1 and 2 are stored as RGBA bytes (format 2 gets alpha 255), format 3 as one byte.
// Made and used on the render thread of its context's window; a shared copy lives on another
// window's render thread, and the keyed mutex orders the two. What a shared texture tells the
// windows that open it is published under a lock of its own.
//
// The destructor runs on any thread. On the render thread it also waits for the keyed mutex and
// unbinds the shaders; elsewhere (a node deleted on the GUI thread) it leaves the context alone
// and the graphics layer frees the storage at the render thread's next call.
class ZBTextureDirect3D11 : public ZBTexture {
public:
    static constexpr size_t kMaxEntryPointLength = 135;

    ZBTextureDirect3D11(bool dynamic, const std::shared_ptr<ZBRenderContext>& context);
    ~ZBTextureDirect3D11() override;

    bool acquireSync(void* reserved, uint64_t key, uint32_t timeoutMs) override;
    bool releaseSync(void* reserved, uint64_t key) override;
    bool isShared() override { return shared; }
    bool initDrawToTexture(int32_t width, int32_t height, int32_t format, bool shared) override;
    bool initWithOrRefreshData(const uint8_t* pixels, int32_t width, int32_t height, int32_t format,
                               bool renderTarget, bool shared) override;
    bool loadFromFile(const char* utf8Path, int32_t format) override;
    bool setDrawToTexture(bool begin) override;
    bool readPixels(uint8_t* buffer, int32_t width, int32_t height) override;
    bool setShaderEffect(const char* source, const char* entryPoint) override;
    bool requestSharedHandle(ZBTexture* source) override;
    void setNearestFilter(bool flag) override;

    // Makes this texture show the source's shared storage on this texture's device. The source
    // may belong to another render thread.
    bool RequestSharedHandle(ZBTextureDirect3D11* source);
    // Storage of the current size and format; pixels (rows packed) may be null.
    bool initTexture(const uint8_t* pixels, bool renderTarget, bool shared);
    // After the effect compiled: finds "$Globals" and the offsets of the shader inputs in it.
    void readEffectGlobals(const platform::gfx::ShaderBlob* bytecode);

    std::shared_ptr<platform::gfx::Device> device;
    std::shared_ptr<platform::gfx::DeviceContext> immediateContext;
    std::shared_ptr<platform::gfx::Texture2D> texture;
    std::shared_ptr<platform::gfx::ShaderResourceView> shaderView;
    std::shared_ptr<platform::gfx::RenderTargetView> renderTargetView;
    std::shared_ptr<platform::gfx::RenderTargetView> savedRenderTarget;
    platform::gfx::Viewport savedViewport;
    platform::gfx::Viewport viewport;
    std::shared_ptr<platform::gfx::Texture2D> stagingTexture;
    int32_t stagingWidth = 0, stagingHeight = 0;

    bool effectPending = false;
    std::string effectSource;
    std::string effectEntryPoint;
    std::shared_ptr<platform::gfx::PixelShader> effectShader;
    int32_t globalsSize = -1;
    // Start offsets in "$Globals", -1 when the effect has no such input.
    int32_t offsetResolution = -1, offsetTime = -1, offsetTimeDelta = -1, offsetFrame = -1, offsetFrameRate = -1,
            offsetSampleRate = -1;

    bool shared = false;
    platform::gfx::SharedHandle sharedHandle = 0;
    // Counts every change of the pixels or the storage, so a copy of them knows it is stale.
    uint64_t contentVersion = 0;
    ZBTextureAtlasEntry atlasEntry;
    std::shared_ptr<platform::gfx::Texture2D> keyedMutex;   // the texture whose mutex orders the sharing

private:
    // What RequestSharedHandle copies from a shared texture; no handle while none is shared.
    struct SharedState {
        platform::gfx::SharedHandle handle = 0;
        std::shared_ptr<platform::gfx::Texture2D> mutexTexture;
        bool dynamic = false;
        bool nearestFilter = false;
        int32_t width = -1, height = -1, allocatedWidth = -1, allocatedHeight = -1;
        float scale = 1.0f;
        int32_t format = kFormatRGBA;
    };
    void publishShared();
    void withdrawShared();
    SharedState sharedState() const;

    mutable std::mutex shareLock;
    SharedState published;
    // A keyed mutex that keeps timing out, or a fixed texture written every frame, would write a
    // line a frame.
    ZBLogRepeatLimit skippedFrameLines;
    ZBLogRepeatLimit fixedTextureLines;

    // Pixels of the upload format (format 2 widened to four bytes) written into rows of rowPitch.
    void copyRows(const uint8_t* pixels, uint8_t* destination, size_t rowPitch) const;
    size_t uploadRowBytes() const;
    bool createShaderView();
    std::vector<uint8_t> widened;   // format 2 pixels as RGBA for a new texture's first contents
};
