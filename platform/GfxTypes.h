#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Plain values of the graphics layer: result codes, formats and the descriptions that create
// devices' objects. The layer is shaped like the Direct3D 11 calls the render back ends make,
// and draws through OpenGL 3.3 core.
namespace platform::gfx {

enum class Result : int32_t {
    ok = 0,
    fail,
    invalidCall,
    deviceRemoved,
    deviceReset,
    deviceHung,
    waitTimeout,
};

// Upper-case name of a result, such as "DEVICE_REMOVED".
const char* resultName(Result result);
inline bool succeeded(Result result) { return result == Result::ok; }

enum class FeatureLevel : int32_t {
    level_1_0_core = 0x1000,
    level_10_0 = 0xa000,
    level_10_1 = 0xa100,
    level_11_0 = 0xb000,
    level_11_1 = 0xb100,
};

enum class Format {
    unknown,
    r8Unorm,
    rgba8Unorm,
    r32g32Float,
    r32g32b32Float,
    r32g32b32a32Float,
    r16Uint,  // index buffers
    r32Uint,  // index buffers
};

// Bytes of one pixel or one vertex element; 0 for unknown.
unsigned formatBytes(Format format);

enum class Usage { defaultUsage, dynamic, staging };

enum BindFlag : unsigned {
    bindVertexBuffer = 1u << 0,
    bindIndexBuffer = 1u << 1,
    bindConstantBuffer = 1u << 2,
    bindShaderResource = 1u << 3,
    bindRenderTarget = 1u << 4,
};

enum CpuAccessFlag : unsigned {
    cpuAccessWrite = 1u << 0,
    cpuAccessRead = 1u << 1,
};

enum MiscFlag : unsigned {
    miscSharedKeyedMutex = 1u << 0,
};

enum class MapType { writeDiscard, read };

enum class Topology { triangleList, triangleStrip };

struct TextureDesc {
    int width = 0;
    int height = 0;
    Format format = Format::rgba8Unorm;
    Usage usage = Usage::defaultUsage;
    unsigned bindFlags = 0;
    unsigned cpuAccess = 0;
    unsigned miscFlags = 0;
};

struct BufferDesc {
    unsigned byteWidth = 0;
    Usage usage = Usage::defaultUsage;
    unsigned bindFlags = 0;
    unsigned cpuAccess = 0;
};

// Initial contents: rows of rowPitch bytes, top row first.
struct SubresourceData {
    const void* data = nullptr;
    unsigned rowPitch = 0;
};

struct MappedSubresource {
    void* data = nullptr;
    unsigned rowPitch = 0;
    unsigned depthPitch = 0;
};

// Pixel rectangle, right and bottom exclusive; y counts from the top row.
struct Box {
    unsigned left = 0, top = 0, right = 0, bottom = 0;
};

// y counts from the top of the render target.
struct Viewport {
    float x = 0, y = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
};

constexpr unsigned appendAligned = ~0u;

// One vertex input: the vertex shader reads it through an input named after the semantic
// and its index ("TEXCOORD1"); index 0 may also be read by the bare name ("POSITION").
struct InputElement {
    const char* semantic = "";
    unsigned index = 0;
    Format format = Format::unknown;
    unsigned offset = appendAligned;
};

enum class Filter { minMagMipLinear, minLinearMagPointMipLinear, minMagMipPoint };
enum class AddressMode { clamp, wrap };

struct SamplerDesc {
    Filter filter = Filter::minMagMipLinear;
    AddressMode address = AddressMode::clamp;
};

enum class BlendFactor { zero, one, srcAlpha, invSrcAlpha };

struct BlendDesc {
    bool enable = false;
    BlendFactor srcColor = BlendFactor::one, dstColor = BlendFactor::zero;
    BlendFactor srcAlpha = BlendFactor::one, dstAlpha = BlendFactor::zero;
};

enum class CullMode { none, front, back };

struct RasterizerDesc {
    CullMode cull = CullMode::none;
    bool depthClip = true;
};

enum class ShaderStage { vertex, pixel };

// Compiled shader in the form the device takes it: GLSL 3.30 text without a #version line
// whose entry point the layer calls from a generated main. A vertex entry point returns the
// clip-space position (vec4); a pixel entry point returns the colour (vec4). Uniform blocks
// are bound to constant-buffer slots and samplers to shader-resource slots by name.
// A loose uniform of a pixel text: its bytes come from the constant buffer at pixel slot 0.
struct GlobalVariable {
    std::string name;
    char kind = 'f';  // 'f' float, 'i' int, 'u' uint
    int components = 1;
    unsigned offset = 0;
};

struct ShaderBlob {
    ShaderStage stage = ShaderStage::vertex;
    std::string entryPoint;
    std::string source;
    std::vector<std::pair<std::string, int>> blockSlots;
    std::vector<std::pair<std::string, int>> samplerSlots;
    std::vector<GlobalVariable> globals;
    unsigned globalsSize = 0;  // 0: no "$Globals"
};

}  // namespace platform::gfx
