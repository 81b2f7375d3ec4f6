/*
 * Shows one picture as a whole window whose size follows the picture. loadImage chooses the file
 * by the screen's scale, decodes it and makes the bitmap that OnPaint draws. A null bitmap means
 * there is nothing to show, and painting is then left to the toolkit.
 */
#include "gui/ZBImageFrame.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/settings.h>

#include "common/ZBLogging.h"
#include "gui/ZBImageLoading.h"

namespace {

// Above this the screen has twice the pixels of the layout and the "@2x." picture is used.
constexpr double kDoubleScale = 1.99;

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ZBImageFrame, wxFrame)
    EVT_MOUSE_EVENTS(ZBImageFrame::OnMouse)
    EVT_MAGNIFY(ZBImageFrame::OnMouse)
    EVT_PAINT(ZBImageFrame::OnPaint)
    EVT_ERASE_BACKGROUND(ZBImageFrame::OnEraseBackground)
wxEND_EVENT_TABLE()
// clang-format on

ZBImageFrame::ZBImageFrame(wxWindow* parent, const wxString& title, const wxString& path,
                           ZBImageFrameClickCallback callback, int kind, bool closeAllowed)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR, "-"),
      windowKind(kind), allowClose(closeAllowed), clickCallback(callback)
{
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    loadImage(path);
}

ZBImageFrame::~ZBImageFrame()
{
    delete bitmap;
    delete image;
}

bool ZBImageFrame::loadImage(const wxString& path)
{
    wxLogNull quiet;
    ensureImageHandlers();
    // Stored before reading, so after a failure it still names the file that was tried.
    picturePath = path;
    if (GetContentScaleFactor() > kDoubleScale) {
        const wxFileName name(path);
        picturePath = name.GetPathWithSep() + name.GetName() + "@2x." + name.GetExt();
    }
    // The old picture goes before the new one is read, so a failed reload leaves the frame empty.
    // The null matters because the early returns below leave it in place.
    delete bitmap;
    bitmap = nullptr;
    delete image;
    image = new wxImage();
    if (!loadStillPictureFile(picturePath.utf8_str().data(), *image)) {
        ZBLOG("error: loading image in ZBImageWindow '%s'", picturePath.utf8_str().data());
        return false;
    }
    // At the screen's depth; a double-resolution picture is marked as such, so the toolkit,
    // which measures windows in layout pixels, shows it at its natural size and sharp.
    auto* made = new wxBitmap(*image, -1, GetContentScaleFactor() > kDoubleScale ? 2.0 : 1.0);
    if (!made->IsOk()) {
        delete made;
        ZBLOG("error: creating bitmap in ZBImageWindow");
        return false;
    }
    bitmap = made;
    // Logical size is in layout pixels: an 800 x 600 picture marked 2.0 gives a 400 x 300 client
    // area.
    SetClientSize(wxSize(int(bitmap->GetLogicalWidth()), int(bitmap->GetLogicalHeight())));
    Refresh(false);
    return true;
}

void ZBImageFrame::OnMouse(wxMouseEvent& event)
{
    int x = event.GetX(), y = event.GetY();
    if (GetContentScaleFactor() > kDoubleScale) {
        x /= 2;
        y /= 2;
    }
    if (event.ButtonUp() && clickCallback)
        clickCallback(2, x, y, event.GetButton(), this);
}

void ZBImageFrame::OnPaint(wxPaintEvent& event)
{
    if (!bitmap) {
        // Skipped before a paint DC exists, so the default handler does the painting.
        event.Skip();
        return;
    }
    wxPaintDC dc(this);
    dc.DrawBitmap(*bitmap, 0, 0, false);
}

// Doing nothing keeps the toolkit from filling the background before each paint, which could
// flicker under the picture.
void ZBImageFrame::OnEraseBackground(wxEraseEvent&) {}

void ZBImageFrame::OnClose(wxCloseEvent& event)
{
    // Skip passes the event on to the default close handling; Veto is allowed only when CanVeto is
    // true, hence the test.
    if (allowClose || !event.CanVeto())
        event.Skip();
    else
        event.Veto();
}
