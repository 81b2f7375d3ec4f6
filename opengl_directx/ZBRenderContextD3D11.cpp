/*
 * Creates the D3D11 device, swap chain, shaders and fixed states for one output, and replaces the
 * device when it is lost. createD3DDeviceForOutput has to come first: without a device, the swap
 * chain and shader steps return at once. Teardown runs the other way, with releasePipeline
 * dropping what was made from the device and releaseDevice then dropping the swap chain, context
 * and device. After a loss only the device is made again here; swapChainReady is set to false to
 * mark that the rest is still to be done.
 */
#include "opengl_directx/ZBRenderContextD3D11.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ZBLogging.h"
#include "opengl_directx/ZBD3D11Window.h"
#include "opengl_directx/ZBRenderDeviceEnumeratorD3D11.h"
#include "opengl_directx/ZBShaderSources.h"
#include "opengl_directx/ZBTextureDirect3D11.h"
#include "platform/GfxShaderCompiler.h"

using namespace platform::gfx;

#define D3DLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

// Indexed by the driver counter in createD3DDeviceForOutput: 0 is the output's own adapter, 1 to 3
// are the fallbacks.
const char* driverTexts[] = {"D3D_DRIVER_TYPE_UNKNOWN(good) ", "D3D_DRIVER_TYPE_HARDWARE ", "D3D_DRIVER_TYPE_WARP ",
                             "D3D_DRIVER_TYPE_REFERENCE "};

const char* featureLevelText(FeatureLevel level)
{
    // The first hex digit is the major version and the second the minor, so 0xb100 is 11.1. A
    // newer level has a larger value, which the level comparisons further down rely on.
    switch (static_cast<int>(level)) {
    case 0x1000: return "D3D_FEATURE_LEVEL_1_0_CORE";
    case 0x9100: return "D3D_FEATURE_LEVEL_9_1";
    case 0x9200: return "D3D_FEATURE_LEVEL_9_2";
    case 0x9300: return "D3D_FEATURE_LEVEL_9_3";
    case 0xa000: return "D3D_FEATURE_LEVEL_10_0";
    case 0xa100: return "D3D_FEATURE_LEVEL_10_1";
    case 0xb000: return "D3D_FEATURE_LEVEL_11_0";
    case 0xb100: return "D3D_FEATURE_LEVEL_11_1";
    case 0xc000: return "D3D_FEATURE_LEVEL_12_0";
    case 0xc100: return "D3D_FEATURE_LEVEL_12_1";
    default: return "D3D_FEATURE_LEVEL UNKNOWN !";
    }
}

// The code a DXGI call would return for the layer's result, as the lost-device line shows it.
uint32_t dxgiCode(Result result)
{
    // Serves the log line only. Results without a case share the general failure code, so the
    // number alone does not tell them apart.
    switch (result) {
    case Result::ok: return 0;
    case Result::invalidCall: return 0x887A0001u;
    case Result::deviceRemoved: return 0x887A0005u;
    case Result::deviceHung: return 0x887A0006u;
    case Result::deviceReset: return 0x887A0007u;
    case Result::waitTimeout: return 0x887A0027u;
    default: return 0x80004005u;   // a plain failure
    }
}

const char* removedReasonText(Result reason)
{
    switch (reason) {
    case Result::ok:
        return "S_OK - the device works; it was reset rather than removed.";
    case Result::invalidCall:
        return "DXGI_ERROR_INVALID_CALL - the program handed the device something it cannot do; "
               "this is a fault of the program.";
    case Result::deviceRemoved:
        return "DXGI_ERROR_DEVICE_REMOVED - the graphics adapter went away (unplugged, disabled or its driver "
               "updated); the program is not at fault.";
    case Result::deviceHung:
        return "DXGI_ERROR_DEVICE_HUNG - the GPU stopped answering while running the program's commands; they "
               "may have been too heavy or malformed.";
    case Result::deviceReset:
        return "DXGI_ERROR_DEVICE_RESET - the GPU was reset, often because some program's commands ran too "
               "long; the program may be at fault.";
    default:
        return "unknown reason";
    }
}

} // namespace

ZBRenderContextD3D11::ZBRenderContextD3D11(int32_t requestedIndex, ZBD3D11Window* owner)
    : deviceIndex(requestedIndex), window(owner)
{
    // A request outside the range is moved to the nearest output: with two outputs, 5 becomes 1
    // and -3 becomes 0. The upper limit is applied last, so with no outputs the index ends at -1.
    const int32_t count = ZBRenderDeviceEnumeratorD3D11::getOutputCount();
    if (deviceIndex < 0)
        deviceIndex = 0;
    if (deviceIndex >= count)
        deviceIndex = count - 1;
}

