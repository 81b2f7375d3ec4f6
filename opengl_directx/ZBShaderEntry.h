#pragma once

#include "common/ZBString.h"

// One shader of the user's shader list.
struct ZBShaderEntry {
    ZBString name;       // shown to the user
    ZBString shaderID;   // unique within the list; matched without regard to case when adding
    ZBString filename;   // the shader file, a plain name inside the shaders folder
};
