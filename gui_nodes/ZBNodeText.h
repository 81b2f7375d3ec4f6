#pragma once

#include <array>
#include <cstdint>

#include "common/ZBString.h"
#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBNodeCallbacks.h"

// The skin element "textarea": a caption the application sets at run time (titles, times,
// counters, labels). A single line is painted into a canvas exactly as large as the text, placed
// in the node by its alignment and, when wider than the node, scrolled back and forth a limited
// number of times; several lines are painted into a canvas of the node's size with word wrapping.
// The canvas is painted and uploaded only when the caption, colour, size or texture changed.
//
// Threads: the setters run on the GUI thread, draw on the drawing thread; captions, colours and
// the scroll switch change only under the skin lock, so a frame never paints half a change.
class ZBNodeText : public ZBDrawNode {
public:
    ZBNodeText(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck,
               int32_t callbackParam);
    ~ZBNodeText() override;

    // The base's attributes, then the flags, colours, font, alignment and style; a non-empty
    // "caption" other than the current text replaces it, on the mirrors too.
    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    // A press on a caption that finished scrolling gives it one more round trip.
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    // As the base, and the text is painted again at the next frame.
    void setMinimumSize(float minWidth, float minHeight) override;
    // The master's scroll switch, text and callbacks.
    void copyFromMaster() override;

    // A text other than the current one (exact comparison) is painted at the next frame; the same
    // text changes nothing. Repeated on every mirror.
    void setText(const ZBString& newText);
    // Repeated on every mirror.
    void setFontColor(float red, float green, float blue, float alpha);
    // Back to the skin's "fontcolor"; repeated on every mirror.
    void resetFontColor();
    // Whether a caption wider than the node may scroll; takes effect at the next paint.
    void setScrolling(bool flag);

    // Registers the class for "textarea" elements. Start-up, GUI thread.
    static void registerMaker();

    ZBNodeControlCallback pressCallback = nullptr;
    ZBNodeControlCallback releaseCallback = nullptr;
    ZBNodeControlCallback rightPressCallback = nullptr;
    ZBNodeControlCallback rightReleaseCallback = nullptr;
    uint8_t transparent = 0;
    uint8_t testAlign = 0;
    std::array<float, 4> backColor{0, 0, 0, 1};
    std::array<float, 4> fontColor{0, 0, 0, 1};
    std::array<float, 4> skinFontColor{0, 0, 0, 1};
    ZBString fontName{"Arial"};
    float fontSize = 12.0f;
    int32_t fontAlign = -1;
    int32_t fontStyle = -1;
    ZBString text;
    uint8_t needsPaint = 0;
    uint8_t multiline = 0;
    uint8_t uppercase = 0;
    float textWidth = 0.0f;    // of the painted text (single line) or of the node (several lines)
    float textHeight = 0.0f;
    float drawX = 0.0f;        // where the texture is drawn, fixed when painting
    float drawY = 0.0f;
    int32_t scrollEnabled = 1;
    int32_t scrolling = 0;
    float scrollSpeed = 50.0f;   // units a second
    float scrollPos = 0.0f;
    float scrollDir = 0.0f;
    int32_t scrollCount = 0;     // finished round trips
    int32_t scrollCountMax = 2;
    float pauseLength = 1.1f;    // seconds of rest at each end
    float pauseTime = -1.0f;     // seconds rested so far; negative when not resting

private:
    void paint(ZBRenderContext* renderContext, float originX, float originY);
    void paintSingleLine(const ZBString& shown, float originX, float originY);
    void paintMultiLine(const ZBString& shown, float originX, float originY);
    void paintAlignmentTest();
    void resetScroll();
    void advanceScroll(float timeStep);
};
