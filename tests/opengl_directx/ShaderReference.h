#pragma once

#include "tests/opengl_directx/RenderTestSupport.h"

// CPU versions of the built-in effects and transitions, written from their formulas, to hold the
// shaders' output against.
namespace rendertest {

struct ShaderInputs {
    const Picture* picture = nullptr;
    const Picture* mask = nullptr;
    double mix = 0;
    double totalTime = 0;
    Colour vertexColour{1, 1, 1, 1};
    bool dialect = false;  // the Direct3D-shaped text rather than the GLSL one
};

// The colour at texture coordinate (u, v), before the render target clamps it.
Colour effectReference(int index, double u, double v, const ShaderInputs& in);
Colour transitionReference(int index, bool sideA, double u, double v, const ShaderInputs& in);

}  // namespace rendertest
