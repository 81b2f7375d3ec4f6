#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/GfxDevice.h"

// Xlib's headers are kept out (their macros None and Bool clash with GoogleTest's names).
struct _XDisplay;
struct __GLXcontextRec;

// One Xvfb for the whole test program (tests/platform/XvfbServer.h), a drawing rig over the
// graphics layer for the dialect texts, and a compatibility GL context for the GLSL 1.20 texts.
namespace rendertest {

using Colour = std::array<double, 4>;  // r, g, b, a from 0 to 1

// An RGBA picture as the shaders see it: texel (i, j) at u = (i + 0.5) / width, v = (j + 0.5) / height.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

    Colour texel(int i, int j) const;
    // Bilinear filtering with the edges clamped, as both samplers of the tests do.
    Colour sample(double u, double v) const;
};

// Smooth colour ramps (opaque, every channel changes across the picture) and a second picture
// running the other way with its own alpha ramp.
Picture gradientPicture(int width, int height);
Picture maskPicture(int width, int height);

// The layer's device drawing one full-target quad (uv 0..1 over the target) with the quad
// vertex shader of the built-in source and a chosen pixel shader, blending off, into an RGBA
// target read back top row first.
class DialectRig {
public:
    DialectRig(int width, int height);
    // Empty when the pixel shader compiled; its errors otherwise.
    std::string usePixelShader(const std::string& source, const std::string& entryPoint);
    void setPicture(int slot, const Picture& picture);
    // colour: colorFinal; mask1Rect and mask2Rect: (u0, v0, u1, v1) of the mask coordinates.
    void draw(float mix, float totalTime, const Colour& colour = {1, 1, 1, 1},
              const std::array<float, 4>& mask1Rect = {0, 0, 1, 1}, const std::array<float, 4>& mask2Rect = {0, 0, 1, 1});
    std::vector<uint8_t> readBack();
    // Keeps blending on with straight alpha (the quad pipeline's own blend state).
    void useStraightAlphaBlend();
    void clear(const Colour& colour);

    int width, height;
    std::shared_ptr<platform::gfx::Device> device;
    std::shared_ptr<platform::gfx::DeviceContext> context;

private:
    std::shared_ptr<platform::gfx::Texture2D> target_, staging_;
    std::shared_ptr<platform::gfx::RenderTargetView> targetView_;
    std::shared_ptr<platform::gfx::VertexShader> vertexShader_;
    std::shared_ptr<platform::gfx::PixelShader> pixelShader_;
    std::shared_ptr<platform::gfx::InputLayout> layout_;
    std::shared_ptr<platform::gfx::Buffer> vertices_, constants_;
    std::array<std::shared_ptr<platform::gfx::ShaderResourceView>, 3> pictures_;
};

// A legacy (compatibility profile) GLX context current on the calling thread, drawing into an
// RGBA framebuffer of the given size. GLEW is initialised through initGLEW.
class CompatContext {
public:
    CompatContext(int width, int height);
    ~CompatContext();
    bool ok() const { return framebuffer_ != 0; }
    // A linear, edge-clamped texture of the picture (row 0 at t = 0).
    GLuint texture(const Picture& picture);
    // Draws a full-target quad (uv 0..1) with the program, "texture" on unit 0, "textureMask" on unit 1.
    void draw(GLuint program, GLuint picture, GLuint mask, float mix, float totalTime);
    // RGBA rows, the row of v = 0 first (the same order as DialectRig::readBack).
    std::vector<uint8_t> readBack();

    int width, height;

private:
    _XDisplay* display_ = nullptr;
    __GLXcontextRec* context_ = nullptr;
    unsigned long surface_ = 0;  // GLXPbuffer
    GLuint framebuffer_ = 0, colour_ = 0;
    std::vector<GLuint> textures_;
};

// Releases the current GL context of the calling thread (the test of a context-less initGLEW).
void releaseCurrentContext();

}  // namespace rendertest
