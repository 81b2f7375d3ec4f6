// The graphics layer against plain OpenGL doing the same work, under a private Xvfb with
// llvmpipe: textured quads, texture upload, staging read-back and one big indexed line draw.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/GraphicsOnXvfb.h"
#include "tests/support/AllocationCounter.h"
#include "platform/GfxCore.h"
#include "platform/GfxDevice.h"
#include "platform/GfxFactory.h"
#include "platform/GfxMath.h"
#include "platform/GfxShaderCompiler.h"
#include "platform/GfxSwapChain.h"

namespace {

using namespace platform::gfx;

// Both render paths use this size for the target, the viewport and the projection, and quadAt
// wraps its positions by it, so the two benchmarks fill the same pixels.
constexpr int viewWidth = 1280, viewHeight = 720;
constexpr int quadCount = 1000;

// Nine packed floats, 36 bytes: position at 0, then three texture coordinate pairs at 12, 20 and
// 28. The literals 144 (four vertices), 36 and 12 below repeat these numbers and have to change
// with the struct.
struct QuadVertex {
    float x, y, z, u0, v0, u1, v1, u2, v2;
};
// Copied byte for byte into the shader's ConstantBuffer, so the order has to follow blockText: the
// matrix at 0, the colour at 64, and extra at 80 over the four single floats. The total of 96 is
// written out as a literal where the buffers are made.
struct Constants {
    Matrix matFinal;
    float colorFinal[4];
    float extra[4];
};

// Put in front of the vertex texts of both the layer and plain GL. std140 fixes the member
// offsets, which is what lets Constants be uploaded without asking the driver for them.
const char* blockText = R"(
layout(std140) uniform ConstantBuffer { mat4 matFinal; vec4 colorFinal; float mix_; float deltaTime; float totalTime; float aux_; };
)";
// VShader returns the position instead of writing gl_Position, so a main() has to be added around
// it; BM_PlainGlQuads writes its own. Of the three coordinate pairs in QuadVertex it reads just
// the first.
const char* vertexBody = R"(
in vec3 POSITION;
in vec2 TEXCOORD0;
out vec4 vColor;
out vec2 vTexcoord;
vec4 VShader() { vColor = colorFinal; vTexcoord = TEXCOORD0; return matFinal * vec4(POSITION, 1.0); }
)";
const char* pixelBody = R"(
in vec4 vColor;
in vec2 vTexcoord;
uniform sampler2D textureMain;
vec4 PShaderNormal() { return vColor * texture(textureMain, vTexcoord); }
)";

// Fills one 64x48 quad around the origin and the constants that move it to a place derived from i.
// For i = 100, x is 3700 % 1216 = 52 and y is 5300 % 672 = 596, so the centre lands at (84, 620).
// The moduli leave room for the quad's own size, which keeps it whole inside the view for any i
// that is not negative.
void quadAt(int i, QuadVertex (&vertices)[4], Constants& constants) {
    const float w = 64, h = 48;
    // Strip order: the first three corners make one triangle, the last three the other. The two
    // unused coordinate pairs become zero through the short initialiser.
    vertices[0] = {w / 2, -h / 2, 0, 1, 0};
    vertices[1] = {-w / 2, -h / 2, 0, 0, 0};
    vertices[2] = {w / 2, h / 2, 0, 1, 1};
    vertices[3] = {-w / 2, h / 2, 0, 0, 1};
    const float x = float((i * 37) % (viewWidth - 64)), y = float((i * 53) % (viewHeight - 48));
    // The translation is in pixels, so it has to act before the projection. Bottom is given as
    // viewHeight and top as 0, which makes y grow downwards and puts the -h/2 corners on the
    // quad's upper edge.
    constants.matFinal = multiply(translation(x + w / 2, y + h / 2, 0),
                                  orthographicOffCenterLH(0, viewWidth, viewHeight, 0, 0, 1));
    constants.colorFinal[0] = constants.colorFinal[1] = constants.colorFinal[2] = 1;
    constants.colorFinal[3] = 0.8f;
}

