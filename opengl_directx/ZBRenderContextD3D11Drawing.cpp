// The drawing routines of the Direct3D-shaped render context: the textured quad behind the three
// skin draws, the effect quad of the video mix and the frame's line batch.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "common/ZBLogging.h"
#include "opengl_directx/ZBRenderContextD3D11.h"
#include "opengl_directx/ZBShaderSources.h"
#include "opengl_directx/ZBTextureDirect3D11.h"
#include "platform/GfxMath.h"

using namespace platform::gfx;

// Turns skin draws into batched triangles and sends them to the device context. The three skin
// draws meet in drawQuad, which appends corners already in clip space to the current run;
// flushQuads has the device context call back into drawHeldBackQuads, which issues one draw for
// the run and empties it. The effect draw bypasses the batch and draws its own strip at once
// through the shared quad and constant buffers. Lines gather in processor memory until flushLines,
// which must come last in a frame: it sends the final run, lays the lines on top and restarts the
// per-frame buffer list.
#define D3DLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

// Nine floats, 36 bytes, which is also the stride given to setVertexBuffer. A change here has to
// be matched in quadInputLayout and the vertex shader's inputs.
struct QuadVertex {
    float x, y, z;
    float u0, v0;   // the texture
    float u1, v1;   // mask 1
    float u2, v2;   // mask 2
};
static_assert(sizeof(QuadVertex) == 36);

// Copied byte for byte into the constant buffer, so the field order is the shader's. The matrix
// takes 64 bytes and the two groups of four floats 16 each, 96 in all; Direct3D wants constant
// buffer sizes in multiples of 16.
struct QuadConstants {
    Matrix matFinal;
    float colorFinal[4];
    float mix_, deltaTime, totalTime, aux_;
};
static_assert(sizeof(QuadConstants) == 96);

struct LineConstants {
    Matrix matFinal;
    float colorFinal[4];
};
static_assert(sizeof(LineConstants) == 80);

constexpr float kPi = 3.14159265358979323846f;
// The effect quad: a 16:9 rectangle that a 45-degree camera at this distance sees whole.
constexpr float kEffectHalfWidth = 8.0f / 3.0f, kEffectHalfHeight = 1.5f;
// Half the view's height at this distance is 3.62 * tan(22.5 degrees), about 1.4995, so a half
// height of 1.5 just fills the target at scale 1.
constexpr float kEffectCameraDistance = 3.62f;

struct TextureRect {
    float uMin = 0, vMin = 0, uMax = 0, vMax = 0;
};

// Texels to texture coordinates: x 16 and width 32 in a 64-texel texture give uMin 0.25 and uMax
// 0.75. The sizes are divisors and must not be zero.
TextureRect rectIn(float textureWidth, float textureHeight, float x, float y, float width, float height)
{
    TextureRect rect;
    rect.uMin = x / textureWidth;
    rect.vMin = y / textureHeight;
    rect.uMax = rect.uMin + width / textureWidth;
    rect.vMax = rect.vMin + height / textureHeight;
    return rect;
}

TextureRect rectIn(const ZBTexture* texture, float x, float y, float width, float height)
{
    // A missing mask gives an all-zero rectangle, so drawQuad can fill the mask coordinates
    // without asking whether there is a mask; the size test also keeps zero out of the division.
    if (!texture || texture->allocatedWidth <= 0 || texture->allocatedHeight <= 0)
        return {};
    return rectIn(float(texture->allocatedWidth), float(texture->allocatedHeight), x, y, width, height);
}

// Scaling, then rotation about z (+x towards +y), then the translation; each left out when it
// changes nothing.
Matrix worldMatrix(float scaleX, float scaleY, float rotationDegrees, float x, float y)
{
    // Built from the last step backwards: multiply applies its left operand first, so each new
    // factor goes on the left. Swapping the operands would scale or turn the translation as well.
    Matrix world = translation(x, y, 0);
    if (rotationDegrees != 0)
        world = multiply(rotationZ(rotationDegrees * kPi / 180.0f), world);
    if (scaleX != 1 || scaleY != 1)
        world = multiply(scaling(scaleX, scaleY, 1), world);
    return world;
}

// 1.0 gives 255 and 0.5 gives 127.5, rounded to 128. The mask keeps the low eight bits, so a value
// outside 0 to 1 wraps round and does not saturate.
uint8_t colourByte(float value)
{
    return uint8_t(std::lround(value * 255.0f) & 0xff);
}

