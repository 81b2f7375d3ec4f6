// The OpenGL engine's texture, render context, line batch and device list, drawn in a
// compatibility context of the test's own and read back.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/ZBLineBatch.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBRenderDeviceEnumerator.h"
#include "opengl_directx/ZBRenderContextOpenGL.h"
#include "opengl_directx/ZBRenderDeviceEnumeratorOpenGL.h"
#include "opengl_directx/ZBShaderSources.h"
#include "opengl_directx/ZBTextureOpenGL.h"
#include "tests/opengl_directx/RenderTestSupport.h"

namespace {

using rendertest::CompatContext;
using Pixel = std::array<int, 4>;

// Runs on a thread of its own with a compatibility context of the size current, the engine's
// makers registered and a 2D projection with y downwards over the whole target (as the canvas's
// frame sets it up).
void withGL(int width, int height, const std::function<void(CompatContext&)>& action)
{
    ZBRenderContextOpenGL::registerMakers();
    // The join keeps the captured references valid for the whole run. A failed ASSERT inside the
    // action leaves just the action, so the test body carries on after withGL, with its next case
    // if there is one.
    std::thread([&] {
        CompatContext gl(width, height);
        ASSERT_TRUE(gl.ok());
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width, height, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Opaque black is the background the tests count on: uncovered pixels read as 0, and a
        // colour blended onto it shows as colour times alpha.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        action(gl);
    }).join();
}

// Builds tightly packed RGBA rows, top row first, with the index modulo 4 choosing the channel. A
// 1 x 2 picture has 8 bytes, and byte 4 is the red of its second row.
std::vector<uint8_t> solid(int width, int height, Pixel colour)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(colour[i % 4]);
    return pixels;
}

// Pixel (x, y) counted from the top of a read-back whose rows run bottom-up.
Pixel pixelAt(const std::vector<uint8_t>& rows, int width, int height, int x, int y)
{
    // In an 8 x 8 target, (4, 1) lies in stored row 8 - 1 - 1 = 6, so its red is at byte (6 * 8 +
    // 4) * 4 = 208.
    const size_t at = (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4;
    return {rows[at], rows[at + 1], rows[at + 2], rows[at + 3]};
}

// The tolerance is inclusive: with 2, a channel of 198 matches 200 and 197 does not. Alpha is left
// out unless asked for, so a wanted alpha is otherwise not checked.
bool near(const Pixel& actual, const Pixel& wanted, int tolerance, bool withAlpha = false)
{
    for (int c = 0; c < (withAlpha ? 4 : 3); ++c)
        if (std::abs(actual[c] - wanted[c]) > tolerance)
            return false;
    return true;
}

std::string text(const Pixel& p)
{
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " +
           std::to_string(p[3]) + ")";
}

// Needs a current GL context, so it is called inside withGL. The check is an EXPECT because ASSERT
// cannot be used in a function that returns a value; after a failed upload the caller still gets
// the texture object.
std::unique_ptr<ZBTextureOpenGL> uploaded(int width, int height, Pixel colour)
{
    auto texture = std::make_unique<ZBTextureOpenGL>(false, 1.0f);
    const std::vector<uint8_t> pixels = solid(width, height, colour);
    EXPECT_TRUE(texture->initWithOrRefreshData(pixels.data(), width, height, ZBTexture::kFormatRGBA, false, false));
    return texture;
}

// GoogleTest holds one stderr capture at a time, so calls must not nest. Just the text is
// returned; an action hands out its own result through a captured variable.
template <typename Action>
std::string stderrOf(Action action)
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

// Holds the switch for one scope. The destructor sets it to false and not to its earlier value, so
// an inner instance would end the effect of an outer one.
class BufferPathOff {
public:
    explicit BufferPathOff(bool off) { ZBTextureOpenGL::forceNoBufferPath = off; }
    ~BufferPathOff() { ZBTextureOpenGL::forceNoBufferPath = false; }
};

} // namespace

// --- Storage, uploads and read-back -------------------------------------------------------------

