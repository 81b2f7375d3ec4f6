#pragma once

#include <cstdint>
#include <vector>

#include "common/ZBString.h"

class ZBDrawNode;
class ZBList;

// Which track list the list commands act on, the commands themselves, the search field, the list
// menus and keys, and files dropped on the window from other programs. GUI thread; the control,
// key and menu callbacks run while the skin routes an event, under the skin lock. Questions,
// dialogs and menus they start open once the event has returned.

// The current list is the one the active list node shows, else the playlist's.
#define ZB_LIST_CONTROL_CALLBACKS(X) \
    X(FClearList) X(FDragTop) X(FDragBottom) X(FDragUp) X(FDragDown) X(setSidelistHid) X(FListFilter) \
    X(FListNew) X(FListDelete) X(FListSort) X(FShuffle) X(FShowHints) X(FSidelistList) \
    X(FSidelistDropdownOnChange) X(FSearch) X(FSearchRelease) X(clearSearchField) X(browserSearchCallback) \
    X(playlistRowCallback) X(sidelistRowCallback)
#define ZB_LIST_KEY_CALLBACKS(X) X(playlistKeyCallback) X(sidelistKeyCallback)
#define ZB_LIST_MENU_CALLBACKS(X) X(OnMenuCommand_Playlist_or_Sidelist) X(OnMenuCommand_Browser)

#define ZB_DECLARE_LIST_CONTROL(name) void name(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
#define ZB_DECLARE_LIST_KEY(name) bool name(int32_t keyCode, int32_t modifiers, ZBDrawNode* node, int32_t reserved);
#define ZB_DECLARE_LIST_MENU(name) void name(ZBDrawNode* node, int32_t item, int64_t value);
ZB_LIST_CONTROL_CALLBACKS(ZB_DECLARE_LIST_CONTROL)
ZB_LIST_KEY_CALLBACKS(ZB_DECLARE_LIST_KEY)
ZB_LIST_MENU_CALLBACKS(ZB_DECLARE_LIST_MENU)
#undef ZB_DECLARE_LIST_CONTROL
#undef ZB_DECLARE_LIST_KEY
#undef ZB_DECLARE_LIST_MENU
// FListFilter: tags 0 audio, 1 video, 2 karaoke filter while the pressed button is on; a button
// switched off, or tag -1, clears every filter. Afterwards only the active type's button is on.
// FSearch: the field's change kinds (1 typed, 16 focus gained, 32 focus lost); FSearchRelease:
// Up, Down, Enter, Escape and Tab in the field. browserSearchCallback: the browser selected the
// list of that slot (value); a plugin's list searches on Enter only.
// FSidelistDropdownOnChange: items 0, 1, 2 show the automix list, the singers' rotation and the
// karaoke catalogue in the sidelist (the automix list while there is no catalogue).

// Filters every list by these values; the automix, rotation and catalogue lists stop filtering.
void setListFilter(const int32_t* genres, int32_t mediaType, int32_t yearFrom, int32_t yearTo, int32_t bpmFrom,
                   int32_t bpmTo, const ZBString& artist, const ZBString& title, bool newOnly);

// The main window's keys that no node took: interface font size ("+", Shift "+", "=", "-", "0"),
// Ctrl+F or Space to the search field and Escape to leave the search. False for any other key
// (the keyboard shortcuts come next). The caller holds the skin lock.
bool handleListWindowKey(int32_t keyCode, int32_t modifiers);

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

// The list the list commands act on: the active list node's, else the playlist's; null without a
// main window. Under the skin lock.
ZBList* currentCommandList();