// The engine number is what makes the static_cast valid. Null and textures of another engine both
// come back as null, so callers need one test for the two cases.
ZBTextureDirect3D11* asD3D11(ZBTexture* texture)
{
    return texture && texture->engine == 1 ? static_cast<ZBTextureDirect3D11*>(texture) : nullptr;
}

} // namespace

// Passing the height as the bottom and 0 as the top turns y downwards. With a 100 x 100 view, (0,
// 0) lands at clip (-1, 1) and (50, 50) at (0, 0).
Matrix ZBRenderContextD3D11::viewProjection() const
{
    return orthographicOffCenterLH(0, float(viewWidth), float(viewHeight), 0, 0, 1);
}

// Serves the effect quad alone; held-back runs have buffers of their own. Each buffer is made when
// missing, so after a failure the next call tries again for just what is not there.
bool ZBRenderContextD3D11::makeQuadBuffers()
{
    if (!quadConstantBuffer &&
        device->createBuffer({sizeof(QuadConstants), Usage::defaultUsage, bindConstantBuffer, 0}, nullptr,
                             &quadConstantBuffer) != Result::ok)
        return false;
    if (!quadVertexBuffer &&
        device->createBuffer({4 * sizeof(QuadVertex), Usage::dynamic, bindVertexBuffer, cpuAccessWrite}, nullptr,
                             &quadVertexBuffer) != Result::ok)
        return false;
    return true;
}

// The run of quads held back: what they share, and their corners, two triangles a quad in the
// order a strip of four draws them, already placed in clip space.
struct ZBRenderContextD3D11::QuadBatching {
    // The shared pointers keep the views and the shader alive between drawQuad and the later draw,
    // even if a texture gives up its own reference meanwhile.
    struct Run {
        std::shared_ptr<ShaderResourceView> image, mask1, mask2;
        std::shared_ptr<PixelShader> pixelShader;
        bool pointMagnification = false;
        float alpha = 1, mix = 0, deltaTime = 0, totalTime = 0;
        std::vector<QuadVertex> vertices;

        // Compares everything that one draw call can set only once; the vertices are left out
        // because they are what differs. Any new per-draw state must be added here, or quads would
        // be drawn with the state of the run's first quad.
        bool drawsLike(const Run& other) const
        {
            return image == other.image && mask1 == other.mask1 && mask2 == other.mask2 &&
                   pixelShader == other.pixelShader && pointMagnification == other.pointMagnification &&
                   alpha == other.alpha && mix == other.mix && deltaTime == other.deltaTime &&
                   totalTime == other.totalTime;
        }
    };
    // The buffers of one run's draw. Each run of a frame has its own: a buffer the rasterizer has
    // yet to read is not written again before the frame is shown, which would make the driver
    // finish the frame so far first.
    struct Buffers {
        std::shared_ptr<Buffer> vertices, constants;
        size_t capacity = 0;   // vertices
    };
    // More runs than this in a frame use the buffers again from the first.
    static constexpr size_t kMaxBuffers = 512;

    Run run;
    // Indexed by the run's number within the frame and grown on demand. flushLines sets
    // nextBuffers back to 0, so the next frame reuses these entries.
    std::vector<Buffers> buffers;
    size_t nextBuffers = 0;
};

