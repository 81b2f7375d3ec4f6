/*
 * Turns the address of a shared shader into a download request, and turns the downloaded source
 * into text the overlay layer can compile. shaderRequestFor sorts an address into local file,
 * refusal or service request, and passes on only https addresses on the configured host with a
 * purely alphanumeric identifier. assembleServiceShader then wraps the source between the prelude
 * and the entry function, and serviceShaderCompiles tries shader text on a device of its own. The
 * functions keep no state between calls, and failures come back as error texts.
 */
#include "opengl_directx/ZBShaderDownload.h"

#include <cctype>
#include <memory>

#include "net/ZBUrlParts.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"
#include "platform/GfxDevice.h"
#include "platform/GfxShaderCompiler.h"

namespace shaderdownload {

namespace {

// The service's conventions in the layer's dialect. The dialect's own functions already cover
// texture, round, trunc, transpose, determinant, inverse and the usual hyperbolic functions; the
// older texture names and the rarer hyperbolic functions are added. The loose uniforms are the
// ones the layer fills; the rest are constants, and the layer's picture is iChannel0.
const char* const kPrelude = R"(

#ifdef GL_ES
precision highp float;
precision highp int;
#endif

#define texture2D texture
#define textureCube texture
float coth(float x) { return (exp(x) + exp(-x)) / (exp(x) - exp(-x)); }
float sech(float x) { return 2.0 / (exp(x) + exp(-x)); }
float csch(float x) { return 2.0 / (exp(x) - exp(-x)); }
float acoth(float x) { return 0.5 * log((x + 1.0) / (x - 1.0)); }
float asech(float x) { return log((1.0 + sqrt(1.0 - x * x)) / x); }
float acsch(float x) { return log(1.0 / x + sqrt(1.0 / (x * x) + 1.0)); }

uniform float3 _iResolution;
uniform float _iTime;
uniform float _iTimeDelta;
uniform int _iFrame;
uniform float _iFrameRate;
uniform float _iSampleRate;
#define iResolution _iResolution
#define iTime _iTime
#define iTimeDelta _iTimeDelta
#define iFrame _iFrame
#define iFrameRate _iFrameRate
#define iSampleRate _iSampleRate
#define iChannel0 textureMain
#define iChannel1 textureMask1
#define iChannel2 textureMask2
#define iChannel3 textureMask2
const float iChannelTime[4] = float[4](0.0, 0.0, 0.0, 0.0);
const vec3 iChannelResolution[4] = vec3[4](vec3(512.0, 2.0, 1.0), vec3(0.0), vec3(0.0), vec3(0.0));
const vec4 iMouse = vec4(0.0);
const vec4 iDate = vec4(0.0);
struct Channel {
    vec3 resolution;
    float time;
};
const Channel iChannel[4] = Channel[4](Channel(vec3(512.0, 2.0, 1.0), 0.0), Channel(vec3(0.0), 0.0),
                                       Channel(vec3(0.0), 0.0), Channel(vec3(0.0), 0.0));

void mainImage(out vec4 fragColor, in vec2 fragCoord);

)";

// The texture coordinate's y grows downward; the service's shaders expect it upward.
const char* const kEntry = R"(

float4 st_main(VOut input) {
    float4 colour = float4(0.0, 0.0, 0.0, 1.0);
    mainImage(colour, float2(input.texcoord.x, 1.0 - input.texcoord.y) * _iResolution.xy);
    colour.a = 1.0;
    return colour;
}
)";

