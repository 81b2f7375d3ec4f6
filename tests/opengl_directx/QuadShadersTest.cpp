/*
 * Compiles the HLSL sources of the quad and line shaders, draws with them and compares the pixels
 * read back with values computed on the CPU. The quad tests use DialectRig, which holds the
 * device, the picture slots and the draw call, with one source picture and two masks. The line
 * test borrows only the rig's device, context and target, and builds its own shaders, input layout
 * and buffers. Pixels are numbered row by row from the top left, four RGBA bytes each.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "opengl_directx/ZBShaderSources.h"
#include "platform/GfxMath.h"
#include "platform/GfxShaderCompiler.h"
#include "tests/opengl_directx/RenderTestSupport.h"

// The quad and line shaders of the Direct3D-shaped back end, drawn 2 x 2 pixels onto 2 x 2
// pictures so that every pixel reads one texel of each picture.
namespace {

using namespace rendertest;
using namespace platform::gfx;

Picture picture2x2(std::vector<uint8_t> rgba)
{
    return Picture{2, 2, std::move(rgba)};
}

// Alpha differs between pixels (255, 200, 128, 255), so a shader that ignored the picture's own
// alpha would be noticed.
const Picture source = picture2x2({200, 100, 50, 255, 10, 20, 30, 200, 255, 255, 255, 128, 90, 180, 45, 255});
// Mask values min(alpha, mean rgb): 0.4 (alpha the lower), 0.2 (mean the lower), 1 and 0.
const Picture mask1 = picture2x2({153, 77, 230, 102, 51, 51, 51, 255, 255, 255, 255, 255, 0, 0, 0, 0});
// 0.8 (mean), 0.5 (alpha), 0.6 (alpha), 1.
const Picture mask2 = picture2x2({204, 204, 204, 255, 255, 255, 255, 128, 255, 255, 255, 153, 255, 255, 255, 255});

// Recomputes on the CPU what a mask lets through, from 0 to 1. For pixel 0 of mask1 the mean is
// 460 / 765, about 0.6, and alpha is 102 / 255 = 0.4, so the result is 0.4.
double maskValue(const Picture& mask, int pixel)
{
    const uint8_t* m = &mask.rgba[size_t(pixel) * 4];
    return std::min(m[3] / 255.0, (m[0] + m[1] + m[2]) / (3 * 255.0));
}

struct QuadCase {
    const char* entry;
    Colour colour;
    // How many of the two masks the expected value takes into account: 0, 1 or 2.
    int masks;
};

TEST(QuadShaders, NormalAndMaskedPixelShadersFollowTheirFormulas)
{
    DialectRig rig(2, 2);
    ASSERT_TRUE(rig.device);
    // Slot 0 is the picture, slots 1 and 2 are the masks. All three stay set for every case, so a
    // shader with fewer masks must ignore the others.
    rig.setPicture(0, source);
    rig.setPicture(1, mask1);
    rig.setPicture(2, mask2);
    const QuadCase cases[] = {{"PShaderNormal", {1, 0.5, 1, 0.6}, 0},
                              {"PShaderMask1", {1, 1, 1, 1}, 1},
                              {"PShaderMask1", {0.5, 1, 1, 0.5}, 1},
                              {"PShaderMask2", {1, 1, 1, 1}, 2},
                              {"PShaderMask2", {1, 1, 0.5, 0.5}, 2}};
    for (const QuadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry << " with colour alpha " << c.colour[3]);
        const std::string errors = rig.usePixelShader(getQuadShaderSourceHLSL(), c.entry);
        ASSERT_TRUE(errors.empty()) << errors;
        rig.clear({0, 0, 0, 0});
        rig.draw(0, 0, c.colour);
        const auto pixels = rig.readBack();
        for (int pixel = 0; pixel < 4; ++pixel) {
            // Starts at 1, so without a mask the alpha is left alone. Two masks combine by the
            // lower value and not by a product: pixel 2 has 1 and 0.6 and gets 0.6.
            double cut = 1;
            if (c.masks >= 1)
                cut = maskValue(mask1, pixel);
            if (c.masks == 2)
                cut = std::min(cut, maskValue(mask2, pixel));
            for (int channel = 0; channel < 4; ++channel) {
                // Picture times colour, with the mask applied to alpha only. For PShaderMask2 with
                // colour alpha 0.5, pixel 2 expects 128 * 0.5 * 0.6 = 38.4 in alpha, while its red
                // stays 255.
                double expected = source.rgba[size_t(pixel) * 4 + channel] * c.colour[size_t(channel)];
                if (channel == 3)
                    expected *= cut;
                // One step of tolerance covers the rounding to whole bytes.
                EXPECT_NEAR(pixels[size_t(pixel) * 4 + channel], expected, 1)
                    << "pixel " << pixel << " channel " << channel;
            }
        }
    }
}

TEST(QuadShaders, MaskCoordinatesComeFromTheirOwnTextureCoordinates)
{
    // Mask 1 read mirrored left to right: the pixels swap their mask values along each row.
    DialectRig rig(2, 2);
    ASSERT_TRUE(rig.device);
    rig.setPicture(0, source);
    rig.setPicture(1, mask1);
    ASSERT_TRUE(rig.usePixelShader(getQuadShaderSourceHLSL(), "PShaderMask1").empty());
    rig.clear({0, 0, 0, 0});
    // The last argument runs the mask coordinate from 1 to 0 across and from 0 to 1 down, while
    // the picture keeps its normal direction.
    rig.draw(0, 0, {1, 1, 1, 1}, {1, 0, 0, 1});
    const auto pixels = rig.readBack();
    // The mask pixel read at each place. Pixel 0 now takes 0.2 and expects alpha 51 instead of
    // 102; pixel 2 takes 0 and pixel 3 takes 1.
    const int mirrored[4] = {1, 0, 3, 2};
    for (int pixel = 0; pixel < 4; ++pixel)
        EXPECT_NEAR(pixels[size_t(pixel) * 4 + 3], source.rgba[size_t(pixel) * 4 + 3] * maskValue(mask1, mirrored[pixel]),
                    1)
            << "pixel " << pixel;
}

TEST(QuadShaders, LineShaderPassesTheVertexColour)
{
    DialectRig rig(2, 2);
    ASSERT_TRUE(rig.device);
    ShaderBlob vertexBlob, pixelBlob;
    std::string errors;
    ASSERT_EQ(compileShader(getLineShaderSourceHLSL(), "VShaderLine", "vs_4_0", rig.device.get(), &vertexBlob, &errors),
              Result::ok)
        << errors;
    ASSERT_EQ(compileShader(getLineShaderSourceHLSL(), "PShaderLine", "ps_4_0", rig.device.get(), &pixelBlob, &errors),
              Result::ok)
        << errors;
    std::shared_ptr<VertexShader> vertexShader;
    std::shared_ptr<PixelShader> pixelShader;
    ASSERT_EQ(rig.device->createVertexShader(vertexBlob, &vertexShader), Result::ok);
    ASSERT_EQ(rig.device->createPixelShader(pixelBlob, &pixelShader), Result::ok);
    // Must match LineVertex below: two floats at offset 0, then the colour straight after them at
    // byte 8. The Unorm format turns bytes 0 to 255 into 0 to 1 for the shader.
    const InputElement elements[] = {{"POSITION", 0, Format::r32g32Float, 0},
                                     {"COLOR", 0, Format::rgba8Unorm, appendAligned}};
    std::shared_ptr<InputLayout> layout;
    ASSERT_EQ(rig.device->createInputLayout(elements, 2, vertexBlob, &layout), Result::ok);

    struct LineVertex {
        float x, y;
        uint8_t rgba[4];
    };
    // Two triangles over the left column in one colour and the right column in another.
    const uint8_t left[4] = {51, 102, 204, 255}, right[4] = {255, 128, 0, 64};
    const LineVertex vertices[12] = {
        {0, 0, {left[0], left[1], left[2], left[3]}}, {1, 0, {left[0], left[1], left[2], left[3]}},
        {0, 2, {left[0], left[1], left[2], left[3]}}, {1, 0, {left[0], left[1], left[2], left[3]}},
        {1, 2, {left[0], left[1], left[2], left[3]}}, {0, 2, {left[0], left[1], left[2], left[3]}},
        {1, 0, {right[0], right[1], right[2], right[3]}}, {2, 0, {right[0], right[1], right[2], right[3]}},
        {1, 2, {right[0], right[1], right[2], right[3]}}, {2, 0, {right[0], right[1], right[2], right[3]}},
        {2, 2, {right[0], right[1], right[2], right[3]}}, {1, 2, {right[0], right[1], right[2], right[3]}}};
    std::shared_ptr<Buffer> buffer, constants;
    const SubresourceData vertexData{vertices, 0};
    ASSERT_EQ(rig.device->createBuffer({sizeof vertices, Usage::defaultUsage, bindVertexBuffer, 0}, &vertexData, &buffer),
              Result::ok);
    struct LineConstants {
        // The projection set below maps x 0 to 2 and y 0 to 2 downwards, so one unit is one pixel
        // and (0, 0) is the top left corner.
        Matrix matFinal;
        // Set to red, unlike either column, so a line shader that used this value instead of the
        // vertex colour would fail.
        float colorFinal[4];
    } block{orthographicOffCenterLH(0, 2, 2, 0, 0, 1), {1, 0, 0, 1}};
    static_assert(sizeof(LineConstants) == 80);
    // The block the prelude declares is 96 bytes long; the line buffer fills its first 80.
    std::vector<uint8_t> padded(96, 0);
    // The update below passes no size, so it needs a source as long as the 96-byte buffer; copying
    // from the 80-byte block directly would read past its end.
    std::memcpy(padded.data(), &block, sizeof block);
    ASSERT_EQ(rig.device->createBuffer({96, Usage::defaultUsage, bindConstantBuffer, 0}, nullptr, &constants),
              Result::ok);
    rig.context->updateSubresource(*constants, padded.data());

    rig.clear({0, 0, 0, 0});
    rig.context->setInputLayout(layout);
    rig.context->setVertexShader(vertexShader);
    rig.context->setPixelShader(pixelShader);
    rig.context->setVSConstantBuffer(0, constants);
    rig.context->setPSConstantBuffer(0, constants);
    rig.context->setVertexBuffer(buffer, sizeof(LineVertex), 0);
    rig.context->setPrimitiveTopology(Topology::triangleList);
    // Twelve vertices make four triangles, two for each column.
    rig.context->draw(12, 0);
    const auto pixels = rig.readBack();
    for (int y = 0; y < 2; ++y)
        for (int c = 0; c < 4; ++c) {
            // Exact even for the right column with alpha 64, so the colour must arrive without
            // being blended with the cleared target.
            EXPECT_EQ(pixels[size_t(y * 2 + 0) * 4 + c], left[c]) << "row " << y;
            EXPECT_EQ(pixels[size_t(y * 2 + 1) * 4 + c], right[c]) << "row " << y;
        }
}

} // namespace
