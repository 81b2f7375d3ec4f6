/*
 * Keeps a popup menu as parallel arrays indexed by item position and mirrors them into a wxMenu
 * once a display exists. append fills both sides, taking a command identifier from the skin's
 * window; that identifier finds the native item again when a state is read or changed. popup
 * passes the native menu to the window, and fireSelection reports the chosen item's index and
 * value to the callback.
 */
#include "gui/ZBMenu.h"

#include <cmath>

#include <gdk/gdk.h>
#include <wx/menu.h>

#include "common/ZBLogging.h"
#include "gui/ZBSkin.h"
#include "gui/ZBSkinWindow.h"

ZBMenu::ZBMenu(ZBSkin* ownerSkin) : skin(ownerSkin)
{
    nativeMenu();
}

wxMenu* ZBMenu::nativeMenu()
{
    // Native menus need the toolkit on a display; without one (tools, tests) only the items are
    // kept, and a menu made later takes the items held so far.
    if (menu || !gdk_display_get_default())
        return menu.get();
    menu = std::make_unique<wxMenu>();
    // Runs only when the menu is made, replaying the arrays with their cached states; from then on
    // append adds each native item itself.
    for (int32_t i = 0; i < count; ++i) {
        // A negative identifier marks a separator, which has no text, state or lookup on the
        // native side.
        if (commandIds[size_t(i)] < 0) {
            menu->AppendSeparator();
            continue;
        }
        wxMenuItem* item = menu->Append(commandIds[size_t(i)], wxString::FromUTF8(texts[size_t(i)].toStdString().c_str()),
                                        wxEmptyString, checkableFlags[size_t(i)] ? wxITEM_CHECK : wxITEM_NORMAL);
        item->Enable(enabledFlags[size_t(i)] != 0);
        if (checkableFlags[size_t(i)])
            item->Check(checkedFlags[size_t(i)] != 0);
    }
    return menu.get();
}

ZBMenu::~ZBMenu()
{
    clear();
    if (ZBSkinWindow* window = skin ? skin->getWindow() : nullptr)
        window->releaseMenuCommands(this);
}

void ZBMenu::append(const ZBString& text, int64_t value, bool checkable)
{
    if (count >= kMaxItems)
        return;
    const int32_t index = count;
    if (text.isEmpty()) {
        // count does not include the new item yet, so if nativeMenu makes the menu here it replays
        // only the earlier items and this one is added once. The same holds for the text branch
        // below.
        if (wxMenu* native = nativeMenu())
            native->AppendSeparator();
        commandIds[size_t(index)] = -1;
    } else {
        ZBSkinWindow* window = skin ? skin->getWindow() : nullptr;
        // Without a window the identifier is -1, so a text item is refused, while a separator
        // needs no window.
        const int32_t id = window ? window->allocMenuCommandId(this, index) : -1;
        if (id < 0) {
            ZBLogging::getInstance()->log(nullptr, 0, nullptr, "error: cannot allocate menu item");
            // Leaves before count goes up, so the slot stays free for the next append.
            return;
        }
        commandIds[size_t(index)] = id;
        if (wxMenu* native = nativeMenu())
            native->Append(id, wxString::FromUTF8(text.toStdString().c_str()), wxEmptyString,
                           checkable ? wxITEM_CHECK : wxITEM_NORMAL);
    }
    checkableFlags[size_t(index)] = checkable;
    texts[size_t(index)] = text;
    values[size_t(index)] = value;
    enabledFlags[size_t(index)] = 1;
    checkedFlags[size_t(index)] = 0;
    ++count;
}

void ZBMenu::clear()
{
    // Separators have no identifier: the native items go by position.
    while (menu && menu->GetMenuItemCount() > 0)
        menu->Destroy(menu->FindItemByPosition(0));
    // Slots from count upwards are already blank: they were never filled or an earlier clear reset
    // them.
    for (int32_t i = 0; i < count; ++i) {
        texts[size_t(i)] = ZBString();
        values[size_t(i)] = 0;
        enabledFlags[size_t(i)] = 0;
        checkedFlags[size_t(i)] = 0;
        checkableFlags[size_t(i)] = 0;
        commandIds[size_t(i)] = 0;
    }
    count = 0;
}

