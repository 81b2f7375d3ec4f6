/*
 * Paints an array of values as sample peaks into the node's canvas and then reuses the resulting
 * texture frame after frame. setData and readAttributes only mark the picture as outdated; the
 * next visible draw with values to show repaints and uploads it. Mirrors share the same array but
 * paint their own canvas.
 */
#include "gui_nodes/ZBNodeWaveform.h"

#include <algorithm>

#include "common/ZBAttributeMap.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBSamplePeaks.h"
#include "gui_nodes/ZBNodePointerCallbacks.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

constexpr int32_t kBlendStraight = 1;
constexpr float kOpaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

}  // namespace

ZBNodeWaveform::ZBNodeWaveform(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
    // Inside the constructor this call runs this class's own version. With null attributes the
    // colour stays at its default and the picture is marked for painting.
    readAttributes(nullptr);
}

ZBNodeWaveform::~ZBNodeWaveform() = default;

void ZBNodeWaveform::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    dataDirty = 1;
    if (attributes)
        attributes->getColour("datacolor", dataColour.data(), kOpaqueBlack);
}

void ZBNodeWaveform::setData(Values values, int32_t count, float newGain)
{
    {
        ZBNodeSkinLock lock(skin);
        // The size is capped before the cast so that a huge array cannot turn into a negative
        // count. A null array holds 0 values; 1000 values with a count of 4096 show 1000, and a
        // negative count shows none.
        const int32_t held = values ? int32_t(std::min<size_t>(values->size(), size_t(INT32_MAX))) : 0;
        dataCount = std::clamp(count, 0, held);
        data = values;
        gain = newGain;
        dataDirty = 1;
    }
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeWaveform*>(mirror))
            other->setData(values, count, newGain);
}

void ZBNodeWaveform::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    setSize(-1, -1);
    // textureDirty also forces a repaint, since the picture must be uploaded again even when the
    // values are unchanged.
    if ((dataDirty || textureDirty) && data && dataCount > 0) {
        drawSamplePeaks(drawContext.get(), int32_t(width), int32_t(height), data->data(), dataCount, dataColour[0],
                        dataColour[1], dataColour[2], dataColour[3], gain);
        uploadCanvas(renderContext);
        dataDirty = 0;
    }
    // Source and target are both the canvas size, so the picture is drawn unstretched.
    if (texture && renderContext)
        renderContext->drawTextureRect(texture.get(), 0, 0, float(canvasWidth), float(canvasHeight), originX,
                                       originY, float(canvasWidth), float(canvasHeight), kBlendStraight, false,
                                       false);
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}

bool ZBNodeWaveform::onEvent(int32_t kind, int32_t, float px, float py, int32_t pointer, int32_t, int32_t, int32_t,
                             int32_t, int32_t, int16_t, int32_t)
{
    const ZBNodePointerCallbacks callbacks{onPress, onRelease, onRightPress, onRightRelease, onPointerMove};
    return callbacks.dispatch(*this, kind, px, py, pointer);
}

void ZBNodeWaveform::copyFromMaster()
{
    ZBDrawNode::copyFromMaster();
    auto* from = dynamic_cast<ZBNodeWaveform*>(master);
    if (!from)
        return;
    // setData takes the skin lock itself and marks the picture for painting; the array is shared
    // with the master, not duplicated.
    setData(from->data, from->dataCount, from->gain);
    onPress = from->onPress;
    onRelease = from->onRelease;
    onRightPress = from->onRightPress;
    onRightRelease = from->onRightRelease;
    onPointerMove = from->onPointerMove;
}