// Works in four steps: choose the views and shader, send the current run if this quad cannot join
// it, work out the texture coordinates, then append six placed vertices. Nothing reaches the
// device for this quad until the run is sent.
void ZBRenderContextD3D11::drawQuad(ZBTexture* texture, float srcX, float srcY, float srcWidth, float srcHeight,
                                    float dstX, float dstY, float dstWidth, float dstHeight, ZBTexture* mask1,
                                    float mask1X, float mask1Y, ZBTexture* mask2, float mask2X, float mask2Y,
                                    float scaleX, float scaleY, float rotationDegrees, float alpha, int32_t, bool,
                                    bool)
{
    ZBTextureDirect3D11* image = asD3D11(texture);
    if (!device || !image) {
        missingQuadLines.log("error: draw: device(%X) / texture(%X) is null (2)", unsigned(uintptr_t(device.get())),
                             unsigned(uintptr_t(texture)));
        return;
    }
    if (srcWidth <= 0 || srcHeight <= 0 || !image->shaderView || !immediateContext)
        return;
    // Only a negative size means the source's size. A destination of zero stays zero and gives a
    // quad without area.
    const float w = dstWidth < 0 ? srcWidth : dstWidth;
    const float h = dstHeight < 0 ? srcHeight : dstHeight;
    ZBTextureDirect3D11* firstMask = asD3D11(mask1);
    ZBTextureDirect3D11* secondMask = asD3D11(mask2);
    // A mask that has no view yet counts as no mask, so the shader chosen below never expects a
    // mask whose slot holds something else in its place.
    if (firstMask && !firstMask->shaderView)
        firstMask = nullptr;
    if (secondMask && !secondMask->shaderView)
        secondMask = nullptr;

    // From the atlas only when the source lies inside the picture: outside it, the picture's own
    // texture repeats its edge.
    if (!textureAtlas)
        textureAtlas = std::make_shared<ZBTextureAtlas>(device, immediateContext);
    ZBTextureAtlas::Place atlasPlace;
    const bool inside = srcX >= 0 && srcY >= 0 && srcX + srcWidth <= float(image->allocatedWidth) &&
                        srcY + srcHeight <= float(image->allocatedHeight);
    const bool fromAtlas = inside && textureAtlas->find(*image, framesDrawn, &atlasPlace);
    const std::shared_ptr<ShaderResourceView>& imageView = fromAtlas ? textureAtlas->view() : image->shaderView;

    QuadBatching::Run quad;
    // Slots without a mask take the picture's own view. That leaves no slot empty, and unmasked
    // quads of the same view still compare equal in drawsLike.
    quad.image = imageView;
    quad.mask1 = firstMask ? firstMask->shaderView : imageView;
    quad.mask2 = secondMask ? secondMask->shaderView : imageView;
    quad.pixelShader = secondMask ? PShaderMask2 : firstMask ? PShaderMask1 : PShaderNormal;
    quad.pointMagnification = image->nearestFilter;
    quad.alpha = alpha;
    quad.mix = image->mix;
    quad.deltaTime = image->deltaTime;
    quad.totalTime = image->totalTime;
    if (!quadBatching)
        quadBatching = std::make_shared<QuadBatching>();
    QuadBatching::Run& run = quadBatching->run;
    // The old run must go out before this quad is stored, which keeps the drawing order. Sending
    // it empties run.vertices, so the next test then starts a new run.
    if (!run.vertices.empty() && !run.drawsLike(quad))
        flushQuads();
    if (run.vertices.empty()) {
        // Hands the emptied vector's storage to the new run before the move assignment replaces
        // it, so its capacity carries over and a run need not allocate again.
        quad.vertices = std::move(run.vertices);
        run = std::move(quad);
    }

    const float atlasSize = float(ZBTextureAtlas::kSize);
    // In the atlas the source is shifted by the picture's place: a picture at x 128 drawn from
    // srcX 8 starts at atlas texel 136. The division is then by the atlas size and not by the
    // picture's own.
    const TextureRect tex =
        fromAtlas ? rectIn(atlasSize, atlasSize, atlasPlace.x + srcX, atlasPlace.y + srcY, srcWidth, srcHeight)
                  : rectIn(image, srcX, srcY, srcWidth, srcHeight);
    // Mask rectangles use the source size, not the destination size, so one source texel stays
    // matched to one mask texel however far the quad is stretched.
    const TextureRect m1 = rectIn(firstMask, mask1X, mask1Y, srcWidth, srcHeight);
    const TextureRect m2 = rectIn(secondMask, mask2X, mask2Y, srcWidth, srcHeight);
    // Right top, left top, right bottom, left bottom, with y down. Centring the corners on the
    // origin makes scaling and rotation act about the middle: dstX 10 and w 20 put the centre at
    // 20, and a scale of 2 then covers 0 to 40.
    const QuadVertex corners[4] = {
        {w / 2, -h / 2, 0, tex.uMax, tex.vMin, m1.uMax, m1.vMin, m2.uMax, m2.vMin},
        {-w / 2, -h / 2, 0, tex.uMin, tex.vMin, m1.uMin, m1.vMin, m2.uMin, m2.vMin},
        {w / 2, h / 2, 0, tex.uMax, tex.vMax, m1.uMax, m1.vMax, m2.uMax, m2.vMax},
        {-w / 2, h / 2, 0, tex.uMin, tex.vMax, m1.uMin, m1.vMax, m2.uMin, m2.vMax},
    };
    const Matrix place =
        multiply(worldMatrix(scaleX, scaleY, rotationDegrees, dstX + w / 2, dstY + h / 2), viewProjection());
    // Two triangles sharing the edge between corners 1 and 2, both wound the same way. Separate
    // triangles are needed because one strip would join neighbouring quads of the run.
    for (const int corner : {0, 1, 2, 2, 1, 3}) {
        QuadVertex vertex = corners[corner];
        const float in[4] = {vertex.x, vertex.y, vertex.z, 1};
        float out[4];
        transform(place, in, out);
        // The fourth component can be dropped: an orthographic projection of a scaled, turned and
        // moved point leaves it at 1.
        vertex.x = out[0];
        vertex.y = out[1];
        vertex.z = out[2];
        run.vertices.push_back(vertex);
    }
    // Marked only after the corners are stored, so whichever context call comes next finds a
    // complete quad to send.
    immediateContext->markHeldBackWork();
}

