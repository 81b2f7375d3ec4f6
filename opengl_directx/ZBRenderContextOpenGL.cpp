/*
 * Draws for the OpenGL engine by turning each context call into one call on the texture it is
 * given. The draw methods first cast the texture with asOpenGL, then fill the slots of drawQuad
 * they have no value for with fixed arguments. registerMakers plugs the engine into the factories
 * as number 0 and hands the line batch two functions that draw lines straight through GL. The line
 * program is kept in the current GL context's state, so these calls need a current context.
 */
#include "opengl_directx/ZBRenderContextOpenGL.h"

#include <GL/glew.h>

#include "gui/ZBLineBatch.h"
#include "gui/ZBRenderDeviceEnumerator.h"
#include "opengl_directx/ZBGLContextState.h"
#include "opengl_directx/ZBGLShaders.h"
#include "opengl_directx/ZBRenderDeviceEnumeratorOpenGL.h"
#include "opengl_directx/ZBTextureOpenGL.h"

namespace {

// Gives null for a null texture and for one of another engine, so the draw methods below then skip
// the draw silently.
ZBTextureOpenGL* asOpenGL(ZBTexture* texture) { return dynamic_cast<ZBTextureOpenGL*>(texture); }

const char* lineVertexSource = R"(#version 120
void main() {
    gl_FrontColor = gl_Color;
    gl_Position = gl_ProjectionMatrix * gl_ModelViewMatrix * gl_Vertex;
}
)";

const char* lineFragmentSource = R"(#version 120
void main() {
    gl_FragColor = gl_Color;
}
)";

// Must run before drawGLLines: the colour set here is the gl_Color that the line vertex shader
// passes on.
void setGLLineStyle(float width, float red, float green, float blue, float alpha)
{
    glColor4f(red, green, blue, alpha);
    // GL rejects a width of zero or less and would keep the previous one, so such widths become 1.
    glLineWidth(width > 0 ? width : 1.0f);
}

// Takes x, y pairs, two points to a line: 8 floats give 4 vertices, hence 2 separate lines.
void drawGLLines(const float* vertices, int32_t floatCount)
{
    ZBGLContextState& state = currentGLContextState();
    // Zero means no program is stored for this context yet, so it is built on the first draw.
    // sceneInit takes the fragment source first.
    if (state.lineProgram == 0)
        state.lineProgram = sceneInit(lineFragmentSource, lineVertexSource);
    glUseProgram(state.lineProgram);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glDrawArrays(GL_LINES, 0, floatCount / 2);
    // The vertex array and the program are switched off again so that later drawing doesn't
    // inherit them.
    glDisableClientState(GL_VERTEX_ARRAY);
    glUseProgram(0);
}

} // namespace

void ZBRenderContextOpenGL::registerMakers()
{
    ZBRenderContext::registerMaker(0, [](int32_t, ZBRenderWindow*) {
        return std::shared_ptr<ZBRenderContext>(std::make_shared<ZBRenderContextOpenGL>());
    });
    ZBTexture::registerMaker(0, [](const std::shared_ptr<ZBRenderContext>&, bool dynamic, float scale) {
        return std::unique_ptr<ZBTexture>(new ZBTextureOpenGL(dynamic, scale));
    });
    ZBRenderDeviceEnumerator::registerMaker(0, [] { return std::make_unique<ZBRenderDeviceEnumeratorOpenGL>(); });
    ZBGLLineDrawer drawer;
    drawer.setStyle = &setGLLineStyle;
    drawer.draw = &drawGLLines;
    setGLLineDrawer(drawer);
}

void ZBRenderContextOpenGL::clear()
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool ZBRenderContextOpenGL::setDrawToTexture(ZBTexture* texture, bool begin)
{
    // Goes through the ZBTexture interface without a cast; a null texture gives false.
    return texture ? texture->setDrawToTexture(begin) : false;
}

bool ZBRenderContextOpenGL::readPixels(ZBTexture* texture, uint8_t* buffer, int32_t width, int32_t height)
{
    return texture ? texture->readPixels(buffer, width, height) : false;
}

void ZBRenderContextOpenGL::drawTexture(ZBTexture* texture, float srcX, float srcY, float srcWidth, float srcHeight,
                                        float dstX, float dstY, int32_t blendMode, float scaleX, float scaleY,
                                        float rotationDegrees, float alpha, bool)
{
    // -1 fills the destination size, and both masks are null. The unnamed last flag is ignored.
    if (auto* gl = asOpenGL(texture))
        gl->drawQuad(srcX, srcY, srcWidth, srcHeight, dstX, dstY, -1, -1, nullptr, -1, -1, nullptr, -1, -1, scaleX,
                     scaleY, rotationDegrees, alpha, blendMode, false);
}

void ZBRenderContextOpenGL::drawTextureRect(ZBTexture* texture, float srcX, float srcY, float srcWidth,
                                            float srcHeight, float dstX, float dstY, float dstWidth, float dstHeight,
                                            int32_t blendMode, bool, bool flipVertically)
{
    // Here the destination size is passed on, while scale 1, rotation 0 and alpha 1 are fixed.
    if (auto* gl = asOpenGL(texture))
        gl->drawQuad(srcX, srcY, srcWidth, srcHeight, dstX, dstY, dstWidth, dstHeight, nullptr, -1, -1, nullptr, -1,
                     -1, 1, 1, 0, 1, blendMode, flipVertically);
}

void ZBRenderContextOpenGL::drawTextureMasked(ZBTexture* texture, float srcX, float srcY, float srcWidth,
                                              float srcHeight, float dstX, float dstY, ZBTexture* mask1, float mask1X,
                                              float mask1Y, ZBTexture* mask2, float mask2X, float mask2Y,
                                              float scaleX, float scaleY, float rotationDegrees)
{
    // The caller can't choose alpha or blend mode here: both are passed as 1, without a flip.
    if (auto* gl = asOpenGL(texture))
        gl->drawQuad(srcX, srcY, srcWidth, srcHeight, dstX, dstY, -1, -1, mask1, mask1X, mask1Y, mask2, mask2X,
                     mask2Y, scaleX, scaleY, rotationDegrees, 1, 1, false);
}

void ZBRenderContextOpenGL::drawTextureWithEffect(ZBTexture* texture, float offsetX, float offsetY, float scaleX,
                                                  float scaleY, float rotationDegrees, float alpha,
                                                  bool flipVertically, bool useEffect)
{
    if (auto* gl = asOpenGL(texture))
        gl->drawWithEffect(offsetX, offsetY, scaleX, scaleY, rotationDegrees, alpha, flipVertically, useEffect);
}

bool ZBRenderContextOpenGL::waitForDrawing()
{
    // Blocks until GL has completed every command issued so far in this context, so the result is
    // true each time.
    glFinish();
    return true;
}
