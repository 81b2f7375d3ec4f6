#pragma once

#include "common/ZBString.h"
#include "gui/ZBImageFrame.h"

class wxFrame;

// The window that covers long work: the picture images/<imageFile> of the program folder in an
// image frame (ZBImageFrame, given frameKind, frameFlag as its allow-close flag and the click
// callback), or, when that file is missing, the text alone at 1.5 times the usual size with
// kImageWindowTextMargin pixels around it. Made on the main window when there is one, centred on
// the screen, shown (a picture is painted at once) and returned; the caller closes it. frameKind 1
// is the start-up splash, 2 the saving note. Null without the toolkit.
inline constexpr int kImageWindowTextMargin = 64;
wxFrame* showImageWindow(const ZBString& title, const ZBString& text, const ZBString& imageFile, int frameKind,
                         int frameFlag, ZBImageFrameClickCallback callback = nullptr);

// The "Loading..." window; closed by the start-up hook.
extern wxFrame* splashWindow;
