#pragma once

#include <GL/glew.h>

// GLSL plumbing of the OpenGL back end. Every call needs a current GL context on the calling
// thread (a render thread); failures are logged and answered with false or 0.

// Initialises GLEW once per process; a failure is logged and retried by the next call.
bool initGLEW();

// Compiles one shader of the type from the text and attaches it to the program; a compile error
// is logged with the text, and the shader is then left out. A null text does nothing.
void shaderCompileFromSource(GLuint program, GLenum shaderType, const char* source);

// Links a program of the vertex and fragment texts (a null vertex text: the default GLSL 1.20
// one, which passes the vertex colour and texture coordinates 0 and 1 through the fixed
// transform). 0 when a shader did not compile or the pair does not link.
GLuint sceneInit(const char* fragmentSource, const char* vertexSource);