TEST(OpenGLTexture, StorageIsExactWithTheBufferPathAndAPowerOfTwoSquareWithout)
{
    struct Case {
        bool bufferPathOff;
        int width, height, allocatedWidth, allocatedHeight;
    };
    // Without the buffer path the larger side is rounded up to a power of two and used for both
    // sides: 300 becomes 512, 513 becomes 1024 even though the height is 20, and 256 stays as it
    // is.
    const Case cases[] = {{true, 300, 200, 512, 512}, {false, 300, 200, 300, 200}, {true, 513, 20, 1024, 1024},
                          {true, 256, 256, 256, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                     (c.bufferPathOff ? " without the buffer path" : " with it"));
        // Stands outside withGL, so the switch is set before the GL thread starts and is put back
        // after that thread has been joined.
        BufferPathOff seam(c.bufferPathOff);
        withGL(c.width, c.height, [&](CompatContext& gl) {
            // The colour reaches the quad's far corner only when the quad stops at the picture's
            // own edge of the storage (uMax = width / allocated width).
            const Pixel colour{200, 100, 50, 255};
            auto texture = uploaded(c.width, c.height, colour);
            EXPECT_EQ(texture->hasBufferPath(), !c.bufferPathOff);
            EXPECT_EQ(texture->allocatedWidth, c.allocatedWidth);
            EXPECT_EQ(texture->allocatedHeight, c.allocatedHeight);
            ZBRenderContextOpenGL context;
            // The source rectangle comes first, then the destination, both in pixels here. For 300
            // x 200 in 512 x 512 storage the quad has to stop at u = 300 / 512, about 0.586; going
            // on to 1 would sample storage the picture does not fill, and the far corner would
            // miss the colour.
            context.drawTextureRect(texture.get(), 0, 0, float(c.width), float(c.height), 0, 0, float(c.width),
                                    float(c.height), 1, false, false);
            const std::vector<uint8_t> rows = gl.readBack();
            for (const auto& [x, y] : {std::pair{0, 0}, std::pair{c.width - 1, c.height - 1}})
                EXPECT_TRUE(near(pixelAt(rows, c.width, c.height, x, y), colour, 2))
                    << "at " << x << ", " << y << ": " << text(pixelAt(rows, c.width, c.height, x, y));
        });
    }
}

TEST(OpenGLTexture, UploadsKeepRedFirstForEveryFormat)
{
    struct Case {
        int32_t format;
        std::vector<uint8_t> pixel;
        Pixel shown;
    };
    // A one-byte picture lands in the red channel.
    const Case cases[] = {{ZBTexture::kFormatRGBA, {250, 20, 5, 255}, {250, 20, 5, 255}},
                          {ZBTexture::kFormatRGB, {250, 20, 5}, {250, 20, 5, 255}},
                          {ZBTexture::kFormatGrey, {180}, {180, 0, 0, 255}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        withGL(8, 8, [&](CompatContext& gl) {
            // Three rows of three pixels: rows of an odd byte count must not be padded.
            std::vector<uint8_t> pixels;
            // An RGB row has 9 bytes and a grey one 3. Under GL's default unpack alignment of 4
            // they would be read as 12 and 4 bytes, which skews the rows and runs past the end of
            // the vector.
            for (int i = 0; i < 9; ++i)
                pixels.insert(pixels.end(), c.pixel.begin(), c.pixel.end());
            ZBTextureOpenGL texture(true, 1.0f);
            ASSERT_TRUE(texture.initWithOrRefreshData(pixels.data(), 3, 3, c.format, false, false));
            ZBRenderContextOpenGL context;
            // The single colour makes the stretch from 3 x 3 to 8 x 8 harmless: filtering between
            // equal texels changes nothing, so the middle pixel shows the uploaded value.
            context.drawTextureRect(&texture, 0, 0, 3, 3, 0, 0, 8, 8, 1, false, false);
            const std::vector<uint8_t> rows = gl.readBack();
            EXPECT_TRUE(near(pixelAt(rows, 8, 8, 4, 4), c.shown, 2)) << text(pixelAt(rows, 8, 8, 4, 4));
        });
    }
}

TEST(OpenGLTexture, ReadBackOfAnotherSizeZeroFillsAndSaysSo)
{
    BufferPathOff seam(true);
    withGL(4, 4, [](CompatContext&) {
        auto texture = uploaded(300, 200, {1, 2, 3, 255});
        // Filled with a value other than 0, so that the count of zeros below proves that the call
        // cleared all 3,686,400 bytes and not just the part a smaller picture would cover.
        std::vector<uint8_t> buffer(1280 * 720 * 4, 0xAB);
        bool answer = true;
        // The requested 1280 x 720 matches neither the 300 x 200 picture nor its 512 x 512
        // storage.
        const std::string logged = stderrOf([&] { answer = texture->readPixels(buffer.data(), 1280, 720); });
        EXPECT_FALSE(answer);
        EXPECT_NE(logged.find("failed: glReadPixels size differs from requested size"), std::string::npos) << logged;
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), std::ptrdiff_t(buffer.size()));
    });
}

