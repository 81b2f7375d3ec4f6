/*
 * Gives the graphics tests an X display and a ready drawing setup. A global environment starts
 * Xvfb before the tests, and each Rig then creates a device, a target, a staging copy, the quad
 * pipeline and its fixed states. The tests paint with clear and drawQuad, and readBack brings the
 * target to the CPU through the staging texture. drawQuad and setUpLines share one constant buffer
 * and each binds its own shaders, so setUpLines must run again before lines are drawn after a
 * quad.
 */
#include "tests/platform/GfxTestSupport.h"

#include <cstring>

#include "tests/platform/XvfbServer.h"

namespace gfxtest {

namespace {

// One Xvfb for the whole test program, stopped after the last test whatever the outcome.
class XvfbEnvironment : public ::testing::Environment {
public:
    // A fatal failure here makes googletest skip the tests, so none of them runs without a
    // display.
    void SetUp() override { ASSERT_TRUE(server_.start()) << server_.error(); }
    void TearDown() override { server_.stop(); }

private:
    XvfbServer server_;
};

}  // namespace
}  // namespace gfxtest

namespace gfxtest {
namespace {

// Registered during static initialisation, before main can run the tests. Googletest owns the
// object and deletes it, and the variable itself is not read.
[[maybe_unused]] ::testing::Environment* const xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// Must match QuadConstants byte for byte: under std140 the matrix takes 64, the colour 16 and the
// four floats 16, together 96.
const char* constantBlock = R"(
layout(std140) uniform ConstantBuffer {
    mat4 matFinal;
    vec4 colorFinal;
    float mix_;
    float deltaTime;
    float totalTime;
    float aux_;
};
)";

}  // namespace

// The entry point returns the position instead of being a main. Its inputs carry the semantic
// names of the input layout, and just the first of the three texture coordinates is used.
ShaderBlob quadVertexBlob() {
    ShaderBlob blob;
    blob.stage = ShaderStage::vertex;
    blob.entryPoint = "VShader";
    blob.source = std::string(constantBlock) + R"(
in vec3 POSITION;
in vec2 TEXCOORD0;
out vec4 vColor;
out vec2 vTexcoord;
vec4 VShader() {
    vColor = colorFinal;
    vTexcoord = TEXCOORD0;
    return matFinal * vec4(POSITION, 1.0);
}
)";
    // Slot 0 is where drawQuad and setUpLines bind the constants; the two must agree.
    blob.blockSlots = {{"ConstantBuffer", 0}};
    return blob;
}

ShaderBlob quadPixelBlob() {
    ShaderBlob blob;
    blob.stage = ShaderStage::pixel;
    blob.entryPoint = "PShaderNormal";
    blob.source = R"(
in vec4 vColor;
in vec2 vTexcoord;
uniform sampler2D textureMain;
vec4 PShaderNormal() { return vColor * texture(textureMain, vTexcoord); }
)";
    // The texture and its sampler are both bound at slot 0 by the rig.
    blob.samplerSlots = {{"textureMain", 0}};
    return blob;
}

// Colour comes from each vertex rather than from colorFinal. The layout feeds COLOR as rgba8Unorm,
// so bytes of 0 to 255 reach the shader as 0 to 1.
ShaderBlob lineVertexBlob() {
    ShaderBlob blob;
    blob.stage = ShaderStage::vertex;
    blob.entryPoint = "VShaderLine";
    blob.source = std::string(constantBlock) + R"(
in vec2 POSITION;
in vec4 COLOR;
out vec4 vColor;
vec4 VShaderLine() {
    vColor = COLOR;
    return matFinal * vec4(POSITION, 0.0, 1.0);
}
)";
    blob.blockSlots = {{"ConstantBuffer", 0}};
    return blob;
}

ShaderBlob linePixelBlob() {
    ShaderBlob blob;
    blob.stage = ShaderStage::pixel;
    blob.entryPoint = "PShaderLine";
    blob.source = "in vec4 vColor;\nvec4 PShaderLine() { return vColor; }\n";
    return blob;
}

std::shared_ptr<Adapter> firstAdapter() {
    std::shared_ptr<Factory> factory;
    EXPECT_EQ(createFactory(&factory), Result::ok);
    std::shared_ptr<Adapter> adapter;
    if (factory) {
        EXPECT_EQ(factory->enumAdapters(0, &adapter), Result::ok);
    }
    // Null when either step failed; the failure has been recorded by then.
    return adapter;
}

