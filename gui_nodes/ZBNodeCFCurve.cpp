/*
 * Lets the user bend the two crossfader gain curves with the pointer, and answers what level a
 * side has at a fader position. A press picks the nearest unlocked point, moves shift it, and the
 * release reports the change through onPress. The selection carries the drag between those events
 * and is dropped when the lists are replaced. Edits set curveDirty, so the next draw repaints the
 * canvas and uploads it, and later frames reuse the texture. Code that replaces the lists must
 * therefore reset the selection and set the flag.
 */
#include "gui_nodes/ZBNodeCFCurve.h"

#include <algorithm>
#include <cmath>

#include "common/ZBAttributeMap.h"
#include "common/ZBLogging.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBRenderContext.h"
#include "gui_nodes/ZBNodePointerCallbacks.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

constexpr int32_t kBlendStraight = 1;
constexpr float kOpaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

std::array<float, 4> readColour(const ZBAttributeMap& attributes, const char* name)
{
    std::array<float, 4> colour{};
    attributes.getColour(name, colour.data(), kOpaqueBlack);
    return colour;
}

}  // namespace

// The locked ends cannot be dragged, so with these lists a curve keeps spanning x 0 to 1. valueAt
// then finds a pair for each x in that range, even after inner points have been dragged past each
// other.
ZBNodeCFCurve::ZBNodeCFCurve(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
    // The left side holds full level and falls late; the right side rises early.
    curves[0] = {{0.0f, 0.0f, true}, {0.4f, 0.0f, false}, {0.9f, 1.0f, false}, {1.0f, 1.0f, true}};
    curves[1] = {{0.0f, 1.0f, true}, {0.1f, 1.0f, false}, {0.6f, 0.0f, false}, {1.0f, 0.0f, true}};
}

void ZBNodeCFCurve::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    // Set before the null check, so the curves repaint even when no attributes come and the
    // colours and width stay as they were.
    curveDirty = true;
    if (!attributes)
        return;
    leftColor = readColour(*attributes, "leftcolor");
    rightColor = readColour(*attributes, "rightcolor");
    lineWidth = attributes->getFloat("linewidth", 3.0f);
}

// Takes no lock, unlike setPoints: the caller must be on the GUI thread, where the lists are
// changed, or hold the skin lock.
void ZBNodeCFCurve::getPoints(std::vector<ZBCurvePoint>& curve0, std::vector<ZBCurvePoint>& curve1) const
{
    curve0 = curves[0];
    curve1 = curves[1];
}

void ZBNodeCFCurve::getPointCounts(int32_t& count0, int32_t& count1) const
{
    count0 = int32_t(curves[0].size());
    count1 = int32_t(curves[1].size());
}

void ZBNodeCFCurve::setPoints(const std::vector<ZBCurvePoint>& curve0, const std::vector<ZBCurvePoint>& curve1)
{
    ZBNodeSkinLock lock(skin);
    // A curve of one point has no line: such a list is taken as "leave this curve".
    if (curve0.size() > 1)
        curves[0] = curve0;
    if (curve1.size() > 1)
        curves[1] = curve1;
    // The drag in progress pointed into the old lists.
    selectedList = selectedPoint = -1;
    curveDirty = true;
    // Runs with the skin lock still held: the handler reads exactly the lists just stored, and
    // must not wait for the drawing thread, which needs that lock.
    notify(0);
}

float ZBNodeCFCurve::valueAt(float x, int32_t side) const
{
    // Flipping the lowest bit swaps 0 and 1; another side lands outside that range (2 gives 3, -1
    // gives -2) and is turned away.
    const int32_t index = side ^ 1;
    if (index < 0 || index > 1)
        return -1.0f;
    const std::vector<ZBCurvePoint>& curve = curves[size_t(index)];
    for (size_t i = 1; i < curve.size(); ++i) {
        const ZBCurvePoint& a = curve[i - 1];
        const ZBCurvePoint& b = curve[i];
        // A pair that runs backwards in x can never hold x and is passed over. An x shared by two
        // pairs is answered by the earlier one.
        if (a.x > x || x > b.x)
            continue;
        // A vertical step: its upper end is the level at that x.
        if (b.x == a.x)
            return a.y;
        // With the starting curves, valueAt(0.35, 0) reads curve 1 between (0.1, 1) and (0.6, 0):
        // 1 + (0 - 1) * 0.25 / 0.5 = 0.5. The equal-x case has to return earlier, as it would
        // divide by zero here.
        return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
    }
    return -1.0f;
}

void ZBNodeCFCurve::notify(int32_t value)
{
    if (onPress)
        onPress(value, callbackParam, deck, this);
}

void ZBNodeCFCurve::pickPoint(float px, float py)
{
    lastPointerX = px;
    lastPointerY = py;
    curveModified = false;
    selectedList = selectedPoint = -1;
    // The reach of a press is a tenth of the mean side, so 15 units on a 200 by 100 node. The
    // comparison below is strict: of equally near points the first wins, curve 0 before curve 1.
    float best = (width + height) / 20.0f;
    int32_t bestUnlockedNumber = -1;
    for (int32_t list = 0; list < 2; ++list) {
        // Counts the unlocked points only and serves just the log line; selectedPoint remains an
        // index into the full list.
        int32_t unlockedNumber = 0;
        const std::vector<ZBCurvePoint>& curve = curves[size_t(list)];
        for (size_t i = 0; i < curve.size(); ++i) {
            if (curve[i].locked)
                continue;
            const float distance = std::hypot(px - width * curve[i].x, py - height * curve[i].y);
            if (distance < best) {
                best = distance;
                selectedList = list;
                selectedPoint = int32_t(i);
                bestUnlockedNumber = unlockedNumber;
            }
            ++unlockedNumber;
        }
    }
    if (selectedList >= 0)
        ZBLogging::getInstance()->log(nullptr, 0, nullptr, "selectedPoint=%d, selectedPointList=%d, bestDistance=%.1f",
                                      int(bestUnlockedNumber), int(selectedList), double(best));
}

