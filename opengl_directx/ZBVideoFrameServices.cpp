/*
 * Draws a window's skin when it has one, and holds the one slot that publishes the mix's output
 * texture.
 */
#include "opengl_directx/ZBVideoFrameServices.h"

#include "gui/ZBSkin.h"

void RenderSkinFrame(double seconds, const std::shared_ptr<ZBRenderContext>& renderContext, ZBSkin* skin)
{
    if (skin)
        skin->renderFrame(float(seconds), renderContext.get());
}

std::atomic<ZBTexture*>& videoMixOutputTexture()
{
    static std::atomic<ZBTexture*> texture{nullptr};
    return texture;
}