void ZBRenderContextD3D11::flushQuads()
{
    // The device context runs the held-back work once, with its mark cleared.
    if (immediateContext)
        immediateContext->sendHeldBackWork();
}

// Reached through the device context's held-back work, not called by the drawing routines
// directly. It takes the next entry of the buffer list, uploads the run, draws it and puts back
// the sampler and topology it changed.
void ZBRenderContextD3D11::drawHeldBackQuads()
{
    if (!quadBatching || quadBatching->run.vertices.empty())
        return;
    QuadBatching& batching = *quadBatching;
    QuadBatching::Run& run = batching.run;
    // Whatever happens below, the run is gone: the next quad starts a new one.
    struct Emptied {
        QuadBatching::Run& run;
        ~Emptied()
        {
            run.vertices.clear();
            run.image = run.mask1 = run.mask2 = nullptr;
            run.pixelShader = nullptr;
        }
    } emptied{run};
    if (!device || !immediateContext)
        return;
    if (batching.nextBuffers >= QuadBatching::kMaxBuffers)
        batching.nextBuffers = 0;
    // The list may reallocate here, so the reference to the entry is taken only afterwards.
    if (batching.buffers.size() <= batching.nextBuffers)
        batching.buffers.resize(batching.nextBuffers + 1);
    QuadBatching::Buffers& buffers = batching.buffers[batching.nextBuffers++];
    const size_t count = run.vertices.size();
    if (buffers.capacity < count) {
        // At least doubles, so slowly growing runs do not remake the buffer each time: from 6
        // vertices, a run of 18 gives 18, and a later run of 24 gives 36. Capacity stays 0 until
        // the new buffer exists, so a failed creation is tried again when the entry is next used.
        const size_t capacity = std::max(count, buffers.capacity * 2);
        buffers.vertices.reset();
        buffers.capacity = 0;
        if (device->createBuffer({unsigned(capacity * sizeof(QuadVertex)), Usage::dynamic, bindVertexBuffer,
                                  cpuAccessWrite},
                                 nullptr, &buffers.vertices) != Result::ok)
            return;
        buffers.capacity = capacity;
    }
    if (!buffers.constants && device->createBuffer({sizeof(QuadConstants), Usage::defaultUsage, bindConstantBuffer, 0},
                                                   nullptr, &buffers.constants) != Result::ok)
        return;

    MappedSubresource mapped;
    // Discarding gives up the old contents, so only the first count vertices are defined after the
    // copy; the draw below uses exactly that many.
    if (immediateContext->map(*buffers.vertices, MapType::writeDiscard, &mapped) != Result::ok)
        return;
    std::memcpy(mapped.data, run.vertices.data(), count * sizeof(QuadVertex));
    immediateContext->unmap(*buffers.vertices);

    // The corners are placed already.
    QuadConstants constants;
    constants.matFinal = identity();
    constants.colorFinal[0] = constants.colorFinal[1] = constants.colorFinal[2] = 1;
    constants.colorFinal[3] = run.alpha;
    constants.mix_ = run.mix;
    constants.deltaTime = run.deltaTime;
    constants.totalTime = run.totalTime;
    constants.aux_ = 0;
    immediateContext->updateSubresource(*buffers.constants, &constants);

    // The linear sampler is the resting state of slot 0. The returns above all come before this
    // change, so none of them has to restore it.
    if (run.pointMagnification)
        immediateContext->setPSSampler(0, pointMagSampler);
    immediateContext->setInputLayout(quadInputLayout);
    immediateContext->setVertexShader(VShader);
    immediateContext->setPixelShader(run.pixelShader);
    immediateContext->setVSConstantBuffer(0, buffers.constants);
    immediateContext->setVertexBuffer(buffers.vertices, sizeof(QuadVertex), 0);
    immediateContext->setPrimitiveTopology(Topology::triangleList);
    immediateContext->setPSShaderResource(0, run.image);
    immediateContext->setPSShaderResource(1, run.mask1);
    immediateContext->setPSShaderResource(2, run.mask2);
    immediateContext->draw(unsigned(count), 0);
    // Direct3D does not allow a texture to be a shader input and the render target at once, so the
    // slots are cleared in case one of these pictures is drawn into next.
    for (int slot = 0; slot < 3; ++slot)
        immediateContext->setPSShaderResource(slot, nullptr);
    // Left as a single quad's draw leaves it.
    immediateContext->setPrimitiveTopology(Topology::triangleStrip);
    if (run.pointMagnification)
        immediateContext->setPSSampler(0, linearSampler);
}

