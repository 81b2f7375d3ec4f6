#include "gui_nodes/ZBNodeSliderKnob.h"

void ZBNodeSliderKnob::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}
