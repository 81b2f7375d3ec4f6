#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The pieces of the shader download that need no layer: where the shader-sharing service is,
// which address a pasted text asks for, the stored file's text and the compile check.

// Handed to the shader layer by start-up (the layer sits below the service clients' settings).
struct ZBShaderServiceSettings {
    std::string apiBase;        // "https://host[:port]"; empty: the service is not configured
    std::string key;            // the service's API key; never logged
    std::string caFile;         // "" means the system's CA store
    int32_t stallSeconds = 30;  // a transfer silent this long ends
};

namespace shaderdownload {

inline constexpr size_t kMaxAddressBytes = 1023;
inline constexpr size_t kMaxIdentifierBytes = 32;
inline constexpr size_t kMaxBodyBytes = 1024 * 1024;
inline constexpr unsigned kConnectTimeoutSeconds = 3;
inline constexpr long kTotalTimeoutMs = 20000;

inline constexpr const char* kNotConfigured = "shader service not configured";
inline constexpr const char* kInvalidAddress = "error: invalid shader address";
inline constexpr const char* kLocalFiles = "warning: currently not supporting local shader files";

// What a pasted address asks for.
struct ShaderRequest {
    std::string url;         // the address requested (carries the key)
    std::string shaderID;    // letters and digits only: it becomes part of a file name
    std::string error;       // the report when the address is refused; url is empty then
    bool localFile = false;  // refused as a local file (logged apart)
};

// A shader page address ("https://<service host>/view/<id>", one trailing "/" dropped) becomes
// "<base>/api/v1/shaders/<id>?key=<key>"; an address with "/api/" is requested unchanged, its
// identifier the last path segment. Only https addresses on the base's host pass.
ShaderRequest shaderRequestFor(const std::string& address, const ZBShaderServiceSettings& settings);

// The stored shader file: the service prelude, the downloaded source unchanged and the entry
// point st_main, which calls the source's mainImage with y growing upward and alpha 1.
std::string assembleServiceShader(const std::string& source);

// Compiles the text as the layer's pixel shader on a graphics device made on the calling thread.
// False with the compiler's first line (or why nothing could compile) in firstError.
bool serviceShaderCompiles(const std::string& text, std::string* firstError);

}  // namespace shaderdownload
