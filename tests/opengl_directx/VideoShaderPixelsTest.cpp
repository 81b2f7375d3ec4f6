#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "opengl_directx/ZBGLShaders.h"
#include "opengl_directx/ZBShaderSources.h"
#include "tests/opengl_directx/RenderTestSupport.h"
#include "tests/opengl_directx/ShaderReference.h"

// Every effect and every transition side of both texts, drawn over generated pictures at mix_
// 0, 0.5 and 1, read back and held against the CPU version of its formula.
namespace {

using namespace rendertest;

constexpr int kSize = 48;           // target and pictures; a multiple of 3 for the tiles
constexpr float kTotalTime = 0.3f;  // moves the water's phase off zero
constexpr double kTolerance = 2.0 / 255;
const Colour kVertexColour{1, 1, 1, 0.8};  // the draw's alpha, which only the dialect's None applies

struct Drawn {
    bool transition;
    int index;
    bool sideA;
    float mix;
    std::string label() const
    {
        return std::string(transition ? "transition " : "effect ") + std::to_string(index) +
               (transition ? (sideA ? " A" : " B") : "") + " at " + std::to_string(mix);
    }
};

std::vector<Drawn> allDraws()
{
    std::vector<Drawn> draws;
    for (float mix : {0.0f, 0.5f, 1.0f})
        for (int index = 0; index < 11; ++index) {
            draws.push_back({false, index, true, mix});
            draws.push_back({true, index, true, mix});
            draws.push_back({true, index, false, mix});
        }
    return draws;
}

// The main picture has an alpha ramp of its own, so the formulas that read alpha are seen at work.
Picture mainPicture()
{
    Picture picture = gradientPicture(kSize, kSize);
    for (int j = 0; j < kSize; ++j)
        for (int i = 0; i < kSize; ++i)
            picture.rgba[(size_t(j) * kSize + i) * 4 + 3] = uint8_t(std::lround((0.7 + 0.3 * (j + 0.5) / kSize) * 255));
    return picture;
}

using Readbacks = std::map<std::string, std::vector<uint8_t>>;

const uint8_t* at(const std::vector<uint8_t>& pixels, int x, int y)
{
    return &pixels[(size_t(y) * kSize + x) * 4];
}

// Points where the formula itself jumps within a quarter pixel (tile, cell and slat edges, the
// steep rim of the circle) say nothing about the shader and are left out: there the steps to
// either side of the point disagree. Most points remain.
void expectMatchesReference(const std::vector<uint8_t>& pixels, const std::function<Colour(double, double)>& reference,
                            const std::string& label)
{
    int checked = 0, points = 0, mismatches = 0;
    const double step = 0.25 / kSize;
    for (int y = 1; y < kSize; y += 3)
        for (int x = 1; x < kSize; x += 3) {
            ++points;
            const double u = (x + 0.5) / kSize, v = (y + 0.5) / kSize;
            auto clamped = [&](double du, double dv) {
                Colour c = reference(u + du, v + dv);
                for (double& channel : c)
                    channel = std::clamp(channel, 0.0, 1.0);
                return c;
            };
            const Colour expected = clamped(0, 0);
            bool steady = true;
            for (const auto& [du, dv] : {std::pair{step, 0.0}, {0.0, step}}) {
                const Colour ahead = clamped(du, dv), behind = clamped(-du, -dv);
                for (size_t c = 0; c < 4; ++c)
                    steady = steady && std::abs((ahead[c] - expected[c]) - (expected[c] - behind[c])) <= kTolerance;
            }
            if (!steady)
                continue;
            ++checked;
            const uint8_t* got = at(pixels, x, y);
            for (int c = 0; c < 4; ++c)
                if (std::abs(got[c] / 255.0 - expected[size_t(c)]) > kTolerance + 0.5 / 255 && ++mismatches <= 3)
                    ADD_FAILURE() << label << ": pixel (" << x << ", " << y << ") channel " << c << " is "
                                  << int(got[c]) << ", expected " << expected[size_t(c)] * 255;
        }
    EXPECT_GE(checked * 5, points * 2) << label << ": too few points away from edges (" << checked << ")";
}

void expectAllMatch(const Readbacks& drawn, bool dialect)
{
    const Picture picture = mainPicture();
    const Picture mask = maskPicture(kSize, kSize);
    for (const Drawn& d : allDraws()) {
        ShaderInputs in{&picture, &mask, d.mix, kTotalTime, kVertexColour, dialect};
        const auto reference = [&](double u, double v) {
            return d.transition ? transitionReference(d.index, d.sideA, u, v, in) : effectReference(d.index, u, v, in);
        };
        expectMatchesReference(drawn.at(d.label()), reference, (dialect ? "dialect " : "GLSL ") + d.label());
    }
}

// The cases the transitions are known by, stated on their own.
void expectNamedBehaviour(const Readbacks& drawn, bool dialect)
{
    const Picture picture = mainPicture();
    const Picture mask = maskPicture(kSize, kSize);
    const auto& red0 = drawn.at(Drawn{false, 6, true, 0}.label());
    const auto& fadeA = drawn.at(Drawn{true, 0, true, 0.5f}.label());
    const auto& fadeB = drawn.at(Drawn{true, 0, false, 0.5f}.label());
    const auto& cutA = drawn.at(Drawn{true, 1, true, 0.5f}.label());
    const auto& cutB = drawn.at(Drawn{true, 1, false, 0.5f}.label());
    const auto& blurA = drawn.at(Drawn{true, 10, true, 1}.label());
    const auto& blurB = drawn.at(Drawn{true, 10, false, 1}.label());
    const auto& tiles = drawn.at(Drawn{false, 5, true, 1}.label());
    for (int y = 0; y < kSize; y += 5)
        for (int x = 0; x < kSize; x += 5) {
            SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ")");
            const Colour source = picture.texel(x, y);
            const Colour second = mask.texel(x, y);
            for (int c = 0; c < 4; ++c) {
                EXPECT_NEAR(at(red0, x, y)[c], source[size_t(c)] * 255, 1) << "Red at 0 is the source";
                EXPECT_NEAR(at(blurA, x, y)[c], second[size_t(c)] * 255, 2) << "Blur at 1 shows the second picture";
                EXPECT_EQ(at(blurB, x, y)[c], 0) << "Blur's B side is empty";
            }
            EXPECT_NEAR(at(fadeA, x, y)[3], 0.75 * 255, 1);
            EXPECT_NEAR(at(fadeB, x, y)[3], 0.25 * 255, 1);
            EXPECT_EQ(at(cutA, x, y)[3], 0) << "Cut at 0.5 shows only B";
            EXPECT_EQ(at(cutB, x, y)[3], 255);
            const int tx = (x + kSize / 3) % kSize, ty = (y + kSize / 3) % kSize;
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(at(tiles, x, y)[c], at(tiles, tx, ty)[c], 1) << "Tiles repeats every third";
        }
    // Where the texts part: the dialect's None carries the draw's alpha, its Sepia at 0 is the
    // picture itself, while the GLSL Sepia at 0 is already half grey and opaque.
    const auto& none = drawn.at(Drawn{false, 0, true, 0.5f}.label());
    const auto& sepia0 = drawn.at(Drawn{false, 10, true, 0}.label());
    const int x = 30, y = 12;
    EXPECT_NEAR(at(none, x, y)[3], picture.texel(x, y)[3] * (dialect ? 0.8 : 1.0) * 255, 1);
    if (dialect) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(at(sepia0, x, y)[c], picture.texel(x, y)[size_t(c)] * 255, 1);
    } else {
        EXPECT_EQ(at(sepia0, x, y)[3], 255);
        double distance = 0;
        for (int c = 0; c < 3; ++c)
            distance += std::abs(at(sepia0, x, y)[c] - picture.texel(x, y)[size_t(c)] * 255);
        EXPECT_GT(distance, 15);
    }
}

