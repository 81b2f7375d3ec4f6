/*
 * Implements one Direct3D-style 2D texture: it creates and refills the storage, draws into it,
 * reads it back, holds the source of a pixel-shader effect and shares the storage with another
 * device. Uploads and render targets both pass through initWithOrRefreshData, which refills the
 * storage in place while size and format stay the same and otherwise has initTexture build storage
 * and shader view anew. A shared target publishes a snapshot under shareLock, and a texture on
 * another device opens the handle from that snapshot instead of reading the source's live fields.
 * acquireSync and releaseSync then order the two devices' use of the storage.
 * setDrawToTexture(true) has to be followed by setDrawToTexture(false), which puts back the target
 * and viewport the first call saved.
 */
#include "opengl_directx/ZBTextureDirect3D11.h"

#include <cstring>

#include "common/ZBLogging.h"
#include "opengl_directx/ZBRenderContextD3D11.h"
#include "platform/GfxShaderCompiler.h"

using namespace platform::gfx;

#define D3DLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

ZBTextureDirect3D11::ZBTextureDirect3D11(bool isDynamic, const std::shared_ptr<ZBRenderContext>& context)
    : ZBTexture(isDynamic, 1.0f)
{
    // With a context of another kind the cast gives null and both members stay empty; initTexture
    // then fails on the missing device and setDrawToTexture on the missing context.
    if (auto* d3d = dynamic_cast<ZBRenderContextD3D11*>(context.get())) {
        device = d3d->getDevice();
        immediateContext = d3d->getDeviceContext();
    }
}

ZBTextureDirect3D11::~ZBTextureDirect3D11()
{
    // Comes before anything is released, so a window that asks from now on finds no handle. One
    // that has already copied the snapshot holds its own reference to the mutex texture.
    withdrawShared();
    // Off the device's thread (a node that a skin reload deletes on the GUI thread) neither the
    // context nor the keyed mutex may be touched: the render thread is using them. The layer
    // frees the storage at the device's next call on its own thread.
    const bool onDeviceThread = device && device->isDeviceThread();
    // The other window may be reading the storage; wait briefly for it to finish.
    bool acquired = false;
    if (onDeviceThread && shared && keyedMutex) {
        // Waits for key 0 for at most 100 ms. After a timeout the teardown goes on without the
        // mutex, and acquired makes sure that only a mutex really held is released at the end.
        acquired = keyedMutex->acquireSync(0, 100) == Result::ok;
        if (!acquired)
            skippedFrameLines.log("warning: skip frame (2) master=%d", renderTargetView ? 1 : 0);
    }
    renderTargetView.reset();
    shaderView.reset();
    texture.reset();   // the keyed mutex keeps a shared storage until it is released below
    allocatedWidth = allocatedHeight = -1;
    if (onDeviceThread && immediateContext) {
        // A deleted effect shader may still be bound.
        immediateContext->setVertexShader(nullptr);
        immediateContext->setPixelShader(nullptr);
    }
    effectShader.reset();
    stagingTexture.reset();
    if (acquired)
        keyedMutex->releaseSync(0);
    keyedMutex.reset();
}

void ZBTextureDirect3D11::publishShared()
{
    std::lock_guard<std::mutex> guard(shareLock);
    // The values follow the order of the fields in SharedState. Several neighbours are int32_t, so
    // a field added or moved there without the same change here would shift values with no error
    // from the compiler.
    published = {sharedHandle, keyedMutex, dynamic, nearestFilter, width, height, allocatedWidth, allocatedHeight,
                 scale, format};
}

void ZBTextureDirect3D11::withdrawShared()
{
    std::lock_guard<std::mutex> guard(shareLock);
    // Resetting the whole snapshot also drops its reference to the mutex texture. The handle goes
    // back to 0, which RequestSharedHandle takes as nothing being shared.
    published = SharedState();
}

ZBTextureDirect3D11::SharedState ZBTextureDirect3D11::sharedState() const
{
    // The copy is made while the lock is held, so the caller gets fields that belong together and
    // can work on them afterwards without the lock.
    std::lock_guard<std::mutex> guard(shareLock);
    return published;
}

