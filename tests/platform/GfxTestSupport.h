#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/GfxDevice.h"
#include "platform/GfxFactory.h"
#include "platform/GfxMath.h"

namespace gfxtest {

using namespace platform::gfx;

struct QuadVertex {
    float x, y, z, u0, v0, u1, v1, u2, v2;
};
static_assert(sizeof(QuadVertex) == 36);

struct LineVertex {
    float x, y;
    uint8_t rgba[4];
};
static_assert(sizeof(LineVertex) == 12);

struct QuadConstants {
    Matrix matFinal;
    float colorFinal[4];
    float mix_, deltaTime, totalTime, aux_;
};
static_assert(sizeof(QuadConstants) == 96);

ShaderBlob quadVertexBlob();
ShaderBlob quadPixelBlob();  // colour × texture
ShaderBlob lineVertexBlob();
ShaderBlob linePixelBlob();

std::shared_ptr<Adapter> firstAdapter();

// A device, its context and what the quad and line pipelines need, drawing into a render
// target of the given size whose pixels read back top row first.
struct Rig {
    Rig(int width, int height);
    void clear(float r, float g, float b, float a);
    // Draws the texture over the rectangle (view pixels, y down), colour alpha as given.
    void drawQuad(const std::shared_ptr<Texture2D>& texture, float x, float y, float w, float h, float alpha = 1.0f,
                  bool pointMag = false);
    std::shared_ptr<Texture2D> texture(int width, int height, Format format, const std::vector<uint8_t>& pixels);
    // RGBA bytes, top row first.
    std::vector<uint8_t> readBack();
    const uint8_t* pixel(const std::vector<uint8_t>& pixels, int x, int y) const { return &pixels[(y * width + x) * 4]; }
    void setUpLines();
    Matrix projection() const;

    int width, height;
    std::shared_ptr<Device> device;
    std::shared_ptr<DeviceContext> context;
    std::shared_ptr<Texture2D> target;
    std::shared_ptr<RenderTargetView> targetView;
    std::shared_ptr<Texture2D> staging;
    std::shared_ptr<VertexShader> quadVS, lineVS;
    std::shared_ptr<PixelShader> quadPS, linePS;
    std::shared_ptr<InputLayout> quadLayout, lineLayout;
    std::shared_ptr<Buffer> quadVertices, constants;
    std::shared_ptr<SamplerState> linear, pointMag;
    std::shared_ptr<BlendState> blend;
    std::shared_ptr<RasterizerState> rasterizer;
};

}  // namespace gfxtest
