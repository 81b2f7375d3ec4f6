#include "gui_nodes/ZBNodePlaylist.h"

#include <algorithm>
#include <cmath>

#include "database/ZBList.h"
#include "gui/ZBKeyCodes.h"

ZBNodePlaylist::ZBNodePlaylist(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
    enableDoubleClick(true);
}

void ZBNodePlaylist::applyPendingList()
{
    if (!pendingList)
        return;
    shownList = pendingList;
    pendingList = nullptr;
    cursorRow = std::clamp(cursorRow, 0, std::max(0, rowCount() - 1));
}

int32_t ZBNodePlaylist::rowCount() const
{
    return shownList ? shownList->getCount() : 0;
}

void ZBNodePlaylist::moveCursor(int32_t delta)
{
    cursorRow = std::clamp(cursorRow + delta, 0, std::max(0, rowCount() - 1));
}

void ZBNodePlaylist::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    applyPendingList();
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}

bool ZBNodePlaylist::onEvent(int32_t kind, int32_t, float px, float py, int32_t pointer, int32_t keyCode,
                             int32_t modifiers, int32_t, int32_t, int32_t, int16_t, int32_t)
{
    switch (kind) {
    case ZBNodeEventPointerDown: {
        if (pointer != 0)
            return true;
        const int32_t row = int32_t(std::floor(py / rowHeight));
        if (row >= 0 && row < rowCount())
            cursorRow = row;
        if (rowClickCallback)
            rowClickCallback(row, px, py, this);
        return true;
    }
    case ZBNodeEventDoubleClick:
        if (doubleClickCallback)
            doubleClickCallback(cursorRow, callbackParam, deck, this);
        return true;
    case ZBNodeEventFocusGained:
    case ZBNodeEventFocusLost:
        if (focusCallback)
            focusCallback(kind == ZBNodeEventFocusGained ? 1 : 0, callbackParam, deck, this);
        return true;
    case ZBNodeEventKey:
        if (keyCode == ZBKeyUp || keyCode == ZBKeyDown) {
            moveCursor(keyCode == ZBKeyUp ? -1 : 1);
            return true;
        }
        return keyCallback ? keyCallback(keyCode, modifiers, this, keyCode) : false;
    default:
        return false;
    }
}
