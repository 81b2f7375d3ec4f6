#include "opengl_directx/ZBShaderSources.h"

#include <array>
#include <string>

// Every text is put together once from the parts below. The bodies are written in the GLSL
// that both the 1.20 texts and the layer's dialect accept; SAMPLE and SAMPLE_MASK read the
// picture and the second picture in whichever text they land. An effect body defines
// "vec4 shade(vec2 uv, vec4 vertexColour)", a transition body "vec4 sideA(vec2 uv)" and
// "vec4 sideB(vec2 uv)".
namespace {

struct EffectText {
    const char* helpers;  // shared by both texts
    const char* glsl;     // shade() of the GLSL text
    const char* dialect;  // shade() of the dialect text; null: the GLSL one
};

struct TransitionText {
    const char* helpers;
    const char* sideA;
    const char* sideB;
    bool readsMask;  // side A reads the second picture: its GLSL text declares textureMask
};

// The brightness in some channels, faded in by mix_.
constexpr const char* toneHelper = R"(vec4 tone(vec2 uv, vec3 channels) {
    vec4 colour = SAMPLE(uv);
    float mean = (colour.r + colour.g + colour.b) / 3.0;
    return vec4(channels * mean, 1.0) * mix_ + colour * (1.0 - mix_);
}
)";

const EffectText effectTexts[kVideoEffectCount] = {
    // 0 None; the Direct3D-shaped back end tints by the vertex colour (the draw's alpha).
    {"",
     "vec4 shade(vec2 uv, vec4 vertexColour) {\n    return SAMPLE(uv);\n}\n",
     "vec4 shade(vec2 uv, vec4 vertexColour) {\n    return SAMPLE(uv) * vertexColour;\n}\n"},
    // 1 Water: ripples spreading from the corner at (0, 0). The GLSL text lets the crests
    // brighten a little (clamp to 1.1), the dialect one only darkens the troughs.
    {R"(vec4 water(vec2 uv, float lightClamp) {
    const float aspect = 1.7;
    vec2 centre = vec2(0.0);
    vec2 toPoint = uv - centre;
    toPoint.y /= aspect;
    float dist = length(toPoint);
    vec2 direction = dist > 0.0 ? toPoint / dist : vec2(0.0);
    direction.y *= aspect;
    float phase = 35.0 * dist + totalTime * 8.0;
    vec2 wave = vec2(sin(phase), cos(phase));
    float falloff = clamp(1.2 - dist, 0.0, 1.0);
    falloff *= falloff;
    dist += mix_ * 0.09 * wave.x * falloff;
    vec4 colour = SAMPLE(centre + dist * direction);
    colour.rgb *= 1.0 - mix_ * 0.09 * 0.2 * (1.0 - clamp(wave.y * falloff, 0.0, lightClamp));
    return colour;
}
)",
     "vec4 shade(vec2 uv, vec4 vertexColour) {\n    return water(uv, 1.1);\n}\n",
     "vec4 shade(vec2 uv, vec4 vertexColour) {\n    return water(uv, 1.0);\n}\n"},
    // 2 ZoomBlur: 15 samples on the line from the point away from the centre.
    {"",
     R"(vec4 shade(vec2 uv, vec4 vertexColour) {
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 15; i++)
        sum += SAMPLE((uv - 0.5) * (1.0 + mix_ * 0.2 * float(i) / 14.0) + 0.5);
    return sum / 15.0;
}
)",
     nullptr},
    // 3 Invert, on premultiplied colour.
    {"",
     R"(vec4 shade(vec2 uv, vec4 vertexColour) {
    vec4 colour = SAMPLE(uv);
    return vec4(colour.a - colour.rgb, colour.a);
}
)",
     nullptr},
    // 4 Toon: three levels a channel, taken on straight colour.
    {"",
     R"(vec4 shade(vec2 uv, vec4 vertexColour) {
    vec4 colour = SAMPLE(uv);
    vec3 straight = colour.a > 0.0 ? colour.rgb / colour.a : vec3(0.0);
    vec4 toon = vec4(floor(straight * 3.0) / 3.0 * colour.a, colour.a);
    return mix_ * toon + (1.0 - mix_) * colour;
}
)",
     nullptr},
    // 5 Tiles: 3 x 3 copies of the picture.
    {"", "vec4 shade(vec2 uv, vec4 vertexColour) {\n    return SAMPLE(fract(uv * 3.0));\n}\n", nullptr},
    // 6 Red, 7 Green, 8 Blue, 9 B/W.
    {toneHelper, "vec4 shade(vec2 uv, vec4 vertexColour) {\n    return tone(uv, vec3(1.0, 0.0, 0.0));\n}\n", nullptr},
    {toneHelper, "vec4 shade(vec2 uv, vec4 vertexColour) {\n    return tone(uv, vec3(0.0, 1.0, 0.0));\n}\n", nullptr},
    {toneHelper, "vec4 shade(vec2 uv, vec4 vertexColour) {\n    return tone(uv, vec3(0.0, 0.0, 1.0));\n}\n", nullptr},
    {toneHelper, "vec4 shade(vec2 uv, vec4 vertexColour) {\n    return tone(uv, vec3(1.0));\n}\n", nullptr},
    // 10 Sepia. The GLSL text fades from a half-grey picture to a warm sepia; the dialect one
    // fades from the picture itself to a cooler sepia.
    {"const vec3 sepiaDark = vec3(0.2, 0.05, 0.0);\nconst vec3 grayWeights = vec3(0.3, 0.59, 0.11);\n",
     R"(vec4 shade(vec2 uv, vec4 vertexColour) {
    const vec3 light = vec3(1.0, 0.9, 0.5);
    vec3 scene = light * SAMPLE(uv).rgb;
    float gray = dot(grayWeights, scene);
    vec3 muted = scene + (gray - scene) * 0.5;
    vec3 sepia = sepiaDark + (light - sepiaDark) * gray;
    return vec4(muted + (sepia - muted) * mix_, 1.0);
}
)",
     R"(vec4 shade(vec2 uv, vec4 vertexColour) {
    const vec3 light = vec3(1.0, 0.7, 0.5);
    vec4 colour = SAMPLE(uv);
    float gray = dot(grayWeights, light * colour.rgb);
    vec3 sepia = sepiaDark + (light - sepiaDark) * gray;
    return vec4(sepia, 1.0) * mix_ + colour * (1.0 - mix_);
}
)"},
};

