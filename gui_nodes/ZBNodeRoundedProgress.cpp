/*
 * Draws a pie or ring that follows a progress value, sets cue marks around its rim and turns a
 * press into a position on the circle. setProgress stores the value and raises progressDirty; draw
 * then repaints the pie on the canvas if its angle changed or the texture is missing, and uses it
 * as the mask for the sel picture. The setters hold the skin lock for their own fields only and
 * then pass the value on to the mirrors, while copyFromMaster fetches the master's values through
 * the same setters.
 */
#include "gui_nodes/ZBNodeRoundedProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "common/ZBAttributeMap.h"
#include "common/ZBTextUtils.h"
#include "gui/ZBDrawContext.h"
#include "gui_nodes/ZBNodeSkinLock.h"

ZBNodeRoundedProgress::ZBNodeRoundedProgress(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id,
                                             int32_t nodeDeck)
    : ZBNodeIndicator(owner, parentNode, nodeScale, id, nodeDeck)
{
    // A negative cueX means the skin has no picture for that cue, and drawCueMarks skips it.
    cueX.fill(-1.0f);
    cueY.fill(-1.0f);
}

void ZBNodeRoundedProgress::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (attributes) {
        const ZBAttributeMap& a = *attributes;
        positions = a.getInt("positions", -1);
        offsetAngle = a.getFloat("offsetangle", 0.0f);
        innerRadius = a.getFloat("innerradius", -1.0f);
        char name[16];
        for (int32_t cue = 0; cue < kCueMarks; ++cue) {
            const auto read = [&](const char* axis) {
                // The attributes count from 1 while the arrays count from 0: "cue1x" fills entry
                // 0.
                std::snprintf(name, sizeof name, "cue%d%s", cue + 1, axis);
                return a.getFloat(name, -1.0f);
            };
            cueX[size_t(cue)] = read("x");
            cueY[size_t(cue)] = read("y");
            cueW[size_t(cue)] = read("w");
            cueH[size_t(cue)] = read("h");
        }
    }
    // -1 is no angle that pieAngle gives for an offset within one turn, so the next draw is sure
    // to repaint with the new attributes.
    lastDrawnAngle = -1.0f;
    progressDirty = true;
}

void ZBNodeRoundedProgress::setProgress(float value)
{
    {
        // The inner block releases the lock before the mirrors are called, since each of them
        // takes it in its own setProgress.
        ZBNodeSkinLock lock(skin);
        // A deck's position is never outside its track; the pie never outside a turn.
        progress = std::clamp(value, 0.0f, 1.0f);
        progressDirty = true;
    }
    forEachMirror<ZBNodeRoundedProgress>([value](ZBNodeRoundedProgress& mirror) { mirror.setProgress(value); });
}

void ZBNodeRoundedProgress::setCuePosition(int32_t cue, float position)
{
    if (cue < 0 || cue >= kCueMarks)
        return;
    {
        ZBNodeSkinLock lock(skin);
        // The position is stored unclamped, and 0 or less hides the mark. No repaint flag is
        // needed, because the marks are drawn afresh in each frame and are not part of the canvas.
        cuePositions[size_t(cue)] = position;
    }
    forEachMirror<ZBNodeRoundedProgress>(
        [cue, position](ZBNodeRoundedProgress& mirror) { mirror.setCuePosition(cue, position); });
}

void ZBNodeRoundedProgress::copyFromMaster()
{
    ZBNodeIndicator::copyFromMaster();
    auto* from = dynamic_cast<ZBNodeRoundedProgress*>(master);
    // The cast gives null for a missing master or one of another type; what the base class copied
    // stays in place.
    if (!from)
        return;
    for (int32_t cue = 0; cue < kCueMarks; ++cue)
        setCuePosition(cue, from->cuePositions[size_t(cue)]);
    setProgress(from->progress);
}

bool ZBNodeRoundedProgress::takePress(float px, float py, int32_t& value)
{
    // Clockwise from twelve o'clock, in thousandths of a turn.
    double clockwise = 360.0 - angleBetweenPoints(width / 2.0, height / 2.0, px, py, true) + 90.0;
    // An angle of 0 gives 450 above and wraps to 90, a quarter turn, which becomes 250. Exactly
    // 360 is not wrapped and gives 1000, so the top of the circle can yield either end of the
    // range.
    if (clockwise > 360.0)
        clockwise -= 360.0;
    else if (clockwise < 0.0)
        clockwise += 360.0;
    pressValue = int32_t(std::lrint(clockwise * 1000.0 / 360.0));
    if (pressValue < 1)
        pressValue = 0;
    else if (pressValue > 999)
        pressValue = 1000;
    value = pressValue;
    return true;
}

