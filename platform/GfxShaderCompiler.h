#pragma once

#include <string>

#include "platform/GfxTypes.h"

// The shader dialect: GLSL 3.30 core with a prelude that gives every shader the quad constant
// block, the three textures, the vertex inputs, the VOut structure passed from the vertex to
// the pixel stage and HLSL-named helpers (float4, lerp, frac, saturate, mul). A vertex entry
// point returns VOut; a pixel entry point takes VOut and returns float4.
namespace platform::gfx {

class Device;

// Sources larger than this are refused.
constexpr size_t maxShaderSourceBytes = 256 * 1024;

// Turns a dialect text into the blob a device takes. Profiles: "vs_4_0", "ps_4_0",
// "vs_4_0_level_9_1", "ps_4_0_level_9_1". Refused with FAIL and a message in *errors: an
// unknown profile, an entry-point name that is not an identifier of at most 135 characters,
// a source over 256 KiB, #version, #extension or #include lines. With a device (on its
// thread) the text is also compiled by GL, whose log comes back on failure.
Result compileShader(const std::string& source, const std::string& entryPoint, const std::string& profile,
                     Device* device, ShaderBlob* out, std::string* errors);

struct ConstantBufferDesc {
    std::string name;
    unsigned size = 0;  // bytes, a multiple of 16
    int variables = 0;
};

struct VariableDesc {
    std::string name;
    unsigned startOffset = 0;
    unsigned size = 0;
};

// Whether compileShader made the blob (its entry point and text are there); FAIL for anything
// else, which no reflection can read.
Result reflectShader(const ShaderBlob& blob);
// Whether a compiled blob declares the constant buffer; its description may still be unreadable.
bool hasConstantBuffer(const ShaderBlob& blob, const std::string& name);
// What a compiled blob declares: "$Globals" holds the loose uniforms of the text, packed in
// 16-byte registers that no variable straddles. FAIL for a buffer or variable it lacks, and for
// a "$Globals" whose recorded layout does not hold together (a damaged blob).
Result reflectConstantBuffer(const ShaderBlob& blob, const std::string& name, ConstantBufferDesc* out);
Result reflectVariable(const ShaderBlob& blob, const std::string& buffer, const std::string& variable,
                       VariableDesc* out);

}  // namespace platform::gfx