TEST(OpenGLTexture, RenderTargetsNeedTheBufferPathAndACompleteFramebuffer)
{
    {
        // The inner block ends the switch before the second half, which needs the buffer path.
        BufferPathOff seam(true);
        withGL(4, 4, [](CompatContext&) {
            ZBTextureOpenGL texture(false, 1.0f);
            EXPECT_FALSE(texture.initDrawToTexture(64, 64, ZBTexture::kFormatRGBA, false));
        });
    }
    withGL(4, 4, [](CompatContext&) {
        ZBTextureOpenGL texture(false, 1.0f);
        ASSERT_TRUE(texture.initDrawToTexture(64, 64, ZBTexture::kFormatRGBA, false));
        const GLuint first = texture.getFramebuffer();
        // Setting up the same texture again at another size must replace its framebuffer.
        ASSERT_TRUE(texture.initDrawToTexture(32, 16, ZBTexture::kFormatRGBA, false));
        // GL may hand out a deleted name again, so this check and the next hold together for
        // certain when the new framebuffer is generated while the old one still exists.
        EXPECT_NE(texture.getFramebuffer(), first);
        EXPECT_FALSE(glIsFramebuffer(first)) << "the previous framebuffer is deleted, not leaked";

        // Storage of no size can never be a complete attachment.
        const GLuint before = texture.getFramebuffer();
        // Starts as true, so a false afterwards comes from the call.
        bool answer = true;
        const std::string logged =
            stderrOf([&] { answer = texture.initDrawToTexture(0, 0, ZBTexture::kFormatRGBA, false); });
        EXPECT_FALSE(answer) << "an incomplete framebuffer is no render target";
        EXPECT_NE(logged.find("Could not attach texture to framebuffer"), std::string::npos) << logged;
        // A failed set-up leaves the texture with no render target: the new framebuffer is not
        // kept, and the 32 x 16 one from before is deleted as well.
        EXPECT_EQ(texture.getFramebuffer(), 0u);
        EXPECT_FALSE(glIsFramebuffer(before));
        GLint bound = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_NE(GLuint(bound), before) << "the caller's framebuffer is bound again";
    });
}

