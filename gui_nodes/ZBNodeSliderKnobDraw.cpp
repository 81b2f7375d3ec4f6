/*
 * Draws a slider or a rotary knob from pieces of the skin image plus textures the node paints
 * itself: sample graph, markers, filled arc and drawn pointer. draw picks one of two paths by
 * isKnob, and within each path the order of calls is the stacking order, with the base draw last.
 * Painted layers are cached: a canvas is repainted when something it shows is marked dirty or, for
 * a knob, when the angle has changed; otherwise the uploaded texture is drawn again.
 */
#include <cmath>
#include <memory>
#include <numbers>

#include "gui/ZBDrawContext.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBSamplePeaks.h"
#include "gui/ZBTexture.h"
#include "gui_nodes/ZBNodeSliderKnob.h"

namespace {

// Skin-image parts and the node's own textures are all straight alpha.
constexpr int32_t kStraightAlpha = 1;
// Marker kinds the deck hands over that have no line on the bar.
constexpr int32_t kHiddenMarkerKinds[] = {32, 128};

const ZBString& markerFont()
{
    static const ZBString face("Arial");
    return face;
}

}  // namespace

void ZBNodeSliderKnob::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    if (isKnob)
        drawKnob(renderContext, originX, originY);
    else
        drawSlider(renderContext, originX, originY);
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}

// Makes sure the canvas has the node's size in whole units and the current scale, and returns true
// when it had to make a new one. A new canvas holds none of the earlier painting, so callers must
// treat true as dirty and repaint. A width going from 100.2 to 100.8 truncates to 100 both times
// and keeps the canvas.
bool ZBNodeSliderKnob::fitCanvas(std::unique_ptr<ZBDrawContext>& canvas) const
{
    const auto w = int32_t(width), h = int32_t(height);
    if (canvas && canvas->getUnitWidth() == w && canvas->getUnitHeight() == h && canvas->getScale() == scale)
        return false;
    canvas = std::make_unique<ZBDrawContext>(w, h, scale);
    return true;
}

// Copies the canvas pixels into target, creating the texture on first use and refreshing the same
// one afterwards. Without pixels, or when creation fails, it returns early, so callers must be
// ready for a null texture.
void ZBNodeSliderKnob::uploadInto(std::unique_ptr<ZBTexture>& target, ZBDrawContext& canvas,
                                  ZBRenderContext* renderContext)
{
    const uint8_t* pixels = canvas.getPixels();
    if (!pixels)
        return;
    if (!target) {
        std::shared_ptr<ZBRenderContext> context = renderContext ? renderContext->weak_from_this().lock() : nullptr;
        target = ZBTexture::create(context, true, scale);
        if (!target)
            return;
    }
    target->initWithOrRefreshData(pixels, canvas.getPixelWidth(), canvas.getPixelHeight(), ZBTexture::kFormatRGBA,
                                  false, false);
}

void ZBNodeSliderKnob::drawNatural(ZBRenderContext* renderContext, ZBTexture* texture, float originX, float originY)
{
    if (texture && renderContext)
        renderContext->drawTextureRect(texture, 0, 0, float(texture->getWidth()), float(texture->getHeight()), originX,
                                       originY, -1, -1, kStraightAlpha, false, false);
}