void ZBTextureDirect3D11::setNearestFilter(bool flag)
{
    ZBTexture::setNearestFilter(flag);
    std::lock_guard<std::mutex> guard(shareLock);
    // A window that opens the texture later takes the filter from the snapshot, so the snapshot
    // has to follow. One that opened it earlier keeps the value it copied then.
    if (published.handle)
        published.nearestFilter = flag;
}

size_t ZBTextureDirect3D11::uploadRowBytes() const
{
    // Counts the bytes as stored, not as delivered: format 2 arrives with three bytes a pixel but
    // counts four. A row of 100 pixels is 400 bytes in formats 1 and 2 and 100 bytes in the grey
    // one.
    return size_t(width) * (format == kFormatGrey ? 1 : 4);
}

void ZBTextureDirect3D11::copyRows(const uint8_t* pixels, uint8_t* destination, size_t rowPitch) const
{
    const size_t rowBytes = uploadRowBytes();
    if (format != kFormatRGB) {
        // Equal pitch means there are no gaps between the destination rows, so one copy covers the
        // picture. Mapped storage may have longer rows: a 400-byte row can sit at a pitch of 512,
        // and then each row has to be placed by the pitch.
        if (rowPitch == rowBytes) {
            std::memcpy(destination, pixels, rowBytes * size_t(height));
            return;
        }
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(destination + size_t(y) * rowPitch, pixels + size_t(y) * rowBytes, rowBytes);
        return;
    }
    // Source rows are packed at three bytes a pixel while destination rows start at multiples of
    // rowPitch. At width 3, row 2 is read from byte 18 on and written from byte 2 × rowPitch on.
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* from = pixels + size_t(y) * size_t(width) * 3;
        uint8_t* to = destination + size_t(y) * rowPitch;
        for (int32_t x = 0; x < width; ++x, from += 3, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = 255;
        }
    }
}

bool ZBTextureDirect3D11::initWithOrRefreshData(const uint8_t* pixels, int32_t newWidth, int32_t newHeight,
                                                int32_t newFormat, bool renderTarget, bool isShared)
{
    // Counted on entry, before the outcome is known, so an atlas copy no longer matches after a
    // call that fails either.
    ++contentVersion;
    if (newWidth == width && newHeight == height && newFormat == format) {
        if (!pixels || !texture || !shaderView)
            return false;
        // Refilling in place needs storage the CPU may write, which initTexture asks for only when
        // dynamic is set. A fixed texture gets its pixels at creation, so a second picture of the
        // same size and format is refused.
        if (!dynamic) {
            fixedTextureLines.log("error: D3D11: cannot update non-dynamic texture");
            return false;
        }
        MappedSubresource mapped;
        // Discarding leaves the old contents undefined, so the whole picture has to be written
        // after this, never just the changed rows.
        if (immediateContext->map(*texture, MapType::writeDiscard, &mapped) != Result::ok)
            return false;   // the caller keeps its pixels and tries again with the next change
        copyRows(pixels, static_cast<uint8_t*>(mapped.data), mapped.rowPitch);
        immediateContext->unmap(*texture);
        return true;
    }
    // The snapshot goes before the fields change, so that nobody opens the storage being replaced.
    // It is published again only if the new storage is made as a shared target.
    withdrawShared();
    format = newFormat;
    width = newWidth;
    height = newHeight;
    shaderView.reset();
    texture.reset();
    allocatedWidth = allocatedHeight = -1;
    return initTexture(pixels, renderTarget, isShared);
}