ZBRenderContextD3D11::~ZBRenderContextD3D11()
{
    // What was made from the device goes before the device. lineVertices is reset separately
    // because releasePipeline leaves it alone.
    releasePipeline();
    lineVertices.reset();
    releaseDevice();
}

bool ZBRenderContextD3D11::createD3DDeviceForOutput()
{
    // Listed from the most wanted level down. The 4 passed along with this array in both
    // createDevice calls has to match its length.
    const FeatureLevel levels[] = {FeatureLevel::level_11_1, FeatureLevel::level_11_0, FeatureLevel::level_10_1,
                                   FeatureLevel::level_10_0};
    const std::shared_ptr<TOutput> output = ZBRenderDeviceEnumeratorD3D11::getOutput(deviceIndex);
    std::shared_ptr<Device> made;
    std::shared_ptr<DeviceContext> madeContext;
    FeatureLevel obtained = FeatureLevel::level_1_0_core;
    const char* driverText = driverTexts[0];

    if (!output) {
        // Without an output the window would never draw; the default adapter with an
        // unrestricted swap chain shows the skin wherever the window is.
        D3DLOG("error: createD3DDeviceForOutput with non-existing device %d", deviceIndex);
        createdOnOutputAdapter = false;
    } else {
        createdOnOutputAdapter = true;
        if (createDevice(output->adapter, levels, 4, &made, &obtained, &madeContext) != Result::ok) {
            D3DLOG("failed to create regular d3d driver type, trying with different types now");
            // Remembered for the swap chain: an output belongs to one adapter, so a device made on
            // another one must not be restricted to it.
            createdOnOutputAdapter = false;
            // The loop below runs only while made is empty, so a pointer left over from the failed
            // try would end the search too early.
            made.reset();
            madeContext.reset();
        }
    }
    // Hardware, WARP and reference all come down to the default adapter of the layer.
    for (int driver = 1; !made && driver <= 3; ++driver) {
        // Keeps the text of the latest try, so the log line after the loop names the type that
        // worked. It stays at entry 0 when the output's adapter succeeded.
        driverText = driverTexts[driver];
        if (createDevice(nullptr, levels, 4, &made, &obtained, &madeContext) != Result::ok) {
            made.reset();
            madeContext.reset();
        }
    }
    // Everything so far sits in local variables, so a failure leaves the members as they were.
    if (!made) {
        D3DLOG("error: cannot create D3D 11.0 device!");
        return false;
    }
    D3DLOG("%s%s", driverText, featureLevelText(obtained));

    // Queried before made is moved into the member below. The 11.1 interfaces are optional:
    // device1 and context1 may stay null, and the swap chain is then made from the plain device.
    std::shared_ptr<Device> madeDevice1 = made->queryDevice1();
    std::shared_ptr<DeviceContext> madeContext1 = madeDevice1 ? made->queryContext1() : nullptr;
    featureLevel = obtained;
    device = std::move(made);
    immediateContext = std::move(madeContext);
    // The callback holds a bare this, while textures may keep the context longer than this object
    // lives. releaseDevice therefore clears it before letting the context go.
    immediateContext->setHeldBackWork([this] { drawHeldBackQuads(); });
    device1 = std::move(madeDevice1);
    context1 = std::move(madeContext1);
    D3DLOG("info: D3D11 device created! (d1=%d, c1=%d)", device1 ? 1 : 0, context1 ? 1 : 0);
    return true;
}

