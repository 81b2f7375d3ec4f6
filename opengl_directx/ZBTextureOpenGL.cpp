/*
 * Keeps one OpenGL texture and draws it in two ways: as a 2D quad with up to two masks, or as a
 * quad filling the perspective view of the video mix, with an optional fragment-shader effect. On
 * the buffer path the storage has the picture's exact size and is filled through a pixel buffer;
 * otherwise it is a larger power-of-two square with the picture in one corner, which is why
 * texture coordinates are divided by the allocated size. An effect is only stored when it is set
 * and is compiled by the next drawWithEffect. setDrawToTexture(true) and setDrawToTexture(false)
 * have to come in pairs, as the first pushes matrices that the second pops. GL names are handed to
 * retireGLName together with the context they belong to.
 */
#include "opengl_directx/ZBTextureOpenGL.h"

#include <GL/glu.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/ZBLogging.h"
#include "opengl_directx/ZBGLContextState.h"
#include "opengl_directx/ZBGLShaders.h"

namespace {

// The effect quad fills the 45° 16:9 view at depth 2: 0.829 high each way, 0.829 × 16/9 wide.
constexpr float kEffectHalfWidth = 1.4737778f;
// Half the visible height at distance 2 is 2 × tan(22.5°), about 0.8284, so 0.829 reaches just
// past the edge and leaves no uncovered rim.
constexpr float kEffectHalfHeight = 0.829f;

// Shared by both mask programs. It passes on three separate coordinate sets, because the picture
// and its masks may differ in size and position; the one-mask program does not read the third.
const char* maskVertexSource = R"(#version 120
void main() {
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_TexCoord[1] = gl_MultiTexCoord1;
    gl_TexCoord[2] = gl_MultiTexCoord2;
    gl_Position = gl_ProjectionMatrix * gl_ModelViewMatrix * gl_Vertex;
}
)";

// A mask lets through as much as its darkest reading: its alpha or its mean brightness.
const char* oneMaskFragmentSource = R"(#version 120
uniform sampler2D texture;
uniform sampler2D textureMask;
float maskValue(vec4 mask) {
    return min((mask.r + mask.g + mask.b) / 3.0, mask.a);
}
void main() {
    vec4 result = texture2D(texture, gl_TexCoord[0].xy);
    result.a *= maskValue(texture2D(textureMask, gl_TexCoord[1].xy));
    gl_FragColor = result;
}
)";

const char* twoMaskFragmentSource = R"(#version 120
uniform sampler2D texture;
uniform sampler2D textureMask;
uniform sampler2D textureMask2;
float maskValue(vec4 mask) {
    return min((mask.r + mask.g + mask.b) / 3.0, mask.a);
}
void main() {
    vec4 result = texture2D(texture, gl_TexCoord[0].xy);
    result.a *= min(maskValue(texture2D(textureMask, gl_TexCoord[1].xy)),
                    maskValue(texture2D(textureMask2, gl_TexCoord[2].xy)));
    gl_FragColor = result;
}
)";

GLenum dataFormat(int32_t bytesPerPixel)
{
    switch (bytesPerPixel) {
    case 4:
        return GL_RGBA;
    case 3:
        return GL_RGB;
    default:
        return GL_RED;
    }
}

// Has to stay in step with dataFormat: glTexImage2D gets the results of both for the same picture.
GLint internalFormat(int32_t bytesPerPixel)
{
    switch (bytesPerPixel) {
    case 4:
        return GL_RGBA8;
    case 3:
        return GL_RGB8;
    default:
        return GL_RED;
    }
}

// Doubles from 1 until the value fits: 300 gives 512, 512 stays 512, and 0 or less gives 1. The
// cap at 2^30 stops the loop before another shift would overflow int32_t.
int32_t nextPowerOfTwo(int32_t value)
{
    int32_t side = 1;
    while (side < value && side < (1 << 30))
        side <<= 1;
    return side;
}