bool ZBTextureDirect3D11::initTexture(const uint8_t* pixels, bool renderTarget, bool isShared)
{
    // The storage has exactly the picture's size, without padding. Both numbers are set before
    // creation can fail, so they do not prove that storage exists; readPixels therefore tests
    // texture as well.
    allocatedWidth = width;
    allocatedHeight = height;
    if (!device || bytesPerPixel(format) < 0) {
        D3DLOG("error: initTexture: CreateTexture2D failed");
        return false;
    }
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format == kFormatGrey ? Format::r8Unorm : Format::rgba8Unorm;
    desc.bindFlags = bindShaderResource;
    if (dynamic) {
        desc.usage = Usage::dynamic;
        desc.cpuAccess = cpuAccessWrite;
    }
    // Comes after the dynamic case so that it overrides it: Direct3D 11 does not allow a dynamic
    // texture to be bound as a render target. Sharing is set up only in here, so isShared has no
    // effect on a texture that is not a target.
    if (renderTarget) {
        desc.bindFlags = bindShaderResource | bindRenderTarget;
        desc.usage = Usage::defaultUsage;
        desc.cpuAccess = 0;
        if (isShared) {
            desc.miscFlags = miscSharedKeyedMutex;
            shared = true;
        }
    }
    SubresourceData initial;
    if (pixels) {
        initial.rowPitch = unsigned(uploadRowBytes());
        initial.data = pixels;
        // There is no three-byte texel format to upload to, so format 2 is widened first. The
        // widened buffer has to live until createTexture2D has returned, as initial only points
        // into it.
        if (format == kFormatRGB) {
            widened.resize(uploadRowBytes() * size_t(height));
            copyRows(pixels, widened.data(), uploadRowBytes());
            initial.data = widened.data();
        }
    }
    std::shared_ptr<Texture2D> made;
    const Result result = device->createTexture2D(desc, pixels ? &initial : nullptr, &made);
    // Cleared first, because shrinking can give back only what lies beyond the current size. A
    // 1920×1080 picture would otherwise hold about 8 MB for as long as the texture lives.
    widened.clear();
    widened.shrink_to_fit();
    if (result != Result::ok) {
        D3DLOG("error: initTexture: CreateTexture2D failed");
        return false;
    }
    texture = std::move(made);
    // Texture and view are kept together or not at all; the refill path in initWithOrRefreshData
    // requires both.
    if (!createShaderView()) {
        texture.reset();
        return false;
    }
    // Failing to get a handle or a mutex does not fail the call: the texture stays unpublished and
    // other windows find nothing to open. keyedMutex is the same object as texture, held by a
    // second reference.
    if (renderTarget && isShared) {
        if (texture->sharedHandle(&sharedHandle) == Result::ok) {
            D3DLOG("RequestSharedHandle: w=%d, h=%d, handle=%X OK", width, height, unsigned(sharedHandle));
            if (texture->isShared()) {
                keyedMutex = texture;
                publishShared();
            } else {
                D3DLOG("error: cannot init keyed mutex (1)");
            }
        }
    }
    return true;
}

bool ZBTextureDirect3D11::createShaderView()
{
    shaderView.reset();
    if (device->createShaderResourceView(texture, &shaderView) != Result::ok) {
        D3DLOG("error: initTexture: CreateShaderResourceView failed");
        return false;
    }
    return true;
}

bool ZBTextureDirect3D11::initDrawToTexture(int32_t newWidth, int32_t newHeight, int32_t newFormat, bool isShared)
{
    // A matching target is kept with its contents. The view is part of the test because upload
    // storage can have the same size and format and still have no view to draw through.
    if (newWidth == width && newHeight == height && newFormat == format && renderTargetView)
        return true;
    if (newFormat == kFormatGrey) {
        // A one-byte texture cannot take the four-byte target view drawing needs.
        D3DLOG("error: initDrawToTexture: format %d cannot be a render target", newFormat);
        return false;
    }
    // The view would keep the old storage alive. Being null it also marks the target as missing,
    // so if a step below fails the next call starts over instead of returning true above.
    renderTargetView.reset();
    // Storage of this size made for uploads cannot be drawn into: make it again as a target.
    width = -1;
    // The width of -1 leads this call past the refill path, which would return false for null
    // pixels, and into the rebuild, which sets width again.
    if (!initWithOrRefreshData(nullptr, newWidth, newHeight, newFormat, true, isShared)) {
        D3DLOG("error: initDrawToTexture: initWithOrRefreshData(NULL,...) failed");
        return false;
    }
    if (device->createRenderTargetView(texture, &renderTargetView) != Result::ok) {
        D3DLOG("error: failed to create the render target view");
        return false;
    }
    viewport = Viewport{0, 0, float(width), float(height), 0, 1};
    D3DLOG("initDrawToTexture OK (w=%d, h=%d)", width, height);
    return true;
}