float ZBNodeRoundedProgress::pieAngle() const
{
    float angle = progress * 360.0f;
    // With a fixed number of positions the angle snaps down to the last step reached: 8 positions
    // and a progress of 0.3 give 108 degrees, which becomes 90. The offset is added afterwards, so
    // it shifts the steps without changing their size.
    if (positions > 1) {
        const float step = 360.0f / float(positions);
        angle = std::floor(angle / step) * step;
    }
    angle += offsetAngle;
    // One correction is enough for offsets within a turn: 350 + 20 becomes 10. Exactly 360 stays,
    // so a full pie does not collapse to an empty one.
    if (angle < 0.0f)
        angle += 360.0f;
    else if (angle > 360.0f)
        angle -= 360.0f;
    return angle;
}

void ZBNodeRoundedProgress::drawCueMarks(ZBRenderContext* renderContext, float originX, float originY) const
{
    for (int32_t cue = 0; cue < kCueMarks; ++cue) {
        const size_t i = size_t(cue);
        if (!(cuePositions[i] > 0.0f) || cueX[i] < 0.0f)
            continue;
        // Just outside the rim, pointing outwards; g is the cue's turn, t its screen angle.
        const float turn = cuePositions[i] * 360.0f;
        // Adding 270 moves the zero point from three o'clock, where cosine and sine start, to
        // twelve. A cue at 0.25 has a turn of 90 and a screen angle of 360, which is the
        // right-hand side.
        const double screen = double(turn + 270.0f) * std::numbers::pi / 180.0;
        // Half the node plus half the mark puts the mark's inner edge on the rim: width 100 and
        // mark height 10 give 55. Only the width is used, so the node is taken to be round.
        const float reach = (cueH[i] + width) / 2;
        const float atX = originX + width / 2 + reach * float(std::cos(screen)) - cueW[i] / 2;
        const float atY = originY + height / 2 + reach * float(std::sin(screen)) - cueH[i] / 2;
        drawSkinImage(renderContext, cueX[i], cueY[i], cueW[i], cueH[i], atX, atY, kStraightAlpha, 1, 1, turn, 1,
                      false);
    }
}

void ZBNodeRoundedProgress::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    const bool masked = maskX > -1.0f && maskY > -1.0f;
    float maskInside = 0.0f;
    ZBTexture* mask = masked ? getSkinTexture(maskY, maskInside) : nullptr;

    const float backX = hovered ? overX : upX, backY = hovered ? overY : upY;
    if (backX != originX || backY != originY) {
        if (masked)
            drawSkinImageMasked(renderContext, backX, backY, width, height, originX, originY, mask, maskX, maskInside,
                                nullptr, -1, -1, 1, 1, 0);
        else
            drawSkinImageRect(renderContext, backX, backY, width, height, originX, originY, width, height,
                              kStraightAlpha, false, false);
    }

    // The pie on the node's canvas is the mask that reveals the sel picture. A lost device leaves
    // textureDirty set, so the pie comes back although the progress did not change.
    setSize(-1, -1);
    if (progressDirty || textureDirty || !texture) {
        // Cleared before the angle is read, so a value set after this point raises the flag again
        // for the next frame.
        progressDirty = false;
        const float angle = pieAngle();
        // Many progress values can share one angle when positions is set, and then the canvas is
        // neither repainted nor uploaded.
        if (angle != lastDrawnAngle || textureDirty || !texture) {
            lastDrawnAngle = angle;
            ZBDrawContext& canvas = *drawContext;
            canvas.clearTransparent();
            canvas.setFillColor(1, 1, 1, 1);
            canvas.fillPie(0, 0, width, height, -90, angle);
            // A positive inner radius paints a black disc over the middle of the white pie; the
            // default of -1 leaves the pie whole.
            if (innerRadius > 0) {
                canvas.setFillColor(0, 0, 0, 1);
                canvas.fillCircle(width / 2, height / 2, innerRadius);
            }
            uploadCanvas(renderContext);
        }
    }
    // The node's own mask, if the skin gives one, is applied as a second mask on top of the pie.
    if (texture)
        drawSkinImageMasked(renderContext, selX, selY, width, height, originX, originY, texture.get(), 0, 0, mask,
                            masked ? maskX : -1, masked ? maskInside : -1, 1, 1, 0);
    drawCueMarks(renderContext, originX, originY);
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}
