// The loader's header goes before anything that includes the system's GL header.
#include <GL/glew.h>

#include "opengl_directx/ZBGLCanvas.h"

#include <GL/glu.h>
#include <GL/glx.h>

#include <cstring>
#include <string>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/dcclient.h>

#include "common/ZBLogging.h"
#include "opengl_directx/ZBGLContextState.h"
#include "opengl_directx/ZBGLShaders.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "platform/GfxCore.h"

namespace {

// Client width in pixels from which the pointer is hidden over the canvas: 800 hides it, 799 does
// not.
constexpr int kBlankPointerWidth = 800;

// The graphics layer's own X connection, not the toolkit's; null when that layer has no GLX
// system.
Display* graphicsDisplay()
{
    auto* system = platform::gfx::detail::glxSystem();
    return system ? system->display : nullptr;
}

// The configuration GLX has for the window's own visual (the one the toolkit gave the canvas).
GLXFBConfig configForWindow(Display* display, Window xid)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, xid, &attributes) || !attributes.visual) {
        ZBLOG("error: cannot read the canvas's window");
        return nullptr;
    }
    // A context can only be made current on a window whose visual fits its configuration, and the
    // window's visual is already fixed. So the configurations are searched for that visual's ID
    // instead of taking the first one offered.
    const VisualID visual = XVisualIDFromVisual(attributes.visual);
    const int wanted[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True,
                          None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, XScreenNumberOfScreen(attributes.screen), wanted, &count);
    GLXFBConfig found = nullptr;
    for (int i = 0; configs && i < count && !found; ++i) {
        int id = 0;
        if (glXGetFBConfigAttrib(display, configs[i], GLX_VISUAL_ID, &id) == Success && VisualID(id) == visual)
            found = configs[i];
    }
    // This frees the array only; the chosen configuration handle stays usable.
    if (configs)
        XFree(configs);
    return found;
}

void setSwapInterval(Display* display, GLXDrawable drawable)
{
    using SwapIntervalEXT = void (*)(Display*, GLXDrawable, int);
    using SwapIntervalMESA = int (*)(unsigned);
    // The entry points are looked up once per process. A non-null address doesn't prove that the
    // driver supports the function, so the EXT variant also has to appear in the extension string.
    static const auto ext = reinterpret_cast<SwapIntervalEXT>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
    static const auto mesa = reinterpret_cast<SwapIntervalMESA>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
    static const bool hasExt = [display] {
        const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
        return extensions && std::strstr(extensions, "GLX_EXT_swap_control");
    }();
    // An interval of 1 makes each swap wait for a vertical blank. The EXT call sets it for the
    // given drawable, the MESA call for the current context, so a context must be current here.
    if (hasExt && ext)
        ext(display, drawable, 1);
    else if (mesa)
        mesa(1);
}

} // namespace

ZBGLCanvas::ZBGLCanvas(ZBRenderWindow* renderWindow, RenderCallback callback, wxWindow* parent, wxWindowID id,
                       const int* attributes, const wxPoint& position, const wxSize& size, long style)
    : wxGLCanvas(parent, id, attributes, position, size, style, "MainGL"), window(renderWindow),
      renderCallback(std::move(callback))
{
    // Together with the empty erase and paint handlers, this keeps the toolkit from painting over
    // the render thread's frames.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_SIZE, &ZBGLCanvas::OnSize, this);
    Bind(wxEVT_ERASE_BACKGROUND, &ZBGLCanvas::OnEraseBackground, this);
    Bind(wxEVT_KEY_DOWN, &ZBGLCanvas::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &ZBGLCanvas::OnKeyUpOrChar, this);
    Bind(wxEVT_CHAR, &ZBGLCanvas::OnKeyUpOrChar, this);
    Bind(wxEVT_ENTER_WINDOW, &ZBGLCanvas::OnEnterWindow, this);
    Bind(wxEVT_LEAVE_WINDOW, &ZBGLCanvas::OnLeaveWindow, this);
    Bind(wxEVT_LEFT_DCLICK, &ZBGLCanvas::OnLeftDoubleClick, this);
    // Painting is the render thread's: an empty handler keeps the toolkit from drawing.
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { wxPaintDC unused(this); });
    // Publishes the size and window handle now, without waiting for the first size event.
    storeDrawable();
}

ZBGLCanvas::~ZBGLCanvas()
{
    // The render thread normally destroyed the context at its end; one that never ran leaves it.
    if (glContext) {
        unregisterGLContext(glContext);
        if (Display* display = graphicsDisplay())
            glXDestroyContext(display, static_cast<GLXContext>(glContext));
        glContext = nullptr;
    }
    renderCallback = nullptr;
}

