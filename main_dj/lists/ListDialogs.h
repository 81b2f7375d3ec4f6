#pragma once

#include <cstdint>
#include <utility>

#include "common/ZBString.h"

class ZBDrawNode;
class ZBNodePlaylist;
class wxDateTime;

// The modal dialogs of the track lists: the add dialog with its file, folder and list choosers,
// list import and export, the tag editor, the history's date filter and the column order of a
// list view. Each works on the list of the active list node (the current list) or the list the
// "playlist" view shows. GUI thread only. A dialog asked for inside a control callback, or while
// the skin lock is held, opens once the event has returned.

#define ZB_LIST_DIALOG_CONTROL_CALLBACKS(X) \
    X(FAddDialog) X(FAddDir) X(FListImport) X(FListExport) X(FListExportCsv) X(FListTagEdit) X(columnOrderCallback)

#define ZB_DECLARE_LIST_DIALOG_CALLBACK(name) void name(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
ZB_LIST_DIALOG_CONTROL_CALLBACKS(ZB_DECLARE_LIST_DIALOG_CALLBACK)
#undef ZB_DECLARE_LIST_DIALOG_CALLBACK

// FAddDialog: the add dialog; tag 100 greets an empty library, any other tag (the list menu's -1)
// asks plainly. Its buttons run addFilesWithDialog, FAddDir, the iTunes import and FListImport
// with value 100 (appending), each closing the dialog.
// FAddDir: a folder chooser; the folder and its sub-folders go to the playlist's list.
// FListImport: a ".ndl" or ".m3u" list into the current list (else the playlist's); value 100
// appends, any other value replaces the list's entries.
// FListExport, FListExportCsv: the current list (else the playlist's) to an M3U or CSV file.
// FListTagEdit: the tag editor for the current list's cursor row.
// columnOrderCallback: the column order dialog of the list view it is called with.

// A multiple-file chooser; the chosen files, in the chooser's order, go to the playlist's list
// (the library worker adds them).
void addFilesWithDialog();

// The history list's date filter: a calendar set to today; OK shows the tracks played on the
// chosen day, "None" shows them all again.
void showDateFilterDialog();
// The seconds the filter spans for a chosen day: its local midnight to 86399 seconds later; a
// day that is invalid, before 1970 or past 2147483646 gives -1 .. 86398.
std::pair<int64_t, int64_t> dateFilterRange(const wxDateTime& day);

// Lists the columns of a list view with Move Up and Move Down beside them.
void showColumnOrderDialog(ZBNodePlaylist* listNode);

// What the tag editor keeps of a typed track number or year: an empty text or an optionally signed
// run of digits; anything else leaves the record's value.
bool isAcceptedTagNumber(const ZBString& text);
// A tag text as the record keeps it: at most 4094 UTF-16 units, never ending inside a character.
ZBString limitTagText(const ZBString& text);
