// Render windows on the OpenGL engine: the canvas's frame and its events, its projection, its
// pointer and key handling, and the frame tick of the default callback.

#include <gtest/gtest.h>

// The loader's header goes before the toolkit's GL canvas header.
#include <GL/glew.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include <wx/app.h>

#include "opengl_directx/ZBGLCanvas.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "tests/opengl_directx/ToolkitTestSupport.h"

using rendertest::pumpUntil;
using rendertest::toolkit;

namespace {

// A window that notes what reaches its skin.
class SurfaceWindow : public ZBRenderWindow {
public:
    // The height is fixed at 300, and recordingWindow waits for exactly that client height, so the
    // two have to change together.
    SurfaceWindow(int width, RenderCallback callback)
        : ZBRenderWindow(0, -1, 0, "opengl", -1, false, 40, 40, width, 300, std::move(callback), {}, nullptr, nullptr,
                         nullptr)
    {
    }
    // Counts pointer and key calls together; the last canvas input test wants it to stay 0.
    int routed = 0;

protected:
    void routePointerToSkin(int32_t, float, float, int32_t, bool, float, int32_t) override { ++routed; }
    bool routeKeyToSkin(int32_t, int32_t) override
    {
        ++routed;
        return true;
    }
};

// Drives the render loop on the test's own thread: SetUp switches the automatic thread off,
// recordingWindow opens a window, and the test calls renderThreadFunc itself, which returns once
// the callback has set stopRender. The recorded events and projection can then be compared without
// locking.
class OpenGLWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(toolkit().started);
        ZBRenderWindow::autoStartRenderThread = false;
        // A frame that cannot be set up sleeps; a set-up that never succeeds ends the loop.
        ZBRenderWindow::setPacingSleep([this](int) {
            // The 5001st sleep trips this. The pointer is null until recordingWindow has a window
            // ready, so earlier sleeps are counted but stop nothing.
            if (++sleeps > 5000 && current)
                current->stopRender = true;
        });
    }

    void TearDown() override
    {
        // Walks a copy, because a closed window leaves the list that is being read.
        for (ZBRenderWindow* window : std::vector<ZBRenderWindow*>(ZBRenderWindow::getAllWindows().begin(),
                                                                   ZBRenderWindow::getAllWindows().end()))
            window->Close(true);
        pumpUntil([] { return ZBRenderWindow::getAllWindows().empty(); });
        // The hook holds a pointer to this fixture, so it has to go before the fixture does, but
        // after the windows that might still sleep through it.
        ZBRenderWindow::setPacingSleep({});
        ZBRenderWindow::autoStartRenderThread = true;
    }

    // A shown window of the width whose callback records the frame events and stops the thread
    // after frames frames; answer3 is what event 3 answers.
    SurfaceWindow* recordingWindow(int frames, int width = 320, bool answer3 = true)
    {
        // Nothing here deletes the window: a test ends it with Close and pumps events until the
        // window list is empty.
        auto* window = new SurfaceWindow(width, [this, frames, answer3](double, int event, ZBRenderWindow* w) {
            events.push_back(event);
            if (event == 5) {
                // Has to be read inside the callback, while the context is current; once
                // renderThreadFunc returns, the context is gone.
                glGetFloatv(GL_PROJECTION_MATRIX, projection);
                // The count belongs to the fixture, not to the window. Without a reset to 0
                // between windows, a second window asked for 3 frames would stop after its first,
                // as 4 >= 3.
                if (++framesDone >= frames)
                    w->stopRender = true;
            }
            return event == 3 ? answer3 : true;
        });
        // Until the toolkit has laid the window out at its size: a slow machine shows it first at
        // a placeholder size, which the canvas would keep as its client size.
        pumpUntil([window, width] {
            ZBGLCanvas* canvas = window->getGLCanvas();
            canvas->storeDrawable();
            return window->IsShown() && canvas->hasDrawable() && canvas->GetClientSize() == wxSize(width, 300);
        });
        current = window;
        // Gives this window the full allowance of 5000 sleeps, whatever was used up before it.
        sleeps = 0;
        return window;
    }

    std::vector<int> events;
    int framesDone = 0;
    int sleeps = 0;
    ZBRenderWindow* current = nullptr;
    GLfloat projection[16] = {};
};

} // namespace

