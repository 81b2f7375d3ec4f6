#pragma once

class wxSizer;
class wxWindow;

// The "Reorder columns" dialog's content: a hint (10141) above the list of a track list's columns
// (10142, 140 x 220, single selection, 14 placeholder rows "Item" that the caller replaces) with
// "Move Up" (10143) and "Move Down" (10144) beside it. No OK or Cancel: the close box ends it.
// With setSizer the parent gets the sizer (replacing any earlier one) and, with callFit too, its
// size hints from it. Returns the top sizer. GUI thread.
inline constexpr int kColumnOrderHintId = 10141;
inline constexpr int kColumnOrderListId = 10142;
inline constexpr int kColumnOrderMoveUpId = 10143;
inline constexpr int kColumnOrderMoveDownId = 10144;
wxSizer* ColumnOrderLayout(wxWindow* parent, bool callFit, bool setSizer);
