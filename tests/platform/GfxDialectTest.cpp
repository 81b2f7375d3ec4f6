/*
 * Compiles shader texts in an HLSL-like dialect and checks the outcome at three points: drawn
 * pixels, refusal messages and the reflected layout of loose uniforms. The drawing tests put
 * compiled shaders in the rig's quad slots, draw a small quad and read the target back. Refused
 * texts need no drawing, since the compiler's result and message are the whole answer. Layout
 * tests look only at the compiled blob, and the last test then feeds a real constant buffer by
 * those offsets.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/GfxShaderCompiler.h"
#include "tests/platform/GfxTestSupport.h"

namespace gfxtest {
namespace {

// VOut, matFinal, colorFinal and the POSITION and TEXCOORD inputs are not declared here, so the
// text compiles only if the compiler supplies them.
const char* quadVertexText = R"(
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

// The arithmetic is a detour that must change nothing: lerp with weight 1.0 returns its second
// argument and frac(2.0) is 0, so the result is the vertex colour times the sample. A wrong lerp
// order or a wrong frac shows in the pixels.
const char* normalPixelText = R"(
float4 PShaderNormal(VOut input) {
    float4 sampled = texture(textureMain, input.texcoord);
    return saturate(lerp(float4(0.0), input.color * sampled, 1.0) + frac(float4(2.0)));
}
)";

// Swaps the rig's quad shaders for ones made from dialect texts.
void useDialectShaders(Rig& rig, const char* pixelText, const char* pixelEntry) {
    ShaderBlob vertexBlob, pixelBlob;
    std::string errors;
    // ASSERT_EQ returns from the function it stands in, which is why this helper returns void.
    ASSERT_EQ(compileShader(quadVertexText, "VShader", "vs_4_0", rig.device.get(), &vertexBlob, &errors), Result::ok)
        << errors;
    ASSERT_EQ(compileShader(pixelText, pixelEntry, "ps_4_0", rig.device.get(), &pixelBlob, &errors), Result::ok)
        << errors;
    ASSERT_EQ(rig.device->createVertexShader(vertexBlob, &rig.quadVS), Result::ok);
    ASSERT_EQ(rig.device->createPixelShader(pixelBlob, &rig.quadPS), Result::ok);
}

TEST(GfxDialect, DialectShadersCompileAndDraw) {
    Rig rig(4, 4);
    useDialectShaders(rig, normalPixelText, "PShaderNormal");
    rig.clear(0, 0, 0, 1);
    auto teal = rig.texture(1, 1, Format::rgba8Unorm, {0, 128, 255, 255});
    // Covers columns 0 and 1 over the full height, so pixel (3, 0) keeps the clear colour while
    // (0, 3) and (1, 0) show the texture.
    rig.drawQuad(teal, 0, 0, 2, 4);
    const auto pixels = rig.readBack();
    EXPECT_EQ(rig.pixel(pixels, 0, 3)[1], 128);
    EXPECT_EQ(rig.pixel(pixels, 1, 0)[2], 255);
    EXPECT_EQ(rig.pixel(pixels, 3, 0)[2], 0);
    // Taken after the first draw, which has linked the pair; the second draw changes only the
    // rectangle, so the count must stay put.
    const int programs = rig.device->programCount();
    rig.drawQuad(teal, 1, 1, 2, 2);
    EXPECT_EQ(rig.device->programCount(), programs) << "the same pair is linked once";
}

TEST(GfxDialect, OneTextHoldsVertexAndPixelEntryPoints) {
    // As in an HLSL file: each stage compiles the whole text, the other stage's entry included.
    Rig rig(4, 4);
    const std::string both = std::string(quadVertexText) + normalPixelText;
    useDialectShaders(rig, both.c_str(), "PShaderNormal");
    ShaderBlob vertexBlob;
    std::string errors;
    // The helper compiled its vertex shader from the vertex text alone. This one comes from the
    // joined text and replaces it, so both stages of the draw below are built from the same
    // source.
    ASSERT_EQ(compileShader(both, "VShader", "vs_4_0", rig.device.get(), &vertexBlob, &errors), Result::ok) << errors;
    ASSERT_EQ(rig.device->createVertexShader(vertexBlob, &rig.quadVS), Result::ok);
    rig.clear(0, 0, 0, 1);
    rig.drawQuad(rig.texture(1, 1, Format::rgba8Unorm, {0, 128, 255, 255}), 0, 0, 4, 4);
    const auto pixels = rig.readBack();
    EXPECT_EQ(rig.pixel(pixels, 2, 2)[1], 128);
    EXPECT_EQ(rig.pixel(pixels, 2, 2)[2], 255);
}

TEST(GfxDialect, RefusedTextsComeBackWithAMessage) {
    Rig rig(1, 1);
    struct Case {
        const char* name;
        std::string source;
        std::string entry;
        std::string profile;
        const char* messagePart;  // empty: any message
    };
    // Each text is wrong in one respect, and the message part ties the refusal to it. The 300 KiB
    // case pads a valid shader with a comment, so only its length can offend; the extension line
    // is indented, so leading blanks must not hide a directive; 136 characters is one more than
    // the 135 the message names.
    const Case cases[] = {
        {"junk", "this is not a shader at all", "PShaderNormal", "ps_4_0", ""},
        {"300 KiB", std::string(normalPixelText) + "//" + std::string(300 * 1024, 'x') + "\n", "PShaderNormal",
         "ps_4_0", "256 KiB"},
        {"missing entry point", normalPixelText, "PShaderMissing", "ps_4_0", ""},
        {"version line", std::string("#version 450\n") + normalPixelText, "PShaderNormal", "ps_4_0", "#version"},
        {"extension line", std::string("  #extension GL_ARB_foo : enable\n") + normalPixelText, "PShaderNormal",
         "ps_4_0", "#extension"},
        {"include line", std::string("#include \"other.hlsl\"\n") + normalPixelText, "PShaderNormal", "ps_4_0",
         "#include"},
        {"entry point of 136 characters", normalPixelText, std::string(136, 'P'), "ps_4_0", "135"},
        {"unknown profile", normalPixelText, "PShaderNormal", "ps_5_0", "profile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderBlob blob;
        std::string errors;
        EXPECT_EQ(compileShader(c.source, c.entry, c.profile, rig.device.get(), &blob, &errors), Result::fail);
        EXPECT_FALSE(errors.empty());
        // Searching for an empty string finds it at 0, so cases without a message part rest on the
        // check for a non-empty message above.
        EXPECT_NE(errors.find(c.messagePart), std::string::npos) << errors;
    }
    // The same two texts pass under the plain and the level_9_1 profile names, so a longer profile
    // name is not refused as unknown.
    ShaderBlob blob;
    std::string errors;
    for (const char* profile : {"ps_4_0", "ps_4_0_level_9_1"})
        EXPECT_EQ(compileShader(normalPixelText, "PShaderNormal", profile, rig.device.get(), &blob, &errors),
                  Result::ok)
            << errors;
    for (const char* profile : {"vs_4_0", "vs_4_0_level_9_1"})
        EXPECT_EQ(compileShader(quadVertexText, "VShader", profile, rig.device.get(), &blob, &errors), Result::ok)
            << errors;
}

TEST(GfxDialect, LooseUniformsArePackedInSixteenByteRegisters) {
    struct Expected {
        const char* name;
        unsigned offset;
    };
    struct Case {
        const char* name;
        const char* declarations;
        unsigned size;
        std::vector<Expected> variables;
    };
    // A variable that would cross a 16-byte boundary moves to the next register, and the total is
    // rounded up to whole registers. In the second case b would span bytes 12 to 20, so it starts
    // at 16 and its end at 24 rounds to 32. In the third, c ends at 36, giving 48. A scalar does
    // fit behind a float3, as _iTime at 12 shows.
    const Case cases[] = {
        {"effect inputs",
         "uniform float3 _iResolution;\nuniform float _iTime;\nuniform float _iTimeDelta;\n"
         "uniform float _iFrameRate;\nuniform float _iSampleRate;\nuniform int _iFrame;\n",
         32,
         {{"_iResolution", 0}, {"_iTime", 12}, {"_iTimeDelta", 16}, {"_iFrameRate", 20}, {"_iSampleRate", 24},
          {"_iFrame", 28}}},
        {"float2 after float3", "uniform float3 a;\nuniform float2 b;\n", 32, {{"a", 0}, {"b", 16}}},
        {"float4 after float", "uniform float a;\nuniform float4 b;\nuniform float c;\n", 48,
         {{"a", 0}, {"b", 16}, {"c", 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderBlob blob;
        std::string errors;
        const std::string text = std::string(c.declarations) + "float4 Effect(VOut input) { return input.color; }\n";
        // No device is passed: compiling and reflecting a text must work without one.
        ASSERT_EQ(compileShader(text, "Effect", "ps_4_0", nullptr, &blob, &errors), Result::ok) << errors;
        ConstantBufferDesc globals;
        ASSERT_EQ(reflectConstantBuffer(blob, "$Globals", &globals), Result::ok);
        EXPECT_EQ(globals.size, c.size);
        for (const Expected& variable : c.variables) {
            VariableDesc desc;
            ASSERT_EQ(reflectVariable(blob, "$Globals", variable.name, &desc), Result::ok) << variable.name;
            EXPECT_EQ(desc.startOffset, variable.offset) << variable.name;
        }
        VariableDesc absent;
        EXPECT_EQ(reflectVariable(blob, "$Globals", "_iMissing", &absent), Result::fail);
    }
    // A text without loose uniforms has no $Globals buffer at all, rather than one of size 0. The
    // null error string must be accepted too.
    ShaderBlob plain;
    ASSERT_EQ(compileShader(normalPixelText, "PShaderNormal", "ps_4_0", nullptr, &plain, nullptr), Result::ok);
    ConstantBufferDesc none;
    EXPECT_EQ(reflectConstantBuffer(plain, "$Globals", &none), Result::fail);
}

TEST(GfxDialect, EffectUniformsComeFromThePixelStagesConstantBuffer) {
    Rig rig(2, 2);
    useDialectShaders(rig, "uniform float _iTime;\nuniform float3 tint;\n"
                           "float4 Effect(VOut input) { return float4(tint * _iTime, 1.0); }\n",
                      "Effect");
    std::shared_ptr<Buffer> effectBuffer;
    ASSERT_EQ(rig.device->createBuffer({32, Usage::dynamic, bindConstantBuffer, cpuAccessWrite}, nullptr, &effectBuffer),
              Result::ok);
    MappedSubresource mapped;
    ASSERT_EQ(rig.context->map(*effectBuffer, MapType::writeDiscard, &mapped), Result::ok);
    const float values[8] = {0.5f, 1.0f, 0.5f, 0.0f};  // _iTime at 0, tint shares its register at 4
    std::memcpy(mapped.data, values, sizeof values);
    rig.context->unmap(*effectBuffer);
    rig.context->setPSConstantBuffer(0, effectBuffer);
    auto white = rig.texture(1, 1, Format::rgba8Unorm, {255, 255, 255, 255});
    rig.clear(0, 0, 0, 1);
    rig.drawQuad(white, 0, 0, 2, 2);
    const auto pixels = rig.readBack();
    // _iTime is 0.5 and tint is (1, 0.5, 0), so red is 0.5 (about 128), green 0.25 (about 64) and
    // blue 0. Reading tint from offset 16 instead of 4 would give black.
    EXPECT_NEAR(rig.pixel(pixels, 1, 1)[0], 128, 1);
    EXPECT_NEAR(rig.pixel(pixels, 1, 1)[1], 64, 1);
    EXPECT_EQ(rig.pixel(pixels, 1, 1)[2], 0);
}

}  // namespace
}  // namespace gfxtest
