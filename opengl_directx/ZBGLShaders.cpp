/*
 * Loads the GL entry points and turns GLSL text into linked programs. sceneInit creates a program,
 * has shaderCompileFromSource compile and attach each stage, then links. Compile errors are not
 * returned to it: it learns of them by counting the attached shaders. The caller owns the program
 * name it gets back.
 */
#include "opengl_directx/ZBGLShaders.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "common/ZBLogging.h"

namespace {

// Set by the first successful initialisation; a failure leaves it clear so the next call tries again.
std::atomic<bool> glewReady{false};

const char* defaultVertexShader = R"(#version 120
void main() {
    gl_FrontColor = gl_Color;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_TexCoord[1] = gl_MultiTexCoord1;
    gl_Position = ftransform();
}
)";

} // namespace

bool initGLEW()
{
    // The flag is shared by the process, so once one context has succeeded, later calls from other
    // contexts return here without running glewInit.
    if (glewReady.load())
        return true;
    const GLenum result = glewInit();
    if (result != GLEW_OK) {
        ZBLOG("Error: %s", reinterpret_cast<const char*>(glewGetErrorString(result)));
        return false;
    }
    ZBLOG("Status: Using GLEW %s", reinterpret_cast<const char*>(glewGetString(GLEW_VERSION)));
    glewReady.store(true);
    return true;
}

void shaderCompileFromSource(GLuint program, GLenum shaderType, const char* source)
{
    if (!source)
        return;
    const GLuint shader = glCreateShader(shaderType);
    if (shader == 0) {
        ZBLOG("error: (shaderCompileFromSource) cannot create shader");
        return;
    }
    const GLint length = GLint(std::strlen(source));
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled) {
        glAttachShader(program, shader);
    } else {
        GLint logLength = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
        // One byte more than reported and zero-filled, so the text stays terminated; a length of 0
        // gives a single zero that prints as an empty string.
        std::vector<char> log(size_t(logLength > 0 ? logLength : 0) + 1, '\0');
        if (logLength > 0)
            glGetShaderInfoLog(shader, logLength, nullptr, log.data());
        ZBLOG("shaderCompileFromSource(): Unable to compile:\n%s\nSOURCE:\n%s\n", log.data(), source);
    }
    // An attached shader lives on inside the program.
    glDeleteShader(shader);
}

GLuint sceneInit(const char* fragmentSource, const char* vertexSource)
{
    const GLuint program = glCreateProgram();
    if (program == 0) {
        ZBLOG("error: GLSL cannot create program");
        return 0;
    }
    // The vertex stage always has a source, because null selects the default; a null fragment
    // source simply attaches nothing.
    shaderCompileFromSource(program, GL_VERTEX_SHADER, vertexSource ? vertexSource : defaultVertexShader);
    shaderCompileFromSource(program, GL_FRAGMENT_SHADER, fragmentSource);
    // A shader that did not compile was never attached. A compatibility context would link the
    // rest and quietly draw with the fixed pipeline in its place, so a missing shader fails here.
    GLint attached = 0;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
    // With a fragment text two shaders must be attached, without one just the vertex shader. If
    // one of two fails to compile, attached is 1 and linking is skipped.
    const GLint expected = fragmentSource ? 2 : 1;
    std::vector<char> log;
    if (attached == expected) {
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked)
            return program;
        GLint logLength = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
        log.assign(size_t(logLength > 0 ? logLength : 0) + 1, '\0');
        if (logLength > 0)
            glGetProgramInfoLog(program, logLength, nullptr, log.data());
    } else {
        const char missing[] = "a shader did not compile";
        // sizeof counts the terminating zero, which the %s below relies on.
        log.assign(missing, missing + sizeof missing);
    }
    ZBLOG("sceneInit(): Program linking failed: %s\n", log.data());
    // Attached shaders were already marked for deletion after compiling, so deleting the program
    // frees them too.
    glDeleteProgram(program);
    return 0;
}