TEST_F(OpenGLWindowTest, TheFirstFrameSendsEventZeroOnceAndNoFrameSendsSix)
{
    struct Case {
        bool answer3;
        std::vector<int> events;
    };
    // Three frames in both cases: 0 once at the start, a group per frame, 1 once at the end. When
    // event 3 answers false, event 4 is left out but 5 still comes, so the group shrinks from 3,
    // 4, 5 to 3, 5.
    const Case cases[] = {{true, {0, 3, 4, 5, 3, 4, 5, 3, 4, 5, 1}}, {false, {0, 3, 5, 3, 5, 3, 5, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer3 ? "event 3 answers true" : "event 3 answers false");
        events.clear();
        framesDone = 0;
        SurfaceWindow* window = recordingWindow(3, 320, c.answer3);
        ASSERT_NE(window->getGLCanvas(), nullptr);
        EXPECT_EQ(window->getGLCanvas()->GetName(), "MainGL");
        ZBRenderWindow::renderThreadFunc(window);
        EXPECT_EQ(events, c.events);
        // A frame whose event 3 answered false is presented too, so the count is 3 in both cases.
        EXPECT_EQ(window->presentCount.load(), 3);
        EXPECT_FALSE(window->getGLCanvas()->isGLReady()) << "the context goes with the thread";
        window->Close(true);
        pumpUntil([] { return ZBRenderWindow::getAllWindows().empty(); });
    }
}

TEST_F(OpenGLWindowTest, TheTwoDimensionalAreaIsTheScaledClientSizeOrTheViewport)
{
    // The share of the client size the area takes; 0 or less: the viewport (the whole client).
    for (const float scale : {1.0f, 0.5f, 0.0f, -2.0f}) {
        SCOPED_TRACE("projection scale " + std::to_string(scale));
        events.clear();
        framesDone = 0;
        SurfaceWindow* window = recordingWindow(1);
        ZBGLCanvas* canvas = window->getGLCanvas();
        // Set before the loop runs, so that the single frame recorded already uses it.
        canvas->projectionScale = scale;
        const wxSize client = canvas->GetClientSize();
        ZBRenderWindow::renderThreadFunc(window);
        // The viewport stays the whole client at each scale; the scale changes the projection
        // alone.
        EXPECT_EQ(canvas->getViewportWidth(), client.x);
        EXPECT_EQ(canvas->getViewportHeight(), client.y);
        // The cast drops any fraction, as in the expected area of whole pixels. A 320 x 300 client
        // at 0.5 gives 160 x 150, so the two projection entries are 0.0125 and about -0.0133; at 0
        // and -2 the area stays 320 x 300.
        const double areaWidth = scale > 0 ? int(float(client.x) * scale) : client.x;
        const double areaHeight = scale > 0 ? int(float(client.y) * scale) : client.y;
        // An orthographic projection with y downwards: x scaled by 2 / width, y by −2 / height.
        EXPECT_NEAR(projection[0], 2.0 / areaWidth, 1e-6);
        EXPECT_NEAR(projection[5], -2.0 / areaHeight, 1e-6);
        window->Close(true);
        pumpUntil([] { return ZBRenderWindow::getAllWindows().empty(); });
    }
}

TEST_F(OpenGLWindowTest, APointerOverACanvasOfEightHundredPixelsOrMoreIsHidden)
{
    // One width on each side of the threshold: 799 keeps the default pointer, 800 hides it.
    for (const int width : {799, 800}) {
        SCOPED_TRACE(std::to_string(width) + " pixels wide");
        SurfaceWindow* window = recordingWindow(1, width);
        ZBGLCanvas* canvas = window->getGLCanvas();
        // Starts from no cursor, so a valid one found below must have been set by OnSize.
        canvas->SetCursor(wxNullCursor);
        canvas->SetSize(width, 300);
        wxSizeEvent size(canvas->GetSize());
        canvas->OnSize(size);
        // A valid cursor here is the hidden one the canvas has set; the null cursor, which is not
        // valid, stands for the toolkit's default pointer.
        EXPECT_EQ(canvas->GetCursor().IsOk(), width >= 800) << "after a size change";
        EXPECT_TRUE(canvas->isResizePending());
        wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
        canvas->OnLeaveWindow(leave);
        EXPECT_FALSE(canvas->GetCursor().IsOk()) << "the default pointer once it leaves";
        wxMouseEvent enter(wxEVT_ENTER_WINDOW);
        canvas->OnEnterWindow(enter);
        EXPECT_EQ(canvas->GetCursor().IsOk(), width >= 800) << "when it enters";
        window->Close(true);
        pumpUntil([] { return ZBRenderWindow::getAllWindows().empty(); });
    }
}

TEST_F(OpenGLWindowTest, EscapeAndDoubleClickToggleFullScreenAndKeyCodeZeroIsSwallowed)
{
    SurfaceWindow* window = recordingWindow(1);
    ZBGLCanvas* canvas = window->getGLCanvas();
    struct Case {
        const char* what;
        int keyCode;   // -1: a left double click
        bool toggles;
        bool skipped;
    };
    // Four of the six rows toggle, which brings the window back to its normal state at the end. A
    // skipped event goes on to further handlers: Escape toggles and is still passed on, while key
    // code 0 and the double click stop at the canvas.
    const Case cases[] = {{"Escape", WXK_ESCAPE, true, true},
                          {"key code 0", 0, false, false},
                          {"a letter", 'A', false, true},
                          {"Escape again", WXK_ESCAPE, true, true},
                          {"double click", -1, true, false},
                          {"double click again", -1, true, false}};
    for (const Case& c : cases) {
        // Compared with the state before the event, since the rows run on one window and each
        // starts from what the previous one left.
        const bool before = window->getFullScreenState();
        bool skipped = false;
        if (c.keyCode >= 0) {
            wxKeyEvent key(wxEVT_KEY_DOWN);
            key.m_keyCode = c.keyCode;
            key.SetEventObject(canvas);
            canvas->OnKeyDown(key);
            skipped = key.GetSkipped();
        } else {
            wxMouseEvent click(wxEVT_LEFT_DCLICK);
            canvas->OnLeftDoubleClick(click);
            skipped = click.GetSkipped();
        }
        EXPECT_EQ(window->getFullScreenState() != before, c.toggles) << c.what;
        EXPECT_EQ(skipped, c.skipped) << c.what;
    }
    EXPECT_FALSE(window->getFullScreenState()) << "an even number of toggles";
}

TEST_F(OpenGLWindowTest, PointerAndKeysOnTheCanvasReachNoSkin)
{
    SurfaceWindow* window = recordingWindow(1);
    ZBGLCanvas* canvas = window->getGLCanvas();
    for (const wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION, wxEVT_MOUSEWHEEL}) {
        wxMouseEvent mouse(type);
        mouse.SetEventObject(canvas);
        // Sent through the canvas's event handler instead of by calling a method, so the event
        // takes the normal route and would reach the counting overrides if the canvas forwarded
        // it.
        canvas->GetEventHandler()->ProcessEvent(mouse);
    }
    for (const wxEventType type : {wxEVT_KEY_DOWN, wxEVT_CHAR, wxEVT_KEY_UP}) {
        wxKeyEvent key(type);
        key.m_keyCode = 'B';
        key.SetEventObject(canvas);
        canvas->GetEventHandler()->ProcessEvent(key);
    }
    EXPECT_EQ(window->routed, 0);
}

TEST_F(OpenGLWindowTest, TheDefaultCallbackPostsAFrameTickAndTheRenderThreadDraws)
{
    ZBRenderWindow::autoStartRenderThread = true;
    // Static, because the window is closed in TearDown, after this body has returned; a local
    // counter would be gone while ticks could still arrive. It is set to 0 separately so that a
    // repeated run starts afresh.
    static std::atomic<int> ticks{0};
    ticks = 0;
    // The empty callback selects the default one. No call to renderThreadFunc follows, as the
    // window starts its own render thread here.
    auto* window = new ZBRenderWindow(0, -1, 0, "ticks", -1, false, 40, 40, 320, 200, {}, {}, nullptr, nullptr,
                                      nullptr);
    window->frameCallback = [](float) { ++ticks; };
    // The tick is posted before the frame is presented: wait for both.
    EXPECT_TRUE(pumpUntil([window] { return ticks.load() >= 3 && window->presentCount.load() >= 3; },
                          std::chrono::seconds(10)))
        << ticks.load() << " ticks, " << window->presentCount.load() << " frames presented";
}
