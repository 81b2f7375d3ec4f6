#pragma once

#include <GL/glew.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "common/ZBLogRepeatLimit.h"
#include "gui/ZBTexture.h"

// A texture of the OpenGL engine (engine 0). Besides holding the GL texture it draws itself: the
// OpenGL render context hands its quads and effect quads to drawQuad and drawWithEffect, which use
// the fixed-function pipeline and, for masks and effects, GLSL 1.20 programs.
//
// With pixel buffers and textures of any size (the buffer path) storage has the exact size,
// uploads go through a pixel-unpack buffer and the texture can become a render target through a
// framebuffer; without them storage is a power-of-two square and render targets are refused.
//
// Pixels are handed over red first (ZBTexture::needsBGRA() is false), so uploads take them in
// that order. Made and drawn on the render thread of its window, with that window's GL context
// current; the destructor may run on any thread: off the render thread its GL names wait for
// that thread.
class ZBTextureOpenGL : public ZBTexture {
public:
    // Tests: textures made while set behave as if the buffer path were missing.
    static std::atomic<bool> forceNoBufferPath;

    ZBTextureOpenGL(bool dynamic, float scale);
    ~ZBTextureOpenGL() override;

    bool initDrawToTexture(int32_t width, int32_t height, int32_t format, bool shared) override;
    bool initWithOrRefreshData(const uint8_t* pixels, int32_t width, int32_t height, int32_t format,
                               bool renderTarget, bool shared) override;
    bool loadFromFile(const char* utf8Path, int32_t format) override;
    bool setDrawToTexture(bool begin) override;
    // Rows bottom-up, as GL reads them.
    bool readPixels(uint8_t* buffer, int32_t width, int32_t height) override;
    bool setShaderEffect(const char* source, const char* entryPoint) override;

    // The textured quad behind drawTexture, drawTextureRect and drawTextureMasked. A negative
    // destination size takes the source's; blend modes 1 and 2 blend straight alpha (the only
    // kind our pictures have) with the colour (1, 1, 1, alpha), any other value keeps the
    // blending and colour as they were.
    void drawQuad(float srcX, float srcY, float srcWidth, float srcHeight, float dstX, float dstY, float dstWidth,
                  float dstHeight, ZBTexture* mask1, float mask1X, float mask1Y, ZBTexture* mask2, float mask2X,
                  float mask2Y, float scaleX, float scaleY, float rotationDegrees, float alpha, int32_t blendMode,
                  bool flipVertically);
    // The whole texture filling the 16:9 view of the perspective scene at depth 2, through the
    // shader effect when asked.
    void drawWithEffect(float offsetX, float offsetY, float scaleX, float scaleY, float rotationDegrees, float alpha,
                        bool flipVertically, bool useEffect);

    bool hasBufferPath() const { return bufferPath; }
    GLuint getTextureName() const { return textureName; }
    GLuint getEffectProgram() const { return effectProgram; }
    GLuint getFramebuffer() const { return framebuffer; }

private:
    void deleteStorage();
    void compileEffect();
    void setEffectUniforms(bool withMask);

    bool bufferPath;
    // A recording reads back every second frame: a size that keeps failing logs once an interval.
    ZBLogRepeatLimit readBackLines;
    void* glContext = nullptr;   // the context the names belong to
    GLuint pixelBuffer = 0;
    GLuint textureName = 0;
    GLuint framebuffer = 0;
    GLint savedFramebuffer = 0;
    GLint savedViewport[4] = {0, 0, 0, 0};

    bool effectPending = false;
    std::string effectSource;
    GLuint effectProgram = 0;
    GLint uniformTexture = -1, uniformMask = -1, uniformMix = -1, uniformDeltaTime = -1, uniformTotalTime = -1;
    GLint uniformResolution = -1, uniformTime = -1, uniformTimeDelta = -1, uniformFrame = -1, uniformFrameRate = -1,
          uniformSampleRate = -1;
};
