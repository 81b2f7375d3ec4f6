#pragma once

class wxSizer;
class wxWindow;

// The small BPM dialog of a deck: the BPM text 10109 ("000.000", right-aligned) behind its label
// 10108, the "Tap Beat" button 10110 and OK (wxID_OK) / Cancel (wxID_CANCEL) below. OK is the
// default button, the one Enter presses. With setSizer the parent gets the sizer and, with
// callFit too, its size hints from it. Returns the top sizer. GUI thread.
inline constexpr int kBpmTapValueLabelId = 10108;
inline constexpr int kBpmTextId = 10109;
inline constexpr int kBpmTapButtonId = 10110;
wxSizer* BpmTapLayout(wxWindow* parent, bool callFit, bool setSizer);