void ZBNodeCFCurve::dragPoint(float px, float py)
{
    // Nothing is selected when the press missed the points. The size check covers lists shortened
    // from outside, since curves is public.
    if (selectedList < 0 || size_t(selectedPoint) >= curves[size_t(selectedList)].size())
        return;
    ZBCurvePoint& point = curves[size_t(selectedList)][size_t(selectedPoint)];
    // A node without area has no scale to turn pointer movement into curve units.
    if (point.locked || width <= 0.0f || height <= 0.0f)
        return;
    // The point moves by the pointer's step since the last event: 20 units on a width of 200 add
    // 0.1 to x. It keeps its distance from the pointer instead of jumping under it. The last
    // position advances even while the clamp holds the point at an edge, so turning back moves it
    // at once.
    point.x = std::clamp(point.x + (px - lastPointerX) / width, 0.0f, 1.0f);
    point.y = std::clamp(point.y + (py - lastPointerY) / height, 0.0f, 1.0f);
    lastPointerX = px;
    lastPointerY = py;
    curveDirty = true;
    curveModified = true;
}

bool ZBNodeCFCurve::onEvent(int32_t kind, int32_t, float px, float py, int32_t pointer, int32_t, int32_t, int32_t,
                            int32_t, int32_t, int16_t, int32_t)
{
    if (!visible)
        return false;
    return handlePointerKinds(
        kind,
        [&] {
            if (pointer == 0)
                pickPoint(px, py);
        },
        [&] {
            if (pointer != 0)
                return;
            // A press and release without movement reports nothing. The selection is cleared only
            // after the callback, so the handler can still ask which point was moved.
            if (curveModified) {
                curveModified = false;
                notify(1);
            }
            selectedList = selectedPoint = -1;
        },
        [&] { dragPoint(px, py); });
}

void ZBNodeCFCurve::copyFromMaster()
{
    ZBDrawNode::copyFromMaster();
    auto* from = dynamic_cast<ZBNodeCFCurve*>(master);
    if (!from)
        return;
    curves = from->curves;
    // An index picked in the old lists may not exist in the master's.
    selectedList = selectedPoint = -1;
    curveDirty = true;
    onPress = from->onPress;
}

void ZBNodeCFCurve::paintCurves()
{
    ZBDrawContext* canvas = drawContext.get();
    if (!canvas)
        return;
    canvas->clearTransparent();
    // The inset keeps the lines and handles of points on the edges inside the canvas.
    const float inset = lineWidth / 2.0f + 1.0f;
    // For a width of 200 and a line width of 3 the inset is 2.5 and the span 194, so x 0 lands at
    // 2.5 and x 1 at 196.5.
    const float spanX = width - 2.0f * inset - 1.0f, spanY = height - 2.0f * inset - 1.0f;
    for (size_t list = 0; list < 2; ++list) {
        const std::array<float, 4>& colour = list == 0 ? leftColor : rightColor;
        canvas->setLineWidth(lineWidth);
        canvas->setLineColor(colour[0], colour[1], colour[2], colour[3]);
        canvas->setFillColor(colour[0], colour[1], colour[2], colour[3]);
        const std::vector<ZBCurvePoint>& curve = curves[list];
        const auto at = [&](const ZBCurvePoint& p) { return std::pair{spanX * p.x + inset, spanY * p.y + inset}; };
        canvas->beginLines();
        for (size_t i = 1; i < curve.size(); ++i) {
            const auto [x1, y1] = at(curve[i - 1]);
            const auto [x2, y2] = at(curve[i]);
            canvas->drawLine(x1, y1, x2, y2);
        }
        canvas->endLines();
        for (const ZBCurvePoint& point : curve) {
            const auto [cx, cy] = at(point);
            canvas->fillRectangle(cx - lineWidth, cy - lineWidth, 2.0f * lineWidth, 2.0f * lineWidth);
        }
        canvas->endFill();
    }
}

void ZBNodeCFCurve::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    // The skin's background already shows the up picture that sits in place.
    if (upX != originX || upY != originY)
        drawSkinImageRect(renderContext, upX, upY, width, height, originX, originY, width, height, kBlendStraight,
                          false, false);
    setSize(-1, -1);
    if (curveDirty || textureDirty || !texture) {
        // Cleared before painting, under the skin lock; an edit that follows this frame sets it
        // again and gets its own repaint.
        curveDirty = false;
        paintCurves();
        uploadCanvas(renderContext);
    }
    if (texture && renderContext)
        renderContext->drawTexture(texture.get(), 0, 0, float(canvasWidth), float(canvasHeight), originX, originY,
                                   kBlendStraight, 1, 1, 0, 1, false);
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}