// A device with everything a textured quad needs. The constructor binds the state that stays the
// same for all draws, drawQuad uploads and binds the rest, and finish ends a batch.
struct LayerRig {
    LayerRig() {
        // Factory and adapter serve only to reach the device; these references go when the
        // constructor returns.
        std::shared_ptr<Factory> factory;
        createFactory(&factory);
        std::shared_ptr<Adapter> adapter;
        factory->enumAdapters(0, &adapter);
        createDevice(adapter, nullptr, 0, &device, nullptr, &context);
        device->createTexture2D({viewWidth, viewHeight, Format::rgba8Unorm, Usage::defaultUsage,
                                 bindRenderTarget | bindShaderResource, 0, 0},
                                nullptr, &target);
        device->createRenderTargetView(target, &targetView);
        // Every byte is 200, so the image has an alpha of about 0.78; times the 0.8 of colorFinal
        // that gives about 0.63, and blending has real work to do. The pitch is 64 * 4 = 256 bytes
        // a row.
        std::vector<uint8_t> pixels(64 * 64 * 4, 200);
        SubresourceData data{pixels.data(), 64 * 4};
        std::shared_ptr<Texture2D> image;
        device->createTexture2D({64, 64, Format::rgba8Unorm, Usage::defaultUsage, bindShaderResource, 0, 0}, &data,
                                &image);
        device->createShaderResourceView(image, &imageView);
        // The blobs are filled in by hand, without compileShader. The names must match the block
        // and sampler in the texts, and their slot 0 is the one drawQuad binds the constants and
        // the image to.
        ShaderBlob vertexBlob{ShaderStage::vertex, "VShader", std::string(blockText) + vertexBody,
                              {{"ConstantBuffer", 0}}, {}};
        ShaderBlob pixelBlob{ShaderStage::pixel, "PShaderNormal", pixelBody, {}, {{"textureMain", 0}}};
        device->createVertexShader(vertexBlob, &vertexShader);
        device->createPixelShader(pixelBlob, &pixelShader);
        // The appended elements follow each other at 12, 20 and 28 and end at 36, the stride
        // drawQuad passes. The second and third pairs are not read by vertexBody, but
        // dialectVertex uses them through this same layout.
        const InputElement elements[] = {{"POSITION", 0, Format::r32g32b32Float, 0},
                                         {"TEXCOORD", 0, Format::r32g32Float, appendAligned},
                                         {"TEXCOORD", 1, Format::r32g32Float, appendAligned},
                                         {"TEXCOORD", 2, Format::r32g32Float, appendAligned}};
        device->createInputLayout(elements, 4, vertexBlob, &layout);
        // Room for exactly one quad, 4 * 36 bytes; dynamic because drawQuad maps and rewrites it
        // for each draw.
        device->createBuffer({144, Usage::dynamic, bindVertexBuffer, cpuAccessWrite}, nullptr, &vertices);
        // 96 bytes, the size of Constants, replaced as a whole by updateSubresource.
        device->createBuffer({96, Usage::defaultUsage, bindConstantBuffer, 0}, nullptr, &constants);
        device->createSamplerState({}, &sampler);
        // The same factors as glBlendFuncSeparate in BM_PlainGlQuads; change both together or the
        // comparison no longer measures equal work.
        device->createBlendState({true, BlendFactor::srcAlpha, BlendFactor::invSrcAlpha, BlendFactor::one,
                                  BlendFactor::one},
                                 &blend);
        device->createRasterizerState({CullMode::none, true}, &rasterizer);
        // Bound once here and not again in drawQuad, so target, viewport, blending, culling and
        // sampler have to stay as they are for later draws. BM_LineBatch16384 relies on them too.
        context->setRenderTargets(targetView);
        context->setViewports({0, 0, viewWidth, viewHeight, 0, 1});
        context->setBlendState(blend);
        context->setRasterizerState(rasterizer);
        context->setPSSampler(0, sampler);
    }