// The edge of a swipe narrows near the borders, and never to zero width, which would divide by
// zero on the border itself.
constexpr const char* swipeHelper = "float swipeWidth(float t) {\n    return max(min(0.05, min(t, 1.0 - t)), 0.0001);\n}\n";

const TransitionText transitionTexts[kVideoTransitionCount] = {
    // 0 Fade: the sides cross on a square curve.
    {"",
     "vec4 sideA(vec2 uv) {\n    return vec4(SAMPLE(uv).rgb, 1.0 - mix_ * mix_);\n}\n",
     "vec4 sideB(vec2 uv) {\n    return vec4(SAMPLE(uv).rgb, mix_ * mix_);\n}\n", false},
    // 1 Cut at the half-way point.
    {"",
     "vec4 sideA(vec2 uv) {\n    return vec4(SAMPLE(uv).rgb, mix_ < 0.5 ? 1.0 : 0.0);\n}\n",
     "vec4 sideB(vec2 uv) {\n    return vec4(SAMPLE(uv).rgb, mix_ < 0.5 ? 0.0 : 1.0);\n}\n", false},
    // 2 Slide H: A leaves to the right while B follows it in from the left.
    {"",
     R"(vec4 sideA(vec2 uv) {
    vec2 at = vec2(uv.x - mix_, uv.y);
    return at.x < 0.0 ? vec4(0.0) : SAMPLE(at);
}
)",
     R"(vec4 sideB(vec2 uv) {
    vec2 at = vec2(uv.x + (1.0 - mix_), uv.y);
    return at.x > 1.0 ? vec4(0.0) : SAMPLE(at);
}
)",
     false},
    // 3 Slide V, the same downwards.
    {"",
     R"(vec4 sideA(vec2 uv) {
    vec2 at = vec2(uv.x, uv.y - mix_);
    return at.y < 0.0 ? vec4(0.0) : SAMPLE(at);
}
)",
     R"(vec4 sideB(vec2 uv) {
    vec2 at = vec2(uv.x, uv.y + (1.0 - mix_));
    return at.y > 1.0 ? vec4(0.0) : SAMPLE(at);
}
)",
     false},
    // 4 Wave: columns pushed up and down along a sine while the sides cross-fade.
    {R"(vec4 waved(vec2 uv, float offset, float amount, float alpha) {
    vec2 at = vec2(uv.x, uv.y - offset * amount);
    vec3 rgb = (at.y < 0.0 || at.y > 1.0) ? vec3(0.0) : SAMPLE(at).rgb;
    return vec4(rgb, alpha);
}
)",
     "vec4 sideA(vec2 uv) {\n    return waved(uv, 1.0 - (1.0 + sin(uv.x * 20.0 + 3.1416) / 3.0), mix_, 1.0 - mix_);\n}\n",
     "vec4 sideB(vec2 uv) {\n    return waved(uv, 1.0 - (1.0 + sin(uv.x * 20.0) / 3.0), 1.0 - mix_, mix_);\n}\n",
     false},
    // 5 Circle: A shrinks into the centre while B grows out of it.
    {"float circleAlpha(float r) {\n    return clamp(sqrt(r) * 5.0, 0.0, 1.0);\n}\n",
     R"(vec4 sideA(vec2 uv) {
    float d = length(uv - vec2(0.5)) / 0.8;
    return vec4(SAMPLE(uv).rgb, circleAlpha(clamp((1.0 - mix_) - d, 0.0, 1.0)));
}
)",
     R"(vec4 sideB(vec2 uv) {
    float d = 0.95 - length(uv - vec2(0.5)) / 0.76;
    return vec4(SAMPLE(uv).rgb, circleAlpha(clamp(mix_ - d, 0.0, 1.0)));
}
)",
     false},
    // 6 Swipe H: a soft edge runs left to right.
    {swipeHelper,
     R"(vec4 sideA(vec2 uv) {
    float w = swipeWidth(uv.x);
    return vec4(SAMPLE(uv).rgb, clamp((uv.x - (mix_ - w / 2.0)) / w, 0.0, 1.0));
}
)",
     R"(vec4 sideB(vec2 uv) {
    float w = swipeWidth(uv.x);
    return vec4(SAMPLE(uv).rgb, clamp(((mix_ + w / 2.0) - uv.x) / w, 0.0, 1.0));
}
)",
     false},
    // 7 Swipe V, the same top to bottom.
    {swipeHelper,
     R"(vec4 sideA(vec2 uv) {
    float w = swipeWidth(uv.y);
    return vec4(SAMPLE(uv).rgb, clamp((uv.y - (mix_ - w / 2.0)) / w, 0.0, 1.0));
}
)",
     R"(vec4 sideB(vec2 uv) {
    float w = swipeWidth(uv.y);
    return vec4(SAMPLE(uv).rgb, clamp(((mix_ + w / 2.0) - uv.y) / w, 0.0, 1.0));
}
)",
     false},
    // 8 Pixelate: A coarsens over the first half, B sharpens over the second.
    {"vec4 pixelated(vec2 uv, float cells, float alpha) {\n"
     "    return vec4(SAMPLE(floor(uv * cells + 0.5) / cells).rgb, alpha);\n}\n",
     R"(vec4 sideA(vec2 uv) {
    float m = min(1.0, mix_ * 2.0);
    float cells = mix_ < 0.025 ? 10000.0 : 10.0 + 200.0 * (1.0 - m) * (1.0 - m);
    return pixelated(uv, cells, 1.0 - mix_ * mix_);
}
)",
     R"(vec4 sideB(vec2 uv) {
    float m = max(0.0, (mix_ - 0.5) * 2.0);
    float cells = mix_ > 0.975 ? 10000.0 : 10.0 + 200.0 * m * m;
    return pixelated(uv, cells, mix_ * mix_);
}
)",
     false},
    // 9 Blinds: five slats close over A and open onto B.
    {"",
     "vec4 sideA(vec2 uv) {\n    return fract(uv.y * 5.0) < mix_ ? vec4(0.0) : SAMPLE(uv);\n}\n",
     "vec4 sideB(vec2 uv) {\n    return fract(uv.y * 5.0) > mix_ ? vec4(0.0) : SAMPLE(uv);\n}\n", false},
    // 10 Blur: A smears outwards and turns into the second picture; B stays empty.
    {"",
     R"(vec4 sideA(vec2 uv) {
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 24; i++)
        sum += SAMPLE(uv - (uv - 0.5) * mix_ * 0.02 * float(i));
    return mix(sum / 24.0, SAMPLE_MASK(uv), mix_);
}
)",
     "vec4 sideB(vec2 uv) {\n    return vec4(0.0);\n}\n", true},
};

