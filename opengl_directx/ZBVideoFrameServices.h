#pragma once

#include <atomic>
#include <memory>

class ZBRenderContext;
class ZBSkin;
class ZBTexture;

// The video subsystem's part of a skin window's frame. Until video mixing exists the mix draws
// nothing, the skin frame draws the skin and there are no per-deck renderers to release.
// Render thread.
void RenderVideoMix(double seconds, const std::shared_ptr<ZBRenderContext>& renderContext);
// Draws the skin. The per-frame update does not run here: the window posts it to the GUI thread.
void RenderSkinFrame(double seconds, const std::shared_ptr<ZBRenderContext>& renderContext, ZBSkin* skin);
void DeinitVideoSourceRenderers(const std::shared_ptr<ZBRenderContext>& renderContext);

// The video mix's output texture, shared with the video output window; null while none exists.
std::atomic<ZBTexture*>& videoMixOutputTexture();
