#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class ZBRenderWindow;
class ZBTexture;

// The drawing back end of one skin window: clears the window, draws textured quads (plain, from a
// source rectangle, through masks, or with a texture's shader effect in a perspective scene),
// batches thick lines, switches drawing into a texture and reads textures back. The back ends
// (OpenGL, engine 0; Direct3D-shaped, engine 1) live above this library and register a maker per
// engine at start-up; tests register recording ones.
//
// Owned through shared pointers: the render window holds it, per-frame callbacks and overlay items
// get copies. Drawing calls come from the window's drawing thread only.
//
// Shared meaning of the draw parameters: source rectangles are in the texture's logical pixels; a
// destination width or height below 0 means the source's; scale and rotation act about the centre
// of the destination rectangle (positive degrees turn +x towards +y); blend mode 1 is straight
// alpha, 2 premultiplied; extraFlag is ignored by every back end.
class ZBRenderContext : public std::enable_shared_from_this<ZBRenderContext> {
public:
    // Makes the context of an engine for a window's device index.
    using Maker = std::function<std::shared_ptr<ZBRenderContext>(int32_t deviceIndex, ZBRenderWindow* window)>;

    virtual ~ZBRenderContext() = default;

    virtual bool reservedQuery() { return false; }
    // Clears the current render target to opaque black.
    virtual void clear() = 0;
    // While begun, every draw goes into the texture; answers what the texture answers.
    virtual bool setDrawToTexture(ZBTexture* texture, bool begin) = 0;
    // The texture's pixels as 4-byte RGBA rows.
    virtual bool readPixels(ZBTexture* texture, uint8_t* buffer, int32_t width, int32_t height) = 0;
    // The source rectangle at its own size, top left at (dstX, dstY).
    virtual void drawTexture(ZBTexture* texture, float srcX, float srcY, float srcWidth, float srcHeight,
                             float dstX, float dstY, int32_t blendMode, float scaleX, float scaleY,
                             float rotationDegrees, float alpha, bool extraFlag) = 0;
    // The source rectangle stretched into the destination rectangle; no scale or rotation, alpha 1.
    virtual void drawTextureRect(ZBTexture* texture, float srcX, float srcY, float srcWidth, float srcHeight,
                                 float dstX, float dstY, float dstWidth, float dstHeight, int32_t blendMode,
                                 bool extraFlag, bool flipVertically) = 0;
    // The source rectangle at its own size with one or two masks cutting its alpha (mask2 only
    // together with mask1); mask offsets are the mask pixels over the quad's top left corner.
    virtual void drawTextureMasked(ZBTexture* texture, float srcX, float srcY, float srcWidth, float srcHeight,
                                   float dstX, float dstY, ZBTexture* mask1, float mask1X, float mask1Y,
                                   ZBTexture* mask2, float mask2X, float mask2Y, float scaleX, float scaleY,
                                   float rotationDegrees) = 0;
    // The whole texture filling a 16:9 view of a perspective scene, moved by offsets in half-view
    // units, scaled and rotated about its centre, through the texture's effect when asked.
    virtual void drawTextureWithEffect(ZBTexture* texture, float offsetX, float offsetY, float scaleX,
                                       float scaleY, float rotationDegrees, float alpha, bool flipVertically,
                                       bool useEffect) = 0;
    // Adds a line to the frame's line batch (drawn at the end of the frame; OpenGL draws none).
    virtual void drawLine(float x1, float y1, float x2, float y2, float red, float green, float blue,
                          float alpha, float lineWidth) = 0;
    // Waits until the device has carried out everything drawn so far, so that what a draw costs
    // on the device can be read off a clock around it. False when the back end cannot wait.
    virtual bool waitForDrawing() { return false; }

    // A new context of the engine (0 OpenGL, 1 Direct3D-shaped), or an empty pointer when the
    // engine has no maker. The context's engine is set to the engine asked for. Any thread.
    static std::shared_ptr<ZBRenderContext> create(int32_t engine, int32_t deviceIndex, ZBRenderWindow* window);
    // Start-up (and tests): the maker of an engine; an empty maker removes it. Any thread.
    static void registerMaker(int32_t engine, Maker maker);

    // 0 OpenGL, 1 Direct3D-shaped; -1 until create sets it.
    int32_t engine = -1;
};
