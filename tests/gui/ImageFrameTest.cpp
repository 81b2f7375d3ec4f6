/*
 * Tests the picture frame and the info window on a virtual X display. Each test writes a red
 * picture and a blue one of double size to a temporary folder, then checks which is shown, the
 * window size, the clicks reported and how closing behaves. Clicks reach the tests through a plain
 * callback that fills a global list, so the list is cleared before use. The double scale test
 * needs a process in which the toolkit has not started, and runs its checks in a child process
 * that reports through its exit code.
 */
#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/image.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/ZBImageFrame.h"
#include "gui/ZBInfoWindow.h"
#include "tests/common/TempFolder.h"
#include "tests/gui/ImageTestSupport.h"
#include "tests/gui/XvfbToolkit.h"

namespace {

// Two pictures of one name: the plain one red, its "@2x." variant blue and twice the size.
void writeFixtures(const TempFolder& folder)
{
    // The PNG handler has to be registered before SaveFile can write these files.
    initTestImageHandlers();
    makeImage(40, 30, [](int, int) { return std::array<uint8_t, 4>{220, 20, 20, 255}; }, false)
        .SaveFile(folder / "splash.png", wxBITMAP_TYPE_PNG);
    makeImage(80, 60, [](int, int) { return std::array<uint8_t, 4>{20, 20, 220, 255}; }, false)
        .SaveFile(folder / "splash@2x.png", wxBITMAP_TYPE_PNG);
}

// The colour the frame shows at its picture's centre.
wxColour shownColour(const ZBImageFrame& frame)
{
    // Dereferences the bitmap, so the frame must have a picture; check hasPicture first.
    const wxImage shown = frame.getBitmap()->ConvertToImage();
    const int x = shown.GetWidth() / 2, y = shown.GetHeight() / 2;
    return wxColour(shown.GetRed(x, y), shown.GetGreen(x, y), shown.GetBlue(x, y));
}

struct Click {
    int kind, x, y, button;
};
// Global because the callback is a plain function pointer and cannot carry a test object with it.
std::vector<Click> clicks;

bool noteClick(int kind, int x, int y, int button, ZBImageFrame*)
{
    clicks.push_back({kind, x, y, button});
    return true;
}

wxMouseEvent mouse(wxEventType type, int x, int y)
{
    wxMouseEvent event(type);
    event.m_x = x;
    event.m_y = y;
    return event;
}

class ImageFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The toolkit is shared by the tests of this process. If it failed to start, its error
        // text stops the test here, before any window is created.
        const std::string& error = sharedXvfbToolkit();
        ASSERT_TRUE(error.empty()) << error;
        writeFixtures(folder);
        clicks.clear();
    }
    TempFolder folder;
};