void ZBRenderContextD3D11::drawTexture(ZBTexture* texture, float srcX, float srcY, float srcWidth, float srcHeight,
                                       float dstX, float dstY, int32_t blendMode, float scaleX, float scaleY,
                                       float rotationDegrees, float alpha, bool extraFlag)
{
    drawQuad(texture, srcX, srcY, srcWidth, srcHeight, dstX, dstY, -1, -1, nullptr, 0, 0, nullptr, 0, 0, scaleX,
             scaleY, rotationDegrees, alpha, blendMode, extraFlag, false);
}

void ZBRenderContextD3D11::drawTextureRect(ZBTexture* texture, float srcX, float srcY, float srcWidth,
                                           float srcHeight, float dstX, float dstY, float dstWidth, float dstHeight,
                                           int32_t blendMode, bool extraFlag, bool flipVertically)
{
    drawQuad(texture, srcX, srcY, srcWidth, srcHeight, dstX, dstY, dstWidth, dstHeight, nullptr, 0, 0, nullptr, 0,
             0, 1, 1, 0, 1, blendMode, extraFlag, flipVertically);
}

void ZBRenderContextD3D11::drawTextureMasked(ZBTexture* texture, float srcX, float srcY, float srcWidth,
                                             float srcHeight, float dstX, float dstY, ZBTexture* mask1, float mask1X,
                                             float mask1Y, ZBTexture* mask2, float mask2X, float mask2Y, float scaleX,
                                             float scaleY, float rotationDegrees)
{
    drawQuad(texture, srcX, srcY, srcWidth, srcHeight, dstX, dstY, -1, -1, mask1, mask1X, mask1Y, mask2, mask2X,
             mask2Y, scaleX, scaleY, rotationDegrees, 1, 1, true, false);
}

// Needs effectConstantBuffer to exist. The whole block is zeroed first because a discarding map
// leaves it undefined, and the buffer may be larger than this effect's own block.
void ZBRenderContextD3D11::writeEffectInputs(ZBTextureDirect3D11& texture)
{
    MappedSubresource mapped;
    if (immediateContext->map(*effectConstantBuffer, MapType::writeDiscard, &mapped) != Result::ok)
        return;
    const size_t size = effectConstantBuffer->desc().byteWidth;
    auto* block = static_cast<uint8_t*>(mapped.data);
    std::memset(block, 0, size);
    const ZBShaderParams& params = texture.params;
    const struct {
        int32_t offset;
        const void* value;
        size_t bytes;
    } inputs[] = {
        {texture.offsetResolution, params.iResolution, sizeof params.iResolution},
        {texture.offsetTime, &params.iTime, 4},
        {texture.offsetTimeDelta, &params.iTimeDelta, 4},
        {texture.offsetFrame, &params.iFrame, 4},
        {texture.offsetFrameRate, &params.iFrameRate, 4},
        {texture.offsetSampleRate, &params.iSampleRate, 4},
    };
    for (const auto& input : inputs)
        if (input.offset >= 0 && size_t(input.offset) + input.bytes <= size)
            std::memcpy(block + input.offset, input.value, input.bytes);
    immediateContext->unmap(*effectConstantBuffer);
}

