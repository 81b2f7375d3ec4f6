#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

// One point of a crossfader gain curve: x along the fader travel (0 left, 1 right), y the level
// (0 at the node's top edge, 1 at its bottom). A locked point can be neither picked nor moved.
struct ZBCurvePoint {
    float x = 0.0f;
    float y = 0.0f;
    bool locked = false;

    bool operator==(const ZBCurvePoint&) const = default;
};

// The crossfader curve editor ("cfcurve"): the gain curves of the two fader sides as polylines
// with square handles. The left button drags an inner point; when the drag ends the first
// callback reports 1, and the owner reads the curves from the node. A mirror edits its own
// curves: nothing is forwarded to the master.
//
// Threads: events and setters on the GUI thread, draw on the drawing thread, all under the skin
// lock (the setters take it).
class ZBNodeCFCurve : public ZBDrawNode {
public:
    ZBNodeCFCurve(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    // The base's attributes, then "leftcolor", "rightcolor" and "linewidth"; the curves repaint.
    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    // The master's curves and first callback.
    void copyFromMaster() override;

    // Copies of both curves' points, in order.
    void getPoints(std::vector<ZBCurvePoint>& curve0, std::vector<ZBCurvePoint>& curve1) const;
    void getPointCounts(int32_t& count0, int32_t& count1) const;
    // A curve given more than one point takes copies of them; a shorter list leaves that curve as
    // it is. Either way the curves repaint and the first callback hears 0.
    void setPoints(const std::vector<ZBCurvePoint>& curve0, const std::vector<ZBCurvePoint>& curve1);
    // The level of the side's curve at x: side 0 reads curve 1 and side 1 curve 0. Interpolated
    // in the first neighbouring pair that holds x; a pair of one x gives its first point's level.
    // -1 for an empty curve, an x outside it or another side.
    float valueAt(float x, int32_t side) const;

    // The number of the selected point's curve and its index there; -1 while none is selected.
    int32_t selectedCurve() const { return selectedList; }
    int32_t selectedIndex() const { return selectedPoint; }

    std::array<float, 4> leftColor{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 4> rightColor{0.0f, 0.0f, 0.0f, 1.0f};
    float lineWidth = 3.0f;
    bool curveDirty = false;
    bool curveModified = false;
    float lastPointerX = -1.0f;
    float lastPointerY = -1.0f;
    ZBControlCallback onPress = nullptr;   // (0 after setPoints, 1 after a drag, tag, deck, node)
    std::array<std::vector<ZBCurvePoint>, 2> curves;

private:
    void pickPoint(float px, float py);
    void dragPoint(float px, float py);
    void paintCurves();
    void notify(int32_t value);

    int32_t selectedList = -1;
    int32_t selectedPoint = -1;
};