TEST_F(ImageFrameTest, OnAPlainScreenThePictureShowsAtItsSizeAndOnlyAReleaseReportsAClick)
{
    // Frames made with new are ended with Destroy, which lets wxWidgets delete them when no more
    // events can reach them.
    auto* frame = new ZBImageFrame(nullptr, "Loading...", folder / "splash.png", noteClick, 1, true);
    EXPECT_EQ(frame->GetName(), "-");
    EXPECT_EQ(frame->GetTitle(), "Loading...");
    EXPECT_TRUE(frame->HasFlag(wxSTAY_ON_TOP));
    EXPECT_TRUE(frame->HasFlag(wxFRAME_NO_TASKBAR));
    EXPECT_FALSE(frame->HasFlag(wxCAPTION));
    EXPECT_EQ(frame->getWindowKind(), 1);
    ASSERT_TRUE(frame->hasPicture());
    EXPECT_EQ(frame->getPicturePath(), folder / "splash.png");
    EXPECT_EQ(frame->GetClientSize(), wxSize(40, 30));
    EXPECT_EQ(shownColour(*frame), wxColour(220, 20, 20));

    struct Case {
        wxEventType type;
        int x, y;
        bool reported;
    } cases[] = {{wxEVT_LEFT_DOWN, 10, 12, false}, {wxEVT_MOTION, 10, 12, false}, {wxEVT_MOUSEWHEEL, 10, 12, false},
                 {wxEVT_LEFT_UP, 10, 12, true},    {wxEVT_RIGHT_UP, 3, 4, true},   {wxEVT_LEFT_DCLICK, 10, 12, false}};
    // Each event goes straight to the frame's handlers, without a real pointer. A press, a move,
    // the wheel and a double click must report nothing; the releases of the left and right buttons
    // report one click each.
    for (const Case& c : cases) {
        clicks.clear();
        wxMouseEvent event = mouse(c.type, c.x, c.y);
        frame->ProcessWindowEvent(event);
        ASSERT_EQ(clicks.size(), c.reported ? 1u : 0u) << c.type;
        if (c.reported) {
            // The callback's kind is 2 here although the frame's window kind is 1, so the two
            // numbers must not be confused.
            EXPECT_EQ(clicks[0].kind, 2);
            EXPECT_EQ(clicks[0].x, c.x);
            EXPECT_EQ(clicks[0].y, c.y);
            EXPECT_EQ(clicks[0].button, c.type == wxEVT_LEFT_UP ? wxMOUSE_BTN_LEFT : wxMOUSE_BTN_RIGHT);
        }
    }
    frame->Destroy();
}

TEST_F(ImageFrameTest, AMissingPictureLeavesAnEmptyFrameAndALogLine)
{
    testing::internal::CaptureStderr();
    auto* frame = new ZBImageFrame(nullptr, "Saving...", folder / "none.png", nullptr, 2, true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("error: loading image in ZBImageWindow '" + (folder / "none.png") + "'"), std::string::npos)
        << log;
    EXPECT_FALSE(frame->hasPicture());
    EXPECT_EQ(frame->getBitmap(), nullptr);
    // Painting without a picture leaves it to the toolkit; a click without a callback is harmless.
    frame->Show();
    frame->Refresh();
    // Update paints at once instead of waiting for an event loop, so the paint handler really runs
    // without a bitmap.
    frame->Update();
    wxMouseEvent release = mouse(wxEVT_LEFT_UP, 1, 1);
    frame->ProcessWindowEvent(release);
    frame->Destroy();
}

TEST_F(ImageFrameTest, AClosableFrameClosesAndAHeldOneVetoesWhatItCan)
{
    struct Case {
        bool allowClose, canVeto, vetoed;
    } cases[] = {{true, true, false}, {false, true, true}, {false, false, false}};
    for (const Case& c : cases) {
        // The close handler is called directly and does not go through Close, so the test can set
        // whether the event may be vetoed. A frame that is not allowed to close vetoes if it can;
        // when it cannot, the event passes without a veto.
        ZBImageFrame frame(nullptr, "Saving...", folder / "splash.png", nullptr, 2, c.allowClose);
        wxCloseEvent close(wxEVT_CLOSE_WINDOW);
        close.SetCanVeto(c.canVeto);
        frame.OnClose(close);
        EXPECT_EQ(close.GetVeto(), c.vetoed) << c.allowClose << c.canVeto;
    }
}

