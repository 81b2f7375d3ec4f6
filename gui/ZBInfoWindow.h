#pragma once

#include <wx/frame.h>

class wxBitmap;
class wxImage;

// A small tool window that shows one picture. Made once and kept: its close box only hides it,
// so it comes back where it was with its picture; it goes with its parent when the program ends
// (a close that cannot be vetoed). GUI thread only.
class ZBInfoWindow : public wxFrame {
public:
    ZBInfoWindow(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                 const wxSize& size, long style, const wxString& name);
    ~ZBInfoWindow() override;

    // Reads the picture and sizes the client area to it. False, with a log line, when it cannot
    // be read or made into a bitmap; the window then keeps its size and shows nothing of its own.
    bool setImage(const wxString& path);
    bool hasPicture() const { return bitmap != nullptr; }

    // A close that can be vetoed is vetoed and hides the window; any other destroys it.
    void OnClose(wxCloseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);

private:
    wxImage* image = nullptr;
    wxBitmap* bitmap = nullptr;

    wxDECLARE_EVENT_TABLE();
};