std::string lowered(std::string text)
{
    // The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can
    // be.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An address that leaves the port out and one that spells out 443 must compare as the same
// service.
std::string portOrDefault(const std::string& port) { return port.empty() ? "443" : port; }

// An https address without a user part whose host and port are the base's.
bool onServiceHost(const ZBUrlParts& address, const ZBUrlParts& base)
{
    return lowered(address.scheme) == "https" && address.user.empty() &&
           lowered(address.host) == lowered(base.host) && portOrDefault(address.port) == portOrDefault(base.port);
}

bool validIdentifier(const std::string& id)
{
    // The identifier can be empty: "a/b//" loses one slash, and nothing follows the one that
    // remains.
    if (id.empty() || id.size() > kMaxIdentifierBytes)
        return false;
    // shaderRequestFor puts the identifier into the path unencoded, so "/", "?", "&" and "%" must
    // not get through here.
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string percentEncoded(const std::string& text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    // Iterating as unsigned char keeps c >> 4 within 0 to 15, the range of the digit table; byte
    // 0xE9 becomes "%E9".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// The text after the last "/" once one trailing "/" is dropped.
std::string lastSegment(std::string text)
{
    if (!text.empty() && text.back() == '/')
        text.pop_back();
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// The identifier and URL stay at their defaults, so a refused request carries nothing that was
// worked out before the refusal.
ShaderRequest refused(const char* error)
{
    ShaderRequest request;
    request.error = error;
    return request;
}

}  // namespace

ShaderRequest shaderRequestFor(const std::string& address, const ZBShaderServiceSettings& settings)
{
    // This comes before the local file test, so the length limit holds for file names too.
    if (address.size() > kMaxAddressBytes)
        return refused(kInvalidAddress);
    // Local files are recognised before the settings are looked at, so they get the same answer
    // when no service is configured.
    if (address.find("http") == std::string::npos) {
        ShaderRequest request = refused(kLocalFiles);
        request.localFile = true;
        return request;
    }
    ZBUrlParts base;
    // The base is checked ahead of the address: with an unusable base, even a malformed address
    // reports kNotConfigured.
    if (settings.apiBase.empty() || !parseUrl(settings.apiBase, &base, false) || lowered(base.scheme) != "https")
        return refused(kNotConfigured);
    ZBUrlParts parts;
    if (!parseUrl(address, &parts, false) || !onServiceHost(parts, base))
        return refused(kInvalidAddress);

    ShaderRequest request;
    // An address that already names the API is requested unchanged, without the configured key
    // being added. Any other is rebuilt on the base: one ending in "/view/abc1" yields
    // "/api/v1/shaders/abc1?key=..." after the base, whose trailing slash is dropped to avoid a
    // double one.
    if (address.find("/api/") != std::string::npos) {
        request.shaderID = lastSegment(parts.path);
        request.url = address;
    } else {
        // The whole address is cut here, so a query stays attached: "/view/abc1?x=1" gives
        // "abc1?x=1", which validIdentifier refuses.
        request.shaderID = lastSegment(address);
        std::string root = settings.apiBase;
        if (!root.empty() && root.back() == '/')
            root.pop_back();
        request.url = root + "/api/v1/shaders/" + request.shaderID + "?key=" + percentEncoded(settings.key);
    }
    if (!validIdentifier(request.shaderID))
        return refused(kInvalidAddress);
    return request;
}

std::string assembleServiceShader(const std::string& source)
{
    // The prelude must come first, since its macros, uniforms and the declaration of mainImage
    // have to precede their use in the source.
    return std::string(kPrelude) + source + kEntry;
}

// Needs a non-null firstError, which is written only when the answer is false.
bool serviceShaderCompiles(const std::string& text, std::string* firstError)
{
    using namespace platform::gfx;
    std::shared_ptr<Device> device;
    if (createDevice(nullptr, nullptr, 0, &device, nullptr, nullptr) != Result::ok || !device) {
        *firstError = "no graphics device to check it on";
        return false;
    }
    ShaderBlob blob;
    std::string errors;
    const bool compiled =
        compileShader(text, ZBOverlayGraphicsShaderLayer::kEntryPoint, "ps_4_0", device.get(), &blob, &errors) ==
        Result::ok;
    device->releaseThread();
    if (!compiled) {
        // Keeps the first line that has text: "\n  bad token\nmore" gives "bad token". Without a
        // line break the count is huge and substr stops at the end; blank output gives an empty
        // message, so callers must go by the returned bool.
        const size_t start = errors.find_first_not_of(" \t\r\n");
        *firstError = start == std::string::npos ? std::string() : errors.substr(start, errors.find('\n', start) - start);
    }
    return compiled;
}

}  // namespace shaderdownload