void ZBNodeSliderKnob::drawSlider(ZBRenderContext* renderContext, float originX, float originY)
{
    const bool lit = hovered || pressed[0];
    const float backX = lit ? overX : upX, backY = lit ? overY : upY;
    if (backX != originX || backY != originY)
        drawSkinImageRect(renderContext, backX, backY, width, height, originX, originY, width, height, kStraightAlpha,
                          false, false);

    if (graphData) {
        setSize(width, height);
        // graphDirty is cleared only after a paint, so while graphCount is 0 it stays set and the
        // first values to arrive are painted. Frames in between reuse the uploaded texture.
        if ((graphDirty || textureDirty) && graphCount > 0) {
            drawSamplePeaks(drawContext.get(), int32_t(width), int32_t(height), graphData, graphCount, dataColor[0],
                            dataColor[1], dataColor[2], dataColor[3], graphScale);
            uploadCanvas(renderContext);
            graphDirty = 0;
        }
        drawNatural(renderContext, texture.get(), originX, originY);
    }

    // The sel image shows the filled part only where it differs from the background in use.
    if (selX != backX || selY != backY)
        drawFilledPart(renderContext, originX, originY);

    // Marker lines stand at positions along the width, so a square or upright slider gets none.
    if (markersShown && width > height)
        drawMarkers(renderContext, originX, originY);

    const int32_t imageX = hovered ? cursorOverX : cursorUpX;
    const int32_t imageY = hovered ? cursorOverY : cursorUpY;
    if (imageX > -1 && imageY > -1 && cursorWidth > 0 && cursorHeight > 0) {
        const float atX = horizontal ? originX + float(cursorPos) : originX;
        const float atY = horizontal ? originY : originY + float(cursorPos);
        drawSkinImageRect(renderContext, float(imageX), float(imageY), float(cursorWidth), float(cursorHeight), atX,
                          atY, float(cursorWidth), float(cursorHeight), kStraightAlpha, false, false);
    }
}

// Shows the sel image up to the middle of the cursor, not its edge. With a horizontal width of
// 200, cursorPos 40 and a cursor extent of 20, the middle is 50: a plain slider fills 0 to 50, a
// reversed one 50 to 200, a symmetric one 50 to 100. A plain vertical slider fills from the cursor
// down to the bottom.
void ZBNodeSliderKnob::drawFilledPart(ZBRenderContext* renderContext, float originX, float originY)
{
    // Each piece is the part of the sel image that lies where the piece is drawn.
    auto piece = [&](float from, float to) {
        if (to <= from)
            return;
        if (horizontal)
            drawSkinImageRect(renderContext, selX + from, selY, to - from, height, originX + from, originY, to - from,
                              height, kStraightAlpha, false, false);
        else
            drawSkinImageRect(renderContext, selX, selY + from, width, to - from, originX, originY + from, width,
                              to - from, kStraightAlpha, false, false);
    };
    const float edge = horizontal ? width : height;
    const auto middleOfCursor = float(cursorPos + cursorExtent() / 2);
    const bool fromTheMiddle = (symmetric || selForceSymmetric) && !selForceNotSymmetric;
    if (fromTheMiddle) {
        const float middle = edge / 2;
        // Within one unit of the centre nothing is filled, so a centred slider shows no sliver
        // when rounding puts the cursor slightly off.
        if (std::fabs(middleOfCursor - middle) > 1)
            piece(std::min(middleOfCursor, middle), std::max(middleOfCursor, middle));
    } else if (horizontal != (reversed != 0)) {
        // From the start of a horizontal track, or the top of a reversed vertical one.
        piece(0, middleOfCursor);
    } else {
        piece(middleOfCursor, edge);
    }
}

