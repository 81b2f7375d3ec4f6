#pragma once

class wxSizer;
class wxWindow;

// The beat-grid editor: a box with the grid-section choice 10145 and the section and offset
// buttons (remove 10146, add 10147, downbeat 10148, move left 10149, right 10150), and a box with
// the beat-size buttons (double 10151, denser 10152, wider 10153, halve 10154), the BPM text 10109
// ("000.000", right-aligned) with its caption, "Tap Beat" 10156 and "Set" 10157. With setSizer the
// parent gets the sizer and, with callFit too, its size hints from it. Returns the top sizer. GUI
// thread.
inline constexpr int kGridSectionChoiceId = 10145;
inline constexpr int kGridRemoveSectionId = 10146;
inline constexpr int kGridAddSectionId = 10147;
inline constexpr int kGridDownbeatId = 10148;
inline constexpr int kGridMoveLeftId = 10149;
inline constexpr int kGridMoveRightId = 10150;
inline constexpr int kGridDoubleBpmId = 10151;
inline constexpr int kGridMoreBpmId = 10152;
inline constexpr int kGridLessBpmId = 10153;
inline constexpr int kGridHalveBpmId = 10154;
inline constexpr int kGridBpmCaptionId = 10155;
inline constexpr int kGridTapBeatId = 10156;
inline constexpr int kGridSetBpmId = 10157;
wxSizer* BeatGridEditorLayout(wxWindow* parent, bool callFit, bool setSizer);
