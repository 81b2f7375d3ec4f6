/*
 * Draws a rectangle of the skin's main image, or a decoded cover picture in its place, and turns
 * pointer events into callbacks. A cover goes through takeCoverPicture, which decodes it and swaps
 * the pixels in under the skin lock, to draw, which uploads them into a texture and then drops
 * them. hasArtwork is the switch between the two sides: the setters change it, and draw frees the
 * texture when it finds it zero. For a splitter, dragX and dragY hold the point from which the
 * next delta is measured.
 */
#include "gui_nodes/ZBNodeBackImage.h"

#include <algorithm>
#include <cmath>

#include "common/ZBAttributeMap.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBSkin.h"
#include "gui/ZBTexture.h"
#include "gui_nodes/ZBCoverPicture.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

// Cuts toward zero: 12.9 gives 12 and -0.5 gives 0.
int32_t truncated(float value) { return int32_t(value); }

}  // namespace

ZBNodeBackImage::ZBNodeBackImage(ZBSkin* ownerSkin, ZBDrawNode* parentNode, float imageScale, int32_t id,
                                 int32_t nodeDeck, int32_t param)
    : ZBDrawNode(ownerSkin, parentNode, imageScale, id, nodeDeck, param)
{
    // Virtual calls in a constructor do not reach a derived class, and the qualified name shows
    // it. With null attributes only the base's part has an effect.
    ZBNodeBackImage::readAttributes(nullptr);
}

ZBNodeBackImage::~ZBNodeBackImage() = default;

void ZBNodeBackImage::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (!attributes)
        return;
    isSplitter = attributes->getBool("issplitter", false);
    // The root has no parent and keeps the upX and upY that the base's call left.
    if (parent) {
        upX = float(attributes->getInt("upx", -1));
        upY = float(attributes->getInt("upy", -1));
    }
    // The decoded pixels are dropped after their upload, so a new size needs the file again.
    // Mirrors are left out of this call.
    if (hasArtwork)
        takeCoverPicture(readCoverPicture(artworkPath), artworkPath, artworkInfo, false);
}

void ZBNodeBackImage::setArtworkFromFile(const ZBString& path, const ZBString& info)
{
    takeCoverPicture(readCoverPicture(path), path, info, true);
}

// The mirrors get the undecoded bytes, and each decodes them for its own scale and size. The file
// is therefore read once, however many mirrors there are.
void ZBNodeBackImage::takeCoverPicture(const std::vector<uint8_t>& picture, const ZBString& path,
                                       const ZBString& info, bool onMirrors)
{
    // Decoded outside the lock: the drawing thread must not wait for a decoder.
    ZBDecodedCover cover;
    const bool decoded = decodeCoverPicture(picture, scale, width, height, cover);
    {
        ZBNodeSkinLock lock(skin);
        if (decoded) {
            // A swap exchanges the buffers without copying pixels, so the lock is held only
            // briefly even for a large cover.
            artworkPixels.swap(cover.pixels);
            artworkIsRGBA = cover.fourChannels;
            artworkWidth = cover.width;
            artworkHeight = cover.height;
            hasArtwork = 1;
            artworkPath = path;
            artworkInfo = info;
        } else {
            hasArtwork = 0;
            artworkPixels.swap(cover.pixels);   // left empty by the failed decode
        }
    }
    // An earlier picture that did not reach the drawing thread is freed here, outside the lock.
    cover.pixels = std::vector<uint8_t>();
    if (!onMirrors)
        return;
    for (ZBDrawNode* mirror : mirrors)
        if (auto* image = dynamic_cast<ZBNodeBackImage*>(mirror))
            image->takeCoverPicture(picture, path, info, true);
}

void ZBNodeBackImage::clearArtwork()
{
    {
        // The texture is left to draw, which resets it on the drawing thread. Pixels still waiting
        // for their upload are not shown either, because draw tests hasArtwork first.
        ZBNodeSkinLock lock(skin);
        hasArtwork = 0;
        artworkPath = ZBString();
        artworkInfo = ZBString();
    }
    for (ZBDrawNode* mirror : mirrors)
        if (auto* image = dynamic_cast<ZBNodeBackImage*>(mirror))
            image->clearArtwork();
}

