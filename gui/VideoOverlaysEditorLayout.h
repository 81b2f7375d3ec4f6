#pragma once

class wxSizer;
class wxWindow;

// The video overlays editor's content: the check list of the overlay entries (one row per entry,
// its check box the entry's switch) with the buttons that add, remove, move, clear, load and
// save them, and the "Details" box that edits the selected entry: type, text, font, colour,
// picture or video file, anchor on a 3 x 3 grid of radio buttons (in reading order, each where
// the overlay is anchored), size, rotation and opacity. Right after the layout "Text" and the
// centre anchor are checked and the sliders stand at 4, 0 and 10. With setSizer the parent gets
// the sizer and, with callFit too, its size hints from it. Returns the top sizer. GUI thread.
namespace overlayeditor {
inline constexpr int kCaption = 10181;
inline constexpr int kEntryList = 10182;
inline constexpr int kAdd = 10183;
inline constexpr int kRemove = 10184;
inline constexpr int kUp = 10185;
inline constexpr int kDown = 10186;
inline constexpr int kClear = 10187;
inline constexpr int kLoad = 10188;
inline constexpr int kSave = 10189;
inline constexpr int kTypeLabel = 10190;
inline constexpr int kTypeText = 10191;
inline constexpr int kTypeImageOrVideo = 10192;
inline constexpr int kTextLabel = 10193;
inline constexpr int kText = 10194;
inline constexpr int kSetText = 10195;
inline constexpr int kFont = 10196;
inline constexpr int kColour = 10197;
inline constexpr int kFileLabel = 10198;
inline constexpr int kFile = 10199;
inline constexpr int kChooseFile = 10200;
inline constexpr int kPositionLabel = 10201;
// The nine anchor buttons, top left to bottom right in reading order.
inline constexpr int kFirstPosition = 10202;
inline constexpr int kLastPosition = 10210;
inline constexpr int kCentrePosition = 10206;
inline constexpr int kSizeLabel = 10211;
inline constexpr int kSize = 10212;
inline constexpr int kRotationLabel = 10213;
inline constexpr int kRotation = 10214;
inline constexpr int kOpacityLabel = 10215;
inline constexpr int kOpacity = 10216;
} // namespace overlayeditor

wxSizer* VideoOverlaysEditorLayout(wxWindow* parent, bool callFit, bool setSizer);
