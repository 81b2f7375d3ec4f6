#pragma once

#include <cstdint>
#include <vector>

#include "common/ZBString.h"

class ZBDrawNode;
class ZBList;

// Which track list the list commands act on, and files dropped on the window from other programs.
// GUI thread.

// The focus callback of the playlist and the sidelist: 1 (focus gained) makes the node the active
// list node; 0 (focus lost) keeps it, so the last focused of the two stays current.
void listFocusCallback(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);

// 1 when the skin's focus node is the browser, 2 when it is the sidelist, else 0 (the playlist,
// another node or none). The caller holds the skin lock.
int32_t getFocusedList();

// The window's file-drop callback: x and y are window pixels. Files dropped on the sidelist go to
// its list, anywhere else to the playlist's; each existing folder is walked with its sub-folders,
// every other name is handed over as a file. The library worker adds them later. Takes the skin
// lock.
void onFilesDropped(int32_t x, int32_t y, const std::vector<ZBString>& names);

// The list a track list node shows, or the one handed to it for its next frame.
ZBList* listOfListNode(ZBDrawNode* node);