// A mask program of the current context, built on first use with its samplers on units 0 to 2.
GLuint maskProgram(bool twoMasks)
{
    ZBGLContextState& state = currentGLContextState();
    GLuint& program = twoMasks ? state.maskProgram2 : state.maskProgram1;
    // A program that could not be built stays 0, so the next call tries again. The caller then
    // passes 0 to glUseProgram and draws with the fixed pipeline.
    if (program == 0) {
        program = sceneInit(twoMasks ? twoMaskFragmentSource : oneMaskFragmentSource, maskVertexSource);
        if (program != 0) {
            // glUniform1i acts on the program in use, and the values stay with the program, so
            // setting them once is enough. The one-mask program has no textureMask2; its location
            // is -1, which GL ignores without an error.
            glUseProgram(program);
            glUniform1i(glGetUniformLocation(program, "texture"), 0);
            glUniform1i(glGetUniformLocation(program, "textureMask"), 1);
            glUniform1i(glGetUniformLocation(program, "textureMask2"), 2);
            glUseProgram(0);
        }
    }
    return program;
}

// Acts on the texture bound to the active unit, so the right one has to be bound first. New
// textures need this call: OpenGL's default minifying filter expects mipmaps, and a texture
// without them would count as incomplete.
void setLinearFilters()
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// The fixed scene of the video mix: a 45° perspective with the given near plane, smooth shading,
// blending and 2D texturing on.
void setSceneState(double nearPlane)
{
    // Overwrites both matrices without saving them; setDrawToTexture pushes them beforehand. The
    // model-view matrix is left as the current one, and the glTranslatef that follows the call
    // there relies on that.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, 16.0 / 9.0, nearPlane, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    setLinearFilters();
}

} // namespace

// Read only in the constructor, so a change affects textures made afterwards and not those that
// already exist.
std::atomic<bool> ZBTextureOpenGL::forceNoBufferPath{false};

// The path is chosen here from GLEW's flags. They are false until GLEW has been initialised, so a
// texture made before that takes the power-of-two path.
ZBTextureOpenGL::ZBTextureOpenGL(bool isDynamic, float textureScale)
    : ZBTexture(isDynamic, textureScale),
      // Both are core since OpenGL 2.1; a loader initialised on a core context lists neither
      // extension, so the version counts as well.
      bufferPath(!forceNoBufferPath.load() && (GLEW_ARB_pixel_buffer_object || GLEW_VERSION_2_1) &&
                 (GLEW_ARB_texture_non_power_of_two || GLEW_VERSION_2_0))
{
    engine = 0;
}

ZBTextureOpenGL::~ZBTextureOpenGL()
{
    // A GL name means something only within its context, so each one is handed over together with
    // glContext instead of being deleted in whatever context is current.
    deleteStorage();
    if (framebuffer)
        retireGLName(glContext, ZBGLNameKind::framebuffer, framebuffer);
    if (effectProgram)
        retireGLName(glContext, ZBGLNameKind::program, effectProgram);
    framebuffer = 0;
    effectProgram = 0;
}

void ZBTextureOpenGL::deleteStorage()
{
    retireGLName(glContext, ZBGLNameKind::texture, textureName);
    retireGLName(glContext, ZBGLNameKind::buffer, pixelBuffer);
    textureName = 0;
    pixelBuffer = 0;
    // With -1 here, the size test in readPixels fails for any real size while there is no storage.
    allocatedWidth = allocatedHeight = -1;
}