// Draws at once, in a space with y up seen by a perspective camera, so a positive rotation turns
// the opposite way on screen from the skin quads, whose y runs down.
void ZBRenderContextD3D11::drawTextureWithEffect(ZBTexture* texture, float offsetX, float offsetY, float scaleX,
                                                 float scaleY, float rotationDegrees, float alpha, bool, bool)
{
    ZBTextureDirect3D11* image = asD3D11(texture);
    if (!device || !image) {
        missingEffectLines.log("error: draw: device(%X) / texture(%X) is null (1)",
                               unsigned(uintptr_t(device.get())), unsigned(uintptr_t(texture)));
        return;
    }
    if (image->width < 1 || image->height < 1 || !image->shaderView)
        return;
    const bool pointMagnification = image->nearestFilter;
    if (pointMagnification)
        immediateContext->setPSSampler(0, pointMagSampler);

    if (image->effectPending) {
        // Cleared before compiling, so a source that fails is not compiled again each frame;
        // without an effect shader the picture is drawn with PShaderNormal.
        image->effectPending = false;
        ShaderBlob code;
        if (compileShader(true, device.get(), image->effectSource.c_str(), image->effectEntryPoint.c_str(),
                          &image->effectShader, nullptr, &code))
            image->readEffectGlobals(&code);
    }

    immediateContext->setInputLayout(quadInputLayout);
    immediateContext->setVertexShader(VShader);
    immediateContext->setPixelShader(image->effectShader ? image->effectShader : PShaderNormal);
    if (!makeQuadBuffers()) {
        if (pointMagnification)
            immediateContext->setPSSampler(0, linearSampler);
        return;
    }
    immediateContext->setVSConstantBuffer(0, quadConstantBuffer);
    bool writeInputs = false;
    if (image->shaderInputUniforms && image->globalsSize >= 1) {
        // An effect with a larger block than the buffer has gets a buffer of its size.
        if (effectConstantBuffer && effectConstantBuffer->desc().byteWidth < unsigned(image->globalsSize))
            effectConstantBuffer.reset();
        if (!effectConstantBuffer)
            device->createBuffer({unsigned(image->globalsSize), Usage::dynamic, bindConstantBuffer, cpuAccessWrite},
                                 nullptr, &effectConstantBuffer);
        writeInputs = effectConstantBuffer != nullptr;
    }
    immediateContext->setPSConstantBuffer(0, writeInputs ? effectConstantBuffer : quadConstantBuffer);

    // The picture may fill only part of its texture: 1920 texels in an allocation of 2048 end at u
    // 0.9375.
    const float uMax = float(image->width) / float(image->allocatedWidth);
    const float vMax = float(image->height) / float(image->allocatedHeight);
    MappedSubresource mapped;
    // The extents are remembered only after a successful write, so a failed map is tried again at
    // the next draw. Code that replaces quadVertexBuffer must also set them back to -1, or the new
    // buffer would be drawn without corners written to it.
    if ((uMax != effectQuadU || vMax != effectQuadV) &&
        immediateContext->map(*quadVertexBuffer, MapType::writeDiscard, &mapped) == Result::ok) {
        auto* vertices = static_cast<QuadVertex*>(mapped.data);
        vertices[0] = {kEffectHalfWidth, -kEffectHalfHeight, 0, uMax, vMax, 0, 0, 0, 0};
        vertices[1] = {-kEffectHalfWidth, -kEffectHalfHeight, 0, 0, vMax, 0, 0, 0, 0};
        vertices[2] = {kEffectHalfWidth, kEffectHalfHeight, 0, uMax, 0, 0, 0, 0, 0};
        vertices[3] = {-kEffectHalfWidth, kEffectHalfHeight, 0, 0, 0, 0, 0, 0, 0};
        immediateContext->unmap(*quadVertexBuffer);
        effectQuadU = uMax;
        effectQuadV = vMax;
    }

    // Offsets count in halves of the quad: offsetX 1 moves the centre to where the right edge was,
    // and a positive offsetY moves it up.
    const Matrix world = worldMatrix(scaleX, scaleY, rotationDegrees, offsetX * kEffectHalfWidth,
                                     offsetY * kEffectHalfHeight);
    const Matrix view = lookAtLH({0, 0, -kEffectCameraDistance}, {0, 0, 0}, {0, 1, 0});
    const Matrix projection = perspectiveFovLH(kPi / 4, 16.0f / 9.0f, 0.1f, 100.0f);
    QuadConstants constants;
    constants.matFinal = multiply(multiply(world, view), projection);
    constants.colorFinal[0] = constants.colorFinal[1] = constants.colorFinal[2] = 1;
    constants.colorFinal[3] = alpha;
    constants.mix_ = image->mix;
    constants.deltaTime = image->deltaTime;
    constants.totalTime = image->totalTime;
    constants.aux_ = 0;
    if (writeInputs)
        writeEffectInputs(*image);

    immediateContext->setVertexBuffer(quadVertexBuffer, sizeof(QuadVertex), 0);
    immediateContext->setPrimitiveTopology(Topology::triangleStrip);
    immediateContext->updateSubresource(*quadConstantBuffer, &constants);
    ZBTextureDirect3D11* mask = asD3D11(image->maskTexture);
    immediateContext->setPSShaderResource(0, image->shaderView);
    immediateContext->setPSShaderResource(1, mask && mask->shaderView ? mask->shaderView : image->shaderView);
    immediateContext->setPSShaderResource(2, image->shaderView);
    immediateContext->draw(4, 0);
    for (int slot = 0; slot < 3; ++slot)
        immediateContext->setPSShaderResource(slot, nullptr);
    if (pointMagnification)
        immediateContext->setPSSampler(0, linearSampler);
}

