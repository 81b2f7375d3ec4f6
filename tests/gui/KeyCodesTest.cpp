/*
 * Checks mapKeyCode, which turns a wxWidgets key number into the program's own code, keyName,
 * which gives that code's text, and shortcutToText, which puts modifier names before the key's
 * name. The first two tests walk tables and print the row's text on failure. The last one covers
 * keys outside the table, so a change to the code ranges has to be made in both places.
 */
#include <gtest/gtest.h>
#include <wx/defs.h>

#include "gui/ZBKeyCodes.h"

namespace {

TEST(KeyCodes, ShortcutTextPutsModifiersInTheirFixedOrder)
{
    struct Case {
        int32_t key;
        int32_t modifiers;
        const char* text;
    };
    // Modifier names come out in the order Cmd, Ctrl, Alt, Shift: 15 sets all four, while 5 sets
    // Ctrl and Shift.
    const Case cases[] = {
        {7273, 5, "Ctrl+Shift+F5"},
        {65, 0, "A"},
        {7177, 15, "Cmd+Ctrl+Alt+Shift+Enter"},
        {7169, ZBModifierAlt, "Alt+Left"},
        {'7', ZBModifierCmd | ZBModifierShift, "Cmd+Shift+7"},
        {7287, 0, "F19"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortcutToText(c.key, c.modifiers), ZBString(c.text)) << c.text;
}

TEST(KeyCodes, EverySpecialKeyMapsBothWays)
{
    struct Row {
        int32_t wxCode;
        int32_t code;
        const char* name;
    };
    const Row rows[] = {
        {WXK_LEFT, 7169, "Left"},      {WXK_RIGHT, 7170, "Right"},     {WXK_UP, 7171, "Up"},
        {WXK_DOWN, 7172, "Down"},      {WXK_PAGEUP, 7173, "PageUp"},   {WXK_PAGEDOWN, 7174, "PageDown"},
        {WXK_HOME, 7175, "Home"},      {WXK_END, 7176, "End"},         {WXK_RETURN, 7177, "Enter"},
        {WXK_ESCAPE, 7178, "Esc"},     {WXK_TAB, 7179, "Tab"},         {WXK_BACK, 7180, "Backspace"},
        {WXK_DELETE, 7181, "Delete"},  {WXK_INSERT, 7182, "Insert"},   {WXK_F1, 7269, "F1"},
        {WXK_F2, 7270, "F2"},          {WXK_F3, 7271, "F3"},           {WXK_F4, 7272, "F4"},
        {WXK_F5, 7273, "F5"},          {WXK_F6, 7274, "F6"},           {WXK_F7, 7275, "F7"},
        {WXK_F8, 7276, "F8"},          {WXK_F9, 7277, "F9"},           {WXK_F10, 7278, "F10"},
        {WXK_F11, 7279, "F11"},        {WXK_F12, 7280, "F12"},         {WXK_F13, 7281, "F13"},
        {WXK_F14, 7282, "F14"},        {WXK_F15, 7283, "F15"},         {WXK_F16, 7284, "F16"},
        {WXK_F17, 7285, "F17"},        {WXK_F18, 7286, "F18"},         {WXK_F19, 7287, "F19"},
    };
    // The wxWidgets numbers the table was written against.
    EXPECT_EQ(WXK_LEFT, 314);
    EXPECT_EQ(WXK_F1, 340);
    EXPECT_EQ(WXK_F19, 358);
    // Both steps are checked separately: WXK_F5 must give 7273, and 7273 must give F5.
    for (const Row& row : rows) {
        EXPECT_EQ(mapKeyCode(row.wxCode), row.code) << row.name;
        EXPECT_EQ(keyName(row.code), ZBString(row.name)) << row.name;
    }
}

TEST(KeyCodes, OtherKeysMapToNothingAndNameTheirLowByte)
{
    // F20 comes right after the last mapped key; a plain letter also gives 0.
    for (int32_t wxCode : {int32_t(WXK_F20), int32_t(WXK_NUMPAD_ENTER), int32_t('A'), 0, -1})
        EXPECT_EQ(mapKeyCode(wxCode), 0) << wxCode;
    const char16_t controlO[] = {0x0F, 0};
    // 7183 is 0x1C0F, one past Insert, so the low byte 0x0F is the expected text.
    EXPECT_EQ(keyName(7183), ZBString(controlO));
    EXPECT_EQ(keyName('a'), ZBString("a"));
    EXPECT_EQ(keyName(0x141), ZBString("A"));   // only the low byte counts
    // 7268 is 0x1C64, and 0x64 is the letter d.
    EXPECT_EQ(keyName(7268), ZBString("d"));    // just below F1: no name
}

}  // namespace
