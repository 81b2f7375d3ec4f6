// The built-in video shaders under a private Xvfb with llvmpipe: compiling every program of both
// texts (a start-up cost, Mesa's shader cache off), and the heaviest effect (ZoomBlur, 15 samples)
// and transition (Blur, 24 samples) over 1280 x 720, in the GLSL 1.20 text on a compatibility
// context and in the dialect text on the graphics layer.
//
// The GLSL benchmarks come first: the compatibility context and the layer's context take turns
// on the main thread, and the layer expects to find its own context current once it has made it so.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GL/glx.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/GraphicsOnXvfb.h"
#include "opengl_directx/ZBGLShaders.h"
#include "opengl_directx/ZBShaderSources.h"
#include "platform/GfxDevice.h"
#include "platform/GfxFactory.h"
#include "platform/GfxMath.h"
#include "platform/GfxShaderCompiler.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

using namespace platform::gfx;

// Times shader compilation and full-frame drawing through two rigs that share the same frame size,
// test picture and mix value of 0.5, so their figures can be set side by side. CompatRig draws
// with immediate-mode OpenGL, LayerRig through the graphics layer's device and context. Each rig
// is built on first use and then kept, which leaves its construction outside the timed loops but
// also means that state changed by one benchmark, such as the viewport, carries over to the next.
// Both draw methods wait for the drawing to finish, so an iteration covers the rendering and not
// just the queueing.
constexpr int frameWidth = 1280, frameHeight = 720;

// Builds a picture that varies in both directions, with red rising along x, green along y and an
// xor pattern in blue. At the centre, x = 640 and y = 360, the bytes are 127, 127, 232, 255. The
// middle green value is well above 0, which is what makes the centre pixel usable as a sign that
// something was drawn.
std::vector<uint8_t> framePixels()
{
    std::vector<uint8_t> pixels(size_t(frameWidth) * frameHeight * 4);
    for (int y = 0; y < frameHeight; ++y)
        for (int x = 0; x < frameWidth; ++x) {
            uint8_t* p = &pixels[(size_t(y) * frameWidth + x) * 4];
            p[0] = uint8_t(x * 255 / frameWidth);
            p[1] = uint8_t(y * 255 / frameHeight);
            p[2] = uint8_t((x ^ y) & 255);
            p[3] = 255;
        }
    return pixels;
}

// A legacy GLX context drawing into a 1280 x 720 framebuffer.
struct CompatRig {
    // Leaves its context current and its framebuffer and viewport bound. draw sets none of these
    // again, so it depends on them staying as they are here.
    CompatRig()
    {
        display = XOpenDisplay(nullptr);
        const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, 0};
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
        context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
        // The pbuffer exists only because making a context current takes a drawable. Rendering
        // goes to the framebuffer object below, so one pixel is enough.
        const int surfaceAttributes[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, 0};
        surface = glXCreatePbuffer(display, configs[0], surfaceAttributes);
        // Frees the array that glXChooseFBConfig returned, so it has to come after the last use of
        // configs[0].
        XFree(configs);
        // GLEW looks up its entry points through the current context, so this has to come before
        // initGLEW.
        makeCurrent();
        initGLEW();
        GLuint colour = 0;
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, frameWidth, frameHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        glViewport(0, 0, frameWidth, frameHeight);
        const std::vector<uint8_t> pixels = framePixels();
        // Picture and mask are separate textures with the same pixels.
        for (GLuint* name : {&picture, &mask}) {
            glGenTextures(1, name);
            glBindTexture(GL_TEXTURE_2D, *name);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, frameWidth, frameHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         pixels.data());
            // The default minifying filter expects mipmaps. With only level 0 uploaded, the
            // texture would count as incomplete and not sample properly.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
    }
    void makeCurrent() { glXMakeContextCurrent(display, surface, surface, context); }
    // Draws one full-frame quad with the given program and waits for it. A program without one of
    // the three uniforms gets location -1, which OpenGL ignores, so effects and transitions can
    // share this method.
    void draw(GLuint program)
    {
        glUseProgram(program);
        glUniform1f(glGetUniformLocation(program, "mix_"), 0.5f);
        glUniform1i(glGetUniformLocation(program, "texture"), 0);
        glUniform1i(glGetUniformLocation(program, "textureMask"), 1);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, mask);
        // Unit 0 is handled last so that it stays the active one after the call.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, picture);
        // The strip's corners span clip space from -1 to 1, so the quad fills whatever viewport is
        // set. Shrinking the viewport is therefore enough to shrink the work.
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glEnd();
        // Without this the loop would time little more than handing the commands to the driver.
        glFinish();
    }

    Display* display = nullptr;
    GLXContext context = nullptr;
    GLXPbuffer surface = 0;
    GLuint framebuffer = 0, picture = 0, mask = 0;
};

