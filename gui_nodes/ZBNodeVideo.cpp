/*
 * Shows a texture produced elsewhere, either directly or through a shared copy that belongs to the
 * node. setVideoTexture applies the texture to this node at once, but for a shared texture it
 * leaves each mirror a pending source, which the mirror's next draw opens. Copies are opened and
 * dropped in draw because graphics objects belong to the drawing thread; the setters merely change
 * pointers. The source of the current copy is remembered so that handing over the same texture
 * every frame does not open it again.
 */
#include "gui_nodes/ZBNodeVideo.h"

#include <memory>

#include "common/ZBVocabulary.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBSkin.h"
#include "gui/ZBTexture.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

// A mirror in an unscaled skin of a scaled master draws the master's pixels in the master's units.
constexpr float kScaledSkin = 1.01f;
// Acquire and release use the same key, so whoever next asks for the mutex with this key can get
// it.
constexpr uint64_t kSyncKey = 0;

}  // namespace

ZBNodeVideo::ZBNodeVideo(ZBSkin* ownerSkin, ZBDrawNode* parentNode, float imageScale, int32_t id, int32_t nodeDeck,
                         int32_t param)
    : ZBDrawNode(ownerSkin, parentNode, imageScale, id, nodeDeck, param)
{
}

ZBNodeVideo::~ZBNodeVideo() = default;

// The lock on this skin ends before the mirrors are visited, so the method holds one skin's lock
// at a time. An old copy is not deleted here: draw sees that it is no longer the texture shown and
// drops it.
void ZBNodeVideo::setVideoTexture(ZBTexture* newTexture, bool flip)
{
    {
        ZBNodeSkinLock lock(skin);
        videoTexture = newTexture;
        flipVertically = flip;
        // Showing the texture itself, the node shows no copy: a source seen again is opened anew.
        ownsTexture = 0;
        lastSource = nullptr;
        pendingSource = nullptr;
    }
    const bool shared = newTexture && newTexture->isShared();
    for (ZBDrawNode* node : mirrors) {
        auto* mirror = dynamic_cast<ZBNodeVideo*>(node);
        if (!mirror)
            continue;
        if (!shared) {
            mirror->setVideoTexture(newTexture, flip);
            continue;
        }
        ZBNodeSkinLock lock(mirror->skin);
        // A mirror already showing a copy of this source keeps it, which spares reopening the
        // texture at every frame.
        if (newTexture != mirror->lastSource) {
            mirror->pendingSource = newTexture;
            mirror->flipVertically = flip;
        }
    }
}

// Only the node's copy is deleted; for a producer's texture just the pointer is cleared. A pending
// source is kept and is still opened by the next draw.
void ZBNodeVideo::releaseTexture()
{
    ownCopy.reset();
    videoTexture = nullptr;
    ownsTexture = 0;
    lastSource = nullptr;   // the copy is gone: the same source is opened again
    ZBDrawNode::releaseTexture();
}

void ZBNodeVideo::copyFromMaster()
{
    ZBDrawNode::copyFromMaster();
    auto* from = dynamic_cast<ZBNodeVideo*>(master);
    if (!from)
        return;
    flipVertically = from->flipVertically;
    pressCallback = from->pressCallback;
    releaseCallback = from->releaseCallback;
    rightPressCallback = from->rightPressCallback;
    rightReleaseCallback = from->rightReleaseCallback;
    moveCallback = from->moveCallback;
    // No texture shown; an earlier copy goes at the next frame, on the drawing thread.
    videoTexture = nullptr;
    ownsTexture = 0;
    pendingSource = nullptr;
    // Forgetting the source lets the next hand-over open it again, even if it is the one shown
    // before.
    lastSource = nullptr;
}

bool ZBNodeVideo::onEvent(int32_t kind, int32_t, float px, float py, int32_t pointer, int32_t, int32_t, int32_t,
                          int32_t, int32_t, int16_t, int32_t)
{
    // The set is built from the current fields at each event, so a changed callback applies from
    // the next event on.
    const ZBNodePointerCallbacks callbacks{pressCallback, releaseCallback, rightPressCallback, rightReleaseCallback,
                                           moveCallback};
    return callbacks.dispatch(*this, kind, px, py, pointer);
}

void ZBNodeVideo::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    if (pendingSource) {
        // A new source replaces the copy of the earlier one, which is released rather than leaked.
        ownCopy.reset();
        bool isShared = false;
        // Opening needs shared ownership of the context, which is obtained from its weak
        // reference. If no copy results, videoTexture is null and the frame shows no video.
        if (renderContext)
            ownCopy = ZBTexture::getOrCreateFromSharedTexture(renderContext->weak_from_this().lock(), pendingSource,
                                                              isShared);
        ownsTexture = isShared && ownCopy;
        videoTexture = ownCopy.get();
        lastSource = pendingSource;
        pendingSource = nullptr;
    } else if (ownCopy && videoTexture != ownCopy.get()) {
        ownCopy.reset();
    }

    if (videoTexture && renderContext) {
        // Pixels divided by the scale give the source size in units. For a mirror at scale 1 of a
        // master at 1.5, a texture 1920 pixels wide counts as 1280 units, and a node 300 wide is
        // drawn 200 wide.
        float pixelScale = videoTexture->scale;
        float unitScale = 1.0f;
        if (master && skin && master->skin && skin->imageScale < kScaledSkin && master->skin->imageScale > kScaledSkin)
            pixelScale = unitScale = master->skin->imageScale;
        const bool shared = videoTexture->isShared();
        // An unshared texture has no mutex to wait for. If the wait for a shared one fails, only
        // the video is left out; the base still draws.
        if (!shared || videoTexture->acquireSync(nullptr, kSyncKey, kSyncTimeoutMs)) {
            renderContext->drawTextureRect(videoTexture, 0, 0, float(videoTexture->getWidth()) / pixelScale,
                                           float(videoTexture->getHeight()) / pixelScale, originX / unitScale,
                                           originY / unitScale, width / unitScale, height / unitScale, 1, false,
                                           flipVertically != 0);
            if (shared)
                videoTexture->releaseSync(nullptr, kSyncKey);
        }
    }
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}

void ZBNodeVideo::registerMaker()
{
    ZBNodeMakers::setMaker(ZBControlVideo, [](const ZBNodeMakeArgs& args) -> std::unique_ptr<ZBDrawNode> {
        return std::make_unique<ZBNodeVideo>(args.skin, args.parent, args.scale, args.controlId, args.deck, -1);
    });
}
