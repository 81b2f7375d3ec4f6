/*
 * Compiles and links GL shader programs in compatibility contexts and checks the returned program,
 * the log text and the drawn pixels. Apart from the GLEW test, which runs in a child process, each
 * test hands its body to withCompatContext, so the context lives and dies on a thread of its own.
 * GL calls such as glDeleteProgram therefore belong inside the body, where that context is
 * current.
 */
#include <gtest/gtest.h>

#include "tests/support/CapturedLog.h"

#include <cstdlib>
#include <string>
#include <thread>

#include "opengl_directx/ZBGLShaders.h"
#include "opengl_directx/ZBShaderSources.h"
#include "tests/opengl_directx/RenderTestSupport.h"

namespace {

using namespace rendertest;

// Runs on a thread of its own with a compatibility context current.
template <typename Action>
void withCompatContext(Action action)
{
    // ASSERT_TRUE returns from the lambda alone, so without a context the action is skipped.
    // Joining before the return keeps the captured references valid.
    std::thread([&] {
        CompatContext gl(4, 4);
        ASSERT_TRUE(gl.ok());
        action(gl);
    }).join();
}

// Exits with 0 when GLEW refused to start without a context and started once one was current.
[[noreturn]] void initialiseGlewWithAndWithoutContext()
{
    // Whatever context the process has current is let go first; otherwise the first initGLEW()
    // would not see the case it is meant to fail in.
    releaseCurrentContext();
    const bool withoutContext = initGLEW();
    bool withContext = false;
    bool again = false;
    std::thread([&] {
        CompatContext gl(4, 4);  // initialises GLEW itself
        withContext = gl.ok();
        again = initGLEW();
    }).join();
    // The exit code is the only result the parent test sees, so the refusal, the later success and
    // the repeated call are folded into it.
    std::exit(!withoutContext && withContext && again ? 0 : 1);
}

TEST(GLShaders, GlewFailsWithoutAContextAndSucceedsOnceOneIsCurrent)
{
    // The flag is process-wide, so the sequence runs in a fresh process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern runs over the child's error output and fixes the order: an error line from the
    // first attempt, then the status line once a context is there.
    EXPECT_EXIT(initialiseGlewWithAndWithoutContext(), testing::ExitedWithCode(0),
                "Error: [^\n]+\n.*Status: Using GLEW [0-9]");
}

TEST(GLShaders, BrokenFragmentShaderIsLoggedWithItsSourceAndTheLinkFails)
{
    const char* broken = "#version 120\nvoid main() {\n    gl_FragColor = notDeclaredAnywhere;\n}\n";
    withCompatContext([&](CompatContext&) {
        // Starts at a value other than 0, so the 0 checked below must come from sceneInit().
        GLuint program = 1;
        const std::string log = capturedLog([&] { program = sceneInit(broken, nullptr); });
        EXPECT_EQ(program, 0u);
        const size_t compile = log.find("shaderCompileFromSource(): Unable to compile:\n");
        const size_t source = log.find(std::string("SOURCE:\n") + broken);
        const size_t link = log.find("sceneInit(): Program linking failed: ");
        ASSERT_NE(compile, std::string::npos) << log;
        ASSERT_NE(source, std::string::npos) << log;
        ASSERT_NE(link, std::string::npos) << log;
        EXPECT_LT(compile, source);
        EXPECT_LT(source, link) << "the compile error comes first, then the link failure";
        EXPECT_NE(log.find("notDeclaredAnywhere"), std::string::npos) << "GL's own message is in the log";

        // A compatibility context would link a lone shader with the fixed pipeline; it fails all the same.
        const char* brokenVertex = "#version 120\nvoid main() {\n    gl_Position = notDeclaredEither;\n}\n";
        // Here the fragment shader is a good one, so the link has to fail because of the vertex
        // shader alone.
        const std::string vertexLog = capturedLog([&] { program = sceneInit(getVideoEffectShaderGLSL(0), brokenVertex); });
        EXPECT_EQ(program, 0u);
        EXPECT_NE(vertexLog.find("sceneInit(): Program linking failed: "), std::string::npos) << vertexLog;
    });
}

TEST(GLShaders, NullVertexSourceLinksAgainstTheDefaultVertexShader)
{
    withCompatContext([&](CompatContext& gl) {
        // The default vertex shader passes the colour and texture coordinate 0 through.
        const char* fragment = "#version 120\nuniform sampler2D texture;\nvoid main() {\n"
                               "    gl_FragColor = gl_Color * texture2D(texture, gl_TexCoord[0].xy);\n}\n";
        const GLuint program = sceneInit(fragment, nullptr);
        ASSERT_NE(program, 0u);
        Picture picture = gradientPicture(4, 4);
        const GLuint texture = gl.texture(picture);
        gl.draw(program, texture, texture, 0, 0);
        const auto pixels = gl.readBack();
        // Compares the pixel in column 2 of row 1, with a tolerance of 1 for rounding between
        // bytes and floats.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(pixels[(1 * 4 + 2) * 4 + c], picture.rgba[(1 * 4 + 2) * 4 + c], 1);
        glDeleteProgram(program);

        // A vertex text of the caller's replaces the default.
        const char* flat = "#version 120\nvoid main() {\n    gl_FrontColor = vec4(0.0, 1.0, 0.0, 1.0);\n"
                           "    gl_TexCoord[0] = vec4(0.0);\n    gl_Position = ftransform();\n}\n";
        const GLuint own = sceneInit("#version 120\nvoid main() {\n    gl_FragColor = gl_Color;\n}\n", flat);
        ASSERT_NE(own, 0u);
        // The fragment shader passes on just the interpolated colour, so green can only have come
        // from the caller's vertex shader.
        gl.draw(own, texture, texture, 0, 0);
        const auto green = gl.readBack();
        EXPECT_EQ(green[0], 0);
        EXPECT_EQ(green[1], 255);
        glDeleteProgram(own);
    });
}

TEST(GLShaders, NullSourceCompilesNothing)
{
    withCompatContext([&](CompatContext&) {
        const GLuint program = glCreateProgram();
        const std::string log = capturedLog([&] { shaderCompileFromSource(program, GL_FRAGMENT_SHADER, nullptr); });
        // Preset to -1 so that a query which writes nothing is not taken for a count of 0.
        GLint attached = -1;
        glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
        EXPECT_EQ(attached, 0);
        EXPECT_EQ(log.find("shaderCompileFromSource"), std::string::npos);
        // The same program then takes a real source, which shows that the 0 above was due to the
        // null text and not to an unusable program.
        shaderCompileFromSource(program, GL_FRAGMENT_SHADER, getVideoEffectShaderGLSL(0));
        glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
        EXPECT_EQ(attached, 1);
        glDeleteProgram(program);
    });
}

} // namespace