// Benchmark functions can be called several times while the iteration count is being settled; the
// static keeps it to one rig. It is made current on each call, not just the first.
CompatRig& compatRig()
{
    static CompatRig* rig = new CompatRig;
    rig->makeCurrent();
    return *rig;
}

// Nine floats, 36 bytes. The order must match the input layout in LayerRig, and sizeof is the
// stride passed in draw.
struct QuadVertex {
    float x, y, z, u0, v0, u1, v1, u2, v2;
};
// Copied byte for byte into the constant buffer, so field order and packing must agree with the
// shader's block. The last four floats together fill one 16-byte register.
struct QuadConstants {
    Matrix matFinal;
    float colorFinal[4];
    float mix_, deltaTime, totalTime, aux_;
};

// The layer's device drawing a full 1280 x 720 quad with the built-in quad vertex shader.
struct LayerRig {
    // Sets the render target, viewport, samplers, blend and rasterizer state once. draw does not
    // repeat them, so code that changes one has to put it back.
    LayerRig()
    {
        std::shared_ptr<Factory> factory;
        createFactory(&factory);
        std::shared_ptr<Adapter> adapter;
        factory->enumAdapters(0, &adapter);
        createDevice(adapter, nullptr, 0, &device, nullptr, &context);
        device->createTexture2D({frameWidth, frameHeight, Format::rgba8Unorm, Usage::defaultUsage,
                                 bindRenderTarget | bindShaderResource, 0, 0},
                                nullptr, &target);
        device->createRenderTargetView(target, &targetView);
        // A single-pixel staging texture keeps the read-back in draw to 4 bytes instead of a whole
        // 3,686,400-byte frame.
        device->createTexture2D({1, 1, Format::rgba8Unorm, Usage::staging, 0, cpuAccessRead, 0}, nullptr, &staging);
        const std::vector<uint8_t> pixels = framePixels();
        // The second value is the row pitch, 1280 x 4 = 5,120 bytes.
        const SubresourceData data{pixels.data(), frameWidth * 4};
        for (auto* view : {&pictureView, &maskView}) {
            std::shared_ptr<Texture2D> texture;
            device->createTexture2D({frameWidth, frameHeight, Format::rgba8Unorm, Usage::defaultUsage,
                                     bindShaderResource, 0, 0},
                                    &data, &texture);
            device->createShaderResourceView(texture, view);
        }
        // The blob is needed twice, for the shader and for the input layout that is matched
        // against it.
        ShaderBlob vertexBlob;
        compileShader(getQuadShaderSourceHLSL(), "VShader", "vs_4_0", device.get(), &vertexBlob, nullptr);
        device->createVertexShader(vertexBlob, &vertexShader);
        // appendAligned places each element straight after the one before, which gives offsets 12,
        // 20 and 28 behind the position.
        const InputElement elements[] = {{"POSITION", 0, Format::r32g32b32Float, 0},
                                         {"TEXCOORD", 0, Format::r32g32Float, appendAligned},
                                         {"TEXCOORD", 1, Format::r32g32Float, appendAligned},
                                         {"TEXCOORD", 2, Format::r32g32Float, appendAligned}};
        device->createInputLayout(elements, 4, vertexBlob, &layout);
        const float w = frameWidth, h = frameHeight;
        // Only position and the first texture coordinate are given; the other two pairs are
        // zero-initialised.
        const QuadVertex quad[4] = {{w / 2, -h / 2, 0, 1, 0},
                                    {-w / 2, -h / 2, 0, 0, 0},
                                    {w / 2, h / 2, 0, 1, 1},
                                    {-w / 2, h / 2, 0, 0, 1}};
        const SubresourceData quadData{quad, 0};
        device->createBuffer({sizeof quad, Usage::defaultUsage, bindVertexBuffer, 0}, &quadData, &vertices);
        QuadConstants block{};
        // The quad is centred on the origin, so it is first shifted by half its size and then
        // projected with y = 0 at the top. The corner (640, -360) moves to (1280, 0), the top
        // right of the target, and carries texture coordinate (1, 0).
        block.matFinal = multiply(translation(w / 2, h / 2, 0), orthographicOffCenterLH(0, w, h, 0, 0, 1));
        block.colorFinal[0] = block.colorFinal[1] = block.colorFinal[2] = block.colorFinal[3] = 1;
        // The same half-way point that CompatRig::draw sets.
        block.mix_ = 0.5f;
        const SubresourceData blockData{&block, 0};
        device->createBuffer({sizeof block, Usage::defaultUsage, bindConstantBuffer, 0}, &blockData, &constants);
        std::shared_ptr<SamplerState> linear;
        device->createSamplerState({}, &linear);
        context->setPSSampler(0, linear);
        context->setPSSampler(1, linear);
        std::shared_ptr<BlendState> opaque;
        device->createBlendState(BlendDesc{}, &opaque);
        context->setBlendState(opaque);
        std::shared_ptr<RasterizerState> rasterizer;
        // With culling off, the winding of the strip does not matter.
        device->createRasterizerState({CullMode::none, true}, &rasterizer);
        context->setRasterizerState(rasterizer);
        context->setRenderTargets(targetView);
        context->setViewports({0, 0, w, h, 0, 1});
    }
    // Compiles afresh and makes a new shader object on each call, even for a source seen before.
    // The result is empty if the compile fails.
    std::shared_ptr<PixelShader> pixelShader(const char* source, const char* entry)
    {
        ShaderBlob blob;
        std::shared_ptr<PixelShader> shader;
        if (compileShader(source, entry, "ps_4_0", device.get(), &blob, nullptr) == Result::ok)
            device->createPixelShader(blob, &shader);
        return shader;
    }
    void draw(const std::shared_ptr<PixelShader>& shader)
    {
        context->setInputLayout(layout);
        context->setVertexShader(vertexShader);
        context->setPixelShader(shader);
        context->setVSConstantBuffer(0, constants);
        context->setVertexBuffer(vertices, sizeof(QuadVertex), 0);
        context->setPrimitiveTopology(Topology::triangleStrip);
        context->setPSShaderResource(0, pictureView);
        context->setPSShaderResource(1, maskView);
        context->draw(4, 0);
        // A one-pixel read-back waits for the drawing to finish.
        const Box centre{frameWidth / 2, frameHeight / 2, frameWidth / 2 + 1, frameHeight / 2 + 1};
        context->copySubresourceRegion(*staging, 0, 0, *target, &centre);
        MappedSubresource mapped;
        if (context->map(*staging, MapType::read, &mapped) == Result::ok) {
            // Byte 1 of an RGBA pixel is green. If the map fails, the value of the last successful
            // read stays.
            lastCentre = static_cast<const uint8_t*>(mapped.data)[1];
            context->unmap(*staging);
        }
    }

