/*
 * Builds an off-screen GL target through GLX: the constructor makes a context current on a tiny
 * pbuffer, then attaches a texture of the asked size to a framebuffer object that receives the
 * drawing. A step that fails returns early with framebuffer still 0, which ok() reports, and the
 * destructor releases whatever had been made. GL calls act on the calling thread's current
 * context, so draw, read back and destroy on the constructing thread. GLEW's header has to precede
 * any that includes gl.h, as glx.h does.
 */
#include <GL/glew.h>

#include "tests/support/LegacyGLTarget.h"

#include <GL/glx.h>

#include "opengl_directx/ZBGLShaders.h"

void* sharedGLTestDisplay()
{
    // A failed open is kept too: later calls return the same null without trying again.
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

LegacyGLTarget::LegacyGLTarget(int targetWidth, int targetHeight) : width(targetWidth), height(targetHeight)
{
    auto* x = static_cast<Display*>(sharedGLTestDisplay());
    display = x;
    if (!x)
        return;
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
                              GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(x, DefaultScreen(x), attributes, &count);
    if (!configs || count == 0)
        return;
    const GLXFBConfig config = configs[0];
    XFree(configs);
    GLXContext made = glXCreateNewContext(x, config, GLX_RGBA_TYPE, nullptr, True);
    context = made;
    // One pixel is enough, as the pbuffer only serves to make the context current.
    const int surfaceAttributes[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
    surface = glXCreatePbuffer(x, config, surfaceAttributes);
    if (!made || !surface || !glXMakeContextCurrent(x, surface, surface, made) || !initGLEW())
        return;
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteFramebuffers(1, &framebuffer);
        framebuffer = 0;
        return;
    }
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom is height and top is 0, so y = 0 is the top row, which readBack returns last.
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

LegacyGLTarget::~LegacyGLTarget()
{
    auto* x = static_cast<Display*>(display);
    if (!x)
        return;
    // The GL names can be deleted only while their context is current; otherwise they go with the
    // context, which shares with no other.
    if (context && glXGetCurrentContext() == context) {
        if (framebuffer)
            glDeleteFramebuffers(1, &framebuffer);
        if (colour)
            glDeleteTextures(1, &colour);
        glXMakeContextCurrent(x, None, None, nullptr);
    }
    if (surface)
        glXDestroyPbuffer(x, surface);
    if (context)
        glXDestroyContext(x, static_cast<GLXContext>(context));
}

void LegacyGLTarget::finish() { glFinish(); }

std::vector<uint8_t> LegacyGLTarget::readBack()
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}
