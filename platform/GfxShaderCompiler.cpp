/*
 * Wraps a shader text between a stage prelude and a generated gfxEntry function, and answers
 * questions about the result. compileShader checks its arguments, assembles the blob, optionally
 * has a device compile it, and only then hands it over. The reflection functions work from that
 * blob alone and never parse the text again, so the layout they report is the one recorded at
 * compile time. The text written here, the names refused by validIdentifier and the sizes reported
 * for ConstantBuffer depend on each other and have to change together.
 */
#include "platform/GfxShaderCompiler.h"

#include <cctype>
#include <memory>
#include <sstream>

#include "platform/GfxDevice.h"

namespace platform::gfx {

namespace {

// GLSL reserves "input" and "output", the names HLSL-style texts give their parameters, so
// the prelude renames them.
const char* commonPrelude = R"(#define float2 vec2
#define float3 vec3
#define float4 vec4
#define float2x2 mat2
#define float3x3 mat3
#define float4x4 mat4
#define int2 ivec2
#define int3 ivec3
#define int4 ivec4
#define uint2 uvec2
#define uint3 uvec3
#define uint4 uvec4
#define lerp mix
#define frac fract
#define saturate(x) clamp((x), 0.0, 1.0)
#define mul(m, v) ((m) * (v))
#define rsqrt inversesqrt
#define atan2(y, x) atan((y), (x))
#define input gfxInputValue
#define output gfxOutputValue
layout(std140) uniform ConstantBuffer {
    float4x4 matFinal;
    float4 colorFinal;
    float mix_;
    float deltaTime;
    float totalTime;
    float aux_;
};
struct VOut {
    float4 color;
    float2 texcoord;
    float2 texcoordMask1;
    float2 texcoordMask2;
    float4 position;
};
)";

// The quad vertex and the line vertex both arrive here: a two-component position reads with
// z = 0, and the quad layout has no colour. One text may hold vertex and pixel entry points, as
// an HLSL file does, so each stage also declares what only the other stage reads: the textures
// here, the vertex inputs as plain variables in the pixel stage.
const char* vertexPrelude = R"(uniform sampler2D textureMain;
uniform sampler2D textureMask1;
uniform sampler2D textureMask2;
in float3 POSITION;
in float2 TEXCOORD0;
in float2 TEXCOORD1;
in float2 TEXCOORD2;
in float4 COLOR;
out float4 gfxColor;
out float2 gfxTexcoord;
out float2 gfxTexcoordMask1;
out float2 gfxTexcoordMask2;
out float4 gfxPositionOut;
)";

// The in names repeat the out names of the vertex prelude, because GL matches the variables
// between the two stages by name; rename them in both or the program no longer links.
const char* pixelPrelude = R"(uniform sampler2D textureMain;
uniform sampler2D textureMask1;
uniform sampler2D textureMask2;
in float4 gfxColor;
in float2 gfxTexcoord;
in float2 gfxTexcoordMask1;
in float2 gfxTexcoordMask2;
in float4 gfxPositionOut;
float3 POSITION;
float2 TEXCOORD0;
float2 TEXCOORD1;
float2 TEXCOORD2;
float4 COLOR;
)";

// Serves both entry points and loose uniforms. The gfx prefix is kept for the names the preludes
// and wrappers add, and main for the generated one, so a caller's name cannot collide with them.
// The casts matter because the character functions are undefined for negative char values.
bool validIdentifier(const std::string& name) {
    if (name.empty() || name.size() > 135) return false;
    if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return name.compare(0, 3, "gfx") != 0 && name != "main";
}

// The first directive the dialect does not allow, or empty.
std::string forbiddenDirective(const std::string& source) {
    std::istringstream lines(source);
    std::string line;
    while (std::getline(lines, line)) {
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line[at] != '#') continue;
        // GLSL allows blanks between # and the word, so "#  version 330" is caught too. The
        // comparison covers only the length of the word, which means a longer directive starting
        // with it is refused as well.
        at = line.find_first_not_of(" \t", at + 1);
        if (at == std::string::npos) continue;
        for (const char* word : {"version", "extension", "include"})
            if (line.compare(at, std::char_traits<char>::length(word), word) == 0) return word;
    }
    return {};
}

