/*
 * Checks the built-in shader texts at three levels: table lookups, compilation of the HLSL-style
 * texts, and linking of the GLSL ones. The lookup test needs no graphics device, while the other
 * two create their own device or context first and stop if that fails. Indices 0 to 10 are the
 * valid range throughout.
 */
#include <gtest/gtest.h>

#include <string>

#include "opengl_directx/ZBGLShaders.h"
#include "opengl_directx/ZBShaderSources.h"
#include "platform/GfxShaderCompiler.h"
#include "tests/opengl_directx/RenderTestSupport.h"

namespace {

using namespace rendertest;

TEST(ShaderSources, LookupsAnswerNullOutsideTheTable)
{
    // Covers the values just outside both ends as well as distant ones.
    for (int index : {-1, 11, 1000, -1000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(getVideoEffectShaderGLSL(index), nullptr);
        EXPECT_EQ(getVideoEffectShaderHLSL(index), nullptr);
        EXPECT_EQ(getVideoTransitionShaderGLSL(index, true), nullptr);
        EXPECT_EQ(getVideoTransitionShaderGLSL(index, false), nullptr);
        EXPECT_EQ(getVideoTransitionShaderHLSL(index), nullptr);
    }
    for (int index = 0; index < 11; ++index) {
        SCOPED_TRACE(index);
        EXPECT_NE(getVideoEffectShaderGLSL(index), nullptr);
        EXPECT_NE(getVideoEffectShaderHLSL(index), nullptr);
        // Compares addresses, so the two sides must be separate texts; two null results would fail
        // too.
        EXPECT_NE(getVideoTransitionShaderGLSL(index, true), getVideoTransitionShaderGLSL(index, false));
        EXPECT_NE(getVideoTransitionShaderHLSL(index), nullptr);
    }
    EXPECT_EQ(getVideoEffectShaderHLSL(3), getVideoEffectShaderHLSL(3)) << "the same constant text every time";
}

TEST(ShaderSources, EveryDialectTextCompilesWithItsEntryPoints)
{
    DialectRig rig(4, 4);
    ASSERT_TRUE(rig.device);
    struct Entry {
        std::string source;
        const char* entry;
        const char* profile;
    };
    // One quad source holds four entry points, and each is compiled separately because a compile
    // covers a single entry and profile. With three more per index, the list reaches 39 entries.
    std::vector<Entry> entries = {{getQuadShaderSourceHLSL(), "VShader", "vs_4_0"},
                                  {getQuadShaderSourceHLSL(), "PShaderNormal", "ps_4_0"},
                                  {getQuadShaderSourceHLSL(), "PShaderMask1", "ps_4_0"},
                                  {getQuadShaderSourceHLSL(), "PShaderMask2", "ps_4_0"},
                                  {getLineShaderSourceHLSL(), "VShaderLine", "vs_4_0"},
                                  {getLineShaderSourceHLSL(), "PShaderLine", "ps_4_0"}};
    for (int index = 0; index < 11; ++index) {
        entries.push_back({getVideoEffectShaderHLSL(index), "effect", "ps_4_0"});
        entries.push_back({getVideoTransitionShaderHLSL(index), "mix_a", "ps_4_0"});
        entries.push_back({getVideoTransitionShaderHLSL(index), "mix_b", "ps_4_0"});
    }
    for (const Entry& entry : entries) {
        // Fresh for each entry, so a failure prints only its own messages; the non-fatal check
        // lets the remaining entries still run.
        platform::gfx::ShaderBlob blob;
        std::string errors;
        EXPECT_EQ(platform::gfx::compileShader(entry.source, entry.entry, entry.profile, rig.device.get(), &blob,
                                               &errors),
                  platform::gfx::Result::ok)
            << entry.entry << ":\n" << errors << "\n" << entry.source;
    }
}

TEST(ShaderSources, EveryGLSLTextLinksAgainstTheDefaultVertexShader)
{
    // The context must exist before any GL call below and outlive the programs made in it.
    CompatContext gl(4, 4);
    ASSERT_TRUE(gl.ok());
    for (int index = 0; index < 11; ++index) {
        SCOPED_TRACE(index);
        for (const char* source : {getVideoEffectShaderGLSL(index), getVideoTransitionShaderGLSL(index, true),
                                   getVideoTransitionShaderGLSL(index, false)}) {
            const GLuint program = sceneInit(source, nullptr);
            EXPECT_NE(program, 0u) << source;
            // Frees each program before the next link; OpenGL ignores a zero name, so this also
            // holds after a failed link.
            glDeleteProgram(program);
        }
    }
}

} // namespace