// Uses EXPECT throughout because googletest's fatal assertions cannot be used in a constructor.
// Without a device it returns early and the remaining pointers stay null, so the methods need a
// device that was created.
Rig::Rig(int w, int h) : width(w), height(h) {
    const FeatureLevel levels[] = {FeatureLevel::level_11_1, FeatureLevel::level_11_0};
    EXPECT_EQ(createDevice(firstAdapter(), levels, 2, &device, nullptr, &context), Result::ok);
    if (!device) return;
    TextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.bindFlags = bindRenderTarget | bindShaderResource;
    EXPECT_EQ(device->createTexture2D(desc, nullptr, &target), Result::ok);
    EXPECT_EQ(device->createRenderTargetView(target, &targetView), Result::ok);
    // Same size as the target, because readBack copies the whole target into it.
    TextureDesc stagingDesc{w, h, Format::rgba8Unorm, Usage::staging, 0, cpuAccessRead, 0};
    EXPECT_EQ(device->createTexture2D(stagingDesc, nullptr, &staging), Result::ok);
    std::string log;
    const ShaderBlob vertexBlob = quadVertexBlob();
    EXPECT_EQ(device->createVertexShader(vertexBlob, &quadVS, &log), Result::ok) << log;
    EXPECT_EQ(device->createPixelShader(quadPixelBlob(), &quadPS, &log), Result::ok) << log;
    // Appended offsets come to 0, 12, 20 and 28, and the last element ends at 36, the size of
    // QuadVertex.
    const InputElement elements[] = {{"POSITION", 0, Format::r32g32b32Float, 0},
                                     {"TEXCOORD", 0, Format::r32g32Float, appendAligned},
                                     {"TEXCOORD", 1, Format::r32g32Float, appendAligned},
                                     {"TEXCOORD", 2, Format::r32g32Float, appendAligned}};
    EXPECT_EQ(device->createInputLayout(elements, 4, vertexBlob, &quadLayout), Result::ok);
    // Room for exactly one quad: 4 vertices of 36 bytes.
    EXPECT_EQ(device->createBuffer({144, Usage::dynamic, bindVertexBuffer, cpuAccessWrite}, nullptr, &quadVertices),
              Result::ok);
    EXPECT_EQ(device->createBuffer({96, Usage::defaultUsage, bindConstantBuffer, 0}, nullptr, &constants), Result::ok);
    EXPECT_EQ(device->createSamplerState({Filter::minMagMipLinear, AddressMode::clamp}, &linear), Result::ok);
    EXPECT_EQ(device->createSamplerState({Filter::minLinearMagPointMipLinear, AddressMode::clamp}, &pointMag),
              Result::ok);
    // Colours mix by source alpha: white at alpha 0.5 over black gives about half grey. Alpha is
    // added instead, so a target cleared to alpha 1 stays opaque.
    BlendDesc blendDesc{true, BlendFactor::srcAlpha, BlendFactor::invSrcAlpha, BlendFactor::one, BlendFactor::one};
    EXPECT_EQ(device->createBlendState(blendDesc, &blend), Result::ok);
    // Without culling, the winding of the vertices does not matter.
    EXPECT_EQ(device->createRasterizerState({CullMode::none, true}, &rasterizer), Result::ok);
    context->setRenderTargets(targetView);
    context->setViewports({0, 0, float(w), float(h), 0, 1});
    context->setBlendState(blend);
    context->setRasterizerState(rasterizer);
    context->setPSSampler(0, linear);
}

// Bottom is the height and top is 0, so y grows downwards and (0, 0) is the upper left corner of
// the target.
Matrix Rig::projection() const { return orthographicOffCenterLH(0, float(width), float(height), 0, 0, 1); }

void Rig::clear(float r, float g, float b, float a) {
    const float rgba[4] = {r, g, b, a};
    context->clearRenderTargetView(*targetView, rgba);
}

std::shared_ptr<Texture2D> Rig::texture(int w, int h, Format format, const std::vector<uint8_t>& pixels) {
    TextureDesc desc{w, h, format, Usage::defaultUsage, bindShaderResource, 0, 0};
    // Rows are taken as tightly packed, so pixels must hold w * h * formatBytes(format) bytes; a 3
    // by 2 r8Unorm texture has a pitch of 3 and needs 6.
    SubresourceData data{pixels.data(), unsigned(w * formatBytes(format))};
    std::shared_ptr<Texture2D> made;
    EXPECT_EQ(device->createTexture2D(desc, &data, &made), Result::ok);
    return made;
}

