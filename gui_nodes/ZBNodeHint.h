#pragma once

#include <array>
#include <cstdint>

#include "common/ZBString.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBHintView.h"

// The tooltip of a skin window: one per skin engine, outside the node tree, drawn after the tree
// on every frame. The engine gives it the text of the node under the pointer, places and shows
// it; the hint hides itself three seconds after its text was given.
// GUI thread for showHint and setFontSize, drawing thread for draw; both under the skin's lock.
class ZBNodeHint : public ZBDrawNode, public ZBHintView {
public:
    ZBNodeHint(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    // The base's attributes, then "backcolor", "fontcolor" and "fontsize" (taken when above 0).
    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    // The hint takes pointer events (kinds 0 to 5) so that nothing under it reacts to them.
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;

    // A new text is measured and sized for (the node stays hidden until the engine shows it); any
    // text, new or not, restarts the three seconds.
    void showHint(const ZBString& newText) override;
    // The padding follows the font size: 0.6 of it across, 0.4 down.
    void setFontSize(float size) override;

    // Registers the hint as the skin engine's hint maker. Start-up, GUI thread.
    static void registerMaker();

    std::array<float, 4> backColour{0, 0, 0, 1};
    std::array<float, 4> fontColour{1, 1, 1, 1};
    ZBString fontName{"Arial"};
    float fontSize = 10;
    int32_t fontStyle = -1;
    float paddingX = 6;
    float paddingY = 4;
    float textHeight = 0;
    float shownTime = -1;   // seconds since the text was given; negative: not timing
    ZBString text;
    uint8_t needsPaint = 0;

    static constexpr float kShowSeconds = 3.0f;
};