// Touches no device: it only appends four vertices, a rectangle lineWidth wide around the segment.
// The count therefore stays a multiple of four, which the index pattern relies on.
void ZBRenderContextD3D11::drawLine(float x1, float y1, float x2, float y2, float red, float green, float blue,
                                    float alpha, float lineWidth)
{
    if (lineCount + 4 > lineCapacity) {
        // Starts at 1024 vertices, enough for 256 lines, and doubles from there. If memory runs
        // out, this line is dropped and the batch gathered so far stays as it was.
        int32_t capacity = lineCapacity ? lineCapacity * 2 : 1024;
        while (capacity < lineCount + 4)
            capacity *= 2;
        LineVertex* grown = new (std::nothrow) LineVertex[size_t(capacity)];
        if (!grown)
            return;
        if (lineCount > 0)
            std::memcpy(grown, lineVertices.get(), size_t(lineCount) * sizeof(LineVertex));
        lineVertices.reset(grown);
        lineCapacity = capacity;
    }
    const uint8_t r = colourByte(red), g = colourByte(green), b = colourByte(blue), a = colourByte(alpha);
    float nx = 0, ny = 0;
    const float dx = x2 - x1, dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Half the width along the segment's normal: (0, 0) to (10, 0) at width 2 gives the normal (0,
    // 1) and corners at y 1 and -1. A segment of no length skips the division and becomes a
    // rectangle without area.
    if (length > 0) {
        nx = -dy / length * lineWidth / 2;
        ny = dx / length * lineWidth / 2;
    }
    LineVertex* at = &lineVertices[size_t(lineCount)];
    at[0] = {x1 + nx, y1 + ny, {r, g, b, a}};
    at[1] = {x1 - nx, y1 - ny, {r, g, b, a}};
    at[2] = {x2 + nx, y2 + ny, {r, g, b, a}};
    at[3] = {x2 - nx, y2 - ny, {r, g, b, a}};
    lineCount += 4;
}

// Runs at each flush that has lines but builds only what is missing. If one of the two shaders or
// the layout is absent, all three are made again; a failure leaves the layout unset, so the next
// flush tries once more.
bool ZBRenderContextD3D11::makeLinePipeline()
{
    if (!VShaderLine || !PShaderLine || !lineInputLayout) {
        const char* source = getLineShaderSourceHLSL();
        ShaderBlob vertexCode;
        if (!compileShader(false, device.get(), source, "VShaderLine", nullptr, &VShaderLine, &vertexCode) ||
            !compileShader(true, device.get(), source, "PShaderLine", &PShaderLine, nullptr, nullptr))
            return false;
        // Mirrors LineVertex: the position fills bytes 0 to 7 and the colour follows at byte 8,
        // read as four values from 0 to 1.
        const InputElement layout[] = {
            {"POSITION", 0, Format::r32g32Float, 0},
            {"COLOR", 0, Format::rgba8Unorm, appendAligned},
        };
        if (device->createInputLayout(layout, 2, vertexCode, &lineInputLayout) != Result::ok) {
            D3DLOG("error: CreateInputLayout failed");
            return false;
        }
    }
    return lineConstantBuffer ||
           device->createBuffer({sizeof(LineConstants), Usage::defaultUsage, bindConstantBuffer, 0}, nullptr,
                                &lineConstantBuffer) == Result::ok;
}