bool ZBTextureOpenGL::initWithOrRefreshData(const uint8_t* pixels, int32_t newWidth, int32_t newHeight,
                                            int32_t newFormat, bool, bool)
{
    // Checked before any field changes, so a refused call leaves the earlier picture in place. The
    // render target and sharing flags are unnamed because they have no effect in this engine.
    const int32_t bytes = bytesPerPixel(newFormat);
    if (bytes <= 0 || newWidth < 0 || newHeight < 0)
        return false;
    // The cast comes first, so the product is worked out in pointer width. On a 64-bit system
    // 40000 × 20000 × 4 gives 3,200,000,000, which would not fit in int32_t.
    const GLsizeiptr byteCount = GLsizeiptr(newWidth) * newHeight * bytes;
    // Only a hint to the driver: unlike in the Direct3D texture, one that is not dynamic can be
    // refilled too.
    const GLenum usage = dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    // A missing texture name forces new storage even when size and format match, for example after
    // an earlier attempt produced no texture.
    if (newWidth != width || newHeight != height || newFormat != format || textureName == 0) {
        width = newWidth;
        height = newHeight;
        format = newFormat;
        deleteStorage();
        // Has to follow deleteStorage, which needs the context that owns the old names. The new
        // names belong to the context current now, and that may be a different one.
        glContext = currentGLContext();
        if (bufferPath) {
            allocatedWidth = width;
            allocatedHeight = height;
            glGenBuffers(1, &pixelBuffer);
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixelBuffer);
            glBufferData(GL_PIXEL_UNPACK_BUFFER, byteCount, nullptr, usage);
            // While a buffer is bound here, GL takes the pixel pointer of glTexImage2D as an
            // offset into it. Without this unbinding, the nullptr below would mean "read from
            // offset 0" and not "no pixels".
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        } else {
            // Both sides come from the longer one: a 300×200 picture gets 512×512 storage, and its
            // right edge lies at u = 300/512, about 0.586.
            allocatedWidth = allocatedHeight = nextPowerOfTwo(std::max(width, height));
        }
        glGenTextures(1, &textureName);
        glBindTexture(GL_TEXTURE_2D, textureName);
        setLinearFilters();
        // Clamped to the edge texels: Mesa's GL_CLAMP blends the border colour into every edge,
        // which would darken the rim of each skin picture.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Allocates without filling. On the power-of-two path uploads write only the picture's
        // corner, so the rest stays undefined and must not be shown.
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat(bytes), allocatedWidth, allocatedHeight, 0, dataFormat(bytes),
                     GL_UNSIGNED_BYTE, nullptr);
    }
    if (textureName == 0)
        return false;
    // Storage without a picture is a success; its contents are undefined until pixels are uploaded
    // or drawn.
    if (!pixels)
        return true;
    // Rows of three bytes a pixel are packed, not padded to four.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (bufferPath) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixelBuffer);
        // Giving the whole buffer anew lets the driver supply fresh memory instead of waiting
        // until the GPU has read the previous picture. The nullptr in glTexSubImage2D is then
        // offset 0 in this buffer.
        glBufferData(GL_PIXEL_UNPACK_BUFFER, byteCount, pixels, usage);
        glBindTexture(GL_TEXTURE_2D, textureName);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, dataFormat(bytes), GL_UNSIGNED_BYTE, nullptr);
        // Left bound, the buffer would turn the pointers of later uploads from ordinary memory
        // into offsets.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    } else {
        glBindTexture(GL_TEXTURE_2D, textureName);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, dataFormat(bytes), GL_UNSIGNED_BYTE, pixels);
    }
    return true;
}