bool ZBRenderContextD3D11::createSwapChainAndViewsForOutput()
{
    D3DLOG("createSwapChainAndViewsForOutput");
    if (!device || !window)
        return false;
    SwapChainDesc desc;
    desc.width = window->getClientWidth();
    desc.height = window->getClientHeight();
    desc.format = Format::rgba8Unorm;
    desc.bufferCount = 1;
    const std::shared_ptr<PresentSurface> surface = window->getPresentSurface();

    // The level obtained decides which member is filled. Up to 11.0 it is swapChain alone; at 11.1
    // it is swapChain1, which swapChain then shares, so later code can use swapChain in both
    // cases.
    if (static_cast<int>(featureLevel) < static_cast<int>(FeatureLevel::level_11_1)) {
        swapChain.reset();
        if (createSwapChain(device, surface, desc, &swapChain) != Result::ok) {
            D3DLOG("error: cannot create swap chain for D3D 11.0");
            return false;
        }
    } else {
        swapChain1.reset();
        // The output is looked up again, as it may no longer be there. Without the restriction the
        // window can show on any output.
        if (createdOnOutputAdapter)
            if (const std::shared_ptr<TOutput> output = ZBRenderDeviceEnumeratorD3D11::getOutput(deviceIndex))
                desc.restrictToOutput = output->output;
        if (createSwapChain(device1 ? device1 : device, surface, desc, &swapChain1) != Result::ok) {
            D3DLOG("error: cannot create swap chain for D3D 11.1");
            return false;
        }
        // The layer's swap chain answers both interfaces itself.
        swapChain = swapChain1;
    }

    std::shared_ptr<Texture2D> buffer;
    if (swapChain->getBuffer(0, &buffer) != Result::ok) {
        D3DLOG("error: cannot get back buffer from swap chain");
        return false;
    }
    backBufferView.reset();
    if (device->createRenderTargetView(buffer, &backBufferView) != Result::ok) {
        D3DLOG("error: cannot create render target view for the swap chain");
        return false;
    }

    RasterizerDesc rasterizer;
    // With culling off, a quad is drawn whichever way round its corners run, so a mirrored one
    // does not vanish.
    rasterizer.cull = CullMode::none;
    rasterizer.depthClip = true;
    SamplerDesc linear;
    linear.filter = Filter::minMagMipLinear;
    linear.address = AddressMode::clamp;
    // Differs from the linear sampler only in magnification: enlarged pixels keep hard edges,
    // while shrinking is still smoothed.
    SamplerDesc pointMag = linear;
    pointMag.filter = Filter::minLinearMagPointMipLinear;
    BlendDesc blend;
    blend.enable = true;
    // Colour is mixed by the source alpha: a source of 1.0 with alpha 0.25 over 0.4 gives 0.25 +
    // 0.3 = 0.55. The alpha channel uses factor one on both sides, so source and target alpha add
    // up.
    blend.srcColor = BlendFactor::srcAlpha;
    blend.dstColor = BlendFactor::invSrcAlpha;
    blend.srcAlpha = BlendFactor::one;
    blend.dstAlpha = BlendFactor::one;
    if (device->createRasterizerState(rasterizer, &rasterizerState) != Result::ok ||
        device->createSamplerState(linear, &linearSampler) != Result::ok ||
        device->createSamplerState(pointMag, &pointMagSampler) != Result::ok ||
        device->createBlendState(blend, &blendState) != Result::ok)
        return false;
    // These bindings belong to the context, so a new device has none of them until this method
    // runs again. The linear sampler is the one bound to slot 0 here; pointMagSampler is only
    // created.
    immediateContext->setRasterizerState(rasterizerState);
    immediateContext->setPSSampler(0, linearSampler);
    immediateContext->setBlendState(blendState);
    return true;
}

void ZBRenderContextD3D11::releaseShaders()
{
    quadInputLayout.reset();
    VShader.reset();
    PShaderNormal.reset();
    PShaderMask1.reset();
    PShaderMask2.reset();
    lineVertexBuffer.reset();
    lineIndexBuffer.reset();
    lineConstantBuffer.reset();
    lineInputLayout.reset();
    VShaderLine.reset();
    PShaderLine.reset();
    // Has to fall with the buffer it describes, or it would claim room in a buffer that is gone.
    lineVertexBufferCapacity = 0;
}

void ZBRenderContextD3D11::createShaders()
{
    if (!device)
        return;
    releaseShaders();
    // Overwrites the view size, so a caller that needs another one has to set it after this call,
    // not before.
    setViewSize(100, 100);

    const char* source = getQuadShaderSourceHLSL();
    // Kept because the input layout is checked against the vertex shader's input signature.
    ShaderBlob vertexCode;
    const bool vertexMade = compileShader(false, device.get(), source, "VShader", nullptr, &VShader, &vertexCode);
    // The results of the pixel shaders are not tested: one that fails leaves its pointer null and
    // the others are still made. Only the vertex shader is needed to go on, because the layout is
    // built from its code.
    compileShader(true, device.get(), source, "PShaderNormal", &PShaderNormal, nullptr, nullptr);
    compileShader(true, device.get(), source, "PShaderMask1", &PShaderMask1, nullptr, nullptr);
    compileShader(true, device.get(), source, "PShaderMask2", &PShaderMask2, nullptr, nullptr);
    if (!vertexMade)
        return;
    // appendAligned puts an element right behind the one before, so the offsets are 0, 12, 20 and
    // 28 and a vertex takes 36 bytes. The vertices written to the quad buffer have to follow this
    // order and size.
    const InputElement layout[] = {
        {"POSITION", 0, Format::r32g32b32Float, 0},
        {"TEXCOORD", 0, Format::r32g32Float, appendAligned},
        {"TEXCOORD", 1, Format::r32g32Float, appendAligned},
        {"TEXCOORD", 2, Format::r32g32Float, appendAligned},
    };
    if (device->createInputLayout(layout, 4, vertexCode, &quadInputLayout) != Result::ok)
        D3DLOG("error: CreateInputLayout failed");
}

