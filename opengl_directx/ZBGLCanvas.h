#pragma once

#include <atomic>
#include <functional>

#include <wx/glcanvas.h>

class ZBRenderWindow;

// The OpenGL engine's surface of a render window (engine 0): a GL canvas that fills the window,
// owns the window's GL context and runs the OpenGL frame for the window's render thread.
//
// The canvas is a display surface: the pointer and keys reach neither the skin nor the window's
// event callback. Escape and a left double click toggle full screen; a canvas at least 800
// pixels wide hides the pointer.
//
// Threads: the toolkit's handlers run on the GUI thread and store the X window and the client
// size; render, InitGL, begin2D, end2D and releaseThread run on the render thread and touch no
// toolkit function. The GL context is made by the render thread on the graphics layer's own X
// connection, for the canvas's X window.
class ZBGLCanvas : public wxGLCanvas {
public:
    using RenderCallback = std::function<bool(double seconds, int frameEvent, ZBRenderWindow* window)>;

    ZBGLCanvas(ZBRenderWindow* window, RenderCallback renderCallback, wxWindow* parent, wxWindowID id,
               const int* attributes, const wxPoint& position, const wxSize& size, long style);
    ~ZBGLCanvas() override;

    // One OpenGL frame: set-up on the first frame (retried on the next while it fails), frame
    // events 0 (once, after the set-up), 3, 4 when 3 answers true, and 5 inside the 2D drawing
    // state, then the buffers are swapped. True when a picture was presented.
    bool render(double seconds);
    // The GL set-up of the first frame: context, loader, swap interval, viewport, projection.
    bool InitGL();
    // Pushes the 2D drawing state: an orthographic projection of width × scale by height × scale
    // (the viewport when either is 0 or less), y downwards when topDown; no depth test, lighting
    // or texturing.
    void begin2D(bool topDown, int32_t width, int32_t height, float scale);
    void end2D();
    // The end of the render thread: the context stops being current and is destroyed.
    void releaseThread();

    // GUI thread: the X window to draw into and its size, read by the render thread.
    void storeDrawable();
    // Whether the toolkit has made the X window yet (the set-up waits for it). Any thread.
    bool hasDrawable() const { return drawable.load() != 0; }

    // This canvas's viewport (render thread).
    int32_t getViewportWidth() const { return viewportWidth; }
    int32_t getViewportHeight() const { return viewportHeight; }
    bool isGLReady() const { return glReady; }
    bool isResizePending() const { return glResizePending.load(); }

    // Toolkit handlers (GUI thread); tests call them with made-up events.
    void OnSize(wxSizeEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUpOrChar(wxKeyEvent& event);
    void OnEnterWindow(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    void OnLeftDoubleClick(wxMouseEvent& event);

    // Factor applied to the client size for the 2D projection.
    float projectionScale = 1.0f;

private:
    bool sendFrameEvent(double seconds, int frameEvent);
    bool makeCurrent();
    void destroyContext();
    void hidePointerWhenWide();

    bool glReady = false;
    std::atomic<bool> glResizePending{false};
    void* glContext = nullptr;   // GLXContext, render thread
    unsigned long currentDrawable = 0;   // what the context is current on
    ZBRenderWindow* window;
    RenderCallback renderCallback;
    // This canvas's own viewport: every canvas draws on its own thread.
    int32_t viewportWidth = 32;
    int32_t viewportHeight = 18;
    std::atomic<unsigned long> drawable{0};
    std::atomic<int32_t> clientWidth{0}, clientHeight{0};
};