TEST(OpenGLTexture, DrawingIntoATextureReadsBackBottomUpAndRestoresTheCaller)
{
    withGL(16, 16, [](CompatContext& gl) {
        ZBTextureOpenGL target(false, 1.0f);
        ASSERT_TRUE(target.initDrawToTexture(64, 32, ZBTexture::kFormatRGBA, false));
        // The caller's state is noted before the switch and compared after the switch back. The
        // viewport here is that of the 16 x 16 context.
        GLint callerFramebuffer = 0, callerViewport[4] = {};
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &callerFramebuffer);
        glGetIntegerv(GL_VIEWPORT, callerViewport);
        GLfloat callerProjection[16];
        glGetFloatv(GL_PROJECTION_MATRIX, callerProjection);

        ZBRenderContextOpenGL context;
        // The return value says nothing about success, so the switch is checked through the
        // viewport, which takes the target's 64 x 32.
        EXPECT_FALSE(context.setDrawToTexture(&target, true)) << "the answer is always false";
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 64);
        EXPECT_EQ(viewport[3], 32);
        // The lower half red, the upper half green, in the scene's own coordinates (y up).
        glDisable(GL_TEXTURE_2D);
        glMatrixMode(GL_MODELVIEW);
        // With both matrices at identity the vertices are clip coordinates, so y from -1 to 0
        // fills the lower 16 of the 32 rows. The push and pop pairs put back what the context had
        // set, so that the projection compared at the end is its doing and not the test's.
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glBegin(GL_QUADS);
        glColor4f(1, 0, 0, 1);
        glVertex2f(-1, -1), glVertex2f(1, -1), glVertex2f(1, 0), glVertex2f(-1, 0);
        glColor4f(0, 1, 0, 1);
        glVertex2f(-1, 0), glVertex2f(1, 0), glVertex2f(1, 1), glVertex2f(-1, 1);
        glEnd();
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        std::vector<uint8_t> buffer(64 * 32 * 4);
        ASSERT_TRUE(context.readPixels(&target, buffer.data(), 64, 32));
        EXPECT_EQ(buffer[0], 255) << "the first row read is the bottom one";
        EXPECT_EQ(buffer[1], 0);
        // The last four bytes are the final pixel of the last row: size - 4 is its red and size -
        // 3 its green.
        EXPECT_EQ(buffer[buffer.size() - 4], 0) << "the last row is the top one";
        EXPECT_EQ(buffer[buffer.size() - 3], 255);
        context.setDrawToTexture(&target, false);

        GLint framebuffer = -1, restored[4] = {};
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        glGetIntegerv(GL_VIEWPORT, restored);
        EXPECT_EQ(framebuffer, callerFramebuffer);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(restored[i], callerViewport[i]);
        GLfloat projection[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(projection[i], callerProjection[i]) << "the caller's projection comes back";
        (void)gl;
    });
}

// --- Quads --------------------------------------------------------------------------------------

TEST(OpenGLTexture, AStretchedQuadCoversExactlyItsDestinationRectangle)
{
    // Larger than the destination on all four sides, which leaves black pixels to probe beyond
    // each edge.
    withGL(480, 360, [](CompatContext& gl) {
        auto texture = uploaded(200, 100, {255, 255, 255, 255});
        ZBRenderContextOpenGL context;
        // Stretches 200 x 100 to 400 x 300 at (10, 20). The far edges are exclusive: columns 10 to
        // 409 and rows 20 to 319 are covered, while column 410 and row 320 are not.
        context.drawTextureRect(texture.get(), 0, 0, 200, 100, 10, 20, 400, 300, 1, false, false);
        const std::vector<uint8_t> rows = gl.readBack();
        struct Probe {
            int x, y;
            bool covered;
        };
        // The four corner pixels and one inside must be white; the others sit one pixel outside an
        // edge, so a quad that is off by a single pixel fails.
        const Probe probes[] = {{10, 20, true},   {409, 20, true},   {10, 319, true},  {409, 319, true},
                                {9, 20, false},   {410, 20, false},  {10, 19, false},  {10, 320, false},
                                {409, 320, false}, {410, 319, false}, {200, 170, true}};
        for (const Probe& p : probes) {
            const Pixel seen = pixelAt(rows, 480, 360, p.x, p.y);
            EXPECT_EQ(seen[0] > 128, p.covered) << "at " << p.x << ", " << p.y << ": " << text(seen);
        }
    });
}

