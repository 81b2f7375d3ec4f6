#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "common/ZBString.h"
#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBNodeCallbacks.h"

class ZBGlobalTaskDispatch;

// The node of the skin element "button": a push button or an on/off switch drawn from the skin
// image, with an optional text label and an optional badge. Pointer, MIDI and shortcut events
// press it alike and call the five callbacks bound to its control; the application shows deck
// state through setSwitchState, setOver and setCaption.
//
// Threads: events, setters and the queued press and release tasks run on the GUI thread, draw on
// the window's drawing thread; they meet under the skin lock (the setters and tasks take it, the
// drawing thread holds it for the frame). Only holdTimer is shared outside the lock: the GUI
// queue's hold task and draw both write it.
class ZBNodeButton : public ZBDrawNode {
public:
    // The callback slots, each called with (switchState, callbackParam, deck, node).
    enum Slot : int32_t { kPress = 0, kRelease = 1, kRightPress = 2, kRightRelease = 3, kDoubleClick = 4 };
    static constexpr int32_t kCallbackCount = 5;
    // Seconds after the last deferred shortcut at which the held press is released.
    static constexpr double kHoldReleaseSeconds = 0.25;

    ZBNodeButton(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);
    ~ZBNodeButton() override;

    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    void copyFromMaster() override;

    // Only a switch or a hidden button keeps the state it is given; a visible push button stays
    // off (no callback, mirrors untouched). With notify the press and then the release callback
    // run. The label is marked either way.
    void setSwitchState(bool state, bool notify);
    bool getSwitchState() const;
    // Sets the mode and turns the state off.
    void setSwitchMode(bool flag);
    // The highlighted look asked for by code, whatever the pointer does.
    void setOver(bool flag);
    // Shows the label; a different text (case counts) is stored and marks the label.
    void setCaption(const ZBString& text);
    ZBString getCaption() const;
    // Keyboard shortcuts become one held press (this node only, not its mirrors).
    void setShortcutDeferred(bool flag);
    void setBadge(int32_t badge);
    // Once set by code the skin's "mouseoverdisabled" no longer changes it.
    void setMouseOverEnabled(bool flag);
    void setCallback(int32_t slot, ZBNodeControlCallback callback);

    bool isMouseOverEnabled() const { return mouseOverEnabled != 0; }
    int32_t getBadge() const { return badgeIndex; }
    bool isShortcutDeferred() const { return shortcutDeferred != 0; }
    bool isOver() const { return forcedOver != 0; }
    bool isSwitchMode() const { return isSwitch != 0; }
    bool isPressed() const { return pressed[0] != 0 || pressed[1] != 0; }

    // The skin-image offset and label colour of the button's look now: up, over or down, their
    // switched-on forms for a switch that is on; the label's pressed colour for a held push button.
    const std::array<float, 4>& chooseLook(float& imageX, float& imageY) const;

    // The dispatcher whose "GUI" and "main" queues carry the deferred shortcut's tasks (null: the
    // process-wide one). Tests give their own.
    void setTaskDispatch(ZBGlobalTaskDispatch* dispatch) { taskDispatch = dispatch; }

    // Registers the button as the node class of "button". Start-up, GUI thread.
    static void registerMaker();

    uint8_t isSwitch = 0;
    uint8_t switchState = 0;
    uint8_t forcedOver = 0;
    uint8_t mouseOverEnabled = 1;
    uint8_t mouseOverSetByCode = 0;
    uint8_t shortcutDeferred = 0;
    // Seconds since the last deferred shortcut; negative while no held press is pending.
    std::atomic<double> holdTimer{-1.0};
    uint8_t showLabel = 0;
    uint8_t transparent = 0;
    std::array<float, 4> backColor{0, 0, 0, 1};
    std::array<float, 4> fontColor{0, 0, 0, 1};
    std::array<float, 4> fontColorPressed{0, 0, 0, 1};
    std::array<float, 4> fontColorSwitched{0, 0, 0, 1};
    ZBString fontName{"Arial"};
    float fontSize = 12;
    int32_t fontAlign = -1;
    int32_t fontStyle = -1;
    ZBString caption;
    uint8_t labelDirty = 0;
    int32_t badgeIndex = -1;
    int32_t badgeCount = 0;
    float badgeWidth = 0, badgeHeight = 0;
    float badgeUpX = 0, badgeUpY = 0;
    float badgePosX = 0, badgePosY = 0;
    std::array<ZBNodeControlCallback, kCallbackCount> callbacks{};

private:
    // A callback of the slot with the current state, when bound.
    void call(int32_t slot);
    void toggle();
    // The other buttons that mirror this one.
    template <typename Action>
    void forEachMirror(Action action);
    ZBGlobalTaskDispatch* dispatch() const;
    // The deferred shortcut's steps: the hold task (GUI queue), the press and release tasks (main).
    void postHoldTask();
    void postCallbackTask(int32_t slot);

    ZBGlobalTaskDispatch* taskDispatch = nullptr;
    // Queued tasks reach the node through this and find null once it is gone.
    std::shared_ptr<std::atomic<ZBNodeButton*>> self;
};
