#pragma once

class wxSizer;
class wxWindow;

// The add dialog's content: a two-line message (10103, 480 pixels wide, centred) above a row of
// four buttons: 10104 "Add files", 10105 "Add folder" (the dialog's default button), 10106
// "Import iTunes Library" and 10107 "Add Playlist". Every control is a direct child of parent;
// labels pass through the translation lookup. With setSizer the parent gets the sizer (replacing
// any earlier one) and, with callFit too, its size hints from it. Returns the top sizer. GUI thread.
inline constexpr int kAddFilesMessageId = 10103;
wxSizer* AddFilesDialogLayout(wxWindow* parent, bool callFit, bool setSizer);
