/*
 * Turns a platter picture with the play time and reports left drags on it as track movement.
 * setPlayTime turns seconds into platterAngle, which draw uses for the platter and, if asked, for
 * the cover. A cover passes through two stages: takeCoverPicture decodes it and leaves the pixels
 * in artworkPixels under the skin lock, then draw uploads them to artworkTexture and empties the
 * buffer. artworkLoaded links the two sides: once it is false, the next visible draw drops the
 * texture. Play time and covers are handed on to the mirrors, which otherwise handle their own
 * events.
 */
#include "gui_nodes/ZBNodeJogWheel.h"

#include <algorithm>
#include <cmath>

#include "common/ZBAttributeMap.h"
#include "common/ZBTextUtils.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBSkin.h"
#include "gui/ZBTexture.h"
#include "gui_nodes/ZBCoverPicture.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

constexpr double kSampleRate = 44100.0;
constexpr int32_t kStraightAlpha = 1;

}  // namespace

ZBNodeJogWheel::ZBNodeJogWheel(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
}

ZBNodeJogWheel::~ZBNodeJogWheel() = default;

void ZBNodeJogWheel::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (!attributes)
        return;
    const ZBAttributeMap& a = *attributes;
    positions = a.getInt("positions", -1);
    // The defaults are the base's upX and upY, so the base call above has to come first.
    wheelImageX = a.getFloat("transparentwheelx", upX);
    wheelImageY = a.getFloat("transparentwheely", upY);
    defaultImageX = a.getFloat("defimgx", -1.0f);
    defaultImageY = a.getFloat("defimgy", -1.0f);
    showArtwork = a.getBool("showartwork", false);
    spinArtwork = a.getBool("spinartwork", false);
    clipArtwork = a.getBool("clipartwork", false);
    clipArtworkSize = a.getFloat("clipartworksize", 1.0f);
    // The node's size may have changed: a shown cover is decoded again to fit.
    if (artworkLoaded)
        takeCoverPicture(readCoverPicture(artworkPath), artworkPath, artworkText, false);
    clipMaskDirty = true;
}

void ZBNodeJogWheel::setPlayTime(double seconds, int32_t newRpm)
{
    ZBNodeSkinLock lock(skin);
    // At 33, 0.45 s is a quarter turn, so the angle is 90; at 45, one second is 0.75 turns, or
    // 270. Taking the floor also brings negative times into range: -0.45 s gives -0.25 turns and
    // an angle of 270.
    const double turns = newRpm == 33 ? seconds / 60.0 * 100.0 / 3.0 : seconds / 60.0 * newRpm;
    double angle = (turns - std::floor(turns)) * 360.0;
    // With 8 positions the step is 45 degrees, and an angle of 100 drops to 90. The test also
    // keeps 0 and the default -1 out of the division.
    if (positions > 1) {
        const double step = 360.0 / positions;
        angle = std::floor(angle / step) * step;
    }
    platterAngle = angle;
    rpm = newRpm;
    // The mirrors are written directly under the lock already held, with the angle as stepped by
    // this node's positions, not by their own.
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeJogWheel*>(mirror)) {
            other->rpm = newRpm;
            other->platterAngle = angle;
        }
}

void ZBNodeJogWheel::setArtworkFromFile(const ZBString& path, const ZBString& text)
{
    // The file is read once here; the mirrors receive the same bytes and each decodes them for its
    // own scale and size.
    takeCoverPicture(readCoverPicture(path), path, text, true);
}

void ZBNodeJogWheel::takeCoverPicture(const std::vector<uint8_t>& picture, const ZBString& path,
                                      const ZBString& text, bool onMirrors)
{
    // Decoded outside the lock (when the caller does not hold it): drawing must not wait for a
    // decoder. The loader checks the picture's header before decoding anything.
    ZBDecodedCover cover;
    const bool decoded = decodeCoverPicture(picture, scale, width, height, cover);
    {
        ZBNodeSkinLock lock(skin);
        artworkLoaded = decoded;
        // Pixels, layout, width and height change under one lock because draw hands them to the
        // texture together; a mismatch would make it read the buffer with the wrong dimensions.
        artworkPixels.swap(cover.pixels);
        if (decoded) {
            artworkLayout = cover.fourChannels;
            artworkWidth = int32_t(cover.width);
            artworkHeight = int32_t(cover.height);
            // readAttributes passes artworkPath and artworkText themselves as path and text, so
            // these lines can assign a string to itself. Do not empty the members before this
            // point.
            artworkPath = path;
            artworkText = text;
        }
    }
    // A picture that never reached the drawing thread is freed here, outside the lock.
    cover.pixels = std::vector<uint8_t>();
    if (!onMirrors)
        return;
    for (ZBDrawNode* mirror : mirrors)
        if (auto* wheel = dynamic_cast<ZBNodeJogWheel*>(mirror))
            wheel->takeCoverPicture(picture, path, text, true);
}