// Expects a positive multiple of four. The index pattern depends only on the number of lines, so
// it is written once here and only the vertices are uploaded each frame.
bool ZBRenderContextD3D11::growLineBuffers(int32_t vertices)
{
    lineVertexBuffer.reset();
    lineIndexBuffer.reset();
    lineVertexBufferCapacity = 0;
    if (device->createBuffer({unsigned(vertices) * unsigned(sizeof(LineVertex)), Usage::dynamic, bindVertexBuffer,
                              cpuAccessWrite},
                             nullptr, &lineVertexBuffer) != Result::ok)
        return false;
    lineVertexBufferCapacity = vertices;
    // 16-bit indices reach 16,384 lines; a larger frame takes 32-bit ones rather than wrap round.
    const bool wide = vertices > 65536;
    // Six indices for each four vertices: 1024 vertices need 1536 indices, 3072 bytes at 16 bits.
    const size_t indexCount = size_t(vertices) / 4 * 6;
    const size_t indexBytes = wide ? 4 : 2;
    std::unique_ptr<uint8_t[]> indices(new (std::nothrow) uint8_t[indexCount * indexBytes]);
    if (!indices) {
        lineVertexBuffer.reset();
        lineVertexBufferCapacity = 0;
        return false;
    }
    for (size_t quad = 0; quad < size_t(vertices) / 4; ++quad) {
        const uint32_t first = uint32_t(quad * 4);
        // The same two triangles as a skin quad: the second line has first 4 and gives 4, 5, 6, 6,
        // 5, 7.
        const uint32_t six[6] = {first, first + 1, first + 2, first + 2, first + 1, first + 3};
        for (int i = 0; i < 6; ++i) {
            if (wide)
                reinterpret_cast<uint32_t*>(indices.get())[quad * 6 + size_t(i)] = six[i];
            else
                reinterpret_cast<uint16_t*>(indices.get())[quad * 6 + size_t(i)] = uint16_t(six[i]);
        }
    }
    const SubresourceData initial{indices.get(), 0};
    if (device->createBuffer({unsigned(indexCount * indexBytes), Usage::defaultUsage, bindIndexBuffer, 0}, &initial,
                             &lineIndexBuffer) != Result::ok) {
        D3DLOG("error: cannot create index buffer (D3D)");
        // The index buffer is still null here, so flushLines sees the pair as unusable and calls
        // this again for the next batch.
        return false;
    }
    lineIndexFormat = wide ? Format::r32Uint : Format::r16Uint;
    return true;
}

void ZBRenderContextD3D11::flushLines()
{
    // Sent before the lines, so lines lie over the frame's quads whatever the order of the calls.
    // It must also precede the reset of nextBuffers, or the last run would overwrite a buffer this
    // frame has already used.
    flushQuads();
    // This and the reset below stand before the test for lines because a frame without lines has
    // to count as well.
    ++framesDrawn;
    if (quadBatching)
        quadBatching->nextBuffers = 0;
    if (lineCount == 0)
        return;
    const int32_t count = lineCount;
    lineCount = 0;   // the batch is emptied whatever happens below
    if (!device || !immediateContext || !makeLinePipeline())
        return;
    const bool buffersHoldBatch = lineVertexBuffer && lineIndexBuffer && lineVertexBufferCapacity >= count;
    if (!buffersHoldBatch && !growLineBuffers(count))
        return;
    MappedSubresource mapped;
    if (immediateContext->map(*lineVertexBuffer, MapType::writeDiscard, &mapped) != Result::ok)
        return;
    std::memcpy(mapped.data, lineVertices.get(), size_t(count) * sizeof(LineVertex));
    immediateContext->unmap(*lineVertexBuffer);

    LineConstants constants;
    constants.matFinal = viewProjection();
    constants.colorFinal[0] = 1;
    constants.colorFinal[1] = 0;
    constants.colorFinal[2] = 0;
    constants.colorFinal[3] = 1;
    immediateContext->updateSubresource(*lineConstantBuffer, &constants);
    immediateContext->setInputLayout(lineInputLayout);
    immediateContext->setVertexShader(VShaderLine);
    immediateContext->setPixelShader(PShaderLine);
    immediateContext->setVSConstantBuffer(0, lineConstantBuffer);
    immediateContext->setPSConstantBuffer(0, lineConstantBuffer);
    immediateContext->setVertexBuffer(lineVertexBuffer, sizeof(LineVertex), 0);
    immediateContext->setIndexBuffer(lineIndexBuffer, lineIndexFormat, 0);
    immediateContext->setPrimitiveTopology(Topology::triangleList);
    // Counts from this batch and not from the buffers, which may be larger after an earlier frame:
    // 8 vertices draw 12 indices.
    immediateContext->drawIndexed(unsigned(count / 4 * 6), 0, 0);
}