bool ZBTextureOpenGL::initDrawToTexture(int32_t targetWidth, int32_t targetHeight, int32_t targetFormat, bool)
{
    // Targets are offered only where the storage has exactly the requested size, which readPixels
    // also demands.
    if (!bufferPath)
        return false;
    const int32_t bytes = bytesPerPixel(targetFormat);
    if (bytes <= 0 || targetWidth < 0 || targetHeight < 0)
        return false;
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    {
        // The target starts out as zeros and not as undefined memory. At 1920×1080 with four bytes
        // a pixel this takes about 8 MB, freed when the block ends; if it cannot be had, the call
        // returns false before anything has changed. An empty size passes null, as there is
        // nothing to upload.
        std::vector<uint8_t> zeros;
        try {
            zeros.assign(size_t(targetWidth) * size_t(targetHeight) * size_t(bytes), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (!initWithOrRefreshData(zeros.empty() ? nullptr : zeros.data(), targetWidth, targetHeight, targetFormat,
                                   true, false))
            return false;
    }
    GLint previousRenderbuffer = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
    // Only the newest framebuffer is kept; the one before would otherwise be lost.
    retireGLName(glContext, ZBGLNameKind::framebuffer, framebuffer);
    framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textureName, 0);
    // Asks about the framebuffer bound at this moment, so it has to come before the earlier
    // binding is restored.
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!complete)
        ZBLOG("Could not attach texture to framebuffer");
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previousRenderbuffer));
    // Restored on success and failure alike, since the caller may be in the middle of drawing into
    // another framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    if (!complete) {
        // A target nothing can be drawn into is no target: the caller hears so.
        retireGLName(glContext, ZBGLNameKind::framebuffer, framebuffer);
        framebuffer = 0;
        return false;
    }
    return true;
}

bool ZBTextureOpenGL::setDrawToTexture(bool begin)
{
    if (begin) {
        // The caller's matrices come back at the end, whatever it was drawing (the 2D skin state
        // included).
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        // Framebuffer and viewport are read before they are replaced, each into a single member.
        // Begin calls on one texture therefore do not nest: a second one would overwrite what the
        // end call has to restore.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glGetIntegerv(GL_VIEWPORT, savedViewport);
        glViewport(0, 0, width, height);
        setSceneState(0.1);
        // Moves the scene to depth 2, where the effect quad's half sizes just fill the view.
        glTranslatef(0, 0, -2);
        glDepthMask(GL_TRUE);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(savedFramebuffer));
        glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
        // Begin does not save the clear colour, shading, hint, blending or texturing. They are set
        // to fixed values here, so a caller that used others has to set them again.
        glClearColor(0, 0, 0, 1);
        glShadeModel(GL_SMOOTH);
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        setLinearFilters();
        // Each pop undoes the push made at begin on the stack of the same mode; an end without a
        // begin would take a matrix that belongs to the caller.
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    return false;
}