TEST(OpenGLTexture, FlippedQuadsSwapTheirRows)
{
    withGL(8, 8, [](CompatContext& gl) {
        // Top row red, bottom row blue.
        std::vector<uint8_t> pixels = solid(1, 2, {255, 0, 0, 255});
        // Bytes 4 and 6 are the red and blue of the second pixel, which turns the bottom row from
        // red to blue.
        pixels[4] = 0, pixels[6] = 255;
        auto texture = std::make_unique<ZBTextureOpenGL>(false, 1.0f);
        ASSERT_TRUE(texture->initWithOrRefreshData(pixels.data(), 1, 2, ZBTexture::kFormatRGBA, false, false));
        // Without blending between the two texels, each source row fills four solid pixel rows, 0
        // to 3 and 4 to 7. The probes at rows 1 and 6 fall one in each band.
        texture->setNearestFilter(true);
        ZBRenderContextOpenGL context;
        // No clear is needed between the rounds, as the second opaque quad covers the first
        // completely.
        for (const bool flip : {false, true}) {
            context.drawTextureRect(texture.get(), 0, 0, 1, 2, 0, 0, 8, 8, 1, false, flip);
            const std::vector<uint8_t> rows = gl.readBack();
            EXPECT_EQ(pixelAt(rows, 8, 8, 4, 1)[0], flip ? 0 : 255) << (flip ? "flipped" : "upright");
            EXPECT_EQ(pixelAt(rows, 8, 8, 4, 6)[2], flip ? 0 : 255) << (flip ? "flipped" : "upright");
        }
        GLint filter = 0;
        // The parameter query reads whichever texture is bound, so the test binds this one itself.
        glBindTexture(GL_TEXTURE_2D, texture->getTextureName());
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
        EXPECT_EQ(filter, GL_LINEAR) << "nearest only for the draw";
    });
}

TEST(OpenGLTexture, BlendModesOneAndTwoSetTheBlendAndOtherModesKeepThePrevious)
{
    struct Case {
        int32_t firstMode;
        GLint source;
    };
    // Pictures arrive with straight alpha, so the premultiplied mode blends them straight too.
    for (const Case& c : {Case{1, GL_SRC_ALPHA}, Case{2, GL_SRC_ALPHA}}) {
        SCOPED_TRACE("first mode " + std::to_string(c.firstMode));
        withGL(8, 8, [&](CompatContext&) {
            auto texture = uploaded(4, 4, {255, 255, 255, 255});
            ZBRenderContextOpenGL context;
            // A blend function that neither mode sets, so the factors read below must come from
            // the draw with the first mode.
            glBlendFunc(GL_ONE, GL_ZERO);
            context.drawTexture(texture.get(), 0, 0, 4, 4, 0, 0, c.firstMode, 1, 1, 0, 0.25f, false);
            // Values below, above and outside the two known modes. They must leave the blend
            // function as the first draw set it.
            for (const int32_t mode : {0, 3, -1}) {
                // Sets alpha to 0.25 anew in each round, while the draw passes 0.75. Reading 0.25
                // back shows that the passed value was not applied, and a change made by one mode
                // cannot carry over to the next.
                glColor4f(1, 1, 1, 0.25f);
                context.drawTexture(texture.get(), 0, 0, 4, 4, 0, 0, mode, 1, 1, 0, 0.75f, false);
                GLint source = 0, destination = 0;
                glGetIntegerv(GL_BLEND_SRC_RGB, &source);
                glGetIntegerv(GL_BLEND_DST_RGB, &destination);
                GLfloat colour[4] = {};
                glGetFloatv(GL_CURRENT_COLOR, colour);
                EXPECT_EQ(source, c.source) << "mode " << mode;
                EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA) << "mode " << mode;
                EXPECT_FLOAT_EQ(colour[3], 0.25f) << "mode " << mode << " keeps the colour too";
            }
        });
    }
}