    // Uploads the vertices and constants, then sets every other binding the draw needs, even where
    // nothing changed since the last quad. This repeated binding is part of what BM_LayerQuads
    // measures.
    void drawQuad(int i) {
        QuadVertex quad[4];
        Constants block{};
        quadAt(i, quad, block);
        MappedSubresource mapped;
        // Discarding gives up the old contents, so the write need not wait for an earlier draw
        // that still reads them. It also means all 144 bytes have to be written again, as the copy
        // below does.
        context->map(*vertices, MapType::writeDiscard, &mapped);
        std::memcpy(mapped.data, quad, sizeof quad);
        context->unmap(*vertices);
        context->updateSubresource(*constants, &block);
        context->setInputLayout(layout);
        context->setVertexShader(vertexShader);
        context->setPixelShader(pixelShader);
        context->setVSConstantBuffer(0, constants);
        context->setVertexBuffer(vertices, sizeof(QuadVertex), 0);
        context->setPrimitiveTopology(Topology::triangleStrip);
        context->setPSShaderResource(0, imageView);
        context->draw(4, 0);
        // Leaves slot 0 empty, so the next quad has to bind the image again. The plain GL loop
        // keeps its texture bound throughout.
        context->setPSShaderResource(0, nullptr);
    }

    // The staging texture is made on the first call and kept, so later calls on the same rig carry
    // no creation cost.
    void finish() {
        context->flush();
        // A one-pixel read-back waits for the GPU.
        if (!staging1)
            device->createTexture2D({1, 1, Format::rgba8Unorm, Usage::staging, 0, cpuAccessRead, 0}, nullptr,
                                    &staging1);
        // Right and bottom are exclusive: this box covers pixel (0, 0) alone.
        Box one{0, 0, 1, 1};
        context->copySubresourceRegion(*staging1, 0, 0, *target, &one);
    }

    // Members are destroyed in reverse order, so the rig lets go of its resources first, then the
    // context, and the device last. Keep these two at the top.
    std::shared_ptr<Device> device;
    std::shared_ptr<DeviceContext> context;
    // staging1 stays empty until the first finish().
    std::shared_ptr<Texture2D> target, staging1;
    std::shared_ptr<RenderTargetView> targetView;
    std::shared_ptr<ShaderResourceView> imageView;
    // BM_CompileAndLinkQuadProgram replaces both shaders of its own rig in every iteration;
    // drawQuad picks up whatever is stored here.
    std::shared_ptr<VertexShader> vertexShader;
    std::shared_ptr<PixelShader> pixelShader;
    std::shared_ptr<InputLayout> layout;
    std::shared_ptr<Buffer> vertices, constants;
    std::shared_ptr<SamplerState> sampler;
    std::shared_ptr<BlendState> blend;
    std::shared_ptr<RasterizerState> rasterizer;
};

// Built on the first call, inside a benchmark and so after its Setup has run, and then shared by
// BM_LayerQuads and BM_PlainGlQuads. A global object would be constructed before Setup.
LayerRig& layerRig() {
    static LayerRig rig;
    return rig;
}

// One iteration is a clear, 1000 quads and finish(), so the time covers a whole batch and not a
// single draw.
void BM_LayerQuads(benchmark::State& state) {
    LayerRig& rig = layerRig();
    const float clear[4] = {0, 0, 0, 1};
    rig.drawQuad(0);  // links the program
    size_t allocations = 0;
    for (auto _ : state) {
        rig.context->clearRenderTargetView(*rig.targetView, clear);
        // Counts from after the clear and is read before finish(), so the figure holds the
        // allocations of the drawQuad calls alone.
        const AllocationCounter counter;
        for (int i = 0; i < quadCount; ++i) rig.drawQuad(i);
        allocations += size_t(counter.allocations());
        rig.finish();
    }
    // An average over all timed draws: 2000 allocations in 10 iterations of 1000 quads would show
    // as 0.2.
    state.counters["allocations_per_draw"] = double(allocations) / double(state.iterations() * quadCount);
}
BENCHMARK(BM_LayerQuads)->Unit(benchmark::kMillisecond)->Setup(bench::graphicsOnXvfb);

