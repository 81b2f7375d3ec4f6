#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/ZBString.h"
#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBNodeCallbacks.h"

// One cue or loop marker of the deck position bar.
struct ZBSliderMarker {
    ZBString text;                            // label, may be empty
    std::array<float, 4> color{0, 0, 0, 1};
    float position = 0;                       // 0 at the start of the track, 1 at its end
    int32_t lineWidth = 1;
    int32_t kind = 0;                         // the deck's marker kind; 32 and 128 are not drawn
};

// The node of the skin element "slider": an integer value between a minimum and a maximum, shown
// as a linear slider (a cursor image along a track, with a filled part, a sample graph and
// markers) or, with "isknob", as a rotary knob. Pointer, shortcuts, MIDI and the application set
// it alike; a slider held under the pointer is never moved from outside. In button mode the
// pointer calls five button callbacks instead of changing the value.
//
// Values: the node keeps rawValue in drawing orientation; every setter, getter and callback
// speaks the external value, which runs the other way when "reversed".
//
// Threads: events and setters on the GUI thread, draw on the drawing thread, meeting under the
// skin lock (the setters take it). graphData stays owned by the deck; the caller removes it
// (setGraphData with null) before freeing the values.
class ZBNodeSliderKnob : public ZBDrawNode {
public:
    // The callback slots, each called with (argument, callbackParam, deck, node).
    enum Slot : int32_t {
        kValue = 0,               // external value, when asked to notify the value
        kUserChange = 1,          // external value, when asked to notify a user change
        kRelease = 2,             // external value, left pointer up
        kButtonPress = 3,         // -1 in button mode, and so are the slots below
        kButtonRelease = 4,
        kButtonRightPress = 5,
        kButtonRightRelease = 6,
        kButtonDoubleClick = 7,
    };
    static constexpr int32_t kCallbackCount = 8;

    ZBNodeSliderKnob(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);
    ~ZBNodeSliderKnob() override;

    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    void releaseTexture() override;
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    void copyFromMaster() override;

    // Sets the external value, clamped into the range. With a notify flag and a master, the value
    // goes to the topmost master. Then the value callback (notifyValue) and the user-change
    // callback (notifyUserChange) hear the external value, and the mirrors take it silently.
    void setValue(int32_t value, bool notifyUserChange, bool notifyValue);
    int32_t getValue() const;
    // Each keeps the value where it is, clamped into the new range.
    void setMinimum(int32_t newMinimum, bool notifyUserChange, bool notifyValue);
    void setMaximum(int32_t newMaximum, bool notifyUserChange, bool notifyValue);
    // The value is clamped to the minimum first, then to the maximum.
    void setRange(int32_t newMinimum, int32_t newMaximum, int32_t value, bool notifyUserChange, bool notifyValue);
    int32_t getMinimum() const { return minimum; }
    int32_t getMaximum() const { return maximum; }
    // Keyboard steps across the range.
    void setSteps(int32_t count);
    void setButtonMode(bool flag);
    void setDoubleClickReset(bool enabled, int32_t value);
    // Keeps the pointer, not a copy: the values must stay alive until a later call replaces or
    // removes them (null).
    void setGraphData(const float* values, int32_t count, float amplitude);
    // Takes a copy. An update whose positions, line widths and kinds match the stored markers
    // changes nothing, texts and colours included; none given removes the markers.
    void setMarkers(const ZBSliderMarker* given, int32_t count);
    void setCallback(int32_t slot, ZBNodeControlCallback callback);

    bool isButtonMode() const { return buttonMode != 0; }
    bool isDoubleClickReset() const { return doubleClickReset != 0; }
    int32_t getResetValue() const { return resetValue; }

    // The knob's drawing angle: degrees clockwise from the positive x axis, the sweep centred on
    // straight up (for rotation 270 from 135 through 270 to 405).
    double getDrawingAngle() const { return (360.0 - rotation) / 2 + 90 + angle; }

    // Registers the slider as the node class of "slider". Start-up, GUI thread.
    static void registerMaker();