TEST(OpenGLTexture, MasksCutAlphaByTheDarkerOfBrightnessAndAlpha)
{
    // The picture is opaque (200, 100, 40); the masks have a left and a right half of their own.
    // The result is blended straight onto black, so each channel shows picture × mask value.
    struct Half {
        Pixel left, right;
    };
    const Half first{{96, 96, 96, 255}, {255, 255, 255, 128}};    // mean 96, then alpha 128
    const Half second{{255, 255, 255, 64}, {30, 60, 90, 255}};    // alpha 64, then mean 60
    // Columns 0 to 3 get the left value and 4 to 7 the right one, in the same 8 x 8 size as the
    // picture and the target, so mask texels and pixels line up.
    const auto halves = [](const Half& half) {
        std::vector<uint8_t> pixels;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                for (int c = 0; c < 4; ++c)
                    pixels.push_back(uint8_t(x < 4 ? half.left[c] : half.right[c]));
        return pixels;
    };
    struct Case {
        bool twoMasks;
        double leftValue, rightValue;
    };
    // With two masks the smallest value counts, not the product: on the left 96 and 64 give 64,
    // where multiplying would give about 24; on the right 128 and 60 give 60, not about 30.
    const Case cases[] = {{false, 96.0 / 255, 128.0 / 255}, {true, 64.0 / 255, 60.0 / 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.twoMasks ? "two masks" : "one mask");
        withGL(8, 8, [&](CompatContext& gl) {
            auto picture = uploaded(8, 8, {200, 100, 40, 255});
            ZBTextureOpenGL mask1(false, 1.0f), mask2(false, 1.0f);
            const std::vector<uint8_t> firstPixels = halves(first), secondPixels = halves(second);
            ASSERT_TRUE(mask1.initWithOrRefreshData(firstPixels.data(), 8, 8, ZBTexture::kFormatRGBA, false, false));
            ASSERT_TRUE(mask2.initWithOrRefreshData(secondPixels.data(), 8, 8, ZBTexture::kFormatRGBA, false, false));
            mask1.setNearestFilter(true);
            ZBRenderContextOpenGL context;
            // A null second mask asks for masking by the first alone.
            context.drawTextureMasked(picture.get(), 0, 0, 8, 8, 0, 0, &mask1, 0, 0, c.twoMasks ? &mask2 : nullptr, 0,
                                      0, 1, 1, 0);
            const std::vector<uint8_t> rows = gl.readBack();
            // Columns 1 and 6 lie well inside the halves, so filtering across the border at column
            // 4 does not reach them.
            for (const auto& [x, value] : {std::pair{1, c.leftValue}, std::pair{6, c.rightValue}}) {
                // With one mask the left side is expected at 200 * 96 / 255 = 75, then 38 and 15.
                // The alpha of 255 is a filler, since near compares three channels here.
                const Pixel wanted{int(std::lround(200 * value)), int(std::lround(100 * value)),
                                   int(std::lround(40 * value)), 255};
                EXPECT_TRUE(near(pixelAt(rows, 8, 8, x, 4), wanted, 2))
                    << "x " << x << ": " << text(pixelAt(rows, 8, 8, x, 4)) << " wanted " << text(wanted);
            }
        });
    }
}

// --- Effects ------------------------------------------------------------------------------------

TEST(OpenGLTexture, FadeHalfWayMatchesTheCrossFadeFormula)
{
    withGL(4, 4, [](CompatContext&) {
        const Pixel a{220, 40, 10, 255}, b{20, 90, 240, 255};
        auto sideA = uploaded(32, 18, a);
        auto sideB = uploaded(32, 18, b);
        // The two sides use different shaders: the flag selects the one for the outgoing picture A
        // or for the incoming picture B.
        ASSERT_TRUE(sideA->setShaderEffect(getVideoTransitionShaderGLSL(0, true), "mix_a"));
        ASSERT_TRUE(sideB->setShaderEffect(getVideoTransitionShaderGLSL(0, false), "mix_b"));
        // Both sides get the same mix; the shaders turn it into their own alphas.
        sideA->setMix(0.5f);
        sideB->setMix(0.5f);
        ZBTextureOpenGL target(false, 1.0f);
        ASSERT_TRUE(target.initDrawToTexture(64, 36, ZBTexture::kFormatRGBA, false));
        ZBRenderContextOpenGL context;
        context.setDrawToTexture(&target, true);
        context.clear();
        // The order matters: A is laid on the cleared target first, then B is blended over it,
        // which dims A a second time.
        context.drawTextureWithEffect(sideA.get(), 0, 0, 1, 1, 0, 1, false, true);
        context.drawTextureWithEffect(sideB.get(), 0, 0, 1, 1, 0, 1, false, true);
        std::vector<uint8_t> buffer(64 * 36 * 4);
        ASSERT_TRUE(context.readPixels(&target, buffer.data(), 64, 36));
        context.setDrawToTexture(&target, false);
        // A program other than 0 shows that the effect was linked and the draw had a shader to
        // use.
        EXPECT_NE(sideA->getEffectProgram(), 0u);
        // Side A goes down with alpha 1 − mix², side B over it with mix².
        const double m = 0.5 * 0.5;
        // The centre and two points near opposite corners, so the quad has to fill the target.
        // Both pictures are of one colour, which makes the bottom-up row order irrelevant.
        for (const auto& [x, y] : {std::pair{32, 18}, std::pair{1, 1}, std::pair{62, 34}}) {
            const size_t at = (size_t(y) * 64 + size_t(x)) * 4;
            for (int ch = 0; ch < 3; ++ch) {
                // At mix 0.5, m is 0.25. For red, A leaves 220 * 0.75 = 165 and the result is 20 *
                // 0.25 + 165 * 0.75 = 128.75; green gives 45 and blue about 65.6. A plain average
                // would give 120 for red, outside the tolerance.
                const double afterA = a[ch] * (1 - m);
                const double expected = b[ch] * m + afterA * (1 - m);
                EXPECT_NEAR(buffer[at + ch], expected, 2.0) << "channel " << ch << " at " << x << ", " << y;
            }
        }
    });
}