ZBString ZBMenu::getItemText(int32_t index) const { return inRange(index) ? texts[size_t(index)] : ZBString(); }

// Returns 0 for an index out of range too, so 0 alone does not prove that the item exists.
int64_t ZBMenu::getItemValue(int32_t index) const { return inRange(index) ? values[size_t(index)] : 0; }

int32_t ZBMenu::findText(const ZBString& text) const
{
    for (int32_t i = 0; i < count; ++i)
        if (texts[size_t(i)] == text)
            return i;
    return -1;
}

// The first match wins. Separators keep the value they were appended with, so they can be found as
// well.
int32_t ZBMenu::findValue(int64_t value) const
{
    for (int32_t i = 0; i < count; ++i)
        if (values[size_t(i)] == value)
            return i;
    return -1;
}

// -1 means either a separator or an index out of range.
int32_t ZBMenu::getCommandId(int32_t index) const { return inRange(index) ? commandIds[size_t(index)] : -1; }

bool ZBMenu::isEnabledCached(int32_t index) const { return inRange(index) && enabledFlags[size_t(index)]; }

bool ZBMenu::isChecked(int32_t index)
{
    if (!inRange(index))
        return false;
    // Without a native menu, and for separators, the cached flag is the answer.
    const wxMenuItem* item = menu && commandIds[size_t(index)] >= 0 ? menu->FindItem(commandIds[size_t(index)]) : nullptr;
    if (item && item->IsCheckable())
        checkedFlags[size_t(index)] = item->IsChecked() ? 1 : 0;
    return checkedFlags[size_t(index)] != 0;
}

void ZBMenu::setChecked(int32_t index, bool flag)
{
    if (!inRange(index) || checkedFlags[size_t(index)] == uint8_t(flag))
        return;
    // The cache is written even when there is no native menu; nativeMenu applies it if the menu is
    // made later.
    checkedFlags[size_t(index)] = flag;
    wxMenuItem* item = menu && commandIds[size_t(index)] >= 0 ? menu->FindItem(commandIds[size_t(index)]) : nullptr;
    // wxMenuItem::Check may only be called on a checkable item; for others the flag lives in the
    // cache alone.
    if (item && item->IsCheckable())
        item->Check(flag);
}

void ZBMenu::setEnabled(int32_t index, bool flag)
{
    if (!inRange(index) || enabledFlags[size_t(index)] == uint8_t(flag))
        return;
    enabledFlags[size_t(index)] = flag;
    if (wxMenuItem* item = menu && commandIds[size_t(index)] >= 0 ? menu->FindItem(commandIds[size_t(index)]) : nullptr)
        item->Enable(flag);
}

void ZBMenu::setCallback(Callback function, void* data)
{
    callback = function;
    userData = data;
}

void ZBMenu::fireSelection(int32_t index)
{
    // An index out of range still reaches the callback, with value 0.
    if (callback)
        callback(userData, index, getItemValue(index));
}

void ZBMenu::popup(float x, float y)
{
    if (count == 0 || !skin || !skin->getWindow())
        return;
    // Skin position to window pixels, fraction dropped: x = 301 with ratioWidth 2 gives 150.
    const int32_t windowX = int32_t(x / skin->ratioWidth);
    const int32_t windowY = int32_t(y / skin->ratioHeight);
    ZBSkinWindow* window = skin->getWindow();
    // The position is fixed now, but nativeMenu runs inside the deferred call, so the menu shows
    // the items held at that time. This object and the window must live until then.
    skin->runAfterRouting([window, this, windowX, windowY] { window->popupMenu(nativeMenu(), windowX, windowY); });
}