    std::shared_ptr<Device> device;
    std::shared_ptr<DeviceContext> context;
    std::shared_ptr<Texture2D> target, staging;
    std::shared_ptr<RenderTargetView> targetView;
    std::shared_ptr<ShaderResourceView> pictureView, maskView;
    std::shared_ptr<VertexShader> vertexShader;
    std::shared_ptr<InputLayout> layout;
    std::shared_ptr<Buffer> vertices, constants;
    int lastCentre = -1;  // green of the centre pixel: a draw that drew nothing shows 0
};

// Builds the rig on the first call. Benchmarks fetch it before their loop, so creating the device
// is not timed.
LayerRig& layerRig()
{
    static LayerRig* rig = new LayerRig;
    return *rig;
}

// Start-up cost is what a first run pays: no cached shaders from an earlier run. The program's
// other benchmarks keep the cache as it was.
std::optional<ScopedEnvironment> shaderCacheOff;

// Runs before the benchmark function, so the variable is already set when a rig creates its
// context and Mesa prepares its shader cache.
void firstRunOnXvfb(const benchmark::State& state)
{
    shaderCacheOff.emplace("MESA_SHADER_CACHE_DISABLE", "true");
    bench::graphicsOnXvfb(state);
}

// Emptying the optional ends the override; otherwise it would last into benchmarks that do not ask
// for it.
void shaderCacheAsBefore(const benchmark::State&)
{
    shaderCacheOff.reset();
}

// One iteration builds three programs per index, an effect and both variants of a transition, then
// draws with each and deletes them. All of that is timed.
void BM_CompileAllGLSLPrograms(benchmark::State& state)
{
    CompatRig& rig = compatRig();
    for (auto _ : state) {
        std::vector<GLuint> programs;
        for (int index = 0; index < kVideoEffectCount; ++index) {
            programs.push_back(sceneInit(getVideoEffectShaderGLSL(index), nullptr));
            programs.push_back(sceneInit(getVideoTransitionShaderGLSL(index, true), nullptr));
            programs.push_back(sceneInit(getVideoTransitionShaderGLSL(index, false), nullptr));
        }
        // The driver finishes a program when it first draws; one pixel keeps filling out of the figure.
        glViewport(0, 0, 1, 1);
        for (GLuint program : programs)
            rig.draw(program);
        // The rig is shared, so without this the later GLSL benchmarks would fill a single pixel.
        glViewport(0, 0, frameWidth, frameHeight);
        // The last program drawn is still in use, so OpenGL only marks it here and deletes it once
        // another takes its place.
        for (GLuint program : programs)
            glDeleteProgram(program);
    }
}
BENCHMARK(BM_CompileAllGLSLPrograms)->Unit(benchmark::kMillisecond)->Iterations(3)->Setup(firstRunOnXvfb)->Teardown(shaderCacheAsBefore);

