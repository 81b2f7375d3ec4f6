#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/ZBLogRepeatLimit.h"
#include "gui/ZBRenderContext.h"
#include "platform/GfxDevice.h"
#include "platform/GfxFactory.h"
#include "platform/GfxMath.h"
#include "platform/GfxSwapChain.h"

class ZBD3D11Window;
class ZBTextureAtlas;
class ZBTextureDirect3D11;

// The render context of a skin window on the Direct3D-shaped engine (engine 1): the device on
// the adapter of the window's screen, the window's swap chain, the built-in quad and line
// pipelines and their states, and the recovery from a lost device.
//
// Made on the GUI thread (the device is made there too, but touches no GL); everything else runs
// on the window's render thread, which becomes the device's thread at its first call. The
// context takes no lock.
class ZBRenderContextD3D11 : public ZBRenderContext {
public:
    // deviceIndex is clamped into the process's output list (-1 when it is empty).
    ZBRenderContextD3D11(int32_t deviceIndex, ZBD3D11Window* window);
    ~ZBRenderContextD3D11() override;

    ZBRenderContextD3D11(const ZBRenderContextD3D11&) = delete;
    ZBRenderContextD3D11& operator=(const ZBRenderContextD3D11&) = delete;

    // Makes the device on the adapter of the chosen output, else on the default adapter.
    bool createD3DDeviceForOutput();
    // The swap chain of the window's client size, its back-buffer view and the pipeline states.
    bool createSwapChainAndViewsForOutput();
    // Compiles the quad shaders and their input layout; forgets the line pipeline and sets the
    // view to 100 x 100.
    void createShaders();
    // New back buffers of the window's client size; the viewport becomes width x height.
    void resizeSwapChain(int32_t width, int32_t height);
    // The logical size the orthographic projection maps onto the whole back buffer.
    void setViewSize(int32_t width, int32_t height);
    void resetLineBatch() { lineCount = 0; }
    // Draws the quads held back, then the frame's lines in one call, and empties both batches:
    // the frame's drawing ends here.
    void flushLines();
    // Draws the quads held back now.
    void flushQuads();
    // Handles a DEVICE_REMOVED or DEVICE_RESET from Present or ResizeBuffers: the window lets go
    // of its textures, the device is made again and the next frame makes the swap chain again.
    // True when it handled a lost device.
    bool checkDeviceLost(platform::gfx::Result result, const char* contextName);

    // Render thread, as it ends: frees the back buffer, the pipeline and the atlas while the
    // device's context is still current there, then lets that context go. Every window's GL
    // context shares its objects with the process's, so what is freed later (the back buffer of
    // each closed window) would stay for the whole run.
    void releaseOnRenderThread();

    const std::shared_ptr<platform::gfx::Device>& getDevice() const { return device; }
    const std::shared_ptr<platform::gfx::DeviceContext>& getDeviceContext() const { return immediateContext; }

    // Compiles a vertex or pixel shader of the dialect. The shader goes to *pixelShader or
    // *vertexShader (the old one there is released first); the compiled form to *bytecode when
    // given. Without a device, or when compiling fails (logged), false.
    static bool compileShader(bool pixel, platform::gfx::Device* device, const char* source, const char* entryPoint,
                              std::shared_ptr<platform::gfx::PixelShader>* pixelShader,
                              std::shared_ptr<platform::gfx::VertexShader>* vertexShader,
                              platform::gfx::ShaderBlob* bytecode);

    // ZBRenderContext
    void clear() override;
    bool setDrawToTexture(ZBTexture* texture, bool begin) override;
    bool readPixels(ZBTexture* texture, uint8_t* buffer, int32_t width, int32_t height) override;
    void drawTexture(ZBTexture* texture, float srcX, float srcY, float srcWidth, float srcHeight, float dstX,
                     float dstY, int32_t blendMode, float scaleX, float scaleY, float rotationDegrees, float alpha,
                     bool extraFlag) override;
    void drawTextureRect(ZBTexture* texture, float srcX, float srcY, float srcWidth, float srcHeight, float dstX,
                         float dstY, float dstWidth, float dstHeight, int32_t blendMode, bool extraFlag,
                         bool flipVertically) override;
    void drawTextureMasked(ZBTexture* texture, float srcX, float srcY, float srcWidth, float srcHeight, float dstX,
                           float dstY, ZBTexture* mask1, float mask1X, float mask1Y, ZBTexture* mask2, float mask2X,
                           float mask2Y, float scaleX, float scaleY, float rotationDegrees) override;
    void drawTextureWithEffect(ZBTexture* texture, float offsetX, float offsetY, float scaleX, float scaleY,
                               float rotationDegrees, float alpha, bool flipVertically, bool useEffect) override;
    void drawLine(float x1, float y1, float x2, float y2, float red, float green, float blue, float alpha,
                  float lineWidth) override;
    // Also draws the quads held back. False without a device.
    bool waitForDrawing() override;

