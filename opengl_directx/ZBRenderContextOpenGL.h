#pragma once

#include <memory>

#include "gui/ZBRenderContext.h"

// The render context of the OpenGL engine (engine 0). It keeps no state: every texture operation
// goes to the OpenGL texture, which draws its own quads in the GL context current on the window's
// render thread. Lines do not come through here: the line batch draws them itself on this engine.
class ZBRenderContextOpenGL : public ZBRenderContext {
public:
    // The makers of engine 0: render contexts, textures, the device enumerator and the line
    // batch's GL drawing. Once per process is enough; any thread.
    static void registerMakers();

    bool reservedQuery() override { return false; }
    void clear() override;
    bool setDrawToTexture(ZBTexture* texture, bool begin) override;
    bool readPixels(ZBTexture* texture, uint8_t* buffer, int32_t width, int32_t height) override;
    void drawTexture(ZBTexture* texture, float srcX, float srcY, float srcWidth, float srcHeight, float dstX,
                     float dstY, int32_t blendMode, float scaleX, float scaleY, float rotationDegrees, float alpha,
                     bool extraFlag) override;
    void drawTextureRect(ZBTexture* texture, float srcX, float srcY, float srcWidth, float srcHeight, float dstX,
                         float dstY, float dstWidth, float dstHeight, int32_t blendMode, bool extraFlag,
                         bool flipVertically) override;
    void drawTextureMasked(ZBTexture* texture, float srcX, float srcY, float srcWidth, float srcHeight, float dstX,
                           float dstY, ZBTexture* mask1, float mask1X, float mask1Y, ZBTexture* mask2, float mask2X,
                           float mask2Y, float scaleX, float scaleY, float rotationDegrees) override;
    void drawTextureWithEffect(ZBTexture* texture, float offsetX, float offsetY, float scaleX, float scaleY,
                               float rotationDegrees, float alpha, bool flipVertically, bool useEffect) override;
    void drawLine(float, float, float, float, float, float, float, float, float) override {}
    bool waitForDrawing() override;
};