void ZBNodeJogWheel::clearArtwork()
{
    {
        ZBNodeSkinLock lock(skin);
        // The texture is left alone here, as it belongs to the drawing thread; draw drops it when
        // it finds this flag false.
        artworkLoaded = false;
        artworkPath = ZBString();
        artworkText = ZBString();
    }
    for (ZBDrawNode* mirror : mirrors)
        if (auto* wheel = dynamic_cast<ZBNodeJogWheel*>(mirror))
            wheel->clearArtwork();
}

void ZBNodeJogWheel::releaseTexture()
{
    artworkTexture.reset();
    // The pixels were given up after their upload, so nothing is left to fill a new texture from
    // and the cover has to count as not loaded.
    artworkLoaded = false;
    ZBDrawNode::releaseTexture();
}

void ZBNodeJogWheel::copyFromMaster()
{
    ZBDrawNode::copyFromMaster();
    auto* from = dynamic_cast<ZBNodeJogWheel*>(master);
    if (!from)
        return;
    platterAngle = from->platterAngle;
    rpm = from->rpm;
    onPress = from->onPress;
    onRelease = from->onRelease;
    onMove = from->onMove;
}

double ZBNodeJogWheel::samplesPerDegree() const
{
    // A whole turn is 1.8 s of the track at 33 1/3 rpm (220.5 samples a degree).
    const double minutesPerTurn = rpm == 33 ? 3.0 / 100.0 : 1.0 / rpm;
    return minutesPerTurn * 60.0 * kSampleRate / 360.0;
}

double ZBNodeJogWheel::pointerAngle(float px, float py) const
{
    return angleBetweenPoints(width / 2.0, height / 2.0, px, py, true);
}

bool ZBNodeJogWheel::onEvent(int32_t kind, int32_t, float px, float py, int32_t pointer, int32_t, int32_t,
                             int32_t, int32_t, int32_t, int16_t, int32_t)
{
    // A mirror answers its own events: the deck hears of them through the copied callbacks.
    if (!visible)
        return false;
    switch (kind) {
    case ZBNodeEventPointerDown:
        if (pointer == 0) {
            // Remembered even without an onPress, so that the first move is measured from the
            // point of touch.
            lastPointerAngle = pointerAngle(px, py);
            if (onPress)
                onPress(-1, callbackParam, deck, this);
        }
        return true;
    case ZBNodeEventPointerUp:
        if (pointer == 0 && onRelease)
            onRelease(-1, callbackParam, deck, this);
        return true;
    case ZBNodeEventPointerMove: {
        // Movement without the left button held is not taken, unlike the other pointer events.
        if (!pressed[0])
            return false;
        const double angle = pointerAngle(px, py);
        // Clockwise is positive; across the 0/360 seam the short way round counts.
        double turned = lastPointerAngle - angle;
        // From 5 to 355 degrees the difference is -350, which becomes 10 degrees clockwise; at 33
        // that is reported as 2205 samples.
        if (turned > 180.0)
            turned -= 360.0;
        else if (turned < -180.0)
            turned += 360.0;
        // Moved on even when no onMove is set, so each event covers only the turn since the one
        // before.
        lastPointerAngle = angle;
        if (onMove)
            onMove(int32_t(std::lrint(turned * samplesPerDegree())), int32_t(px), int32_t(py), pointer,
                   callbackParam, deck, this);
        return true;
    }
    case ZBNodeEventDoubleClick:
    case ZBNodeEventPointerEnter:
    case ZBNodeEventPointerLeave:
        return true;
    default:
        return false;
    }
}