// glReadPixels reads the framebuffer bound for reading and not this texture, so the call belongs
// between the begin and end of setDrawToTexture. Row 0 of the buffer is the bottom row of the
// framebuffer.
bool ZBTextureOpenGL::readPixels(uint8_t* buffer, int32_t readWidth, int32_t readHeight)
{
    if (!buffer)
        return false;
    if (readWidth != allocatedWidth || readHeight != allocatedHeight) {
        // The guard keeps a negative size away from the cast: -1 as size_t would be a huge length
        // for memset.
        if (readWidth > 0 && readHeight > 0)
            std::memset(buffer, 0, size_t(readWidth) * size_t(readHeight) * 4);
        readBackLines.log("failed: glReadPixels size differs from requested size");
        return false;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, readWidth, readHeight, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
    return true;
}

bool ZBTextureOpenGL::loadFromFile(const char* utf8Path, int32_t fileFormat)
{
    return uploadImageFile(utf8Path, fileFormat);
}

bool ZBTextureOpenGL::setShaderEffect(const char* source, const char* entryPoint)
{
    // GLSL always starts at main: the entry point only has to be named.
    if (!source || !entryPoint || !*source)
        return false;
    // Only stored, because compiling needs a current context; drawWithEffect does it on its next
    // call. An earlier source that is still waiting is replaced.
    effectSource.assign(source);
    effectPending = true;
    return true;
}

// Draws a part of the picture in the caller's 2D projection, turned and scaled about the centre of
// the source-sized quad. With a mask the quad has the size of the source part, and dstWidth,
// dstHeight and flipVertically play no part. Model-view matrix and current program do not survive
// unchanged in the same way: the matrix is pushed and popped, while the program is left at 0.
void ZBTextureOpenGL::drawQuad(float srcX, float srcY, float srcWidth, float srcHeight, float dstX, float dstY,
                               float dstWidth, float dstHeight, ZBTexture* mask1, float mask1X, float mask1Y,
                               ZBTexture* mask2, float mask2X, float mask2Y, float scaleX, float scaleY,
                               float rotationDegrees, float alpha, int32_t blendMode, bool flipVertically)
{
    if (textureName == 0 || srcWidth <= 0 || srcHeight <= 0)
        return;
    auto* firstMask = dynamic_cast<ZBTextureOpenGL*>(mask1);
    // A second mask counts only beside a first. If the first is dropped below for want of a
    // texture, secondMask may stay set, but the drawing reads it only inside the branch for the
    // first.
    auto* secondMask = firstMask ? dynamic_cast<ZBTextureOpenGL*>(mask2) : nullptr;
    if (firstMask && firstMask->textureName == 0)
        firstMask = nullptr;
    if (secondMask && secondMask->textureName == 0)
        secondMask = nullptr;
    const float s = scale;
    // The texture holds scale pixels for each unit the caller counts in, so positions and sizes
    // are multiplied alike. With scale 2, a 100×50 part becomes a quad of 200×100.
    const float E = srcWidth * s, F = srcHeight * s;

    struct MaskCoordinates {
        float u = 0, v = 0, du = 0, dv = 0;
    };
    // The mask is laid over the quad pixel for pixel and not stretched to fit. With scale 1, a
    // quad 200 wide and a mask stored 400 wide, x = 50 gives u from 0.125 to 0.625.
    const auto maskCoordinates = [&](ZBTextureOpenGL* mask, float x, float y) {
        MaskCoordinates c;
        c.u = s * x / float(mask->allocatedWidth);
        c.v = s * y / float(mask->allocatedHeight);
        c.du = E / float(mask->allocatedWidth);
        c.dv = F / float(mask->allocatedHeight);
        return c;
    };
    MaskCoordinates m1, m2;
    if (firstMask)
        m1 = maskCoordinates(firstMask, mask1X, mask1Y);
    if (secondMask)
        m2 = maskCoordinates(secondMask, mask2X, mask2Y);

    // Every picture reaches a texture with straight alpha (canvases are un-premultiplied on the
    // way), so the premultiplied mode blends straight as well: counting the colour once more
    // would brighten every soft edge, and both engines show the same picture.
    if (blendMode == 1 || blendMode == 2) {
        // Other modes keep the blend function and colour that are current, so alpha is not applied
        // for them here.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1, 1, 1, alpha);
    }
    if (firstMask)
        glUseProgram(maskProgram(secondMask != nullptr));

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The last call acts on the corners first: the quad is centred on the origin, scaled, turned
    // and then moved into place. A 100×50 quad at (10, 20) with scale 1 thus turns about (60, 45).
    glTranslatef(E / 2 + dstX * s, F / 2 + dstY * s, 0);
    glRotatef(rotationDegrees, 0, 0, 1);
    glScalef(scaleX, scaleY, 1);
    glTranslatef(-E / 2, -F / 2, 0);

    // With storage 512 wide and scale 1, srcX = 30 and srcWidth = 60 give u from 0.0586 to 0.1758.
    const float uMin = s * srcX / float(allocatedWidth), vMin = s * srcY / float(allocatedHeight);
    const float uMax = uMin + E / float(allocatedWidth), vMax = vMin + F / float(allocatedHeight);

    glActiveTexture(GL_TEXTURE0);
    // The 2D drawing state turns texturing off; a quad always shows its texture.
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textureName);
    // Changes enlarging only; shrinking stays linear. The filter is stored in the texture object
    // and not in the draw, so it is set back after the quad.
    if (nearestFilter)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    if (firstMask) {
        glActiveTexture(GL_TEXTURE1);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, firstMask->textureName);
        if (secondMask) {
            glActiveTexture(GL_TEXTURE2);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, secondMask->textureName);
        }
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        glBegin(GL_QUADS);
        // The same factors of 0 or 1 pick the corner's position and its place in each texture.
        // Coordinates have to come before glVertex2f, which emits the vertex with the values
        // current at that moment.
        for (const auto& corner : corners) {
            glMultiTexCoord2f(GL_TEXTURE0, uMin + (uMax - uMin) * corner[0], vMin + (vMax - vMin) * corner[1]);
            glMultiTexCoord2f(GL_TEXTURE1, m1.u + m1.du * corner[0], m1.v + m1.dv * corner[1]);
            if (secondMask)
                glMultiTexCoord2f(GL_TEXTURE2, m2.u + m2.du * corner[0], m2.v + m2.dv * corner[1]);
            glVertex2f(E * corner[0], F * corner[1]);
        }
        glEnd();
        // Units left enabled would take part in later fixed-function quads that have no mask.
        if (secondMask) {
            glActiveTexture(GL_TEXTURE2);
            glDisable(GL_TEXTURE_2D);
        }
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_2D);
        // Filter and binding calls act on the active unit, so the filter reset at the end reaches
        // this picture only from unit 0.
        glActiveTexture(GL_TEXTURE0);
    } else {
        // A negative size stands for the source's own: dstWidth = -1 with srcWidth = 100 and scale
        // 2 gives 200. Zero is taken as it is and gives an empty quad.
        const float c = (dstWidth < 0 ? srcWidth : dstWidth) * s;
        const float S = (dstHeight < 0 ? srcHeight : dstHeight) * s;
        // Flipping exchanges the two v values only; the quad stays where it is.
        const float top = flipVertically ? vMax : vMin, bottom = flipVertically ? vMin : vMax;
        glBegin(GL_QUADS);
        glTexCoord2f(uMin, top);
        glVertex2f(0, 0);
        glTexCoord2f(uMax, top);
        glVertex2f(c, 0);
        glTexCoord2f(uMax, bottom);
        glVertex2f(c, S);
        glTexCoord2f(uMin, bottom);
        glVertex2f(0, S);
        glEnd();
    }
    glPopMatrix();
    glUseProgram(0);
    if (nearestFilter)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Replaces the program with one built from effectSource and looks up its uniforms; a context has