TEST(OpenGLTexture, EffectsSeeTheirUniformsAndTheMaskOnUnitOne)
{
    withGL(4, 4, [](CompatContext&) {
        // Red from mix_, green from totalTime, blue from the mask picture.
        const char* source = R"(#version 120
uniform float mix_;
uniform float deltaTime;
uniform float totalTime;
uniform float _uiTime;
uniform int _uiFrame;
uniform sampler2D texture;
uniform sampler2D textureMask;
void main() {
    gl_FragColor = vec4(mix_, totalTime + deltaTime + _uiTime, texture2D(textureMask, gl_TexCoord[0].xy).b,
                        float(_uiFrame) / 4.0 + texture2D(texture, gl_TexCoord[0].xy).a * 0.5);
}
)";
        auto picture = uploaded(16, 9, {0, 0, 0, 255});
        // The picture itself has no blue, so the 153 read back can come from the mask alone. If
        // the mask sampler pointed at the picture's unit, blue would be 0.
        auto mask = uploaded(16, 9, {0, 0, 153, 255});
        picture->setMaskTexture(mask.get(), false);
        picture->setShaderInputUniforms(true);
        ASSERT_TRUE(picture->setShaderEffect(source, "main"));
        picture->setMix(0.4f);
        // These two times and iTime are summed in the green channel: 0.1 + 0.2 + 0.3 = 0.6. A
        // missing one shows as a darker green, but two swapped ones would give the same sum.
        picture->setTimes(0.1f, 0.2f);
        ZBShaderParams params;
        params.iTime = 0.3f;
        // Alpha becomes 1 / 4 from the frame number plus 0.5 from the opaque picture, 0.75 in all,
        // so it proves both the integer uniform and the picture's own sampler.
        params.iFrame = 1;
        picture->setShaderParams(params);
        ZBTextureOpenGL target(false, 1.0f);
        ASSERT_TRUE(target.initDrawToTexture(32, 18, ZBTexture::kFormatRGBA, false));
        glDisable(GL_BLEND);
        ZBRenderContextOpenGL context;
        context.setDrawToTexture(&target, true);
        // Repeated after the switch to the target so that blending is off for the draw itself.
        // With the shader's alpha of 0.75, a straight blend onto black would turn the red of 102
        // into about 77.
        glDisable(GL_BLEND);
        context.drawTextureWithEffect(picture.get(), 0, 0, 1, 1, 0, 1, false, true);
        std::vector<uint8_t> buffer(32 * 18 * 4);
        ASSERT_TRUE(context.readPixels(&target, buffer.data(), 32, 18));
        context.setDrawToTexture(&target, false);
        // Pixel (16, 9) of the 32 x 18 target, at byte 1216.
        const size_t centre = (9 * 32 + 16) * 4;
        EXPECT_NEAR(buffer[centre], 0.4 * 255, 2);
        EXPECT_NEAR(buffer[centre + 1], 0.6 * 255, 2);
        EXPECT_NEAR(buffer[centre + 2], 153, 2);
        EXPECT_NEAR(buffer[centre + 3], 0.75 * 255, 2);
    });
}

