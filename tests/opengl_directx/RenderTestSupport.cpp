/*
 * Renders one textured quad off screen by two separate paths and hands back the pixels as bytes,
 * RGBA with the row of v = 0 first. DialectRig goes through the platform graphics layer with the
 * built-in vertex shader, CompatContext through plain GLX and immediate-mode OpenGL with a GLSL
 * program. Both take their images as Picture, whose sample works out on the CPU what a linear,
 * clamped sampler returns. With the rig, usePixelShader and setPicture for slot 0 come before
 * draw, and readBack after it. The X server both need is one process-wide object, started before
 * the first test and stopped after the last.
 */
#include "tests/opengl_directx/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <GL/glx.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "opengl_directx/ZBGLShaders.h"
#include "opengl_directx/ZBShaderSources.h"
#include "platform/GfxFactory.h"
#include "platform/GfxMath.h"
#include "tests/support/LegacyGLTarget.h"
#include "platform/GfxShaderCompiler.h"
#include "tests/platform/XvfbServer.h"

namespace rendertest {

using namespace platform::gfx;

namespace {

// A death test's child ends with exit and no tear-down: the server, a static, stops then too.
XvfbServer& programServer()
{
    // Built at the first call, which comes from SetUp, so nothing is constructed during static
    // initialisation; start, stop and error all act on this one object.
    static XvfbServer server;
    return server;
}

class XvfbEnvironment : public ::testing::Environment {
public:
    // A fatal failure in a global environment makes GoogleTest skip the tests, so without a server
    // there is one clear error and not one from each test.
    void SetUp() override { ASSERT_TRUE(programServer().start()) << programServer().error(); }
    void TearDown() override { programServer().stop(); }
};

// The initialiser registers the environment before main runs, so linking this object is enough.
// GoogleTest takes ownership of the pointer, and so it is not deleted here.
[[maybe_unused]] ::testing::Environment* const xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

struct QuadVertex {
    // Nine floats, 36 bytes. The order must agree with the input elements in the DialectRig
    // constructor: position at byte 0, then the three coordinate pairs at 12, 20 and 28.
    float x, y, z, u0, v0, u1, v1, u2, v2;
};

struct QuadConstants {
    // The matrix fills bytes 0 to 63, the colour 64 to 79 and the four scalars 80 to 95, so no
    // member straddles a 16-byte register of the constant buffer.
    Matrix matFinal;
    float colorFinal[4];
    float mix_, deltaTime, totalTime, aux_;
};
// updateSubresource is given no size, so the block has to match the 96 bytes the buffer was
// created with: 64 + 16 + 16.
static_assert(sizeof(QuadConstants) == 96);

// Clamping comes before the conversion, so a value such as 1.2 gives 255 and does not wrap. Halves
// round away from zero: 0.5 gives 127.5 and then 128.
uint8_t byteOf(double value) { return uint8_t(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); }

} // namespace

Colour Picture::texel(int i, int j) const
{
    // Indices outside the picture take the nearest edge texel, which sample relies on at the
    // borders. The picture needs at least one texel, since clamp requires 0 <= width - 1.
    i = std::clamp(i, 0, width - 1);
    j = std::clamp(j, 0, height - 1);
    const uint8_t* p = &rgba[(size_t(j) * width + i) * 4];
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

Colour Picture::sample(double u, double v) const
{
    // Texel centres lie at half steps, hence the - 0.5. With width 4, u = 0.5 gives x = 1.5, so
    // columns 1 and 2 count half each; u = 0 gives x = -0.5, and columns -1 and 0 both clamp to
    // column 0.
    const double x = u * width - 0.5, y = v * height - 0.5;
    // floor and not a plain cast: a cast would turn -0.5 into 0 and leave a negative weight.
    const double x0 = std::floor(x), y0 = std::floor(y);
    const double fx = x - x0, fy = y - y0;
    const int i = int(x0), j = int(y0);
    Colour out{};
    for (int c = 0; c < 4; ++c) {
        const double top = texel(i, j)[c] * (1 - fx) + texel(i + 1, j)[c] * fx;
        const double bottom = texel(i, j + 1)[c] * (1 - fx) + texel(i + 1, j + 1)[c] * fx;
        out[c] = top * (1 - fy) + bottom * fy;
    }
    return out;
}

Picture gradientPicture(int width, int height)
{
    Picture picture{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            uint8_t* p = &picture.rgba[(size_t(j) * width + i) * 4];
            const double u = (i + 0.5) / width, v = (j + 0.5) / height;
            // Red runs between 0.1 and 0.9, green between 0.9 and 0.2, blue between 0.2 and 0.9,
            // so byteOf has nothing to cut off and the ramps keep their slope. With width 4 the
            // first column has u = 0.125, red 0.2 and byte 51.
            p[0] = byteOf(0.1 + 0.8 * u);
            p[1] = byteOf(0.9 - 0.7 * v);
            p[2] = byteOf(0.2 + 0.3 * u + 0.4 * v);
            p[3] = 255;
        }
    return picture;
}

Picture maskPicture(int width, int height)
{
    Picture picture{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            uint8_t* p = &picture.rgba[(size_t(j) * width + i) * 4];
            const double u = (i + 0.5) / width, v = (j + 0.5) / height;
            p[0] = byteOf(0.95 - 0.6 * v);
            p[1] = byteOf(0.3 + 0.5 * u);
            // The product u * v bends this channel, so it is not a plain ramp along either axis.
            p[2] = byteOf(0.7 - 0.5 * u * v);
            // Alpha falls from left to right but stays above 0.4, so no texel is fully
            // transparent. With width 4 the first column gives 0.4 + 0.6 * 0.875 = 0.925, byte
            // 236.
            p[3] = byteOf(0.4 + 0.6 * (1 - u));
        }
    return picture;
}

// Failures are recorded with EXPECT because GoogleTest's ASSERT macros return from the function
// and cannot be used in a constructor. Without a device the rest is skipped and the public device
// pointer stays null.
DialectRig::DialectRig(int w, int h) : width(w), height(h)
{
    std::shared_ptr<Factory> factory;
    EXPECT_EQ(createFactory(&factory), Result::ok);
    std::shared_ptr<Adapter> adapter;
    if (factory)
        factory->enumAdapters(0, &adapter);
    const FeatureLevel levels[] = {FeatureLevel::level_11_1};
    EXPECT_EQ(createDevice(adapter, levels, 1, &device, nullptr, &context), Result::ok);
    if (!device)
        return;
    TextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.bindFlags = bindRenderTarget | bindShaderResource;
    EXPECT_EQ(device->createTexture2D(desc, nullptr, &target_), Result::ok);
    EXPECT_EQ(device->createRenderTargetView(target_, &targetView_), Result::ok);
    // The target is not created for CPU access; readBack copies it into this texture of the same
    // size, which has no bind flags and can be mapped for reading.
    const TextureDesc stagingDesc{w, h, Format::rgba8Unorm, Usage::staging, 0, cpuAccessRead, 0};
    EXPECT_EQ(device->createTexture2D(stagingDesc, nullptr, &staging_), Result::ok);

    ShaderBlob vertexBlob;
    std::string errors;
    EXPECT_EQ(compileShader(getQuadShaderSourceHLSL(), "VShader", "vs_4_0", device.get(), &vertexBlob, &errors),
              Result::ok)
        << errors;
    EXPECT_EQ(device->createVertexShader(vertexBlob, &vertexShader_), Result::ok);
    // Describes QuadVertex to the vertex shader; each appended element starts where the one before
    // it ends. The layout is made from the compiled vertex blob, so the compile has to come first.
    const InputElement elements[] = {{"POSITION", 0, Format::r32g32b32Float, 0},
                                     {"TEXCOORD", 0, Format::r32g32Float, appendAligned},
                                     {"TEXCOORD", 1, Format::r32g32Float, appendAligned},
                                     {"TEXCOORD", 2, Format::r32g32Float, appendAligned}};
    EXPECT_EQ(device->createInputLayout(elements, 4, vertexBlob, &layout_), Result::ok);
    // 144 bytes are four corners of 36 bytes. The buffer is dynamic and writable by the CPU
    // because draw maps it anew each time.
    EXPECT_EQ(device->createBuffer({144, Usage::dynamic, bindVertexBuffer, cpuAccessWrite}, nullptr, &vertices_),
              Result::ok);
    EXPECT_EQ(device->createBuffer({96, Usage::defaultUsage, bindConstantBuffer, 0}, nullptr, &constants_), Result::ok);
    std::shared_ptr<SamplerState> linear;
    // Linear and clamped, the same filtering as Picture::sample and the textures of CompatContext.
    EXPECT_EQ(device->createSamplerState({Filter::minMagMipLinear, AddressMode::clamp}, &linear), Result::ok);
    std::shared_ptr<BlendState> opaque;
    EXPECT_EQ(device->createBlendState(BlendDesc{}, &opaque), Result::ok);
    std::shared_ptr<RasterizerState> rasterizer;
    // Without culling, the winding of the strip after the projection flips y does not matter.
    EXPECT_EQ(device->createRasterizerState({CullMode::none, true}, &rasterizer), Result::ok);
    // Target, viewport, blending, rasterizer and samplers are set once here and stay for the life
    // of the rig; draw does not set them again.
    context->setRenderTargets(targetView_);
    context->setViewports({0, 0, float(w), float(h), 0, 1});
    context->setBlendState(opaque);
    context->setRasterizerState(rasterizer);
    for (int slot = 0; slot < 3; ++slot)
        context->setPSSampler(slot, linear);
    // Starts from transparent black, so blending and readBack have a defined background.
    clear({0, 0, 0, 0});
}

std::string DialectRig::usePixelShader(const std::string& source, const std::string& entryPoint)
{
    ShaderBlob blob;
    std::string errors;
    // An empty string means success to the caller, so a failure without a message gets a text of
    // its own. A failed compile leaves the pixel shader of an earlier call in place.
    if (compileShader(source, entryPoint, "ps_4_0", device.get(), &blob, &errors) != Result::ok)
        return errors.empty() ? std::string("did not compile") : errors;
    if (device->createPixelShader(blob, &pixelShader_, &errors) != Result::ok)
        return errors.empty() ? std::string("no pixel shader") : errors;
    return {};
}

void DialectRig::setPicture(int slot, const Picture& picture)
{
    const TextureDesc desc{picture.width, picture.height, Format::rgba8Unorm, Usage::defaultUsage, bindShaderResource,
                           0, 0};
    // The rows lie directly behind one another, so the pitch is width * 4 bytes.
    const SubresourceData data{picture.rgba.data(), unsigned(picture.width * 4)};
    std::shared_ptr<Texture2D> texture;
    ASSERT_EQ(device->createTexture2D(desc, &data, &texture), Result::ok);
    // slot must be 0 to 2. The view replaces the one the slot had and is bound at the next draw.
    ASSERT_EQ(device->createShaderResourceView(texture, &pictures_[size_t(slot)]), Result::ok);
}

void DialectRig::useStraightAlphaBlend()
{
    std::shared_ptr<BlendState> blend;
    // Colour becomes source * alpha + target * (1 - alpha), while the alphas are added: 0.5 over
    // 0.25 leaves 0.75. The state holds for later draws, as nothing in the rig turns it off again.
    const BlendDesc desc{true, BlendFactor::srcAlpha, BlendFactor::invSrcAlpha, BlendFactor::one, BlendFactor::one};
    ASSERT_EQ(device->createBlendState(desc, &blend), Result::ok);
    context->setBlendState(blend);
}

void DialectRig::clear(const Colour& colour)
{
    const float rgba[4] = {float(colour[0]), float(colour[1]), float(colour[2]), float(colour[3])};
    context->clearRenderTargetView(*targetView_, rgba);
}

void DialectRig::draw(float mix, float totalTime, const Colour& colour, const std::array<float, 4>& m1,
                      const std::array<float, 4>& m2)
{
    // The quad spans the target: corners at x = ±w/2, y = ±h/2 around its centre.
    const float w = float(width), h = float(height);
    // Right and left alternate, so the strip forms two triangles that cover the quad. A mask
    // rectangle gives its u0 to the left corners, u1 to the right ones, v0 to the v = 0 edge and
    // v1 to the other: {0, 0, 0.5, 1} spreads the left half of the mask over the target.
    const QuadVertex corners[4] = {{w / 2, -h / 2, 0, 1, 0, m1[2], m1[1], m2[2], m2[1]},
                                   {-w / 2, -h / 2, 0, 0, 0, m1[0], m1[1], m2[0], m2[1]},
                                   {w / 2, h / 2, 0, 1, 1, m1[2], m1[3], m2[2], m2[3]},
                                   {-w / 2, h / 2, 0, 0, 1, m1[0], m1[3], m2[0], m2[3]}};
    MappedSubresource mapped;
    // Discarding gives up the old contents, so all four corners are written each time.
    ASSERT_EQ(context->map(*vertices_, MapType::writeDiscard, &mapped), Result::ok);
    std::memcpy(mapped.data, corners, sizeof corners);
    context->unmap(*vertices_);
    QuadConstants block{};
    // The translation moves the centred quad to 0..w by 0..h, and the projection puts y = 0 at the
    // top. With w = 64 the left corners go from -32 to 0 and end at clip x = -1, so the quad fills
    // the target exactly.
    block.matFinal = multiply(translation(w / 2, h / 2, 0), orthographicOffCenterLH(0, w, h, 0, 0, 1));
    for (int c = 0; c < 4; ++c)
        block.colorFinal[c] = float(colour[size_t(c)]);
    block.mix_ = mix;
    // The same fixed value as in CompatContext::draw, so a shader that reads it gets equal input
    // on both paths.
    block.deltaTime = 0.04f;
    block.totalTime = totalTime;
    context->updateSubresource(*constants_, &block);
    context->setInputLayout(layout_);
    context->setVertexShader(vertexShader_);
    context->setPixelShader(pixelShader_);
    context->setVSConstantBuffer(0, constants_);
    context->setPSConstantBuffer(0, constants_);
    context->setVertexBuffer(vertices_, sizeof(QuadVertex), 0);
    context->setPrimitiveTopology(Topology::triangleStrip);
    // A slot without a picture shows picture 0, so a shader that samples all three slots works
    // when the test set only the first.
    for (int slot = 0; slot < 3; ++slot)
        context->setPSShaderResource(slot, pictures_[size_t(slot)] ? pictures_[size_t(slot)] : pictures_[0]);
    context->draw(4, 0);
}

std::vector<uint8_t> DialectRig::readBack()
{
    context->copySubresourceRegion(*staging_, 0, 0, *target_, nullptr);
    MappedSubresource mapped;
    // Filled with zeros, which is what the caller gets, next to a recorded failure, when the map
    // yields no data.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    EXPECT_EQ(context->map(*staging_, MapType::read, &mapped), Result::ok);
    if (!mapped.data)
        return pixels;
    // Copied row by row because mapped rows start rowPitch bytes apart, which may be more than the
    // width * 4 bytes of pixels.
    for (int row = 0; row < height; ++row)
        std::memcpy(&pixels[size_t(row) * width * 4], static_cast<uint8_t*>(mapped.data) + size_t(row) * mapped.rowPitch,
                    size_t(width) * 4);
    context->unmap(*staging_);
    return pixels;
}

// Each failing step records a failure and returns with framebuffer_ still 0, so ok() tells whether
// the whole chain succeeded. The destructor copes with whatever was made up to then.
CompatContext::CompatContext(int w, int h) : width(w), height(h)
{
    display_ = static_cast<Display*>(sharedGLTestDisplay());
    if (!display_) {
        ADD_FAILURE() << "no X display";
        return;
    }
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
                              GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display_, DefaultScreen(display_), attributes, &count);
    if (!configs || count == 0) {
        ADD_FAILURE() << "no GLX configuration";
        return;
    }
    const GLXFBConfig config = configs[0];
    // Only the array is freed; the configuration handle copied out of it stays valid.
    XFree(configs);
    // A legacy context: the compatibility profile the GLSL 1.20 texts need.
    context_ = glXCreateNewContext(display_, config, GLX_RGBA_TYPE, nullptr, True);
    // One pixel is enough: the surface only serves to make the context current, and drawing goes
    // to the framebuffer object.
    const int surfaceAttributes[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
    surface_ = glXCreatePbuffer(display_, config, surfaceAttributes);
    if (!context_ || !surface_ || !glXMakeContextCurrent(display_, surface_, surface_, context_)) {
        ADD_FAILURE() << "no compatibility context";
        return;
    }
    // Needs the current context, and comes before the framebuffer calls because GLEW loads their
    // entry points.
    if (!initGLEW()) {
        ADD_FAILURE() << "GLEW did not initialise";
        return;
    }
    glGenTextures(1, &colour_);
    glBindTexture(GL_TEXTURE_2D, colour_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        ADD_FAILURE() << "framebuffer incomplete";
        glDeleteFramebuffers(1, &framebuffer_);
        // Zero makes ok() false; the texture is left to the destructor.
        framebuffer_ = 0;
        return;
    }
    glViewport(0, 0, w, h);
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
}

CompatContext::~CompatContext()
{
    if (!display_)
        return;
    // GL calls act on the current context, so names are deleted only while that is this one.
    // Otherwise they go with the context, which shares its objects with no other.
    if (context_ && glXGetCurrentContext() == context_) {
        if (!textures_.empty())
            glDeleteTextures(GLsizei(textures_.size()), textures_.data());
        if (framebuffer_)
            glDeleteFramebuffers(1, &framebuffer_);
        if (colour_)
            glDeleteTextures(1, &colour_);
        // Released first, since GLX puts off destroying a context that is still current. The
        // display is shared and is not closed here.
        glXMakeContextCurrent(display_, None, None, nullptr);
    }
    if (surface_)
        glXDestroyPbuffer(display_, surface_);
    if (context_)
        glXDestroyContext(display_, context_);
}

GLuint CompatContext::texture(const Picture& picture)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 picture.rgba.data());
    // The default minifying filter expects mipmaps; as only level 0 is uploaded, the texture would
    // be incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Remembered for the destructor, so the name is good for as long as this object lives.
    textures_.push_back(name);
    return name;
}