// Paints the markers onto their own canvas and reuses the texture on later frames. markersDirty
// must be set whenever markers changes, or the old picture stays until the size, the scale or
// textureDirty forces a repaint.
void ZBNodeSliderKnob::drawMarkers(ZBRenderContext* renderContext, float originX, float originY)
{
    if (fitCanvas(markerCanvas))
        markersDirty = 1;
    if (markersDirty || textureDirty) {
        markersDirty = 0;
        ZBDrawContext& canvas = *markerCanvas;
        canvas.clearTransparent();
        for (const ZBSliderMarker& marker : markers) {
            if (marker.kind == kHiddenMarkerKinds[0] || marker.kind == kHiddenMarkerKinds[1])
                continue;
            const std::array<float, 4>& c = marker.color;
            // The scaled range leaves room for the line at the right end: with a width of 202,
            // position 0.25 gives 50 and position 1 gives 200.
            float at = float(std::lrintf((width - 2) * marker.position));
            canvas.setLineColor(c[0], c[1], c[2], c[3]);
            canvas.setLineWidth(float(marker.lineWidth));
            canvas.drawLine(at, 1, at, height - 2);
            if (marker.text.isEmpty())
                continue;
            float textWidth = 0, textHeight = 0;
            canvas.measureText(marker.text, markerFont(), 8, -1, textWidth, textHeight);
            // Past the middle the label goes left of its line, so it stays on the bar.
            if (marker.position > 0.5f)
                at = std::trunc(at - (textWidth + 3));
            canvas.setFillColor(0, 0, 0, 0.66f);
            canvas.setLineWidth(1);
            // For a line at 150 and text 30 wide, a label on the left starts at 117 and its box
            // ends at 151, meeting the line; a label on the right starts at the line itself.
            canvas.fillRectangle(at, 3, textWidth + 4, textHeight + 2, true);
            canvas.setTextColor(c[0], c[1], c[2], c[3]);
            canvas.drawText(at + 2, 5, marker.text, markerFont(), 8, -1, -1, 0, 0);
        }
        uploadInto(markerTexture, canvas, renderContext);
    }
    drawNatural(renderContext, markerTexture.get(), originX, originY);
}

void ZBNodeSliderKnob::drawKnob(ZBRenderContext* renderContext, float originX, float originY)
{
    const bool lit = hovered || pressed[0];
    const float backX = lit ? overX : upX, backY = lit ? overY : upY;
    if (backX != originX || backY != originY)
        drawSkinImageRect(renderContext, backX, backY, width, height, originX, originY, width, height, kStraightAlpha,
                          false, false);
    const double drawingAngle = getDrawingAngle();
    if (selX != originX || selY != originY)
        drawKnobArc(renderContext, originX, originY, drawingAngle);
    drawKnobCursor(renderContext, originX, originY, drawingAngle, lit);
    // Stored last because drawKnobArc and drawKnobCursor both compare against the previous angle;
    // set any earlier, it would make them reuse stale textures.
    lastDrawnAngle = drawingAngle;
}

// Paints the filled sector in white as a mask, then draws the sel image through it, so the arc
// shows the skin's own pixels.
void ZBNodeSliderKnob::drawKnobArc(ZBRenderContext* renderContext, float originX, float originY, double drawingAngle)
{
    if (fitCanvas(arcCanvas))
        arcDirty = 1;
    if (drawingAngle != lastDrawnAngle || arcDirty || textureDirty) {
        arcDirty = 0;
        ZBDrawContext& canvas = *arcCanvas;
        canvas.clearTransparent();
        canvas.setFillColor(1, 1, 1, 1);
        const bool fromTheTop = (symmetric || selForceSymmetric) && !selForceNotSymmetric;
        // fillPie takes a start and a sweep, with 270 at the top. One-sided with rotation 270, the
        // pie starts at 135 and sweeps by angle. From the top, a drawing angle of 300 sweeps 30
        // from 270, while 200 starts at 200 and sweeps 70 up to the top, which keeps the sweep
        // positive.
        if (!fromTheTop)
            canvas.fillPie(0, 0, width, height, float((360.0 - rotation) / 2 + 90), float(angle));
        else if (angle >= rotation / 2)
            canvas.fillPie(0, 0, width, height, 270, float(drawingAngle - 270));
        else
            canvas.fillPie(0, 0, width, height, float(drawingAngle), float(270 - drawingAngle));
        if (innerRadius > 0) {
            canvas.setFillColor(0, 0, 0, 1);
            canvas.fillCircle(width / 2, height / 2, innerRadius);
        }
        uploadInto(arcTexture, canvas, renderContext);
    }
    if (!arcTexture)
        return;
    ZBTexture* progressMask = nullptr;
    float progressY = 0;
    // The second mask is optional. getSkinTexture hands back a texture and sets progressY, which
    // the draw call uses in place of progressMaskY.
    if (progressMaskX > -1 && progressMaskY > -1)
        progressMask = getSkinTexture(progressMaskY, progressY);
    drawSkinImageMasked(renderContext, selX, selY, width, height, originX, originY, arcTexture.get(), 0, 0,
                        progressMask, progressMaskX, progressY, 1, 1, 0);
}