bool ZBTextureDirect3D11::setDrawToTexture(bool begin)
{
    if (!renderTargetView || !immediateContext)
        return false;
    if (begin) {
        // Read before the new target is set. There is one slot for each, so begin calls do not
        // nest: a second begin would save this texture's own target in place of the window's.
        savedRenderTarget = immediateContext->getRenderTargets();
        savedViewport = immediateContext->getViewports();
        immediateContext->setRenderTargets(renderTargetView);
        immediateContext->setViewports(viewport);
        const float black[4] = {0, 0, 0, 1};
        immediateContext->clearRenderTargetView(*renderTargetView, black);
        return true;
    }
    immediateContext->setRenderTargets(savedRenderTarget);
    // Drawing into a texture happens in the middle of a frame (the video mix); the window's
    // drawing after it goes on with the window's viewport.
    immediateContext->setViewports(savedViewport);
    // Dropped at once so that this texture does not keep the window's target alive.
    savedRenderTarget.reset();
    return true;
}

bool ZBTextureDirect3D11::readPixels(uint8_t* buffer, int32_t readWidth, int32_t readHeight)
{
    if (!buffer || readWidth <= 0 || readHeight <= 0)
        return false;
    const size_t rowBytes = size_t(readWidth) * 4;
    // Past the argument check, each failure goes through here and leaves the buffer zeroed, so a
    // caller that ignores the result reads transparent black and not old bytes.
    auto fail = [&](const char* line) {
        std::memset(buffer, 0, rowBytes * size_t(readHeight));
        D3DLOG("%s", line);
        return false;
    };
    if (readWidth != allocatedWidth || readHeight != allocatedHeight || !texture)
        return fail("failed: staging size differs from requested size");
    // The staging texture is kept while the size stays the same, so repeated read-backs do not
    // create one each time. A failed creation zeroes the noted size and leaves the pointer empty,
    // and the next call tries again.
    if (!stagingTexture || stagingWidth != readWidth || stagingHeight != readHeight) {
        stagingTexture.reset();
        const TextureDesc desc{readWidth, readHeight, Format::rgba8Unorm, Usage::staging, 0, cpuAccessRead, 0};
        if (device->createTexture2D(desc, nullptr, &stagingTexture) != Result::ok) {
            stagingWidth = stagingHeight = 0;
            return fail("failed: CreateTexture2D staging");
        }
        stagingWidth = readWidth;
        stagingHeight = readHeight;
    }
    const Box region{0, 0, unsigned(readWidth), unsigned(readHeight)};
    immediateContext->copySubresourceRegion(*stagingTexture, 0, 0, *texture, &region);
    MappedSubresource mapped;
    // The copy has to be finished before its bytes can be read, so this may hold up the render
    // thread until the GPU is done.
    if (immediateContext->map(*stagingTexture, MapType::read, &mapped) != Result::ok)
        return fail("failed: cannot map staging texture");
    const auto* from = static_cast<const uint8_t*>(mapped.data);
    if (mapped.rowPitch == rowBytes)
        std::memcpy(buffer, from, rowBytes * size_t(readHeight));
    else
        for (int32_t y = 0; y < readHeight; ++y)
            std::memcpy(buffer + size_t(y) * rowBytes, from + size_t(y) * mapped.rowPitch, rowBytes);
    immediateContext->unmap(*stagingTexture);
    return true;
}

bool ZBTextureDirect3D11::loadFromFile(const char* utf8Path, int32_t fileFormat)
{
    return uploadImageFile(utf8Path, fileFormat);
}

bool ZBTextureDirect3D11::setShaderEffect(const char* source, const char* entryPoint)
{
    if (!source || !entryPoint || !*source)
        return false;
    const size_t entryLength = std::strlen(entryPoint);
    // A name of 135 characters passes and one of 136 is refused. The check comes before anything
    // is stored, so a refused call leaves the earlier effect in place.
    if (entryLength > kMaxEntryPointLength) {
        D3DLOG("error: setShaderEffect: entry point name longer than %d characters", int(kMaxEntryPointLength));
        return false;
    }
    effectSource.assign(source);
    effectEntryPoint.assign(entryPoint, entryLength);
    // Nothing is compiled here; the flag marks the stored source as waiting for it.
    effectPending = true;
    return true;
}