void ZBNodeBackImage::setMaskValue(float value)
{
    {
        // The inner block gives the lock back before the loop, so each mirror's call takes it for
        // itself.
        ZBNodeSkinLock lock(skin);
        maskValue = value;
    }
    for (ZBDrawNode* mirror : mirrors)
        if (auto* image = dynamic_cast<ZBNodeBackImage*>(mirror))
            image->setMaskValue(value);
}

void ZBNodeBackImage::addSplitterOffset(float dx, float dy)
{
    // If the drag point is at x 100 and the application moved the splitter by 5, the point becomes
    // 105, and a pointer at 108 then reports 3 instead of 8. No lock is taken, as draw does not
    // read this point.
    dragX += dx;
    dragY += dy;
}

void ZBNodeBackImage::releaseTexture()
{
    artworkTexture.reset();
    // The flag must go with the texture: the pixels were dropped after the upload, so nothing is
    // left to fill a new texture from.
    hasArtwork = 0;
    artworkPixels = std::vector<uint8_t>();
    ZBDrawNode::releaseTexture();
}

void ZBNodeBackImage::copyFromMaster()
{
    ZBDrawNode::copyFromMaster();
    // A null master and a master of another class both give null here; then only the base's part
    // is copied.
    auto* from = dynamic_cast<ZBNodeBackImage*>(master);
    if (!from)
        return;
    maskValue = from->maskValue;
    // The master's pixels may already be uploaded and dropped, and they were made for the master's
    // size. The cover is therefore read from its file and decoded for this node.
    if (from->hasArtwork)
        takeCoverPicture(readCoverPicture(from->artworkPath), from->artworkPath, from->artworkInfo, false);
    else
        hasArtwork = 0;
    pressCallback = from->pressCallback;
    releaseCallback = from->releaseCallback;
    rightPressCallback = from->rightPressCallback;
    rightReleaseCallback = from->rightReleaseCallback;
    moveCallback = from->moveCallback;
    splitterCallback = from->splitterCallback;
    doubleClickCallback = from->doubleClickCallback;
}

ZBTexture* ZBNodeBackImage::maskTexture(float& yInside) const
{
    return getSkinTexture(float(truncated(maskY)), yInside);
}

void ZBNodeBackImage::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    // The cover's upkeep: the texture follows hasArtwork, and waiting pixels are uploaded once.
    if (!hasArtwork) {
        artworkTexture.reset();
    } else if (!artworkPixels.empty()) {
        // The texture is made at the first upload and filled again by later covers.
        // weak_from_this().lock() gives an owning pointer to the context, or null when no
        // shared_ptr owns it.
        if (!artworkTexture && renderContext)
            artworkTexture = ZBTexture::create(renderContext->weak_from_this().lock(), true, scale);
        if (artworkTexture)
            artworkTexture->initWithOrRefreshData(artworkPixels.data(), int32_t(artworkWidth),
                                                  int32_t(artworkHeight),
                                                  artworkIsRGBA ? ZBTexture::kFormatRGBA : ZBTexture::kFormatRGB,
                                                  false, false);
        // Assigning a new vector gives the memory back, which clear() need not do. The empty
        // vector also marks the upload as done.
        artworkPixels = std::vector<uint8_t>();
    }

    // A coordinate of -1 means no mask, while 0 is a valid place in the mask image.
    const bool masked = maskX > -1.0f && maskY > -1.0f;
    if (artworkTexture && renderContext) {
        if (masked) {
            float maskYInside = 0.0f;
            ZBTexture* mask = maskTexture(maskYInside);
            renderContext->drawTextureMasked(artworkTexture.get(), 0, 0, width, height, originX, originY, mask, maskX,
                                             maskYInside, nullptr, -1, -1, 1, 1, 0);
        } else {
            // The source size is in skin units. A node 40 wide at scale 2 has a cover of 128
            // pixels, because at least 64 units are decoded; the source is then 64 wide and is
            // drawn into 40.
            renderContext->drawTextureRect(artworkTexture.get(), 0, 0, float(artworkWidth) / scale,
                                           float(artworkHeight) / scale, originX, originY, width, height, 1, true,
                                           false);
        }
    } else if (upX > -1.0f && upY > -1.0f) {
        if (masked) {
            float maskYInside = 0.0f;
            ZBTexture* mask = maskTexture(maskYInside);
            drawSkinImageMasked(renderContext, upX, upY, width, height, originX, originY, mask, maskX, maskYInside,
                                nullptr, -1, -1, 1, 1, maskValue > 0 ? maskValue : 0);
        } else if (maskValue > 0) {
            drawSkinImage(renderContext, upX, upY, width, height, originX, originY, 1, 1, 1, maskValue, 1, true);
        } else {
            drawSkinImageRect(renderContext, upX, upY, width, height, originX, originY, -1, -1, 1, true, false);
        }
    }
    // The base comes last, so what it draws lies over this picture.
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}

