#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/ZBString.h"
#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

class ZBGlobalTaskDispatch;

// The one-line text field ("editarea"), such as the library's search field: the skin draws it,
// with a blinking caret while it has the keyboard focus, editing keys and a change callback. An
// empty field without focus shows its placeholder. With the delayed submit on, an Enter is sent
// one second after the last edit, so that a search that asks an outside service is not asked on
// every keystroke.
//
// Threads: events and the application's calls run on the GUI thread, draw on the window's
// drawing thread; they meet under the skin lock (the setters take it). The delayed Enter falls
// due in draw and is delivered by a task on the "main" queue, on the GUI thread.
class ZBNodeEditText : public ZBDrawNode {
public:
    // Change kinds passed to changeCallback.
    enum Change : int32_t { UserEdit = 1, TextChanged = 2, EditingBegan = 16, EditingEnded = 32 };
    // Seconds without an edit after which the delayed submit sends its Enter.
    static constexpr double kAutoSubmitSeconds = 1.0;

    ZBNodeEditText(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);
    ~ZBNodeEditText() override;

    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    bool acceptsFocus() override { return true; }
    // Learned keyboard shortcuts do not fire while the field has the focus.
    bool allowsShortcutKeys() override { return false; }
    // The master's delayed-submit switch, text and callbacks.
    void copyFromMaster() override;

    // A different text (exact comparison) replaces the old one and reports TextChanged; each
    // mirror compares with its own text. The caret goes to the end at the next frame.
    void setText(const ZBString& newText);
    const ZBString& getText() const { return text; }
    // Shown, dimmed, while the field is empty and has no focus.
    void setPlaceholder(const ZBString& hint);
    const ZBString& getPlaceholder() const { return placeholder; }
    // Switching off drops a pending delayed Enter.
    void setAutoSubmit(bool flag);
    bool isAutoSubmit() const { return autoSubmit != 0; }
    // The control layer's name for the delayed submit.
    void setEditing(bool on) { setAutoSubmit(on); }
    // True while the field has the focus (the caret blinks).
    bool isEditing() const { return blinkTimer >= 0.0f; }

    // The edits the keys make. Insertion at 0 to the text's length, erasure at 0 to length - 1;
    // other positions change nothing. Each edit shows the caret, restarts the blink and the
    // delayed submit, and reports UserEdit then TextChanged.
    void insertText(const ZBString& inserted, int32_t position);
    void eraseChar(bool backward, int32_t position);
    // Measures the x of every character boundary of the text into caretOffsets.
    void layoutCaret();

    // The dispatcher whose "main" queue delivers the delayed Enter (null: the process-wide one).
    void setTaskDispatch(ZBGlobalTaskDispatch* dispatch) { taskDispatch = dispatch; }

    ZBControlCallback changeCallback = nullptr;
    // Keys the field does not use (Up, Down, Enter, Escape, Tab) and the delayed Enter: the
    // release callback gets the key code; without one the key callback is asked.
    ZBControlCallback releaseCallback = nullptr;
    ZBNodeKeyCallback keyCallback = nullptr;

    uint8_t transparent = 0;
    std::array<float, 4> backColour{0, 0, 0, 1};
    std::array<float, 4> fontColour{0, 0, 0, 1};
    ZBString fontName{"Arial"};
    float fontSize = 12.0f;
    int32_t fontAlign = -1;
    int32_t fontStyle = -1;
    ZBString text;
    ZBString placeholder;
    uint8_t layoutDirty = 0;
    float textWidth = 0.0f;    // measured width + 4 of what was painted
    float textHeight = 0.0f;
    float drawX = 0.0f;
    float drawY = 0.0f;
    double autoSubmitTimer = -1.0;   // seconds since the last edit while an Enter is pending; -1 none
    uint8_t autoSubmit = 0;
    float blinkPeriod = 0.5f;        // seconds between two flips of the caret
    float blinkTimer = -1.0f;        // seconds since the last flip; -1 while not editing
    uint8_t redrawNeeded = 0;
    uint8_t caretVisible = 0;
    int32_t caretPos = 0;            // 0 to the text's length, in UTF-16 units
    // Entry k: the x (node units) of the boundary after the first k units; grows with the text.
    std::vector<float> caretOffsets{0.0f};

private:
    bool handleKey(int32_t keyCode, int32_t modifiers);
    // Keys the field passes on, by the landed route: the release callback, else the key callback.
    bool passKey(int32_t keyCode, int32_t modifiers);
    void placeCaretAt(float x);
    void showCaret();
    void afterEdit();
    void reportChange(int32_t change, int32_t changeDeck);
    void paint(ZBRenderContext* renderContext, float originX, float originY);
    void postSubmit();

    ZBGlobalTaskDispatch* taskDispatch = nullptr;
    std::vector<float> boundaries;   // scratch of layoutCaret
    // A queued delayed Enter reaches the node through this and finds null once it is gone.
    std::shared_ptr<std::atomic<ZBNodeEditText*>> self;
};