void ZBRenderContextD3D11::resizeSwapChain(int32_t width, int32_t height)
{
    if (!swapChain)
        return;
    // Resizing fails while something still refers to the back buffer, so it is unbound and its
    // view dropped first.
    immediateContext->setRenderTargets(nullptr);
    backBufferView.reset();
    // As in DXGI, a zero size means the window's client area, and a zero count and the unknown
    // format keep what the chain has. The width and height passed in set only the viewport below.
    const Result resized = swapChain->resizeBuffers(0, 0, 0, Format::unknown);
    // When this is true, the swap chain and the old device have been released, so nothing below
    // may run.
    if (checkDeviceLost(resized, "resize"))
        return;
    // Another failure is logged and the method goes on, because the view dropped above has to be
    // made again in any case.
    if (resized != Result::ok)
        D3DLOG("error: swapchain->ResizeBuffers failed (2)");
    std::shared_ptr<Texture2D> buffer;
    if (swapChain->getBuffer(0, &buffer) != Result::ok) {
        D3DLOG("error: cannot get back buffer from swap chain (2)");
        return;
    }
    if (device->createRenderTargetView(buffer, &backBufferView) != Result::ok) {
        D3DLOG("error: cannot create render target view for the swap chain (2)");
        return;
    }
    immediateContext->setRenderTargets(backBufferView);
    Viewport viewport;
    viewport.width = float(width);
    viewport.height = float(height);
    immediateContext->setViewports(viewport);
}

void ZBRenderContextD3D11::setViewSize(int32_t width, int32_t height)
{
    viewWidth = width;
    viewHeight = height;
}

bool ZBRenderContextD3D11::checkDeviceLost(Result result, const char* contextName)
{
    if (result != Result::deviceRemoved && result != Result::deviceReset)
        return false;
    Result reason = result;
    const char* description = "";
    // Only a removed device is asked for its reason, and that must happen before releaseDevice
    // drops it. After a reset the result is itself the reason, and the description stays empty.
    if (result == Result::deviceRemoved) {
        reason = device ? device->removedReason() : Result::deviceRemoved;
        description = removedReasonText(reason);
    }
    char line[1024];
    std::snprintf(line, sizeof line, "error: D3D device lost (%s): reason code 0x%08X (%s) \n",
                  contextName ? contextName : "", dxgiCode(reason), description);
    D3DLOG("%s", line);

    // The window is told of the loss while the old device still exists, so it can let go of what
    // it made from it. onDeviceReset follows even when no new device could be created, so device
    // may be null by then.
    if (window) {
        window->onDeviceLost();
        window->releaseVideoOutputTexture();
    }
    releasePipeline();
    releaseDevice();
    createD3DDeviceForOutput();
    swapChainReady = false;
    if (window)
        window->onDeviceReset();
    return true;
}

void ZBRenderContextD3D11::releasePipeline()
{
    // Leaves the back buffer view, the swap chain and the device alone, so it also serves
    // releaseOnRenderThread, which keeps the latter two.
    quadBatching.reset();
    textureAtlas.reset();
    quadVertexBuffer.reset();
    effectQuadU = effectQuadV = -1.0f;
    quadConstantBuffer.reset();
    effectConstantBuffer.reset();
    releaseShaders();
    rasterizerState.reset();
    blendState.reset();
    linearSampler.reset();
    pointMagSampler.reset();
}

void ZBRenderContextD3D11::releaseOnRenderThread()
{
    releasePipeline();
    backBufferView.reset();
    // The swap chain and the device stay: they refuse work from now on, and frames run without
    // drawing.
    if (swapChain)
        swapChain->releaseBuffer();
    // At level 11.1 both pointers name the same object, so releaseBuffer reaches it twice and has
    // to allow that.
    if (swapChain1)
        swapChain1->releaseBuffer();
    if (device)
        device->releaseThread();
}