void Rig::drawQuad(const std::shared_ptr<Texture2D>& texture, float x, float y, float w, float h, float alpha,
                   bool point) {
    MappedSubresource mapped;
    // Discarding gives fresh storage for each quad, so earlier draws keep the vertices they were
    // issued with.
    ASSERT_EQ(context->map(*quadVertices, MapType::writeDiscard, &mapped), Result::ok);
    // Corners around the origin in strip order: upper right, upper left, lower right, lower left.
    // Negative y is the upper edge and goes with v = 0, which keeps the picture upright. The
    // second and third coordinate pairs stay zero.
    const QuadVertex vertices[4] = {{w / 2, -h / 2, 0, 1, 0}, {-w / 2, -h / 2, 0, 0, 0},
                                    {w / 2, h / 2, 0, 1, 1},  {-w / 2, h / 2, 0, 0, 1}};
    std::memcpy(mapped.data, vertices, sizeof vertices);
    context->unmap(*quadVertices);
    QuadConstants block{};
    // Moves the centred quad into place before projecting it: x = 10 and w = 16 put the centre at
    // 18 and the edges at 10 and 26.
    block.matFinal = multiply(translation(x + w / 2, y + h / 2, 0), projection());
    block.colorFinal[0] = block.colorFinal[1] = block.colorFinal[2] = 1.0f;
    block.colorFinal[3] = alpha;
    context->updateSubresource(*constants, &block);
    std::shared_ptr<ShaderResourceView> view;
    ASSERT_EQ(device->createShaderResourceView(texture, &view), Result::ok);
    context->setInputLayout(quadLayout);
    context->setVertexShader(quadVS);
    context->setPixelShader(quadPS);
    context->setVSConstantBuffer(0, constants);
    context->setVertexBuffer(quadVertices, sizeof(QuadVertex), 0);
    context->setPrimitiveTopology(Topology::triangleStrip);
    context->setPSShaderResource(0, view);
    if (point) context->setPSSampler(0, pointMag);
    context->draw(4, 0);
    // Empties the slot so that the texture is not still bound as a source if it is drawn into
    // next.
    context->setPSShaderResource(0, nullptr);
    // Puts back the sampler the constructor set, which later quads without point expect.
    if (point) context->setPSSampler(0, linear);
}

// Prepares shaders, layout and constants; the vertex buffer, topology and draw call are left to
// the caller. Vertices must be laid out as LineVertex, with the position at 0 and the colour at 8.
void Rig::setUpLines() {
    std::string log;
    const ShaderBlob vertexBlob = lineVertexBlob();
    ASSERT_EQ(device->createVertexShader(vertexBlob, &lineVS, &log), Result::ok) << log;
    ASSERT_EQ(device->createPixelShader(linePixelBlob(), &linePS, &log), Result::ok) << log;
    const InputElement elements[] = {{"POSITION", 0, Format::r32g32Float, 0},
                                     {"COLOR", 0, Format::rgba8Unorm, appendAligned}};
    ASSERT_EQ(device->createInputLayout(elements, 2, vertexBlob, &lineLayout), Result::ok);
    QuadConstants block{};
    block.matFinal = projection();
    context->updateSubresource(*constants, &block);
    context->setInputLayout(lineLayout);
    context->setVertexShader(lineVS);
    context->setPixelShader(linePS);
    context->setVSConstantBuffer(0, constants);
}

std::vector<uint8_t> Rig::readBack() {
    context->copySubresourceRegion(*staging, 0, 0, *target, nullptr);
    MappedSubresource mapped;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    EXPECT_EQ(context->map(*staging, MapType::read, &mapped), Result::ok);
    // After a failed map the caller still gets a full-size buffer of zeros, so pixel() stays
    // within its bounds.
    if (!mapped.data) return pixels;
    // Copied row by row because the mapped pitch may be larger than width * 4, while pixel()
    // counts on rows without gaps.
    for (int row = 0; row < height; ++row)
        std::memcpy(&pixels[size_t(row) * width * 4], static_cast<uint8_t*>(mapped.data) + size_t(row) * mapped.rowPitch,
                    size_t(width) * 4);
    context->unmap(*staging);
    return pixels;
}

}  // namespace gfxtest