// The pointer kinds handled here return true even when no callback is set; other kinds return
// false. Pointer 0 serves the main callbacks and the splitter, pointer 1 the right-hand ones.
bool ZBNodeBackImage::onEvent(int32_t kind, int32_t, float px, float py, int32_t pointer, int32_t, int32_t, int32_t,
                              int32_t, int32_t, int16_t, int32_t)
{
    auto press = [&](ZBNodeControlCallback callback) {
        if (callback)
            callback(-1, callbackParam, deck, this);
    };
    auto move = [&](ZBNodeMoveCallback callback, int32_t a, int32_t b) {
        if (callback)
            callback(-1, a, b, pointer, callbackParam, deck, this);
    };
    // The splitter moves by the whole units the pointer went since the last move.
    auto followPointer = [&](float toX, float toY) {
        // With the drag point at 100, a pointer at 100.4 rounds to 0 and the point stays, so slow
        // moves add up. At 100.6 the delta is 1 and is reported.
        const int32_t dx = int32_t(std::lround(toX - dragX));
        const int32_t dy = int32_t(std::lround(toY - dragY));
        if (splitterCallback && (dx != 0 || dy != 0)) {
            // The point is moved before the callback runs, so an addSplitterOffset made during the
            // callback is not overwritten.
            dragX = toX;
            dragY = toY;
            move(splitterCallback, dx, dy);
        }
    };
    switch (kind) {
    case ZBNodeEventPointerDown:
        if (pointer == 0) {
            dragX = px;
            dragY = py;
            splitterHeld = isSplitter;
            press(pressCallback);
        } else if (pointer == 1) {
            press(rightPressCallback);
        }
        return true;
    case ZBNodeEventPointerUp:
        if (pointer == 0) {
            // A busy window may get the release without the moves before it: the splitter
            // still ends where the pointer let go.
            if (splitterHeld)
                followPointer(px, py);
            splitterHeld = 0;
            press(releaseCallback);
        } else if (pointer == 1) {
            press(rightReleaseCallback);
        }
        return true;
    case ZBNodeEventDoubleClick:
        move(doubleClickCallback, truncated(px), truncated(py));
        return true;
    case ZBNodeEventPointerEnter:
    case ZBNodeEventPointerLeave:
        if (isSplitter && skin)
            skin->setCursor(kind == ZBNodeEventPointerEnter ? 4 : 0);
        return true;
    case ZBNodeEventPointerMove: {
        // The move callback is called with or without a button held; only the splitter needs
        // pressed[0].
        move(moveCallback, truncated(px), truncated(py));
        if (isSplitter && pressed[0])
            followPointer(px, py);
        return true;
    }
    default:
        return false;
    }
}

void ZBNodeBackImage::registerMaker()
{
    ZBNodeMakers::setMaker(ZBControlImage, [](const ZBNodeMakeArgs& args) -> std::unique_ptr<ZBDrawNode> {
        return std::make_unique<ZBNodeBackImage>(args.skin, args.parent, args.scale, args.controlId, args.deck, -1);
    });
    ZBNodeMakers::setRootMaker(
        [](const ZBNodeMakeArgs& args, ZBNodeMoveCallback doubleClick) -> std::unique_ptr<ZBDrawNode> {
            // The concrete type is kept until doubleClickCallback is set, as that field belongs to
            // this class.
            auto root = std::make_unique<ZBNodeBackImage>(args.skin, args.parent, args.scale, args.controlId,
                                                          args.deck, -1);
            root->doubleClickCallback = doubleClick;
            return root;
        });
}