// The same quads through GL directly, in a context of the same share group.
void BM_PlainGlQuads(benchmark::State& state) {
    // The rig is fetched only so that its device can give up this thread before another GL context
    // is made current on it.
    LayerRig& rig = layerRig();
    rig.device->releaseThread();  // not drawn with again after this benchmark
    detail::GlxSystem* system = detail::glxSystem();
    GLXContext context = detail::createSharedContext();
    // Drawing goes to a framebuffer object, so this surface exists only because making the context
    // current takes a drawable; one pixel is enough.
    GLXPbuffer surface = detail::createPbuffer(1, 1);
    glXMakeContextCurrent(system->display, surface, surface, context);
    GLuint array, framebuffer, target, image, vertexBuffer, uniformBuffer, sampler;
    glGenVertexArrays(1, &array);
    // The core profile needs a vertex array bound to draw; it also records the attribute setup
    // below, so the loop need not repeat it.
    glBindVertexArray(array);
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, viewWidth, viewHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    std::vector<uint8_t> pixels(64 * 64 * 4, 200);
    glGenTextures(1, &image);
    glBindTexture(GL_TEXTURE_2D, image);
    // Only level 0 is uploaded. With the mipmapping filter set on the sampler, the texture would
    // count as incomplete without this limit and would not sample its pixels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A sampler object bound to unit 0 overrides the filter settings of the texture bound there.
    glBindSampler(0, sampler);
    auto compile = [](GLenum kind, const std::string& text) {
        GLuint shader = glCreateShader(kind);
        const char* source = text.c_str();
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    };
    const GLuint program = glCreateProgram();
    // The version line has to come first in the source, hence the prefix. main() turns the
    // returned position into GL's clip space: y is negated so that the top of the view lands in
    // row 0 of the target, and depth goes from 0..1 to -1..1, so with w = 1 a z of 0 becomes -1
    // and a z of 1 stays 1.
    glAttachShader(program, compile(GL_VERTEX_SHADER, std::string("#version 330 core\n") + blockText + vertexBody +
                                                          "void main() { vec4 p = VShader(); gl_Position = vec4(p.x, "
                                                          "-p.y, 2.0 * p.z - p.w, p.w); }\n"));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, std::string("#version 330 core\n") + pixelBody +
                                                            "layout(location = 0) out vec4 target;\n"
                                                            "void main() { target = PShaderNormal(); }\n"));
    glLinkProgram(program);
    glUseProgram(program);
    // Block binding 0 is the point glBindBufferBase attaches the uniform buffer to below; texture
    // unit 0 likewise carries the image and the sampler.
    glUniformBlockBinding(program, glGetUniformBlockIndex(program, "ConstantBuffer"), 0);
    glUniform1i(glGetUniformLocation(program, "textureMain"), 0);
    glGenBuffers(1, &vertexBuffer);
    glGenBuffers(1, &uniformBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer);
    glBufferData(GL_UNIFORM_BUFFER, 96, nullptr, GL_STATIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, uniformBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, 144, nullptr, GL_STREAM_DRAW);
    const GLint position = glGetAttribLocation(program, "POSITION"), texcoord = glGetAttribLocation(program, "TEXCOORD0");
    // The pointer calls record whichever buffer is bound to GL_ARRAY_BUFFER at that moment, so the
    // vertex buffer must be bound before them. The stride is 36, and the first coordinate pair
    // starts at byte 12, after the three position floats.
    glVertexAttribPointer(position, 3, GL_FLOAT, GL_FALSE, 36, nullptr);
    glVertexAttribPointer(texcoord, 2, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(position);
    glEnableVertexAttribArray(texcoord);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    glViewport(0, 0, viewWidth, viewHeight);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, image);
    // Program, texture and attributes stay bound over the whole loop; each quad costs two uploads
    // and a draw. The result is therefore a lower mark for the layer, which binds everything again
    // for each quad.
    for (auto _ : state) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < quadCount; ++i) {
            QuadVertex quad[4];
            Constants block{};
            quadAt(i, quad, block);
            // Giving the full size again lets the driver hand out new storage instead of waiting
            // for the previous draw, the counterpart of the layer's writeDiscard map.
            glBufferData(GL_ARRAY_BUFFER, 144, quad, GL_STREAM_DRAW);
            glBufferSubData(GL_UNIFORM_BUFFER, 0, 96, &block);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        uint8_t pixel[4];
        // Reading into client memory returns only once the drawing before it is done, so the
        // rendering of all 1000 quads falls inside the iteration. The pixel itself is not used.
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    }
    // The context is released from the thread first, because destroying a current context is put
    // off until it is no longer current.
    glXMakeContextCurrent(system->display, None, None, nullptr);
    glXDestroyContext(system->display, context);
    glXDestroyPbuffer(system->display, surface);
}
BENCHMARK(BM_PlainGlQuads)->Unit(benchmark::kMillisecond)->Setup(bench::graphicsOnXvfb);

