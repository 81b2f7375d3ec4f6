/*
 * Translates wxWidgets key codes into the program's codes, and those into display text, through
 * one constant table. mapKeyCode searches the table by toolkit code and keyName by program code,
 * while shortcutToText puts modifier prefixes before whatever keyName returns. Both searches are
 * linear and take the first match.
 */
#include "gui/ZBKeyCodes.h"

#include <wx/defs.h>

namespace {

struct NamedKey {
    int32_t code;
    const char* name;
    int32_t wxCode;
};

// A special key needs a row here to be both mapped and named. Function keys count up from ZBKeyF1,
// so F5 is 7269 + 4 = 7273.
constexpr NamedKey kNamedKeys[] = {
    {ZBKeyLeft, "Left", WXK_LEFT},
    {ZBKeyRight, "Right", WXK_RIGHT},
    {ZBKeyUp, "Up", WXK_UP},
    {ZBKeyDown, "Down", WXK_DOWN},
    {ZBKeyPageUp, "PageUp", WXK_PAGEUP},
    {ZBKeyPageDown, "PageDown", WXK_PAGEDOWN},
    {ZBKeyHome, "Home", WXK_HOME},
    {ZBKeyEnd, "End", WXK_END},
    {ZBKeyEnter, "Enter", WXK_RETURN},
    {ZBKeyEscape, "Esc", WXK_ESCAPE},
    {ZBKeyTab, "Tab", WXK_TAB},
    {ZBKeyBackspace, "Backspace", WXK_BACK},
    {ZBKeyDelete, "Delete", WXK_DELETE},
    {ZBKeyInsert, "Insert", WXK_INSERT},
    {ZBKeyF1 + 0, "F1", WXK_F1},
    {ZBKeyF1 + 1, "F2", WXK_F2},
    {ZBKeyF1 + 2, "F3", WXK_F3},
    {ZBKeyF1 + 3, "F4", WXK_F4},
    {ZBKeyF1 + 4, "F5", WXK_F5},
    {ZBKeyF1 + 5, "F6", WXK_F6},
    {ZBKeyF1 + 6, "F7", WXK_F7},
    {ZBKeyF1 + 7, "F8", WXK_F8},
    {ZBKeyF1 + 8, "F9", WXK_F9},
    {ZBKeyF1 + 9, "F10", WXK_F10},
    {ZBKeyF1 + 10, "F11", WXK_F11},
    {ZBKeyF1 + 11, "F12", WXK_F12},
    {ZBKeyF1 + 12, "F13", WXK_F13},
    {ZBKeyF1 + 13, "F14", WXK_F14},
    {ZBKeyF1 + 14, "F15", WXK_F15},
    {ZBKeyF1 + 15, "F16", WXK_F16},
    {ZBKeyF1 + 16, "F17", WXK_F17},
    {ZBKeyF1 + 17, "F18", WXK_F18},
    {ZBKeyF1 + 18, "F19", WXK_F19},
};

}  // namespace

int32_t mapKeyCode(int32_t wxKeyCode)
{
    for (const NamedKey& key : kNamedKeys)
        if (key.wxCode == wxKeyCode)
            return key.code;
    // Character keys have no row, so they give 0 as well.
    return 0;
}

ZBString keyName(int32_t keyCode)
{
    for (const NamedKey& key : kNamedKeys)
        if (key.code == keyCode)
            return ZBString(key.name);
    // Only the low eight bits are kept, so 65 gives "A"; the zero ends the string.
    const char16_t character[2] = {char16_t(keyCode & 0xFF), 0};
    return ZBString(character);
}

ZBString shortcutToText(int32_t keyCode, int32_t modifiers)
{
    ZBString text;
    // Each bit is tested separately: modifiers 9 (8 + 1) with key code 7273 give "Cmd+Ctrl+F5".
    if (modifiers & ZBModifierCmd)
        text += ZBString("Cmd+");
    if (modifiers & ZBModifierCtrl)
        text += ZBString("Ctrl+");
    if (modifiers & ZBModifierAlt)
        text += ZBString("Alt+");
    if (modifiers & ZBModifierShift)
        text += ZBString("Shift+");
    text += keyName(keyCode);
    return text;
}