void ZBRenderContextD3D11::releaseDevice()
{
    textureAtlas.reset();
    backBufferView.reset();
    swapChain.reset();
    swapChain1.reset();
    context1.reset();
    // Textures may keep the context after this render context is gone.
    if (immediateContext)
        immediateContext->setHeldBackWork(nullptr);
    immediateContext.reset();
    device1.reset();
    device.reset();
}

bool ZBRenderContextD3D11::compileShader(bool pixel, Device* device, const char* source, const char* entryPoint,
                                         std::shared_ptr<PixelShader>* pixelShader,
                                         std::shared_ptr<VertexShader>* vertexShader, ShaderBlob* bytecode)
{
    if (!device)
        return false;
    // Cleared before compiling, so a failure leaves a null pointer rather than the previous
    // shader.
    if (pixel && pixelShader)
        pixelShader->reset();
    if (!pixel && vertexShader)
        vertexShader->reset();
    // Levels below 10_0 need the profiles with the 9_1 suffix. createD3DDeviceForOutput asks for
    // 10_0 and up, which goes with the plain 4_0 profiles.
    const bool old = static_cast<int>(device->featureLevel()) < static_cast<int>(FeatureLevel::level_10_0);
    const char* profile = pixel ? (old ? "ps_4_0_level_9_1" : "ps_4_0") : (old ? "vs_4_0_level_9_1" : "vs_4_0");
    ShaderBlob blob;
    std::string errors;
    // The full name is needed: inside this class a plain compileShader would find this method and
    // not the layer's function.
    if (platform::gfx::compileShader(source ? source : "", entryPoint ? entryPoint : "", profile, device, &blob,
                                     &errors) != Result::ok) {
        // The compiler's messages go to stderr, cut to 10240 bytes; the log gets the shader source
        // instead.
        if (errors.size() > 10240)
            errors.resize(10240);
        std::fprintf(stderr, "%s\n", errors.c_str());
        D3DLOG("error compiling shader:\n%s", source ? source : "");
        return false;
    }
    if (blob.source.empty()) {
        D3DLOG("error compiling shader [2]");
        return false;
    }
    // Starts as a failure, so a call whose pixel flag does not match the pointer it passes ends in
    // false.
    Result made = Result::invalidCall;
    if (pixel && pixelShader)
        made = device->createPixelShader(blob, pixelShader);
    else if (!pixel && vertexShader)
        made = device->createVertexShader(blob, vertexShader);
    if (made != Result::ok) {
        D3DLOG("error creating shader");
        return false;
    }
    // Handed over last, because the shader is created from the blob and the move empties it.
    if (bytecode)
        *bytecode = std::move(blob);
    return true;
}

void ZBRenderContextD3D11::clear()
{
    if (!immediateContext)
        return;
    // Clears whatever target is bound at the moment, which need not be the back buffer. With
    // nothing bound it does nothing.
    const std::shared_ptr<RenderTargetView> target = immediateContext->getRenderTargets();
    if (!target)
        return;
    const float black[4] = {0, 0, 0, 1};
    immediateContext->clearRenderTargetView(*target, black);
}

bool ZBRenderContextD3D11::setDrawToTexture(ZBTexture* texture, bool begin)
{
    // The texture does the work itself; a null texture gives false without a call, and readPixels
    // follows the same rule.
    return texture && texture->setDrawToTexture(begin);
}

bool ZBRenderContextD3D11::readPixels(ZBTexture* texture, uint8_t* buffer, int32_t width, int32_t height)
{
    return texture && texture->readPixels(buffer, width, height);
}

bool ZBRenderContextD3D11::waitForDrawing()
{
    // False means there was no context to wait on, not that the wait ran out.
    if (!immediateContext)
        return false;
    immediateContext->finish();
    return true;
}

void ZBRenderContextD3D11::registerMakers()
{
    // The general window is turned into its D3D11 counterpart by find. The context tolerates a
    // null window: no swap chain is made, and a device loss skips the notifications.
    ZBRenderContext::registerMaker(1, [](int32_t deviceIndex, ZBRenderWindow* renderWindow) {
        return std::shared_ptr<ZBRenderContext>(
            std::make_shared<ZBRenderContextD3D11>(deviceIndex, ZBD3D11Window::find(renderWindow)));
    });
    // The unnamed float is part of the maker's signature but is not used for this kind of texture.
    ZBTexture::registerMaker(1, [](const std::shared_ptr<ZBRenderContext>& context, bool dynamic, float) {
        return std::unique_ptr<ZBTexture>(new ZBTextureDirect3D11(dynamic, context));
    });
}