// Publishes the canvas's size and X window for the render thread, which reads these stored values
// and not the toolkit. Where there is no native X11 window the handle keeps its old value; while
// that is 0, InitGL and makeCurrent return false.
void ZBGLCanvas::storeDrawable()
{
    int width = 0, height = 0;
    GetClientSize(&width, &height);
    clientWidth.store(width);
    clientHeight.store(height);
    GdkWindow* drawing = GTKGetDrawingWindow();
    if (drawing && gdk_window_ensure_native(drawing) && GDK_IS_X11_WINDOW(drawing)) {
        const unsigned long xid = gdk_x11_window_get_xid(drawing);
        // The render thread reaches the window over another connection: the server must know it
        // before the render thread hears of it.
        if (xid != drawable.load())
            gdk_display_sync(gdk_window_get_display(drawing));
        drawable.store(xid);
    }
}

// Without a callback the answer is true, which render takes as leave to go on from event 3 to
// event 4.
bool ZBGLCanvas::sendFrameEvent(double seconds, int frameEvent)
{
    return renderCallback ? renderCallback(seconds, frameEvent, window) : true;
}

bool ZBGLCanvas::makeCurrent()
{
    Display* display = graphicsDisplay();
    const unsigned long target = drawable.load();
    if (!display || !glContext || !target)
        return false;
    // Binding is skipped when nothing changed. The drawable is compared as well as the context,
    // because storeDrawable may have published a new window since the last frame.
    if (target == currentDrawable && glXGetCurrentContext() == glContext)
        return true;
    if (!glXMakeContextCurrent(display, target, target, static_cast<GLXContext>(glContext)))
        return false;
    currentDrawable = target;
    return true;
}

// Runs on the thread that has the context current. The context is released first, since GLX puts
// off destroying one that is still current, and it leaves the registry before its handle dies.
// Zeroing currentDrawable makes the next makeCurrent bind afresh.
void ZBGLCanvas::destroyContext()
{
    if (!glContext)
        return;
    Display* display = graphicsDisplay();
    if (glXGetCurrentContext() == glContext)
        glXMakeContextCurrent(display, None, None, nullptr);
    unregisterGLContext(glContext);
    glXDestroyContext(display, static_cast<GLXContext>(glContext));
    glContext = nullptr;
    currentDrawable = 0;
}

void ZBGLCanvas::releaseThread()
{
    destroyContext();
    // A later render then sets up a new context instead of using the destroyed one.
    glReady = false;
}