struct UniformType {
    const char* name;
    char kind;
    int components;
};
// Both HLSL and GLSL spellings are listed because reflectGlobals scans the caller's raw text,
// where the prelude's #defines have not been applied. A bool is recorded as one 'i' component of
// four bytes.
const UniformType uniformTypes[] = {
    {"float", 'f', 1}, {"float2", 'f', 2}, {"float3", 'f', 3}, {"float4", 'f', 4}, {"vec2", 'f', 2},
    {"vec3", 'f', 3},  {"vec4", 'f', 4},   {"int", 'i', 1},    {"int2", 'i', 2},   {"int3", 'i', 3},
    {"int4", 'i', 4},  {"ivec2", 'i', 2},  {"ivec3", 'i', 3},  {"ivec4", 'i', 4},  {"uint", 'u', 1},
    {"bool", 'i', 1},
};

// Loose "uniform <type> <name>;" declarations, packed as Direct3D packs a constant buffer:
// 4-byte components in 16-byte registers, a variable moves to the next register rather than
// straddle two.
void reflectGlobals(const std::string& source, ShaderBlob& blob) {
    std::istringstream words(source);
    std::string word;
    unsigned offset = 0;
    while (words >> word) {
        if (word != "uniform") continue;
        std::string type, name;
        if (!(words >> type >> name)) break;
        // Words are split at whitespace, so "uniform float4 tint;" yields the name "tint;" and the
        // semicolon has to go before the name is checked.
        if (!name.empty() && name.back() == ';') name.pop_back();
        const UniformType* found = nullptr;
        for (const UniformType& candidate : uniformTypes)
            if (type == candidate.name) found = &candidate;
        if (!found || !validIdentifier(name)) continue;  // samplers and the like are no globals
        const unsigned size = 4u * found->components;
        // A float3 takes bytes 0 to 11; a float2 after it would end at 20, so it moves to (12 +
        // 15) & ~15 = 16 and ends at 24, and globalsSize becomes 32. A float in its place would
        // fit at 12.
        if (offset % 16 + size > 16) offset = (offset + 15) & ~15u;
        blob.globals.push_back({name, found->kind, found->components, offset});
        offset += size;
    }
    blob.globalsSize = (offset + 15) & ~15u;
}

}  // namespace

