#pragma once

// What the shader layer's tests and benchmark feed it: master audio made in code and small
// shaders in the graphics layer's dialect, each showing one thing about the input picture.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace shaderfixtures {

constexpr double kRate = 44100.0;

// Interleaved stereo frames of a sine (both channels alike) with the given peak level in dBFS,
// continuing from the phase of frame `first`.
inline std::vector<float> sineFrames(double frequency, double dBFS, int32_t frames, int64_t first = 0)
{
    const double amplitude = std::pow(10.0, dBFS / 20.0);
    std::vector<float> samples(size_t(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * M_PI * frequency * double(first + i) / kRate;
        samples[size_t(i) * 2] = samples[size_t(i) * 2 + 1] = float(amplitude * std::sin(phase));
    }
    return samples;
}

// The same value in every sample.
inline std::vector<float> constantFrames(float value, int32_t frames)
{
    return std::vector<float>(size_t(frames) * 2, value);
}

// Every pixel one colour: orange.
inline const char* solidShader()
{
    return "float4 st_main(VOut input) {\n    return float4(1.0, 0.5, 0.0, 1.0);\n}\n";
}

// A red bar per column, from the bottom up to the spectrum level under the column (row 0).
inline const char* barsShader()
{
    return "uniform float3 _iResolution;\n"
           "float4 st_main(VOut input) {\n"
           "    float level = texture(textureMain, float2(input.texcoord.x, 0.25)).r;\n"
           "    float up = 1.0 - input.texcoord.y;\n"
           "    return float4(step(up, level), 0.0, 0.0, 1.0);\n"
           "}\n";
}

// A green line two output rows thick at the waveform's height under each column (row 1).
inline const char* lineShader()
{
    return "uniform float3 _iResolution;\n"
           "float4 st_main(VOut input) {\n"
           "    float wave = texture(textureMain, float2(input.texcoord.x, 0.75)).r;\n"
           "    float up = 1.0 - input.texcoord.y;\n"
           "    float on = step(abs(up - wave) * _iResolution.y, 1.0);\n"
           "    return float4(0.0, on, 0.0, 1.0);\n"
           "}\n";
}

// Returns a name the dialect does not know.
inline const char* brokenShader()
{
    return "float4 st_main(VOut input) {\n    return undefinedColour;\n}\n";
}

// Compiles, but works a long loop for every pixel: about a second a picture on a software driver
// at 1280 x 720 (several seconds on a busy machine), where a real shader takes milliseconds.
inline const char* slowShader()
{
    return "uniform float _iTime;\n"
           "float4 st_main(VOut input) {\n"
           "    float value = input.texcoord.x + input.texcoord.y + _iTime;\n"
           "    for (int i = 0; i < 2000; ++i)\n"
           "        value = frac(sin(value * 12.9898 + float(i)) * 43758.5453);\n"
           "    return float4(value, 0.0, 1.0 - value, 1.0);\n"
           "}\n";
}

}  // namespace shaderfixtures
