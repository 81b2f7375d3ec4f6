#pragma once

class wxSizer;
class wxStaticBoxSizer;
class wxWindow;

// The tag editor's content: a read-only "Filename" box above a "Tag info" box with the title,
// artist, album, key, track number, year, genre and comment of a track, and "Update" (wxID_OK,
// the default button) and "Cancel" (wxID_CANCEL) below. Every control is a direct child of
// parent; labels and the 25 key entries pass through the translation lookup. With setSizer the
// parent gets the sizer (replacing any earlier one) and, with callFit too, its size hints from
// it. Returns the top sizer. GUI thread.
namespace tageditor {
inline constexpr int kFileName = 10086;
inline constexpr int kTitleLabel = 10087;
inline constexpr int kTitle = 10088;
inline constexpr int kArtistLabel = 10089;
inline constexpr int kArtist = 10090;
inline constexpr int kAlbumLabel = 10091;
inline constexpr int kAlbum = 10092;
inline constexpr int kKeyLabel = 10093;
inline constexpr int kKey = 10094;
inline constexpr int kTrackLabel = 10095;
inline constexpr int kTrack = 10096;
inline constexpr int kYearLabel = 10097;
inline constexpr int kYear = 10098;
inline constexpr int kGenreLabel = 10099;
inline constexpr int kGenre = 10100;
inline constexpr int kCommentLabel = 10101;
inline constexpr int kComment = 10102;
// The key list's entries as built: "--", then key indices 1 to 24.
inline constexpr int kKeyEntries = 25;
} // namespace tageditor

// The two group boxes' sizers of the last tag editor built, replaced by every build and never
// cleared: the editor relabels the boxes through them right after the layout.
extern wxStaticBoxSizer* tagEditorFilenameBoxSizer;
extern wxStaticBoxSizer* tagEditorTagInfoBoxSizer;

wxSizer* TagEditorLayout(wxWindow* parent, bool callFit, bool setSizer);
