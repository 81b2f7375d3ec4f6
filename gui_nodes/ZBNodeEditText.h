#pragma once

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

// The one-line text field ("editarea"), such as the library's search field. This form keeps
// the text, the placeholder, typing and the callbacks; the caret and drawing come with the
// node's full form. Under the skin lock.
class ZBNodeEditText : public ZBDrawNode {
public:
    // Change kinds passed to changeCallback.
    enum Change : int32_t { UserEdit = 1, TextChanged = 2, EditingBegan = 16, EditingEnded = 32 };

    ZBNodeEditText(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    // A different text replaces the old one and reports TextChanged; the mirrors follow.
    void setText(const ZBString& newText);
    const ZBString& getText() const { return text; }
    void setPlaceholder(const ZBString& hint) { placeholder = hint; }
    const ZBString& getPlaceholder() const { return placeholder; }
    void setEditing(bool on) { editing = on; }
    bool isEditing() const { return editing; }

    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    bool acceptsFocus() override { return true; }
    bool allowsShortcutKeys() override { return false; }

    ZBControlCallback changeCallback = nullptr;
    // Keys the field does not use (Up, Down, Enter, Escape, Tab): the release callback gets the
    // key code; without one the key callback is asked.
    ZBControlCallback releaseCallback = nullptr;
    ZBNodeKeyCallback keyCallback = nullptr;

private:
    void reportChange(int32_t change);

    ZBString text;
    ZBString placeholder;
    bool editing = false;
};
