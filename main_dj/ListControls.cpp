/*
 * Decides which track list the user's actions reach. The focus callback records the active list
 * node, getFocusedList compares the skin's focus node with named controls, and a file drop is
 * matched against the playlist and sidelist rectangles. The last two go through the main window's
 * skin and give up when the window or skin is missing.
 */
#include "main_dj/ListControls.h"

#include "common/ZBLogging.h"
#include "common/ZBVocabulary.h"
#include "database/ZBList.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/ControlCallbacks.h"
#include "main_dj/EngineGlobals.h"

namespace {

ZBDrawNode* globalControl(ZBSkin& skin, const char* name)
{
    return skin.getControl(getActionId(name), -1);
}

// Inclusive on every side, on the node's absolute place; the far edges truncated to whole pixels.
bool containsPoint(const ZBDrawNode* node, int32_t px, int32_t py)
{
    if (!node)
        return false;
    const float left = node->getAbsoluteX();
    const float top = node->getAbsoluteY();
    // With left 10.5 and width 100 the far edge 110.5 is cut to 110, so px from 11 to 110 hits.
    return left <= float(px) && px <= int32_t(left + node->width) && top <= float(py) &&
           py <= int32_t(top + node->height);
}

} // namespace

void listFocusCallback(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("listFocusCallback", value, tag, deck, node);
    if (value == 1 && node)
        activeListNode = node;
}

int32_t getFocusedList()
{
    ZBSkin* skin = mainWindow ? mainWindow->getSkin() : nullptr;
    if (!skin)
        return 0;
    ZBDrawNode* focus = skin->getFocusNode();
    // Without this test a null focus would equal a browser control that the skin lacks, and the
    // answer would be 1.
    if (!focus)
        return 0;
    if (focus == globalControl(*skin, "browser"))
        return 1;
    if (focus == globalControl(*skin, "sidelist"))
        return 2;
    return 0;
}

ZBList* listOfListNode(ZBDrawNode* node)
{
    // The cast gives null for a null node and for other node types, so callers may pass either.
    auto* listNode = dynamic_cast<ZBNodePlaylist*>(node);
    if (!listNode)
        return nullptr;
    return listNode->getList() ? listNode->getList() : listNode->getPendingList();
}

void onFilesDropped(int32_t x, int32_t y, const std::vector<ZBString>& names)
{
    ZBLOG("dropped on app (from external app)");
    ZBSkin* skin = mainWindow ? mainWindow->getSkin() : nullptr;
    if (!skin)
        return;
    // Held to the end of the function, because the nodes found below are used until the names are
    // handed over.
    ZBSkin::LockGuard guard(*skin);
    // Scales window pixels to the skin's coordinates: at a ratio of 1.5, x = 101 gives 151.5, cut
    // to 151.
    const int32_t px = int32_t(float(x) * skin->ratioWidth);
    const int32_t py = int32_t(float(y) * skin->ratioHeight);
    ZBDrawNode* playlist = globalControl(*skin, "playlist");
    ZBDrawNode* sidelist = globalControl(*skin, "sidelist");
    // The playlist is the default target, and being tested first it also wins where the two
    // overlap.
    ZBDrawNode* target = playlist;
    if (containsPoint(playlist, px, py)) {
        ZBLOG("dragging files over PLAYLIST (x=%.1f, y=%.1f)", double(px), double(py));
    } else if (containsPoint(sidelist, px, py)) {
        ZBLOG("dragging files over SIDELIST (x=%.1f, y=%.1f)", double(px), double(py));
        target = sidelist;
    } else {
        ZBLOG("dragging files over (x=%.1f, y=%.1f)", double(px), double(py));
    }
    if (ZBList* list = listOfListNode(target))
        list->addDroppedNames(names);
}