bool ZBGLCanvas::InitGL()
{
    // What a failed attempt made goes: the next frame starts again with a new context.
    destroyContext();
    std::string why;
    auto* system = platform::gfx::detail::glxSystem(&why);
    const unsigned long target = drawable.load();
    // A missing window fails without a log line; render calls InitGL again on its next call, so
    // the window may appear later.
    if (!system || !target) {
        if (!system)
            ZBLOG("error: no GL display: %s", why.c_str());
        return false;
    }
    Display* display = system->display;
    GLXFBConfig config = configForWindow(display, target);
    if (!config) {
        ZBLOG("error: no GL configuration for the canvas's window");
        return false;
    }
    // A legacy context: the fixed pipeline and the GLSL 1.20 programs need the compatibility profile.
    glContext = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    if (!glContext) {
        ZBLOG("error: cannot create the GL context");
        return false;
    }
    // Registered before the steps that can fail, so that destroyContext has an entry to remove on
    // either failure path.
    registerGLContext(glContext);
    if (!makeCurrent()) {
        ZBLOG("error: cannot make the GL context current");
        destroyContext();
        return false;
    }
    // GLEW looks up its functions through the current context, so this has to follow makeCurrent.
    if (!initGLEW()) {
        ZBLOG("error: cannot init GLEW");
        destroyContext();
        return false;
    }
    setSwapInterval(display, target);
    viewportWidth = clientWidth.load();
    viewportHeight = clientHeight.load();
    glResizePending = false;
    ZBLOG("ZBGLCanvas::InitGL new w=%d, h=%d", viewportWidth, viewportHeight);
    glViewport(0, 0, viewportWidth, viewportHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The aspect ratio is fixed at 16:9 whatever the canvas's shape. The depth range of 0.1 to 100
    // takes in the distance of 2 that render moves the scene back.
    gluPerspective(45.0, 1.7777778, 0.1, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    // Filters belong to the texture bound at the time, here the new context's default one; other
    // textures need their own.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return true;
}

// Draws and presents one frame, setting up the context first when there is none. False means that
// nothing was presented; after a failed setup the next call starts over.
bool ZBGLCanvas::render(double seconds)
{
    bool justSetUp = false;
    if (!glReady) {
        glReady = InitGL();
        if (!glReady)
            return false;
        justSetUp = true;
    }
    if (!makeCurrent())
        return false;
    // Names freed on other threads (nodes let go on the GUI thread) go with the context current.
    deleteRetiredGLNames();
    // Event 0 goes out once per new context, ahead of its first frame, so the callback can make
    // its GL objects while the context is current.
    if (justSetUp)
        sendFrameEvent(seconds, 0);
    // Event 4 depends on the answer to event 3, but event 5 and the swap follow either way.
    if (sendFrameEvent(seconds, 3))
        sendFrameEvent(seconds, 4);
    // The flag is taken before the size is read: a resize landing in between sets it again, and
    // the next frame picks it up.
    if (glResizePending.exchange(false)) {
        viewportWidth = clientWidth.load();
        viewportHeight = clientHeight.load();
        glViewport(0, 0, viewportWidth, viewportHeight);
    }
    Display* display = graphicsDisplay();
    // Repeated each frame because the interval can belong to the drawable, which may have changed
    // since InitGL.
    setSwapInterval(display, currentDrawable);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -2);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    // glClear obeys the depth mask, so a callback that left depth writes off would otherwise keep
    // the old depth values.
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Event 5 draws in canvas coordinates with its origin at the top left; the matrices set before
    // are saved and come back with end2D.
    begin2D(true, viewportWidth, viewportHeight, projectionScale);
    sendFrameEvent(seconds, 5);
    end2D();
    glXSwapBuffers(display, currentDrawable);
    return true;
}

// Sets up a flat projection spanning width and height times scale. With 1280 by 720 and a scale of
// 0.5 the viewport spans 640 by 360 units, so everything appears twice as large. Each call needs a
// matching end2D, as it pushes both matrix stacks and the attribute stack.
void ZBGLCanvas::begin2D(bool topDown, int32_t width, int32_t height, float scale)
{
    int32_t x = 0, y = 0;
    int32_t areaWidth = int32_t(float(width) * scale), areaHeight = int32_t(float(height) * scale);
    // An empty size, or one the scale cuts below a whole unit, would make glOrtho fail, so the
    // current viewport's rectangle is used.
    if (areaWidth <= 0 || areaHeight <= 0) {
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        x = viewport[0];
        y = viewport[1];
        areaWidth = viewport[2];
        areaHeight = viewport[3];
    }
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    if (topDown)
        glOrtho(x, x + areaWidth, y + areaHeight, y, -1, 1);
    else
        glOrtho(0, areaWidth - x, 0, areaHeight - y, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // These two groups cover the depth test and lighting switches but not GL_TEXTURE_2D, which
    // stays off after end2D until something enables it, as render does before its clear.
    glPushAttrib(GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
}

// Undoes one begin2D and leaves the modelview matrix selected, whichever mode the drawing in
// between chose.
void ZBGLCanvas::end2D()
{
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// --- Toolkit handlers -------------------------------------------------------------------------

void ZBGLCanvas::hidePointerWhenWide()
{
    if (GetClientSize().x >= kBlankPointerWidth)
        SetCursor(wxCursor(wxCURSOR_BLANK));
}

void ZBGLCanvas::OnSize(wxSizeEvent& event)
{
    // The new size is stored before the flag is raised, so a render that sees the flag reads that
    // size or a later one.
    storeDrawable();
    glResizePending = true;
    hidePointerWhenWide();
    const wxSize size = GetClientSize();
    ZBLOG("ZBGLCanvas::OnSize new w=%d, h=%d", size.x, size.y);
    event.Skip();
}

// Not skipping the event keeps the toolkit's default erase from running.
void ZBGLCanvas::OnEraseBackground(wxEraseEvent&) {}

void ZBGLCanvas::OnKeyDown(wxKeyEvent& event)
{
    // A key without a code (some input methods send them) is swallowed whole.
    if (event.GetKeyCode() == 0)
        return;
    if (event.GetKeyCode() == WXK_ESCAPE && window)
        window->setFullScreenState(-1);
    // Skipping lets the toolkit go on to produce the character event; Escape is passed on too.
    event.Skip();
}

void ZBGLCanvas::OnKeyUpOrChar(wxKeyEvent& event) { event.Skip(); }

void ZBGLCanvas::OnEnterWindow(wxMouseEvent& event)
{
    hidePointerWhenWide();
    event.Skip();
}

void ZBGLCanvas::OnLeaveWindow(wxMouseEvent& event)
{
    // The null cursor gives the window back its default pointer, undoing the blank one.
    SetCursor(wxNullCursor);
    event.Skip();
}

// Makes the same call as Escape, but the event ends here.
void ZBGLCanvas::OnLeftDoubleClick(wxMouseEvent&)
{
    if (window)
        window->setFullScreenState(-1);
}