// Under a screen scale of 2 (GDK_SCALE, read when the toolkit opens its display, so in a fresh
// run of this test program): the "@2x." picture, and clicks in picture pixels.
bool checkDoubleScale()
{
    setenv("GDK_SCALE", "2", 1);
    XvfbToolkit toolkit;
    if (const std::string error = toolkit.start(); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    TempFolder folder;
    writeFixtures(folder);
    const std::string folderPath = folder.path();
    clicks.clear();
    auto* frame = new ZBImageFrame(nullptr, "Loading...", folderPath + "/splash.png", noteClick, 1, true);
    bool ok = true;
    // Collects failures and goes on, so one run prints all that went wrong. The caller sees only
    // the returned bool, turned into an exit code.
    auto check = [&ok](bool condition, const char* what) {
        if (!condition)
            std::fprintf(stderr, "failed: %s\n", what);
        ok = ok && condition;
    };
    check(frame->GetContentScaleFactor() > 1.99, "the scale factor is 2");
    check(frame->getPicturePath() == folderPath + "/splash@2x.png", "the @2x picture is read");
    // hasPicture comes first, because shownColour would dereference a null bitmap.
    check(frame->hasPicture() && shownColour(*frame) == wxColour(20, 20, 220), "the @2x picture is shown");
    // The picture is 80 x 60 pixels, which at scale 2 fills the same 40 x 30 window as the plain
    // one.
    check(frame->GetClientSize() == wxSize(40, 30), "it takes the plain picture's place");
    // The odd position shows the rounding: 301 / 2 is cut to 150 and 201 / 2 to 100, the same
    // pixel as for (300, 200).
    for (const auto& [x, y] : {std::pair{300, 200}, std::pair{301, 201}}) {
        wxMouseEvent release = mouse(wxEVT_LEFT_UP, x, y);
        frame->ProcessWindowEvent(release);
    }
    for (const wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_MOTION, wxEVT_MOUSEWHEEL}) {
        wxMouseEvent event = mouse(type, 300, 200);
        frame->ProcessWindowEvent(event);
    }
    check(clicks.size() == 2, "two releases, nothing else");
    for (const Click& click : clicks)
        check(click.kind == 2 && click.x == 150 && click.y == 100, "a click at (300, 200) or (301, 201) is (150, 100)");
    frame->Destroy();
    return ok;
}

// Not in the fixture: the toolkit must not have started in the fresh run before GDK_SCALE is set.
TEST(ImageFrameScale, OnADoubleScaleScreenTheDoublePictureShowsAndClicksCountInPicturePixels)
{
    // The threadsafe style starts the test program again for the child instead of only forking,
    // which gives the checks a process where no toolkit has been opened.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit ends the child without running static destructors or exit handlers, so toolkit
    // teardown cannot change the exit code.
    EXPECT_EXIT(std::_Exit(checkDoubleScale() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(InfoWindow, ShowsItsPictureAndItsCloseBoxOnlyHidesIt)
{
    const std::string& error = sharedXvfbToolkit();
    ASSERT_TRUE(error.empty()) << error;
    TempFolder folder;
    writeFixtures(folder);
    auto* window = new ZBInfoWindow(nullptr, wxID_ANY, "Info", wxDefaultPosition, wxDefaultSize,
                                    wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxFRAME_TOOL_WINDOW, "-");
    // Remembered so that the failed load below can be shown to leave the window's size alone.
    const wxSize defaultSize = window->GetClientSize();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(window->setImage(folder / "none.png"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error: loading image in ZBInfoWindow"), std::string::npos);
    EXPECT_FALSE(window->hasPicture());
    EXPECT_EQ(window->GetClientSize(), defaultSize);
    window->Show();
    // Paints once while there is no picture, before a good one is loaded.
    window->Update();

    EXPECT_TRUE(window->setImage(folder / "splash.png"));
    EXPECT_EQ(window->GetClientSize(), wxSize(40, 30));
    window->Show();
    // Close returns false when the close event was vetoed. The window hides itself instead and
    // keeps its picture, so it can be shown again.
    EXPECT_FALSE(window->Close(false));   // vetoed: hidden, still there
    EXPECT_FALSE(window->IsShown());
    EXPECT_TRUE(window->hasPicture());
    window->Show();
    EXPECT_TRUE(window->IsShown());
    EXPECT_TRUE(window->Close(true));     // cannot be vetoed: goes
    // A destroyed top level window is first put on wxWidgets' pending list; the idle pass below
    // deletes it, so the pointer must not be used after that.
    EXPECT_TRUE(wxPendingDelete.Member(window));
    wxTheApp->ProcessIdle();
}

} // namespace