    int32_t steps = 20;
    uint8_t buttonMode = 0;
    int32_t cursorSize = -1;
    int32_t knobPressX = 0, knobPressY = 0;
    float radius = -1;
    uint8_t useLine = 0;
    float lineWidth = 1;
    uint8_t reversed = 0;
    double angle = 0;
    double angleAtPress = 0;
    std::array<float, 4> cursorColor{0, 0, 0, 1};
    std::array<float, 4> focusedCursorColor{0, 0, 0, 1};
    uint8_t isKnob = 0;
    uint8_t horizontal = 1;
    uint8_t symmetric = 0;
    uint8_t selForceSymmetric = 0;
    uint8_t selForceNotSymmetric = 0;
    int32_t minimum = 0;
    int32_t maximum = 100;
    int32_t rawValue = 0;
    int32_t savedValue = 0;
    int32_t cursorPos = 0;
    int32_t grabOffset = 0;
    int32_t cursorWidth = -1, cursorHeight = -1;
    int32_t cursorUpX = -1, cursorUpY = -1;
    int32_t cursorOverX = -1, cursorOverY = -1;
    float progressMaskX = -1, progressMaskY = -1;
    float innerRadius = -1;
    double lastDrawnAngle = -1;
    float rotation = 270;
    uint8_t dragging = 0;
    uint8_t doubleClickReset = 1;
    int32_t resetValue = 0;
    std::array<float, 4> dataColor{0, 0, 0, 1};
    const float* graphData = nullptr;   // not owned
    int32_t graphCount = 0;
    float graphScale = 1;
    uint8_t graphDirty = 0;
    std::unique_ptr<ZBTexture> arcTexture;
    std::unique_ptr<ZBDrawContext> arcCanvas;
    uint8_t arcDirty = 0;
    uint8_t markersShown = 0;
    std::vector<ZBSliderMarker> markers;
    int32_t markerCount = 0;
    std::unique_ptr<ZBTexture> markerTexture;
    std::unique_ptr<ZBDrawContext> markerCanvas;
    uint8_t markersDirty = 0;
    std::array<ZBNodeControlCallback, kCallbackCount> callbacks{};

private:
    void call(int32_t slot, int32_t argument);
    int32_t toExternal(int32_t raw) const { return reversed ? minimum + maximum - raw : raw; }
    // The target's part of setValue: clamp, store, notify, then the mirrors.
    void applyValue(int32_t value, bool notifyUserChange, bool notifyValue);
    template <typename Action>
    void forEachMirror(Action action);
    // Length of the slider's track and the pointer's coordinate along it.
    int32_t trackLength() const;
    int32_t cursorExtent() const { return horizontal ? cursorWidth : cursorHeight; }
    // The raw value of a cursor position on the track.
    int32_t rawAtCursor(int32_t position) const;
    void pressSlider(int32_t along);
    void dragSlider(int32_t along);
    void dragKnob(int32_t px, int32_t py);
    void jumpBetweenExtremes();
    bool onButtonModeEvent(int32_t kind, int32_t pointer);

    // Drawing (the slider's and the knob's forms).
    void drawSlider(ZBRenderContext* renderContext, float originX, float originY);
    void drawKnob(ZBRenderContext* renderContext, float originX, float originY);
    void drawFilledPart(ZBRenderContext* renderContext, float originX, float originY);
    void drawMarkers(ZBRenderContext* renderContext, float originX, float originY);
    void drawKnobArc(ZBRenderContext* renderContext, float originX, float originY, double drawingAngle);
    void drawKnobCursor(ZBRenderContext* renderContext, float originX, float originY, double drawingAngle,
                        bool highlighted);
    // A canvas of the node's size and scale, made again (answer true) when either changed.
    bool fitCanvas(std::unique_ptr<ZBDrawContext>& canvas) const;
    // Copies a canvas into a texture of its own, made on first use for the render context.
    void uploadInto(std::unique_ptr<ZBTexture>& target, ZBDrawContext& canvas, ZBRenderContext* renderContext);
    // Draws the texture at the origin in its natural size.
    static void drawNatural(ZBRenderContext* renderContext, ZBTexture* texture, float originX, float originY);
};