// to be current. If building gives 0, the locations become -1 and effectPending is cleared all the
// same, so a faulty source is not compiled again each frame.
void ZBTextureOpenGL::compileEffect()
{
    retireGLName(glContext ? glContext : currentGLContext(), ZBGLNameKind::program, effectProgram);
    effectProgram = sceneInit(effectSource.c_str(), nullptr);
    if (!glContext)
        glContext = currentGLContext();
    // GL also returns -1 for a uniform the program does not use, and setting location -1 does
    // nothing, so an effect may leave out any of these inputs.
    const auto location = [this](const char* name) {
        return effectProgram ? glGetUniformLocation(effectProgram, name) : -1;
    };
    uniformTexture = location("texture");
    uniformMask = location("textureMask");
    uniformMix = location("mix_");
    uniformDeltaTime = location("deltaTime");
    uniformTotalTime = location("totalTime");
    if (shaderInputUniforms) {
        uniformResolution = location("_uiResolution");
        uniformTime = location("_uiTime");
        uniformTimeDelta = location("_uiTimeDelta");
        uniformFrame = location("_uiFrame");
        uniformFrameRate = location("_uiFrameRate");
        uniformSampleRate = location("_uiSampleRate");
    } else {
        // Cleared so that no location from an earlier program remains.
        uniformResolution = uniformTime = uniformTimeDelta = uniformFrame = uniformFrameRate = uniformSampleRate = -1;
    }
    effectPending = false;
}

