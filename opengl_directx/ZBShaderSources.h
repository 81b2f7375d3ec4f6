#pragma once

// The built-in shader texts of both render back ends: eleven video effects and eleven deck
// transitions, the quads and lines of the Direct3D-shaped back end. Constant texts, readable from
// any thread; an index outside 0..10 (a negative one included) answers null.
//
// GLSL texts (version 120) read the float uniforms mix_, deltaTime and totalTime, the picture from
// the sampler "texture" and, where declared, a second picture from "textureMask", with texture
// coordinates in gl_TexCoord[0]; they write gl_FragColor.
//
// The "HLSL" texts are in the graphics layer's shader dialect (platform/GfxShaderCompiler.h):
// mix_, deltaTime and totalTime come from its ConstantBuffer, the picture from textureMain and the
// second picture from textureMask1. An effect has the pixel entry point "effect"; a transition
// holds "mix_a" (the picture shown at mix_ 0) and "mix_b" (the one shown at mix_ 1).
//
// mix_ runs from 0 to 1: the amount of an effect, the position of a transition's cross-fade.

constexpr int kVideoEffectCount = 11;      // None, Water, ZoomBlur, Invert, Toon, Tiles, Red, Green, Blue, B/W, Sepia
constexpr int kVideoTransitionCount = 11;  // Fade, Cut, Slide H, Slide V, Wave, Circle, Swipe H, Swipe V,
                                           // Pixelate, Blinds, Blur

const char* getVideoEffectShaderGLSL(int index);
const char* getVideoEffectShaderHLSL(int index);
// The A side when sideA is set, else the B side.
const char* getVideoTransitionShaderGLSL(int index, bool sideA);
// One text with both sides.
const char* getVideoTransitionShaderHLSL(int index);

// The quad shaders: vertex entry VShader, pixel entries PShaderNormal, PShaderMask1, PShaderMask2.
// A mask's value is min(alpha, mean of red, green and blue) of its sample.
const char* getQuadShaderSourceHLSL();
// The line shaders: VShaderLine and PShaderLine, which pass the vertex colour through.
const char* getLineShaderSourceHLSL();