std::string glslHeader(bool readsMask) {
    std::string text =
        "#version 120\n"
        "uniform float mix_;\n"
        "uniform float deltaTime;\n"
        "uniform float totalTime;\n"
        "uniform sampler2D texture;\n"
        "#define SAMPLE(at) texture2D(texture, (at))\n";
    if (readsMask) text += "uniform sampler2D textureMask;\n#define SAMPLE_MASK(at) texture2D(textureMask, (at))\n";
    return text;
}

const char* dialectHeader =
    "#define SAMPLE(at) texture(textureMain, (at))\n"
    "#define SAMPLE_MASK(at) texture(textureMask1, (at))\n";

struct Texts {
    std::array<std::string, kVideoEffectCount> effectGLSL, effectDialect;
    std::array<std::string, kVideoTransitionCount> transitionA, transitionB, transitionDialect;

    Texts() {
        for (int i = 0; i < kVideoEffectCount; ++i) {
            const EffectText& effect = effectTexts[i];
            effectGLSL[i] = glslHeader(false) + effect.helpers + effect.glsl +
                            "void main() {\n    gl_FragColor = shade(gl_TexCoord[0].xy, gl_Color);\n}\n";
            effectDialect[i] = dialectHeader + std::string(effect.helpers) + (effect.dialect ? effect.dialect : effect.glsl) +
                               "float4 effect(VOut input) {\n    return shade(input.texcoord, input.color);\n}\n";
        }
        for (int i = 0; i < kVideoTransitionCount; ++i) {
            const TransitionText& transition = transitionTexts[i];
            transitionA[i] = glslHeader(transition.readsMask) + transition.helpers + transition.sideA +
                             "void main() {\n    gl_FragColor = sideA(gl_TexCoord[0].xy);\n}\n";
            transitionB[i] = glslHeader(false) + transition.helpers + transition.sideB +
                             "void main() {\n    gl_FragColor = sideB(gl_TexCoord[0].xy);\n}\n";
            transitionDialect[i] = dialectHeader + std::string(transition.helpers) + transition.sideA +
                                   transition.sideB +
                                   "float4 mix_a(VOut input) {\n    return sideA(input.texcoord);\n}\n"
                                   "float4 mix_b(VOut input) {\n    return sideB(input.texcoord);\n}\n";
        }
    }
};