// glUniform calls act on the program in use, so effectProgram has to be current before this runs.
// With no program they would raise GL errors, which is why the caller tests for 0.
void ZBTextureOpenGL::setEffectUniforms(bool withMask)
{
    glUniform1f(uniformMix, mix);
    glUniform1f(uniformDeltaTime, deltaTime);
    glUniform1f(uniformTotalTime, totalTime);
    if (shaderInputUniforms) {
        glUniform3f(uniformResolution, params.iResolution[0], params.iResolution[1], params.iResolution[2]);
        glUniform1f(uniformTime, params.iTime);
        glUniform1f(uniformTimeDelta, params.iTimeDelta);
        glUniform1i(uniformFrame, params.iFrame);
        glUniform1f(uniformFrameRate, params.iFrameRate);
        glUniform1f(uniformSampleRate, params.iSampleRate);
    }
    // A sampler's value is the number of a texture unit; 0 and 1 match the units on which
    // drawWithEffect binds picture and mask.
    glUniform1i(uniformTexture, 0);
    if (withMask)
        glUniform1i(uniformMask, 1);
}

void ZBTextureOpenGL::drawWithEffect(float offsetX, float offsetY, float scaleX, float scaleY, float rotationDegrees,
                                     float alpha, bool flipVertically, bool useEffect)
{
    if (textureName == 0 || width <= 0 || height <= 0)
        return;
    // Compiled here because a context is current while drawing. This happens even when useEffect
    // is false.
    if (effectPending && !effectSource.empty())
        compileEffect();
    auto* mask = dynamic_cast<ZBTextureOpenGL*>(maskTexture);
    if (mask && mask->textureName == 0)
        mask = nullptr;
    if (useEffect) {
        // If the effect has no program, this selects 0 and the picture is drawn by the fixed
        // pipeline without the effect.
        glUseProgram(effectProgram);
        if (effectProgram)
            setEffectUniforms(mask != nullptr);
    } else {
        glUseProgram(0);
    }
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textureName);
    if (nearestFilter)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // An effect program reads the mask through its own sampler; without a program, the enabled
    // unit 1 takes part in fixed-function texturing.
    if (mask) {
        glActiveTexture(GL_TEXTURE1);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, mask->textureName);
        if (nearestFilter)
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glActiveTexture(GL_TEXTURE0);
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, alpha);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -2);
    // Offsets count in half quad sizes: offsetX = 1 moves the picture by half its width, and 2
    // moves it just out of the view. Scaling and turning come first, about the quad's own centre.
    glTranslatef(offsetX * kEffectHalfWidth, offsetY * kEffectHalfHeight, 0);
    glRotatef(rotationDegrees, 0, 0, 1);
    glScalef(scaleX, scaleY, 1);

    // Flipping mirrors the corner heights and leaves the texture coordinates alone. Unflipped, v =
    // 0 is at the top, so the first uploaded row appears uppermost.
    const float t = flipVertically ? -1.0f : 1.0f;
    // Both are 1 on the buffer path; on the other they cut off the unused part of the power-of-two
    // storage.
    const float uMax = float(width) / float(allocatedWidth), vMax = float(height) / float(allocatedHeight);
    const float corners[4][4] = {{-kEffectHalfWidth, kEffectHalfHeight * t, 0, 0},
                                 {kEffectHalfWidth, kEffectHalfHeight * t, uMax, 0},
                                 {kEffectHalfWidth, -kEffectHalfHeight * t, uMax, vMax},
                                 {-kEffectHalfWidth, -kEffectHalfHeight * t, 0, vMax}};
    glBegin(GL_QUADS);
    for (const auto& corner : corners) {
        glMultiTexCoord2f(GL_TEXTURE0, corner[2], corner[3]);
        if (mask)
            glMultiTexCoord2f(GL_TEXTURE1, corner[2], corner[3]);
        glVertex2f(corner[0], corner[1]);
    }
    glEnd();

    // The filter belongs to the mask's texture, so it has to be set back while unit 1 is still
    // active. Unit 0 is selected afterwards for the picture's own reset below.
    if (mask) {
        glActiveTexture(GL_TEXTURE1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
    }
    glPopMatrix();
    glUseProgram(0);
    if (nearestFilter)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}