void BM_GLSLZoomBlur1280x720(benchmark::State& state)
{
    CompatRig& rig = compatRig();
    // Built before the loop, so compiling is not timed, though the first draw still carries
    // whatever the driver put off until then.
    const GLuint program = sceneInit(getVideoEffectShaderGLSL(2), nullptr);
    for (auto _ : state)
        rig.draw(program);
    glDeleteProgram(program);
}
BENCHMARK(BM_GLSLZoomBlur1280x720)->Unit(benchmark::kMillisecond)->Setup(firstRunOnXvfb)->Teardown(shaderCacheAsBefore);

void BM_GLSLBlurTransition1280x720(benchmark::State& state)
{
    CompatRig& rig = compatRig();
    const GLuint program = sceneInit(getVideoTransitionShaderGLSL(10, true), nullptr);
    for (auto _ : state)
        rig.draw(program);
    glDeleteProgram(program);
}
BENCHMARK(BM_GLSLBlurTransition1280x720)->Unit(benchmark::kMillisecond)->Setup(firstRunOnXvfb)->Teardown(shaderCacheAsBefore);

// Covers three programs per index, as the GLSL counterpart does, plus three entry points of the
// quad shader, so the two totals are not over the same number of programs.
void BM_CompileAllDialectPrograms(benchmark::State& state)
{
    LayerRig& rig = layerRig();
    for (auto _ : state) {
        // The layer links each vertex and pixel pair at its first draw; new shader objects make new pairs.
        std::vector<std::shared_ptr<PixelShader>> shaders;
        for (int index = 0; index < kVideoEffectCount; ++index) {
            shaders.push_back(rig.pixelShader(getVideoEffectShaderHLSL(index), "effect"));
            shaders.push_back(rig.pixelShader(getVideoTransitionShaderHLSL(index), "mix_a"));
            shaders.push_back(rig.pixelShader(getVideoTransitionShaderHLSL(index), "mix_b"));
        }
        for (const char* entry : {"PShaderNormal", "PShaderMask1", "PShaderMask2"})
            shaders.push_back(rig.pixelShader(getQuadShaderSourceHLSL(), entry));
        // The centre pixel lies outside this viewport, so here the read-back in draw serves only
        // as a wait, and lastCentre says nothing about these shaders.
        rig.context->setViewports({0, 0, 1, 1, 0, 1});
        for (const auto& shader : shaders)
            rig.draw(shader);
        rig.context->setViewports({0, 0, float(frameWidth), float(frameHeight), 0, 1});
    }
}
BENCHMARK(BM_CompileAllDialectPrograms)->Unit(benchmark::kMillisecond)->Iterations(3)->Setup(firstRunOnXvfb)->Teardown(shaderCacheAsBefore);

void BM_DialectZoomBlur1280x720(benchmark::State& state)
{
    LayerRig& rig = layerRig();
    const auto shader = rig.pixelShader(getVideoEffectShaderHLSL(2), "effect");
    for (auto _ : state)
        rig.draw(shader);
    // Checked once after the loop, so it costs the timing nothing. It catches both 0, a black
    // centre, and -1, no successful read so far.
    if (rig.lastCentre <= 0)
        state.SkipWithError("nothing was drawn");
}
BENCHMARK(BM_DialectZoomBlur1280x720)->Unit(benchmark::kMillisecond)->Setup(firstRunOnXvfb)->Teardown(shaderCacheAsBefore);

void BM_DialectBlurTransition1280x720(benchmark::State& state)
{
    LayerRig& rig = layerRig();
    // One dialect text holds both halves of a transition, picked by entry point, where the GLSL
    // getter takes a flag. Only mix_a is timed here.
    const auto shader = rig.pixelShader(getVideoTransitionShaderHLSL(10), "mix_a");
    for (auto _ : state)
        rig.draw(shader);
    if (rig.lastCentre <= 0)
        state.SkipWithError("nothing was drawn");
}
BENCHMARK(BM_DialectBlurTransition1280x720)->Unit(benchmark::kMillisecond)->Setup(firstRunOnXvfb)->Teardown(shaderCacheAsBefore);

} // namespace