// Adds nothing to LayerRig. Each benchmark below keeps a static one of its own, built on its first
// call, so they share neither a device nor bound state with each other or with layerRig().
struct Rig2 : LayerRig {};

// Times replacing a whole 1280x720 texture, 3,686,400 bytes, from client memory. The iteration
// ends with a flush and no read-back, so it does not ask for a pixel to prove that the work is
// complete.
void BM_DynamicUpload1280x720(benchmark::State& state) {
    static Rig2 rig;  // a device of this thread's own
    std::shared_ptr<Texture2D> texture;
    rig.device->createTexture2D({viewWidth, viewHeight, Format::rgba8Unorm, Usage::dynamic, bindShaderResource,
                                 cpuAccessWrite, 0},
                                nullptr, &texture);
    std::vector<uint8_t> frame(size_t(viewWidth) * viewHeight * 4, 77);
    for (auto _ : state) {
        MappedSubresource mapped;
        rig.context->map(*texture, MapType::writeDiscard, &mapped);
        std::memcpy(mapped.data, frame.data(), frame.size());  // the row pitch equals the packed row here
        rig.context->unmap(*texture);
        rig.context->flush();
    }
}
BENCHMARK(BM_DynamicUpload1280x720)->Unit(benchmark::kMillisecond)->Setup(bench::graphicsOnXvfb);

// Clears the target, copies it to a staging texture and reads it into client memory. The fresh
// clear gives each iteration new rendering to fetch.
void BM_StagingReadBack1280x720(benchmark::State& state) {
    static Rig2 rig;
    std::shared_ptr<Texture2D> staging;
    rig.device->createTexture2D({viewWidth, viewHeight, Format::rgba8Unorm, Usage::staging, 0, cpuAccessRead, 0},
                                nullptr, &staging);
    std::vector<uint8_t> frame(size_t(viewWidth) * viewHeight * 4);
    const float clear[4] = {0.2f, 0.4f, 0.6f, 1};
    for (auto _ : state) {
        rig.context->clearRenderTargetView(*rig.targetView, clear);
        // The null box copies the whole target.
        rig.context->copySubresourceRegion(*staging, 0, 0, *rig.target, nullptr);
        MappedSubresource mapped;
        rig.context->map(*staging, MapType::read, &mapped);
        // One block copy for the whole picture, which relies on a mapped row being exactly 1280 *
        // 4 = 5120 bytes.
        std::memcpy(frame.data(), mapped.data, frame.size());
        rig.context->unmap(*staging);
    }
}
BENCHMARK(BM_StagingReadBack1280x720)->Unit(benchmark::kMillisecond)->Setup(bench::graphicsOnXvfb);

