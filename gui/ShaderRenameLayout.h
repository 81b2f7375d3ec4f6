#pragma once

class wxSizer;
class wxWindow;

// The "Edit shaders" dialog's content: a heading (10234) above the list of the shader layer's
// shaders (10235, 220 x 220, single selection, 14 placeholder rows "Item" that the caller
// replaces; row n is shader n) with "Add ..." (10236), "Rename" (10237), "Remove" (10238), a gap
// and "Close" (10239) beside it. With setSizer the parent gets the sizer and, with callFit too,
// its size hints from it. Returns the top sizer. GUI thread.
namespace shaderlist {
inline constexpr int kHeading = 10234;
inline constexpr int kList = 10235;
inline constexpr int kAdd = 10236;
inline constexpr int kRename = 10237;
inline constexpr int kRemove = 10238;
inline constexpr int kClose = 10239;
} // namespace shaderlist

wxSizer* ShaderRenameLayout(wxWindow* parent, bool callFit, bool setSizer);