// --- Lines --------------------------------------------------------------------------------------

TEST(OpenGLLines, ABatchLongerThanTheVertexArrayDrawsEveryLine)
{
    // Static, so the lambda below can use it without a capture.
    static constexpr int kLines = 3000;
    // One pixel column per line, so that each line can be found again by its column.
    withGL(kLines, 4, [](CompatContext& gl) {
        // Goes through the general factory, which can build this engine's context because withGL
        // has registered the makers.
        const std::shared_ptr<ZBRenderContext> context = ZBRenderContext::create(0, -1, nullptr);
        ASSERT_TRUE(context);
        setWaveformDrawScale(1.0f);
        setLineStyle(context.get(), 1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
        GLfloat colour[4] = {};
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_FLOAT_EQ(colour[1], 1.0f) << "the style is the GL colour";
        for (int i = 0; i < kLines; ++i)
            addLine(context.get(), float(i) + 0.5f, 0.0f, float(i) + 0.5f, 4.0f);
        // Adding draws nothing yet, even past the length of the vertex array. The exact count also
        // needs the batch to be empty at the start, as the lines wait outside the context: this
        // call takes none.
        EXPECT_EQ(getPendingLineCount(), kLines);
        // Has to split the 6000 vertices over several draws. A line lost where two draws meet
        // would leave its column black and bring the count below 3000.
        flushLines(context.get());
        EXPECT_EQ(getPendingLineCount(), 0);
        const std::vector<uint8_t> rows = gl.readBack();
        int drawn = 0;
        for (int x = 0; x < kLines; ++x)
            drawn += pixelAt(rows, kLines, 4, x, 2)[1] > 128 ? 1 : 0;
        EXPECT_EQ(drawn, kLines);
        // drawLine adds nothing on this engine.
        context->drawLine(0, 0, 10, 10, 1, 1, 1, 1, 1);
    });
}

// --- Device list --------------------------------------------------------------------------------

TEST(OpenGLDeviceEnumerator, AnswersOneDefaultAdapterAndScreenForAnyIndex)
{
    ZBRenderDeviceEnumeratorOpenGL enumerator;
    EXPECT_EQ(enumerator.getAdapterCount(), 1);
    EXPECT_EQ(enumerator.getScreenCount(), 1);
    EXPECT_EQ(enumerator.reservedAdapterQuery(), 0);
    EXPECT_EQ(enumerator.reservedScreenQuery(), 0);
    // The index is not checked against the count of 1: 7 and -1 get the same answer as 0, so a
    // caller has to take its bounds from the counts.
    for (const int32_t index : {0, 1, 7, -1}) {
        std::string name = "x";
        // The outputs start with the opposite of what is expected, so a call that returned true
        // without writing them would fail.
        bool lowPower = true, removable = true, headless = true;
        EXPECT_TRUE(enumerator.getAdapterInfo(index, name, lowPower, removable, headless)) << index;
        EXPECT_EQ(name, "default");
        EXPECT_FALSE(lowPower || removable || headless);
        int32_t width = 0, height = 0, x = 5, y = 5;
        // Emptied, or the name left over from the adapter query would satisfy the check on the
        // screen's name.
        name.clear();
        EXPECT_TRUE(enumerator.getScreenInfo(index, name, width, height, x, y)) << index;
        EXPECT_EQ(name, "default");
        EXPECT_EQ(width, 1920);
        EXPECT_EQ(height, 1080);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
    }
    const std::string logged = stderrOf([&] { enumerator.rescanScreens(); });
    EXPECT_NE(logged.find("TODO: IMPLEMENT ME"), std::string::npos) << logged;
    EXPECT_EQ(enumerator.getScreenCount(), 1);
}