// Draws 16384 segments in a single indexed call. Each is a quad 8 pixels long and 2 high with 4
// vertices and 6 indices, 65,536 vertices and 98,304 indices in all.
void BM_LineBatch16384(benchmark::State& state) {
    static Rig2 rig;
    constexpr int lines = 16384;
    // 12 bytes: the position at 0 and the colour at 8, as the two layout elements below describe
    // them.
    struct LineVertex {
        float x, y;
        uint8_t rgba[4];
    };
    std::vector<LineVertex> vertices;
    std::vector<uint32_t> indices;
    for (int i = 0; i < lines; ++i) {
        // Short segments, as a waveform or a beat grid draws them.
        const float y = float(i % viewHeight), x = float((i * 13) % (viewWidth - 8));
        // Taken before the four vertices are added, so it is the index of the segment's first one.
        // Segment 1 starts at x = 13, y = 1, has base 4 and gets the indices 4, 5, 6, 6, 5, 7.
        const uint32_t base = uint32_t(vertices.size());
        vertices.push_back({x, y - 1, {255, 0, 0, 255}});
        vertices.push_back({x, y + 1, {255, 0, 0, 255}});
        vertices.push_back({x + 8, y - 1, {255, 0, 0, 255}});
        vertices.push_back({x + 8, y + 1, {255, 0, 0, 255}});
        for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) indices.push_back(base + k);
    }
    // Uses the same constant block as the quads, so the rig's constant buffer fits, but takes its
    // colour from the vertices.
    const ShaderBlob vertexBlob{ShaderStage::vertex, "VShaderLine",
                                std::string(blockText) + "in vec2 POSITION;\nin vec4 COLOR;\nout vec4 vColor;\n"
                                                         "vec4 VShaderLine() { vColor = COLOR; return matFinal * "
                                                         "vec4(POSITION, 0.0, 1.0); }\n",
                                {{"ConstantBuffer", 0}}, {}};
    const ShaderBlob pixelBlob{ShaderStage::pixel, "PShaderLine", "in vec4 vColor;\nvec4 PShaderLine() { return vColor; }\n",
                               {}, {}};
    std::shared_ptr<VertexShader> vertexShader;
    std::shared_ptr<PixelShader> pixelShader;
    std::shared_ptr<InputLayout> layout;
    std::shared_ptr<Buffer> vertexBuffer, indexBuffer;
    rig.device->createVertexShader(vertexBlob, &vertexShader);
    rig.device->createPixelShader(pixelBlob, &pixelShader);
    const InputElement elements[] = {{"POSITION", 0, Format::r32g32Float, 0},
                                     {"COLOR", 0, Format::rgba8Unorm, appendAligned}};
    rig.device->createInputLayout(elements, 2, vertexBlob, &layout);
    rig.device->createBuffer({unsigned(vertices.size() * sizeof(LineVertex)), Usage::dynamic, bindVertexBuffer,
                              cpuAccessWrite},
                             nullptr, &vertexBuffer);
    // The pitch is 0 because a buffer has no rows. The indices are uploaded once here, while the
    // vertices are sent again in each iteration.
    SubresourceData indexData{indices.data(), 0};
    rig.device->createBuffer({unsigned(indices.size() * 4), Usage::defaultUsage, bindIndexBuffer, 0}, &indexData,
                             &indexBuffer);
    // The vertices are already in view pixels, so the projection alone is enough. The line shaders
    // read nothing else from the block, and the rest stays zero.
    Constants block{};
    block.matFinal = orthographicOffCenterLH(0, viewWidth, viewHeight, 0, 0, 1);
    for (auto _ : state) {
        MappedSubresource mapped;
        rig.context->map(*vertexBuffer, MapType::writeDiscard, &mapped);
        std::memcpy(mapped.data, vertices.data(), vertices.size() * sizeof(LineVertex));
        rig.context->unmap(*vertexBuffer);
        rig.context->updateSubresource(*rig.constants, &block);
        rig.context->setInputLayout(layout);
        rig.context->setVertexShader(vertexShader);
        rig.context->setPixelShader(pixelShader);
        rig.context->setVSConstantBuffer(0, rig.constants);
        rig.context->setVertexBuffer(vertexBuffer, sizeof(LineVertex), 0);
        rig.context->setIndexBuffer(indexBuffer, Format::r32Uint, 0);
        rig.context->setPrimitiveTopology(Topology::triangleList);
        rig.context->drawIndexed(unsigned(indices.size()), 0, 0);
        rig.finish();
    }
}
BENCHMARK(BM_LineBatch16384)->Unit(benchmark::kMillisecond)->Setup(bench::graphicsOnXvfb);