void ZBTextureDirect3D11::readEffectGlobals(const ShaderBlob* bytecode)
{
    // All results go back to -1 before the checks, so an early return cannot leave offsets that
    // belong to the previous effect.
    globalsSize = -1;
    offsetResolution = offsetTime = offsetTimeDelta = offsetFrame = offsetFrameRate = offsetSampleRate = -1;
    if (!bytecode || !effectShader) {
        D3DLOG("error: PSBlob or userPixelShader not available");
        return;
    }
    if (reflectShader(*bytecode) != Result::ok) {
        D3DLOG("error: D3DReflect failed");
        return;
    }
    if (!hasConstantBuffer(*bytecode, "$Globals")) {
        D3DLOG("error: D3DReflect cannot get global cbuffer");
        return;
    }
    ConstantBufferDesc globals;
    if (reflectConstantBuffer(*bytecode, "$Globals", &globals) != Result::ok) {
        D3DLOG("error: D3DReflect cannot get global cbuffer desc");
        return;
    }
    globalsSize = int32_t(globals.size);
    // Pairs each shader input with the member that takes its offset. An input the effect lacks is
    // no error and stays at -1. Offsets are in bytes: a float3 _iResolution declared first and a
    // float _iTime after it lie at 0 and 12.
    const std::pair<const char*, int32_t*> inputs[] = {
        {"_iResolution", &offsetResolution}, {"_iTime", &offsetTime},           {"_iTimeDelta", &offsetTimeDelta},
        {"_iFrame", &offsetFrame},           {"_iFrameRate", &offsetFrameRate}, {"_iSampleRate", &offsetSampleRate},
    };
    for (const auto& [name, offset] : inputs) {
        VariableDesc variable;
        if (reflectVariable(*bytecode, "$Globals", name, &variable) == Result::ok)
            *offset = int32_t(variable.startOffset);
    }
}

bool ZBTextureDirect3D11::requestSharedHandle(ZBTexture* source)
{
    // A texture of another engine casts to null, which the call below refuses.
    return RequestSharedHandle(dynamic_cast<ZBTextureDirect3D11*>(source));
}

bool ZBTextureDirect3D11::RequestSharedHandle(ZBTextureDirect3D11* source)
{
    if (!source || !device)
        return false;
    // The source belongs to another window's render thread: only what it published is read.
    const SharedState from = source->sharedState();
    if (!from.handle || !from.mutexTexture)
        return false;
    // Opened into a local, so a failure leaves the current texture and its fields as they were.
    std::shared_ptr<Texture2D> opened;
    if (device->openSharedResource(from.handle, &opened) != Result::ok) {
        D3DLOG("RequestSharedHandle: getting ERROR");
        return false;
    }
    D3DLOG("RequestSharedHandle: getting OK");
    texture = std::move(opened);
    ++contentVersion;
    shared = true;
    if (texture->isShared())
        keyedMutex = texture;
    else
        D3DLOG("error: cannot init keyed mutex (2)");
    dynamic = from.dynamic;
    nearestFilter = from.nearestFilter;
    width = from.width;
    height = from.height;
    allocatedWidth = from.allocatedWidth;
    allocatedHeight = from.allocatedHeight;
    scale = from.scale;
    format = from.format;
    if (!createShaderView()) {
        texture.reset();
        return false;
    }
    return true;
}

bool ZBTextureDirect3D11::acquireSync(void*, uint64_t key, uint32_t timeoutMs)
{
    // A texture without a mutex gives false just as a timeout does; only the timeout is logged.
    if (!keyedMutex)
        return false;
    // Quads held back are drawn before the other device's work is waited for or handed over.
    if (immediateContext)
        immediateContext->sendHeldBackWork();
    if (keyedMutex->acquireSync(key, timeoutMs) == Result::ok)
        return true;
    skippedFrameLines.log("warning: skip frame (2) master=%d", renderTargetView ? 1 : 0);
    return false;
}

bool ZBTextureDirect3D11::releaseSync(void*, uint64_t key)
{
    // Has to come before the release: once the key is free the other device may write, so quads
    // that read this storage must have been sent by then.
    if (keyedMutex && immediateContext)
        immediateContext->sendHeldBackWork();
    return keyedMutex && keyedMutex->releaseSync(key) == Result::ok;
}
