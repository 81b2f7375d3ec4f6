/*
 * Loads a picture file into an image and a bitmap made from it, then paints the bitmap at the top
 * left of the client area. setImage replaces both objects, and OnPaint draws only while a bitmap
 * exists, so a null bitmap is the mark of having no picture.
 */
#include "gui/ZBInfoWindow.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/settings.h>

#include "common/ZBLogging.h"
#include "gui/ZBImageLoading.h"

// clang-format off
wxBEGIN_EVENT_TABLE(ZBInfoWindow, wxFrame)
    EVT_CLOSE(ZBInfoWindow::OnClose)
    EVT_PAINT(ZBInfoWindow::OnPaint)
    EVT_ERASE_BACKGROUND(ZBInfoWindow::OnEraseBackground)
wxEND_EVENT_TABLE()
// clang-format on

ZBInfoWindow::ZBInfoWindow(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                           const wxSize& size, long style, const wxString& name)
    : wxFrame(parent, id, title, position, size, style, name)
{
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    Refresh(true);
}

ZBInfoWindow::~ZBInfoWindow()
{
    delete bitmap;
    delete image;
}

bool ZBInfoWindow::setImage(const wxString& path)
{
    // Silences wxWidgets' own log messages until the method returns; failures are reported through
    // ZBLOG instead.
    wxLogNull quiet;
    ensureImageHandlers();
    delete bitmap;
    // Cleared before loading because the failure returns below leave it as it is, and OnPaint and
    // hasPicture both test it.
    bitmap = nullptr;
    delete image;
    image = new wxImage();
    if (!loadStillPictureFile(path.utf8_str().data(), *image)) {
        ZBLOG("error: loading image in ZBInfoWindow");
        return false;
    }
    auto* made = new wxBitmap(*image, -1);
    if (!made->IsOk()) {
        delete made;
        ZBLOG("error: creating bitmap in ZBInfoWindow");
        return false;
    }
    bitmap = made;
    SetClientSize(image->GetWidth(), image->GetHeight());
    return true;
}

void ZBInfoWindow::OnClose(wxCloseEvent& event)
{
    if (event.CanVeto()) {
        event.Veto();
        Hide();
        return;
    }
    Destroy();
}

void ZBInfoWindow::OnPaint(wxPaintEvent& event)
{
    if (!bitmap) {
        event.Skip();
        return;
    }
    wxPaintDC dc(this);
    dc.DrawBitmap(*bitmap, 0, 0, false);
}

// Handling the event without Skip suppresses the default background erase.
void ZBInfoWindow::OnEraseBackground(wxEraseEvent&) {}