// Chooses one of four pictures in order: the default picture when there is no texture, the cover
// cut to a circle, the cover cut by the skin's mask, or the whole cover. draw calls this only with
// a render context, so it is not tested for null here.
void ZBNodeJogWheel::drawCover(ZBRenderContext* renderContext, float originX, float originY)
{
    const float turn = spinArtwork ? float(platterAngle) : 0.0f;
    ZBTexture* cover = artworkTexture.get();
    if (!cover) {
        if (defaultImageX > -1.0f && defaultImageY > -1.0f)
            drawSkinImage(renderContext, defaultImageX, defaultImageY, width, height, originX, originY,
                          kStraightAlpha, 1, 1, turn, 1, false);
        return;
    }
    if (clipArtwork) {
        // A white disc on the node's canvas cuts the cover to a circle.
        setSize(-1, -1);
        // The disc stays in the node's texture between frames and is painted again only after new
        // attributes, a changed canvas or when no texture exists yet.
        if (clipMaskDirty || textureDirty || !texture) {
            clipMaskDirty = false;
            drawContext->clearTransparent();
            drawContext->setFillColor(1, 1, 1, 1);
            drawContext->fillCircle(width / 2, height / 2, std::max(width, height) / 2);
            uploadCanvas(renderContext);
        }
        if (texture)
            renderContext->drawTextureMasked(cover, 0, 0, width, height, originX, originY, texture.get(), 0, 0,
                                             nullptr, -1, -1, clipArtworkSize, clipArtworkSize, turn);
        return;
    }
    if (maskX > -1.0f && maskY > -1.0f) {
        float maskInside = 0.0f;
        ZBTexture* mask = getSkinTexture(maskY, maskInside);
        renderContext->drawTextureMasked(cover, 0, 0, width, height, originX, originY, mask, maskX, maskInside,
                                         nullptr, -1, -1, 1, 1, turn);
        return;
    }
    // The whole cover, stretched to the node about its centre.
    const float coverWidth = float(artworkWidth) / scale, coverHeight = float(artworkHeight) / scale;
    // A cover 400 pixels wide at scale 2 has a coverWidth of 200; on a node 100 wide it is placed
    // 50 to the left of originX and drawn at a factor of 0.5.
    renderContext->drawTexture(cover, 0, 0, coverWidth, coverHeight, originX + (width - coverWidth) / 2,
                               originY + (height - coverHeight) / 2, kStraightAlpha, width / coverWidth,
                               height / coverHeight, turn, 1, false);
}

void ZBNodeJogWheel::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    // Three cases: no cover drops the texture, waiting pixels are uploaded, and an empty buffer
    // means the present texture is still right.
    if (!artworkLoaded) {
        artworkTexture.reset();
    } else if (!artworkPixels.empty()) {
        if (!artworkTexture && renderContext)
            artworkTexture = ZBTexture::create(renderContext->weak_from_this().lock(), true, scale);
        if (artworkTexture)
            artworkTexture->initWithOrRefreshData(artworkPixels.data(), artworkWidth, artworkHeight,
                                                  artworkLayout ? ZBTexture::kFormatRGBA : ZBTexture::kFormatRGB,
                                                  false, false);
        // Assigning a new vector gives the memory back, which clear() need not do, and the empty
        // buffer stops the next frame from uploading again.
        artworkPixels = std::vector<uint8_t>();
    }
    if (renderContext) {
        if (showArtwork)
            drawCover(renderContext, originX, originY);
        // The platter lies over the cover; its transparent middle shows it.
        const float turn = float(platterAngle);
        if (maskX > -1.0f && maskY > -1.0f) {
            float maskInside = 0.0f;
            ZBTexture* mask = getSkinTexture(maskY, maskInside);
            drawSkinImageMasked(renderContext, wheelImageX, wheelImageY, width, height, originX, originY, mask,
                                maskX, maskInside, nullptr, -1, -1, 1, 1, turn);
        } else {
            drawSkinImage(renderContext, wheelImageX, wheelImageY, width, height, originX, originY, kStraightAlpha,
                          1, 1, turn, 1, false);
        }
    }
    // The base draws last, so what it draws comes over the cover and platter.
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}
