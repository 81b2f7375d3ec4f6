#include "gui_nodes/ZBNodeEditText.h"

#include "gui/ZBKeyCodes.h"

ZBNodeEditText::ZBNodeEditText(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
}

void ZBNodeEditText::reportChange(int32_t change)
{
    if (changeCallback)
        changeCallback(change, callbackParam, deck, this);
}

void ZBNodeEditText::setText(const ZBString& newText)
{
    if (!(newText == text)) {
        text = newText;
        reportChange(TextChanged);
    }
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeEditText*>(mirror))
            other->setText(newText);
}

bool ZBNodeEditText::onEvent(int32_t kind, int32_t, float, float, int32_t, int32_t keyCode, int32_t modifiers,
                             int32_t, int32_t, int32_t, int16_t, int32_t)
{
    switch (kind) {
    case ZBNodeEventFocusGained:
        editing = true;
        reportChange(EditingBegan);
        return true;
    case ZBNodeEventFocusLost:
        editing = false;
        reportChange(EditingEnded);
        return true;
    case ZBNodeEventKey:
        if (keyCode == ZBKeyBackspace) {
            if (!text.isEmpty()) {
                text = text.left(text.length() - 1);
                reportChange(UserEdit);
                reportChange(TextChanged);
            }
            return true;
        }
        if (keyCode == ZBKeyUp || keyCode == ZBKeyDown || keyCode == ZBKeyEnter || keyCode == ZBKeyEscape ||
            keyCode == ZBKeyTab) {
            if (releaseCallback) {
                releaseCallback(keyCode, callbackParam, deck, this);
                return true;
            }
            return keyCallback ? keyCallback(keyCode, modifiers, this, keyCode) : false;
        }
        if (keyCode >= 32 && keyCode < ZBKeyLeft && (modifiers & (ZBModifierCtrl | ZBModifierCmd)) == 0) {
            const char16_t typed[2] = {char16_t(keyCode), 0};
            text = text + ZBString(typed);
            reportChange(UserEdit);
            reportChange(TextChanged);
            return true;
        }
        return false;
    default:
        return false;
    }
}