void CompatContext::draw(GLuint program, GLuint picture, GLuint mask, float mix, float totalTime)
{
    glUseProgram(program);
    // Uniform calls act on the program in use, so glUseProgram comes first. A name the program
    // lacks gives location -1, which GL ignores.
    glUniform1f(glGetUniformLocation(program, "mix_"), mix);
    glUniform1f(glGetUniformLocation(program, "deltaTime"), 0.04f);
    glUniform1f(glGetUniformLocation(program, "totalTime"), totalTime);
    glUniform1i(glGetUniformLocation(program, "texture"), 0);
    glUniform1i(glGetUniformLocation(program, "textureMask"), 1);
    // Unit 1 is bound first, so unit 0 is the active one afterwards and a later texture() call
    // binds there.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, mask);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, picture);
    // With both matrices at identity the vertices from -1 to 1 are already clip coordinates and
    // cover the viewport.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_TRIANGLE_STRIP);
    glColor4f(1, 1, 1, 1);
    // t = 0 lies on the bottom edge, the row glReadPixels returns first, so row 0 of the result
    // belongs to v = 0 as it does in the rig.
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glEnd();
    glUseProgram(0);
}

std::vector<uint8_t> CompatContext::readBack()
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads the framebuffer bound in the constructor; the other methods leave that binding alone.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void releaseCurrentContext()
{
    // Without a current context there is no current display either, and the call does nothing.
    if (Display* display = glXGetCurrentDisplay())
        glXMakeContextCurrent(display, None, None, nullptr);
}

} // namespace rendertest