// Draws the pointer in one of three ways. A cursorSize below 1 means an image: one at least half
// the node's width is turned about the centre, a smaller one is moved along the circle. From 1 up,
// the pointer is painted on the node's canvas.
void ZBNodeSliderKnob::drawKnobCursor(ZBRenderContext* renderContext, float originX, float originY,
                                      double drawingAngle, bool highlighted)
{
    const double radians = drawingAngle * std::numbers::pi / 180;
    const double cosine = std::cos(radians), sine = std::sin(radians);
    const float imageX = float(highlighted ? cursorOverX : cursorUpX);
    const float imageY = float(highlighted ? cursorOverY : cursorUpY);
    const bool hasImage = imageX > -1 && imageY > -1 && cursorWidth > 0 && cursorHeight > 0;
    if (cursorSize < 1 && !hasImage)
        return;
    if (cursorSize < 1 && float(cursorWidth) >= width / 2) {
        // A cap image whose pointer faces up at rotation 270, turned to the current angle.
        const float turn = float(360.0 - rotation + drawingAngle);
        const float atX = originX + (width - float(cursorWidth)) / 2;
        const float atY = originY + (height - float(cursorHeight)) / 2;
        float maskInside = 0;
        ZBTexture* mask = maskX > -1 && maskY > -1 ? getSkinTexture(maskY, maskInside) : nullptr;
        if (mask)
            drawSkinImageMasked(renderContext, imageX, imageY, float(cursorWidth), float(cursorHeight), atX, atY, mask,
                                maskX, maskInside, nullptr, 0, 0, 1, 1, turn);
        else
            drawSkinImage(renderContext, imageX, imageY, float(cursorWidth), float(cursorHeight), atX, atY,
                          kStraightAlpha, 1, 1, turn, 1, false);
    } else if (cursorSize < 1) {
        // A small image riding on the circle of the radius, unrotated.
        const float atX = float(originX + width / 2 + radius * cosine) - float(cursorWidth / 2);
        const float atY = float(originY + height / 2 + radius * sine) - float(cursorHeight / 2);
        drawSkinImageRect(renderContext, imageX, imageY, float(cursorWidth), float(cursorHeight), atX, atY,
                          float(cursorWidth), float(cursorHeight), kStraightAlpha, false, false);
    } else {
        // A drawn dot, or a line cursorSize long ending on the circle of the radius.
        setSize(width, height);
        if ((drawingAngle != lastDrawnAngle || textureDirty) && drawContext) {
            ZBDrawContext& canvas = *drawContext;
            canvas.clearTransparent();
            const float centreX = width / 2, centreY = height / 2;
            const auto pointX = float(centreX + radius * cosine), pointY = float(centreY + radius * sine);
            const std::array<float, 4>& c = highlighted ? focusedCursorColor : cursorColor;
            if (useLine) {
                canvas.setLineColor(c[0], c[1], c[2], c[3]);
                canvas.setLineWidth(lineWidth);
                // On a 100 by 100 knob with radius 40 and cursorSize 15, a drawing angle of 270
                // gives a line from (50, 10) inward to (50, 25).
                const double inner = radius - cursorSize;
                canvas.drawLine(pointX, pointY, float(centreX + inner * cosine), float(centreY + inner * sine));
            } else {
                canvas.setFillColor(c[0], c[1], c[2], c[3]);
                canvas.fillCircle(pointX, pointY, float(cursorSize));
            }
            uploadCanvas(renderContext);
        }
        drawNatural(renderContext, texture.get(), originX, originY);
    }
}
