#pragma once

#include <wx/frame.h>

class wxBitmap;
class wxImage;

class ZBImageFrame;

// Told of a click on the picture: (kind, x, y, mouse button, frame); kind 2 is a button release;
// x and y are picture pixels. The result is not used.
using ZBImageFrameClickCallback = bool (*)(int kind, int x, int y, int button, ZBImageFrame* frame);

// A window without caption, border or task-bar button that stays above the others and shows one
// picture at its natural size: the start-up splash and the shutdown notice. On a screen with a
// scale factor of 2 it reads the picture's "@2x." variant, so the picture keeps its size and
// stays sharp. GUI thread only.
class ZBImageFrame : public wxFrame {
public:
    // Loads the picture at once; a picture that does not load leaves the frame empty (and
    // logged), never fails the caller. windowKind is kept for the creator; allowClose decides
    // OnClose.
    ZBImageFrame(wxWindow* parent, const wxString& title, const wxString& picturePath,
                 ZBImageFrameClickCallback clickCallback, int windowKind, bool allowClose);
    ~ZBImageFrame() override;

    // Reads the picture (its "@2x." variant above a scale factor of 1.99) and sizes the client
    // area to it. False, with a log line, when it cannot be read or made into a bitmap.
    bool loadImage(const wxString& path);

    int getWindowKind() const { return windowKind; }
    bool hasPicture() const { return bitmap != nullptr; }
    const wxBitmap* getBitmap() const { return bitmap; }
    // The path loadImage read last (after the "@2x." choice).
    const wxString& getPicturePath() const { return picturePath; }

    // A button release reports kind 2 to the callback, in picture pixels; other mouse events
    // do nothing.
    void OnMouse(wxMouseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    // Lets a close proceed when closing is allowed or cannot be vetoed. Not connected: the
    // frame closes like any frame; the creator may bind it.
    void OnClose(wxCloseEvent& event);

private:
    int windowKind;
    bool allowClose;
    ZBImageFrameClickCallback clickCallback;
    wxImage* image = nullptr;
    wxBitmap* bitmap = nullptr;
    wxString picturePath;

    wxDECLARE_EVENT_TABLE();
};