    // The one textured-quad routine behind drawTexture, drawTextureRect and drawTextureMasked: the
    // source rectangle into the destination (-1: the source's size), scaled and turned about the
    // destination's centre. Blending is always straight alpha and the picture is never flipped;
    // blendMode, extraFlag and flipVertically are taken and left alone.
    // Quads drawn one after another with the same texture, masks, sampling and constants are held
    // back and drawn with one call: their corners are placed on the processor, so one vertex
    // buffer holds them all. Any other call on the device context sends them first. Pictures
    // that stay the same are drawn from the texture atlas, so quads of different pictures join
    // one run.
    void drawQuad(ZBTexture* texture, float srcX, float srcY, float srcWidth, float srcHeight, float dstX,
                  float dstY, float dstWidth, float dstHeight, ZBTexture* mask1, float mask1X, float mask1Y,
                  ZBTexture* mask2, float mask2X, float mask2Y, float scaleX, float scaleY, float rotationDegrees,
                  float alpha, int32_t blendMode, bool extraFlag, bool flipVertically);

    // Engine 1's makers of contexts and textures (start-up). The window handed to a context
    // maker is looked up with ZBD3D11Window::find.
    static void registerMakers();

    // Set by the render window once createSwapChainAndViewsForOutput succeeded; cleared by a
    // lost device, so the next frame makes the swap chain, views, states and shaders again.
    bool swapChainReady = false;

    int32_t deviceIndex;
    ZBD3D11Window* window;   // not owned

    std::shared_ptr<platform::gfx::Device> device, device1;
    std::shared_ptr<platform::gfx::DeviceContext> immediateContext, context1;
    std::shared_ptr<platform::gfx::SwapChain> swapChain, swapChain1;
    platform::gfx::FeatureLevel featureLevel = platform::gfx::FeatureLevel::level_1_0_core;
    bool createdOnOutputAdapter = false;
    std::shared_ptr<platform::gfx::RenderTargetView> backBufferView;

    // The quad pipeline.
    std::shared_ptr<platform::gfx::Buffer> quadVertexBuffer, quadConstantBuffer, effectConstantBuffer;
    // The texture extent the effect quad's corners were last written for (-1 before any): the
    // video mix draws every pass at the same extent, and a rewrite costs the driver a new store.
    float effectQuadU = -1.0f, effectQuadV = -1.0f;
    std::shared_ptr<platform::gfx::InputLayout> quadInputLayout;
    std::shared_ptr<platform::gfx::VertexShader> VShader;
    std::shared_ptr<platform::gfx::PixelShader> PShaderNormal, PShaderMask1, PShaderMask2;

    // The line batch: four vertices a line, 12 bytes each (x, y, then red-first colour bytes).
    struct LineVertex {
        float x, y;
        uint8_t rgba[4];
    };
    std::unique_ptr<LineVertex[]> lineVertices;
    int32_t lineCapacity = 0, lineCount = 0;   // vertices
    std::shared_ptr<platform::gfx::Buffer> lineVertexBuffer, lineIndexBuffer, lineConstantBuffer;
    int32_t lineVertexBufferCapacity = 0;      // vertices
    platform::gfx::Format lineIndexFormat = platform::gfx::Format::r16Uint;
    std::shared_ptr<platform::gfx::InputLayout> lineInputLayout;
    std::shared_ptr<platform::gfx::VertexShader> VShaderLine;
    std::shared_ptr<platform::gfx::PixelShader> PShaderLine;

    int32_t viewWidth = 100, viewHeight = 100;

    // The quads held back and the buffers their draws read (made in the drawing routines).
    struct QuadBatching;
    std::shared_ptr<QuadBatching> quadBatching;
    // The small pictures drawn again and again, in one texture so their quads are drawn
    // together; frames drawn so far tell it which pictures stayed the same.
    std::shared_ptr<ZBTextureAtlas> textureAtlas;
    uint64_t framesDrawn = 0;

    std::shared_ptr<platform::gfx::RasterizerState> rasterizerState;
    std::shared_ptr<platform::gfx::BlendState> blendState;
    std::shared_ptr<platform::gfx::SamplerState> linearSampler, pointMagSampler;
    // A draw without a device or of a foreign texture repeats every frame: its line does not.
    ZBLogRepeatLimit missingQuadLines;
    ZBLogRepeatLimit missingEffectLines;

private:
    // Drops the quad and line shaders, their layouts and the line buffers.
    void releaseShaders();
    // (0, 0) top left, y down, the view size over the whole target.
    platform::gfx::Matrix viewProjection() const;
    bool makeQuadBuffers();
    // The device context's held-back work: one draw of the run of quads held back.
    void drawHeldBackQuads();
    void writeEffectInputs(ZBTextureDirect3D11& texture);
    bool makeLinePipeline();
    bool growLineBuffers(int32_t vertices);
    void releasePipeline();
    void releaseDevice();
};