// Uses VOut, float4, mul, the inputs and the constants without declaring them, so compileShader
// has to supply them. It reads all three coordinate pairs of QuadVertex.
const char* dialectVertex = R"(
VOut VShader() {
    VOut o;
    o.position = mul(matFinal, float4(POSITION, 1.0));
    o.color = colorFinal;
    o.texcoord = TEXCOORD0;
    o.texcoordMask1 = TEXCOORD1;
    o.texcoordMask2 = TEXCOORD2;
    return o;
}
)";
const char* dialectPixel = R"(
float4 PShaderNormal(VOut input) { return input.color * texture(textureMain, input.texcoord); }
)";

// Dialect texts to a linked program: both compiles (with GL's check), both shader objects and
// the link at the first draw.
void BM_CompileAndLinkQuadProgram(benchmark::State& state) {
    static Rig2 rig;
    int counter = 0;
    for (auto _ : state) {
        // A changed comment keeps the driver from answering out of a cache of its own.
        const std::string salt = "// " + std::to_string(counter++) + "\n";
        ShaderBlob vertexBlob, pixelBlob;
        // The blobs are new in each iteration, and the shaders made from them replace those of the
        // rig, so that drawQuad below has to link a pair it has not drawn with before.
        compileShader(salt + dialectVertex, "VShader", "vs_4_0", rig.device.get(), &vertexBlob, nullptr);
        compileShader(salt + dialectPixel, "PShaderNormal", "ps_4_0", rig.device.get(), &pixelBlob, nullptr);
        rig.device->createVertexShader(vertexBlob, &rig.vertexShader);
        rig.device->createPixelShader(pixelBlob, &rig.pixelShader);
        // The counter has already moved on, so the first iteration draws quad 1, at x = 37 and y =
        // 53.
        rig.drawQuad(counter);
        rig.finish();
    }
}
BENCHMARK(BM_CompileAndLinkQuadProgram)->Unit(benchmark::kMillisecond)->Setup(bench::graphicsOnXvfb);

// A draw whose program is already linked: the cache lookup plus the layer's per-draw work.
void BM_CachedProgramDraw(benchmark::State& state) {
    static Rig2 rig;
    // Links the program and leaves shaders, layout and buffers bound, so the loop can repeat the
    // bare draw call without setting them again. The closing finish() lies outside the timed loop.
    rig.drawQuad(0);
    for (auto _ : state) rig.context->draw(4, 0);
    rig.finish();
}
BENCHMARK(BM_CachedProgramDraw)->Unit(benchmark::kMicrosecond)->Setup(bench::graphicsOnXvfb);

void BM_UncontendedAcquireRelease(benchmark::State& state) {
    static Rig2 rig;
    std::shared_ptr<Texture2D> shared;
    rig.device->createTexture2D({1280, 720, Format::rgba8Unorm, Usage::defaultUsage,
                                 bindRenderTarget | bindShaderResource, 0, miscSharedKeyedMutex},
                                nullptr, &shared);
    for (auto _ : state) {
        // Key 0 is taken and given back as key 0, so the next iteration finds the key it asks for.
        // Releasing with another key would leave the next acquire waiting until its timeout of 50.
        shared->acquireSync(0, 50);
        shared->releaseSync(0);
    }
}
BENCHMARK(BM_UncontendedAcquireRelease)->Unit(benchmark::kMicrosecond)->Setup(bench::graphicsOnXvfb);

// Present without waiting: what it costs beyond the wait for the tick.
void BM_Present1280x720(benchmark::State& state) {
    static Rig2 rig;
    std::shared_ptr<SwapChain> chain;
    createSwapChain(rig.device, std::make_shared<OffscreenSurface>(1280, 720), {}, &chain);
    // The sync interval of 0 is what leaves out the wait. Nothing is drawn between two presents,
    // so the time is that of presenting alone.
    for (auto _ : state) chain->present(0, 0);
}
BENCHMARK(BM_Present1280x720)->Unit(benchmark::kMillisecond)->Setup(bench::graphicsOnXvfb);

}  // namespace