const Texts& texts() {
    static const Texts built;
    return built;
}

bool validIndex(int index, int count) { return index >= 0 && index < count; }

const char* quadSource = R"(VOut VShader() {
    VOut o;
    o.position = mul(matFinal, float4(POSITION, 1.0));
    o.color = colorFinal;
    o.texcoord = TEXCOORD0;
    o.texcoordMask1 = TEXCOORD1;
    o.texcoordMask2 = TEXCOORD2;
    return o;
}

// A mask lets through as much as its darkest reading: its alpha or its mean brightness.
float maskValue(float4 mask) {
    return min(mask.a, (mask.r + mask.g + mask.b) / 3.0);
}

float4 PShaderNormal(VOut input) {
    return input.color * texture(textureMain, input.texcoord);
}

float4 PShaderMask1(VOut input) {
    float4 colour = texture(textureMain, input.texcoord);
    colour.a *= maskValue(texture(textureMask1, input.texcoordMask1));
    return colour * input.color;
}

float4 PShaderMask2(VOut input) {
    float4 colour = texture(textureMain, input.texcoord);
    colour.a *= min(maskValue(texture(textureMask1, input.texcoordMask1)),
                    maskValue(texture(textureMask2, input.texcoordMask2)));
    return colour * input.color;
}
)";

const char* lineSource = R"(VOut VShaderLine() {
    VOut o;
    o.position = mul(matFinal, float4(POSITION.xy, 0.0, 1.0));
    o.color = COLOR;
    o.texcoord = float2(0.0);
    o.texcoordMask1 = float2(0.0);
    o.texcoordMask2 = float2(0.0);
    return o;
}

float4 PShaderLine(VOut input) {
    return input.color;
}
)";

}  // namespace

const char* getVideoEffectShaderGLSL(int index) {
    return validIndex(index, kVideoEffectCount) ? texts().effectGLSL[index].c_str() : nullptr;
}

const char* getVideoEffectShaderHLSL(int index) {
    return validIndex(index, kVideoEffectCount) ? texts().effectDialect[index].c_str() : nullptr;
}

const char* getVideoTransitionShaderGLSL(int index, bool sideA) {
    if (!validIndex(index, kVideoTransitionCount)) return nullptr;
    return (sideA ? texts().transitionA[index] : texts().transitionB[index]).c_str();
}

const char* getVideoTransitionShaderHLSL(int index) {
    return validIndex(index, kVideoTransitionCount) ? texts().transitionDialect[index].c_str() : nullptr;
}

const char* getQuadShaderSourceHLSL() { return quadSource; }

const char* getLineShaderSourceHLSL() { return lineSource; }
