#pragma once

#include <atomic>
#include <memory>

class ZBRenderContext;
class ZBSkin;
class ZBTexture;

// The video subsystem's part of a skin window's frame besides the video mix (ZBVideoMix.h).
// Render thread.
//
// Draws the skin. The per-frame update does not run here: the window posts it to the GUI thread.
void RenderSkinFrame(double seconds, const std::shared_ptr<ZBRenderContext>& renderContext, ZBSkin* skin);

// The video mix's output texture, shared with the video output window; null while none exists.
std::atomic<ZBTexture*>& videoMixOutputTexture();
// Deletes the video output window's copy of the mix's output (before the output goes). Any
// render thread.
void releaseVideoMixOutputCopies();