const char* glslSource(const Drawn& d)
{
    return d.transition ? getVideoTransitionShaderGLSL(d.index, d.sideA) : getVideoEffectShaderGLSL(d.index);
}

TEST(VideoShaderPixels, GLSLTextsFollowTheirFormulas)
{
    Readbacks drawn;
    // The compatibility context gets a thread of its own, away from the layer's contexts.
    std::thread([&] {
        CompatContext gl(kSize, kSize);
        ASSERT_TRUE(gl.ok());
        const GLuint picture = gl.texture(mainPicture());
        const GLuint mask = gl.texture(maskPicture(kSize, kSize));
        for (const Drawn& d : allDraws()) {
            const GLuint program = sceneInit(glslSource(d), nullptr);
            ASSERT_NE(program, 0u) << d.label();
            gl.draw(program, picture, mask, d.mix, kTotalTime);
            drawn[d.label()] = gl.readBack();
            glDeleteProgram(program);
        }
    }).join();
    ASSERT_EQ(drawn.size(), allDraws().size());
    expectAllMatch(drawn, false);
    expectNamedBehaviour(drawn, false);
}

TEST(VideoShaderPixels, DialectTextsFollowTheirFormulas)
{
    DialectRig rig(kSize, kSize);
    ASSERT_TRUE(rig.device);
    rig.setPicture(0, mainPicture());
    rig.setPicture(1, maskPicture(kSize, kSize));
    Readbacks drawn;
    for (const Drawn& d : allDraws()) {
        const char* source = d.transition ? getVideoTransitionShaderHLSL(d.index) : getVideoEffectShaderHLSL(d.index);
        const char* entry = d.transition ? (d.sideA ? "mix_a" : "mix_b") : "effect";
        const std::string errors = rig.usePixelShader(source, entry);
        ASSERT_TRUE(errors.empty()) << d.label() << ": " << errors;
        rig.clear({0, 0, 0, 0});
        rig.draw(d.mix, kTotalTime, kVertexColour);
        drawn[d.label()] = rig.readBack();
    }
    expectAllMatch(drawn, true);
    expectNamedBehaviour(drawn, true);
}

} // namespace
