#pragma once

#include <cstdint>

#include "gui/ZBMenu.h"
#include "gui_nodes/ZBNodePlaylist.h"

// Picks a track list's row-menu item as a user does: the item with that command number in the
// node's own menu fires its selection, so the command travels the path the running program
// takes. False when the menu has no such item. Call under the skin lock.
inline bool pickRowMenuCommand(ZBNodePlaylist& list, int64_t command)
{
    if (!list.getRowMenu())
        list.buildRowMenu();
    ZBMenu* menu = list.getRowMenu();
    const int32_t index = menu ? menu->findValue(command) : -1;
    if (index < 0)
        return false;
    menu->fireSelection(index);
    return true;
}