// *out is written only on success, and *errors only on a refusal, so neither is cleared by a call
// that does not set it. A null out returns invalidCall without a message.
Result compileShader(const std::string& source, const std::string& entryPoint, const std::string& profile,
                     Device* device, ShaderBlob* out, std::string* errors) {
    auto refuse = [&](const std::string& why) {
        if (errors) *errors = why;
        return Result::fail;
    };
    if (!out) return Result::invalidCall;
    ShaderStage stage;
    if (profile == "vs_4_0" || profile == "vs_4_0_level_9_1") stage = ShaderStage::vertex;
    else if (profile == "ps_4_0" || profile == "ps_4_0_level_9_1") stage = ShaderStage::pixel;
    else return refuse("error: unknown profile '" + profile.substr(0, 64) + "'");
    // The name is pasted into the generated wrapper as code, so it must be proven a plain
    // identifier before the text is assembled. Messages quote at most 64 characters of it.
    if (!validIdentifier(entryPoint))
        return refuse("error: entry point '" + entryPoint.substr(0, 64) +
                      (entryPoint.size() > 64 ? "...'" : "'") + " is not a name of at most 135 characters");
    if (source.size() > maxShaderSourceBytes) return refuse("error: shader source is larger than 256 KiB");
    if (const std::string word = forbiddenDirective(source); !word.empty())
        return refuse("error: #" + word + " is not allowed in shader sources");

    ShaderBlob blob;
    blob.stage = stage;
    // The blob names the wrapper, not the caller's function, whose name survives only inside the
    // source text.
    blob.entryPoint = "gfxEntry";
    blob.blockSlots = {{"ConstantBuffer", 0}};
    blob.source = commonPrelude;
    if (stage == ShaderStage::vertex) {
        blob.source += vertexPrelude;
        blob.source += "#line 1\n" + source + "\nfloat4 gfxEntry() {\n    VOut gfxOut = " + entryPoint +
                       "();\n    gfxColor = gfxOut.color;\n    gfxTexcoord = gfxOut.texcoord;\n"
                       "    gfxTexcoordMask1 = gfxOut.texcoordMask1;\n    gfxTexcoordMask2 = gfxOut.texcoordMask2;\n"
                       "    gfxPositionOut = gfxOut.position;\n    return gfxOut.position;\n}\n";
    } else {
        blob.samplerSlots = {{"textureMain", 0}, {"textureMask1", 1}, {"textureMask2", 2}};
        blob.source += pixelPrelude;
        // Rebuilds the VOut the vertex wrapper took apart, from the interpolated values, so
        // position here is the interpolated clip-space position and not a pixel coordinate.
        blob.source += "#line 1\n" + source + "\nfloat4 gfxEntry() {\n    VOut gfxIn;\n    gfxIn.color = gfxColor;\n"
                       "    gfxIn.texcoord = gfxTexcoord;\n    gfxIn.texcoordMask1 = gfxTexcoordMask1;\n"
                       "    gfxIn.texcoordMask2 = gfxTexcoordMask2;\n    gfxIn.position = gfxPositionOut;\n"
                       "    return " + entryPoint + "(gfxIn);\n}\n";
        // Only pixel texts are scanned, so a vertex blob has no "$Globals".
        reflectGlobals(source, blob);
    }
    // The shader object is a trial and is dropped at the end of its block; only the result and the
    // log count. Without a device, ok does not mean that GL accepts the text.
    if (device) {
        std::string log;
        Result result;
        if (stage == ShaderStage::vertex) {
            std::shared_ptr<VertexShader> shader;
            result = device->createVertexShader(blob, &shader, &log);
        } else {
            std::shared_ptr<PixelShader> shader;
            result = device->createPixelShader(blob, &shader, &log);
        }
        // Whatever code the device returned, the caller gets fail.
        if (result != Result::ok) return refuse(log.empty() ? std::string("error: shader did not compile") : log);
    }
    *out = std::move(blob);
    return Result::ok;
}

Result reflectShader(const ShaderBlob& blob) {
    return blob.entryPoint == "gfxEntry" && !blob.source.empty() ? Result::ok : Result::fail;
}

// Either a size or a variable is enough for "$Globals", so a blob with variables but size 0 is
// declared here and still fails in reflectConstantBuffer. ConstantBuffer is always present because
// the common prelude declares it.
bool hasConstantBuffer(const ShaderBlob& blob, const std::string& name) {
    if (name == "$Globals") return blob.globalsSize > 0 || !blob.globals.empty();
    return name == "ConstantBuffer";
}

Result reflectConstantBuffer(const ShaderBlob& blob, const std::string& name, ConstantBufferDesc* out) {
    if (!out) return Result::invalidCall;
    if (name == "$Globals" && blob.globalsSize > 0) {
        // Registers are 16 bytes and every variable lies inside the buffer.
        if (blob.globalsSize % 16 != 0) return Result::fail;
        // A two-component variable at offset 16 ends at 24 and passes in a 32-byte buffer; at
        // offset 28 it would end at 36 and fail.
        for (const GlobalVariable& global : blob.globals)
            if (global.components < 1 || global.components > 4 ||
                global.offset + 4u * unsigned(global.components) > blob.globalsSize)
                return Result::fail;
        *out = {name, blob.globalsSize, int(blob.globals.size())};
        return Result::ok;
    }
    // Mirrors the block in commonPrelude: 64 bytes of matrix, 16 of colour and four floats make 96
    // bytes in six variables.
    if (name == "ConstantBuffer") {
        *out = {name, 96, 6};
        return Result::ok;
    }
    return Result::fail;
}

Result reflectVariable(const ShaderBlob& blob, const std::string& buffer, const std::string& variable,
                       VariableDesc* out) {
    // Members of ConstantBuffer cannot be looked up here. If a name was recorded twice, the first
    // entry answers.
    if (!out || buffer != "$Globals") return Result::fail;
    for (const GlobalVariable& global : blob.globals)
        if (global.name == variable) {
            *out = {global.name, global.offset, 4u * global.components};
            return Result::ok;
        }
    return Result::fail;
}

}  // namespace platform::gfx
