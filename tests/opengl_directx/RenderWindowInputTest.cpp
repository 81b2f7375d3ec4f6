/*
 * Checks how a render window turns toolkit events, desktop changes and dropped files into skin
 * input, window events and application hooks. InputWindow records what the routing hands to the
 * skin and passes it on, so the real skin still reacts. The earlier tests feed made-up events
 * straight to a window or its handler and check the result at once, or pump the event loop when
 * the work is deferred. The last three move the X server's real pointer and have to wait for the
 * outcome. The fixture keeps the render thread off, supplies a fake source of desktop changes, and
 * closes all windows and resets the static hooks after each test.
 */
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "common/ZBLanguage.h"
#include "common/ZBVocabulary.h"
#include "common/ZBSystemUtils.h"
#include "gui/ZBMenu.h"
#include "gui/ZBRenderDeviceEnumerator.h"
#include "gui/ZBSkin.h"
#include "opengl_directx/ZBFileDropTarget.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "tests/common/TempFolder.h"
#include "tests/opengl_directx/ToolkitTestSupport.h"

using rendertest::pumpUntil;
using rendertest::toolkit;

namespace {

// What a window handed to its skin.
struct Routed {
    // The kinds the tests expect are 0 press, 1 release, 5 motion, 6 and 7 vertical and horizontal
    // wheel, 19 enter, 20 leave and 21 capture lost.
    int kind;
    // In skin units: the window position times the skin's ratioWidth and ratioHeight.
    float x, y;
    // 0 is left, 1 right, 2 middle and -1 no button.
    int button;
    bool captured;
    float value;
    int modifiers;
};

struct RoutedKey {
    // One of the program's own codes for special keys, such as 7177 for Enter, or the Unicode
    // value of a typed character.
    int key;
    int modifiers;
};

// A render window that records what its input routing hands to the skin, then hands it on.
class InputWindow : public ZBRenderWindow {
public:
    // The tests pass kind 0 for a main window and 1 for an extra window that a main one owns.
    InputWindow(int kind, EventCallback events = {}, ZBRenderWindow* owner = nullptr)
        : ZBRenderWindow(1, -1, kind, "input", -1, false, 50, 50, 320, 200, {}, std::move(events), nullptr, nullptr,
                         owner)
    {
    }

    // Both records live inside the window, so a test has to read them before the window is
    // destroyed.
    std::vector<Routed> pointer;
    std::vector<RoutedKey> keys;

protected:
    void routePointerToSkin(int32_t kind, float x, float y, int32_t button, bool captured, float value,
                            int32_t modifiers) override
    {
        pointer.push_back({kind, x, y, button, captured, value, modifiers});
        ZBRenderWindow::routePointerToSkin(kind, x, y, button, captured, value, modifiers);
    }
    bool routeKeyToSkin(int32_t key, int32_t modifiers) override
    {
        keys.push_back({key, modifiers});
        // Hands back the base class's answer, so recording does not change whether a key counts as
        // handled.
        return ZBRenderWindow::routeKeyToSkin(key, modifiers);
    }
};

// Desktop changes as the test fires them.
class FakeChanges : public ZBSystemChangeSource {
public:
    void start(Listener newListener) override { listener = std::move(newListener); }
    void stop() override { listener = nullptr; }
    void fire(ZBSystemChange change)
    {
        // The listener runs inside fire, so a test can check the outcome on the next line. After
        // stop there is no listener and the change is dropped.
        if (listener)
            listener(change);
    }
    Listener listener;
};

// An enumerator whose rescans go into the shared record of what happened.
class RecordingEnumerator : public ZBRenderDeviceEnumerator {
public:
    // The record is held by reference and must outlive the enumerator. With no adapters and no
    // screens to report, a rescan is the only thing that leaves a trace.
    explicit RecordingEnumerator(std::vector<std::string>& record) : record(record) {}
    int32_t getAdapterCount() override { return 0; }
    bool getAdapterInfo(int32_t, std::string&, bool&, bool&, bool&) override { return false; }
    int32_t getScreenCount() override { return 0; }
    bool getScreenInfo(int32_t, std::string&, int32_t&, int32_t&, int32_t&, int32_t&) override { return false; }
    void rescanScreens() override { record.push_back("rescan"); }
    std::vector<std::string>& record;
};

// The position is in window pixels. No button is marked as held; a test that needs one sets
// m_leftDown itself.
wxMouseEvent mouse(wxEventType type, int x = 10, int y = 20)
{
    wxMouseEvent event(type);
    event.m_x = x;
    event.m_y = y;
    return event;
}

wxMouseEvent wheel(int rotation, wxMouseWheelAxis axis)
{
    wxMouseEvent event = mouse(wxEVT_MOUSEWHEEL);
    event.m_wheelRotation = rotation;
    // 120 is one notch, so a rotation of 120 is a full step and 40 a third of one.
    event.m_wheelDelta = 120;
    event.m_linesPerAction = 3;
    event.m_wheelAxis = axis;
    return event;
}

// Character and key code are given apart, so a test can send a key that types nothing (0,
// WXK_LEFT) or a character without a key code (0x00E9, 0).
wxKeyEvent character(int unicode, int keyCode, bool ctrl = false)
{
    wxKeyEvent event(wxEVT_CHAR);
    event.m_uniChar = wxChar(unicode);
    event.m_keyCode = keyCode;
    event.SetControlDown(ctrl);
    return event;
}

std::vector<int> kindsOf(const std::vector<Routed>& routed)
{
    std::vector<int> kinds;
    for (const Routed& r : routed)
        kinds.push_back(r.kind);
    return kinds;
}

bool send(wxWindow* window, wxEvent& event)
{
    // Runs the handlers before it returns. The result is false when no handler took the event or
    // the one that did skipped it, which the closing-window test relies on.
    return window->GetEventHandler()->ProcessEvent(event);
}

void menuCallback(void* user, int32_t index, int64_t value)
{
    // user is the vector the test gave to setCallback, so it has to live as long as the menu can
    // be chosen from.
    static_cast<std::vector<std::pair<int, int64_t>>*>(user)->push_back({index, value});
}

} // namespace

// Tests create their windows with new and leave them to TearDown, so a test that stops at a failed
// ASSERT leaves no window behind either.
class RenderWindowInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(toolkit().started);
        // Set before a test makes its first window, so that no render thread starts with it.
        ZBRenderWindow::autoStartRenderThread = false;
        changes = std::make_shared<FakeChanges>();
        ZBRenderWindow::setSystemChangeSource(changes);
    }

    void TearDown() override
    {
        // Works on a copy of the list, as closing a window can change the original while the loop
        // runs. The forced close cannot be vetoed, so no exit question holds it up.
        for (ZBRenderWindow* window : std::vector<ZBRenderWindow*>(ZBRenderWindow::getAllWindows().begin(),
                                                                   ZBRenderWindow::getAllWindows().end()))
            window->Close(true);
        // wx destroys a closed top-level window later, from the event loop, so the loop has to run
        // before the next test starts.
        pumpUntil([] { return ZBRenderWindow::getAllWindows().empty(); });
        ZBRenderWindow::setSystemChangeSource(nullptr);
        ZBRenderWindow::autoStartRenderThread = true;
        // The hooks are static and can refer to locals of the finished test, so they are emptied
        // before the next one.
        ZBRenderWindow::appHooks() = {};
    }

    std::shared_ptr<FakeChanges> changes;
    // What event callbacks record: kept by the fixture, as the windows close after the test body.
    std::vector<int> mainKinds, extraKinds;
};

// --- Menu commands ------------------------------------------------------------------------------------

TEST_F(RenderWindowInputTest, MenuCommandsRunFrom6000To10095AndReachTheirMenu)
{
    auto* window = new InputWindow(0);
    std::vector<std::pair<int, int64_t>> chosen;
    auto menu = std::make_unique<ZBMenu>(window->getSkin());
    menu->setCallback(menuCallback, &chosen);
    menu->append(ZBString("First"), 41, false);
    menu->append(ZBString("Second"), 42, true);
    // Identifiers are handed out in the order of the entries, starting at 6000.
    EXPECT_EQ(menu->getCommandId(0), 6000);
    EXPECT_EQ(menu->getCommandId(1), 6001);

    wxCommandEvent pick(wxEVT_MENU, 6001);
    EXPECT_TRUE(send(window, pick));
    // Identifier 6001 comes back as index 1 with the value 42 given to append; the callback sees
    // no identifier.
    EXPECT_EQ(chosen, (std::vector<std::pair<int, int64_t>>{{1, 42}}));

    testing::internal::CaptureStderr();
    // 6002 has not been handed out yet. The log counts from one, so 6002 appears as id=3 and,
    // further down, 6000 as id=1.
    wxCommandEvent unknown(wxEVT_MENU, 6002);
    send(window, unknown);
    menu.reset();   // a menu that went: its commands never reach it again
    wxCommandEvent gone(wxEVT_MENU, 6000);
    send(window, gone);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("OnMenuSelected NOT_FOUND id=3"), std::string::npos) << log;
    EXPECT_NE(log.find("OnMenuSelected NOT_FOUND id=1"), std::string::npos) << log;
    // Still just the first choice: neither the unknown identifier nor the one of the deleted menu
    // reached the callback.
    EXPECT_TRUE(chosen.size() == 1u);

    int32_t last = 0;
    // The menu used two identifiers, and deleting it did not give them back. The loop takes the
    // other 4094, so the last is 6000 + 4095 = 10095.
    for (int n = 3; n <= 4096; ++n)
        last = window->allocMenuCommandId(nullptr, n);
    EXPECT_EQ(last, 10095) << "the 4096th identifier";
    EXPECT_EQ(window->allocMenuCommandId(nullptr, 0), -1) << "the 4097th: none left, none reused";
}

namespace {

// What a menu callback saw, and a skin it loads.
struct MenuWork {
    // The test fills in the window and the two file names; the callback writes the remaining
    // members, which the test checks once the selection is over.
    ZBRenderWindow* window = nullptr;
    std::string skinFile, image;
    bool underLock = false, inCallback = false, loaded = false, missingRefused = false;
    std::string pathInside;
};

void loadingMenuCallback(void* user, int32_t, int64_t)
{
    auto* work = static_cast<MenuWork*>(user);
    ZBSkin* skin = work->window->getSkin();
    // Taken before any load, so the flags show the state in which the menu runs its callback.
    work->underLock = skin->isLockedByThisThread();
    work->inCallback = ZBNodeCallbackScope::isActive();
    // A file that cannot be read is refused at once; a good one is read now and goes in later.
    work->missingRefused = !work->window->loadSkin(ZBString(work->skinFile + ".missing"), ZBString(work->image),
                                                   640, 360, 1, 1.0f);
    work->loaded = work->window->loadSkin(ZBString(work->skinFile), ZBString(work->image), 640, 360, 1, 1.0f);
    // Read straight after a successful loadSkin: a path that is still empty here shows that the
    // new skin has not gone in yet.
    work->pathInside = skin->getSkinPath().toStdString();
}

}  // namespace

TEST_F(RenderWindowInputTest, AMenuSelectionRunsAsASkinEventAndTheSkinItLoadsSizesTheWindowAfterIt)
{
    TempFolder folder;
    // Saving a PNG needs its handler, which an earlier test may already have registered.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxInitAllImageHandlers();
    wxImage picture(64, 64);
    picture.SetRGB(wxRect(0, 0, 64, 64), 40, 80, 120);
    MenuWork work;
    work.image = folder / "skin.png";
    ASSERT_TRUE(picture.SaveFile(work.image, wxBITMAP_TYPE_PNG));
    // 640 by 360 differs from the 320 by 200 the window is made with, so the size check below can
    // only pass if the skin really resized it.
    work.skinFile = folder.write("skin.xml", "<skin screenwidth=\"640\" screenheight=\"360\"><window action=\"w\">"
                                             "<button action=\"_b\" posx=\"0\" posy=\"0\" width=\"40\" height=\"40\"/>"
                                             "</window></skin>\n");
    auto* window = new InputWindow(0);
    work.window = window;
    auto menu = std::make_unique<ZBMenu>(window->getSkin());
    menu->setCallback(loadingMenuCallback, &work);
    menu->append(ZBString("Load"), 1, false);

    wxCommandEvent pick(wxEVT_MENU, menu->getCommandId(0));
    // By the time send returns, the selection has ended and the loaded skin has been put in, so
    // the checks below need no pumping.
    send(window, pick);
    EXPECT_TRUE(work.underLock) << "menu callbacks change nodes under the skin lock";
    EXPECT_TRUE(work.inCallback) << "a dialog asked for directly would be refused";
    EXPECT_TRUE(work.missingRefused) << "the answer is the load's own";
    EXPECT_TRUE(work.loaded);
    EXPECT_EQ(work.pathInside, "") << "the tree stays as it is until the selection is over";
    EXPECT_EQ(window->getSkin()->getSkinPath().toStdString(), work.skinFile);
    int width = 0, height = 0;
    window->GetClientSize(&width, &height);
    EXPECT_EQ(width, 640) << "the window takes the new skin's size";
    EXPECT_EQ(height, 360);
    // The lock the callback ran under must be released again, or later work on the skin from
    // another thread would wait for it.
    EXPECT_FALSE(window->getSkin()->isLockedByThisThread());
}

TEST_F(RenderWindowInputTest, StockMenuCommandsRunTheApplicationsActions)
{
    std::vector<std::string> ran;
    ZBRenderWindow::appHooks().showAbout = [&] { ran.push_back("about"); };
    ZBRenderWindow::appHooks().showPreferences = [&] { ran.push_back("preferences"); };
    rendertest::AnswerHandler dialogs;
    // false stands for Cancel, so the exit command asks its question and the window stays open.
    dialogs.answer = false;
    auto* window = new InputWindow(0);
    // 5999 lies just below the range for menu entries and must be handled as well. The four
    // commands together run two hooks and ask one question.
    for (const int id : {int(wxID_ABOUT), int(wxID_PREFERENCES), 5999, int(wxID_EXIT)}) {
        wxCommandEvent command(wxEVT_MENU, id);
        EXPECT_TRUE(send(window, command)) << id;
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"about", "preferences"}));
    EXPECT_EQ(dialogs.questions.size(), 1u) << "Exit asks first";
    EXPECT_FALSE(window->isClosing()) << "and Cancel keeps the window";
}

// --- Pointer routing ----------------------------------------------------------------------------------

TEST_F(RenderWindowInputTest, ALeftPressCapturesAndHidesEnterAndLeaveUntilTheRelease)
{
    auto* window = new InputWindow(0);
    // Different ratios for the two axes, so a mix-up would show: 10 * 1.5 = 15 and 20 * 2 = 40.
    window->getSkin()->ratioWidth = 1.5f;
    window->getSkin()->ratioHeight = 2.0f;
    // Seven events go in and five come out: the leave and the second enter fall between press and
    // release, while the window holds the capture, and are swallowed.
    for (const wxEventType type : {wxEVT_ENTER_WINDOW, wxEVT_LEFT_DOWN, wxEVT_LEAVE_WINDOW, wxEVT_MOTION,
                                   wxEVT_ENTER_WINDOW, wxEVT_LEFT_UP, wxEVT_LEAVE_WINDOW}) {
        wxMouseEvent event = mouse(type, 10, 20);
        // A real press or release event carries the button state too, so the made-up ones set it
        // to match.
        if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP)
            event.m_leftDown = type == wxEVT_LEFT_DOWN;
        send(window, event);
    }
    ASSERT_EQ(kindsOf(window->pointer), (std::vector<int>{19, 0, 5, 1, 20}));
    const Routed& press = window->pointer[1];
    EXPECT_TRUE(press.captured);
    EXPECT_FLOAT_EQ(press.x, 15.0f);
    EXPECT_FLOAT_EQ(press.y, 40.0f);
    EXPECT_EQ(press.button, 0);
    EXPECT_TRUE(window->pointer[2].captured) << "moving while held";
    // The capture is given up before the release is routed, so the skin already sees the window as
    // not captured.
    EXPECT_FALSE(window->pointer[3].captured) << "the release lets go first";
    EXPECT_EQ(window->pointer[2].button, -1) << "motion names no button";
}

TEST_F(RenderWindowInputTest, ButtonsKindsAndUnbalancedCaptureCalls)
{
    auto* window = new InputWindow(0);
    // The extra button and the magnify gesture have no kind of their own; both arrive as 18, and
    // the first of them is checked to name no button.
    for (const wxEventType type : {wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                                   wxEVT_AUX1_DOWN, wxEVT_MAGNIFY}) {
        wxMouseEvent event = mouse(type);
        send(window, event);
    }
    ASSERT_EQ(kindsOf(window->pointer), (std::vector<int>{0, 1, 0, 1, 18, 18}));
    EXPECT_EQ(window->pointer[0].button, 1);
    EXPECT_EQ(window->pointer[2].button, 2);
    EXPECT_EQ(window->pointer[4].button, -1);
    EXPECT_FALSE(window->pointer[0].captured) << "only the left button captures";

    testing::internal::CaptureStderr();
    // Captures are not counted: the second call only logs an error, one release ends the capture,
    // and the second release logs the other error.
    window->captureMouse();
    window->captureMouse();
    window->releaseMouse();
    window->releaseMouse();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("ERROR: mouse already captured"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: mouse is NOT captured"), std::string::npos) << log;
    EXPECT_FALSE(window->isMouseCaptured());

    // Starts from an empty record, so the single entry expected below can only come from the lost
    // capture.
    window->pointer.clear();
    window->captureMouse();
    testing::internal::CaptureStderr();
    // The toolkit took the capture away, so there is no real position or button to report: the
    // skin gets kind 21 at (-1, -1) with button -1.
    wxMouseCaptureLostEvent lost;
    send(window, lost);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("*** mouse capture LOST ***"), std::string::npos) << log;
    EXPECT_FALSE(window->isMouseCaptured());
    ASSERT_EQ(window->pointer.size(), 1u);
    const Routed& r = window->pointer[0];
    EXPECT_EQ(r.kind, 21);
    EXPECT_FLOAT_EQ(r.x, -1.0f);
    EXPECT_FLOAT_EQ(r.y, -1.0f);
    EXPECT_EQ(r.button, -1);
    EXPECT_FALSE(r.captured);
    EXPECT_EQ(r.modifiers, 0);
}

TEST_F(RenderWindowInputTest, ADoubleClickIsAPressAndARelease)
{
    auto* window = new InputWindow(0);
    window->getSkin()->ratioWidth = 2.0f;
    // One toolkit event has to give both a press and a release, each at the scaled place, 30 * 2 =
    // 60.
    wxMouseEvent twice = mouse(wxEVT_LEFT_DCLICK, 30, 40);
    send(window, twice);
    ASSERT_EQ(kindsOf(window->pointer), (std::vector<int>{0, 1}));
    EXPECT_FLOAT_EQ(window->pointer[0].x, 60.0f);
    EXPECT_FLOAT_EQ(window->pointer[1].x, 60.0f);
    EXPECT_EQ(window->pointer[1].button, 0);
    EXPECT_FALSE(window->isMouseCaptured()) << "no capture left behind";
}

TEST_F(RenderWindowInputTest, TheVideoWindowTogglesFullScreenOnDoubleClickEnterAndEscape)
{
    auto* main = new InputWindow(0);
    // The video window belongs to the main window, which hands it out through
    // getVideoRenderWindow.
    main->openVideoWindow(true, 100, 100, 320, 180, false);
    ZBRenderWindow* video = main->getVideoRenderWindow();
    ASSERT_NE(video, nullptr);
    wxMouseEvent twice = mouse(wxEVT_LEFT_DCLICK);
    // Each of the three inputs flips the state: the double click turns full screen on, Enter turns
    // it off and Escape, sent while windowed, turns it on again.
    send(video, twice);
    EXPECT_TRUE(video->getFullScreenState());
    wxKeyEvent enter = character(13, WXK_RETURN);
    send(video, enter);
    EXPECT_FALSE(video->getFullScreenState());
    wxKeyEvent escape = character(27, WXK_ESCAPE);
    send(video, escape);
    EXPECT_TRUE(video->getFullScreenState());
    wxKeyEvent letter = character('f', 'F');
    send(video, letter);
    EXPECT_TRUE(video->getFullScreenState()) << "other keys do nothing";
    // Leaves full screen before the fixture closes the windows.
    video->setFullScreenState(0);
}

TEST_F(RenderWindowInputTest, WheelStepsScaleByNotchOrFineStep)
{
    struct Case {
        int rotation;
        wxMouseWheelAxis axis;
        int kind;
        float value;
    };
    // A whole notch is worth 6, with the sign reversed on the vertical axis, so -240, two notches
    // back, gives 12. The finer step of 40 gives -40 vertically, the rotation itself reversed, but
    // only 4 horizontally.
    const Case cases[] = {
        {120, wxMOUSE_WHEEL_VERTICAL, 6, -6.0f},
        {120, wxMOUSE_WHEEL_HORIZONTAL, 7, 6.0f},
        {40, wxMOUSE_WHEEL_VERTICAL, 6, -40.0f},
        {40, wxMOUSE_WHEEL_HORIZONTAL, 7, 4.0f},
        {-240, wxMOUSE_WHEEL_VERTICAL, 6, 12.0f},
    };
    auto* window = new InputWindow(0);
    for (const Case& c : cases) {
        // Emptied for each case, so exactly one routed event per wheel step can be required.
        window->pointer.clear();
        wxMouseEvent event = wheel(c.rotation, c.axis);
        send(window, event);
        ASSERT_EQ(window->pointer.size(), 1u);
        EXPECT_EQ(window->pointer[0].kind, c.kind) << c.rotation;
        EXPECT_FLOAT_EQ(window->pointer[0].value, c.value) << c.rotation << " axis " << int(c.axis);
    }
}

TEST_F(RenderWindowInputTest, ModifiersAndKeysReachTheSkinWithTheProgramsCodes)
{
    auto* window = new InputWindow(0);
    wxMouseEvent ctrl = mouse(wxEVT_MOTION);
    ctrl.SetControlDown(true);
    wxMouseEvent ctrlShift = mouse(wxEVT_MOTION);
    ctrlShift.SetControlDown(true);
    ctrlShift.SetShiftDown(true);
    wxMouseEvent altMeta = mouse(wxEVT_MOTION);
    altMeta.SetAltDown(true);
    altMeta.SetMetaDown(true);
    for (wxMouseEvent* event : {&ctrl, &ctrlShift, &altMeta})
        send(window, *event);
    ASSERT_EQ(window->pointer.size(), 3u);
    // Control alone sets 0x11, and Shift adds 0x04 to make 0x15. Alt and Meta together give 0x0A,
    // which shares no bit with either.
    EXPECT_EQ(window->pointer[0].modifiers, 0x11);
    EXPECT_EQ(window->pointer[1].modifiers, 0x15);
    EXPECT_EQ(window->pointer[2].modifiers, 0x0A);

    wxKeyEvent escape = character(27, WXK_ESCAPE, true);
    wxKeyEvent enter = character(13, WXK_RETURN);
    wxKeyEvent left = character(0, WXK_LEFT);
    // The key code is 0, so the routed value 0xE9 has to come from the character.
    wxKeyEvent letter = character(0x00E9, 0);   // é types itself
    for (wxKeyEvent* event : {&escape, &enter, &left, &letter})
        send(window, *event);
    ASSERT_EQ(window->keys.size(), 4u);
    // Escape, Enter and the left arrow become the program's codes 7178, 7177 and 7169, whatever
    // their toolkit codes are; modifiers travel beside the key, as with the pointer.
    EXPECT_EQ(window->keys[0].key, 7178);
    EXPECT_EQ(window->keys[0].modifiers, 0x11);
    EXPECT_EQ(window->keys[1].key, 7177);
    EXPECT_EQ(window->keys[2].key, 7169);
    EXPECT_EQ(window->keys[3].key, 0xE9);
}

TEST_F(RenderWindowInputTest, AClosingWindowSkipsPointerAndCharacters)
{
    // Declared before the window is made because the callback refers to it; it is assigned by the
    // time Close triggers the event.
    InputWindow* window = nullptr;
    bool skippedPointer = false, skippedKey = false;
    window = new InputWindow(0, [&](ZBWindowEvent event, ZBRenderWindow*) {
        // Kind 18 with flag 1 arrives while the window is closing, which is the moment to send it
        // input from inside.
        if (event.kind == 18 && event.flag == 1) {
            wxMouseEvent press = mouse(wxEVT_LEFT_DOWN);
            // send gives false for a skipped event, so the flag turns true only if the window let
            // the press pass.
            skippedPointer = !send(window, press);
            wxKeyEvent key = character('a', 'A');
            skippedKey = !send(window, key);
        }
        return false;
    });
    window->Close(true);
    EXPECT_TRUE(skippedPointer);
    EXPECT_TRUE(skippedKey);
    // The window can still be read here, because wx deletes a closed top-level window later, from
    // the event loop.
    EXPECT_TRUE(window->pointer.empty());
    EXPECT_TRUE(window->keys.empty());
}

// --- Window events and handlers ---------------------------------------------------------------------

TEST_F(RenderWindowInputTest, TheMainHandlerRoutesAsksRunsShutdownAndTheApplicationsOperations)
{
    // Static, because the shutdown callback stays on the window and can still run when TearDown
    // closes it, after the locals are gone. It is cleared in case the test is repeated in one
    // process.
    static std::vector<std::string> ran;
    ran.clear();
    ZBRenderWindow::AppHooks& hooks = ZBRenderWindow::appHooks();
    hooks.reopenAudioDevice = [] { ran.push_back("23"); };
    hooks.refreshBrowserFolders = [] { ran.push_back("24"); };
    hooks.updateTabletMode = [] { ran.push_back("25"); };
    hooks.displayMonitorsListChanged = [] { ran.push_back("26"); };
    auto* window = new InputWindow(0);
    // The second argument follows the flag of event 18: 1 before the shutdown and 0 after it.
    window->shutdownCallback = [](ZBMainWindow*, bool before) { ran.push_back(before ? "shutdown 1" : "shutdown 0"); };

    ZBWindowEvent pointer;
    pointer.kind = 6;
    pointer.x = 3;
    pointer.y = 4;
    pointer.value = -6;
    pointer.button = -1;
    pointer.modifiers = 0x04;
    pointer.captured = 1;
    // The handler is called directly, so the event's fields must reach the skin unchanged and
    // unscaled. false means that the event was not refused.
    EXPECT_FALSE(ZBRenderWindow::mainEventHandler(pointer, window));
    ASSERT_EQ(window->pointer.size(), 1u);
    EXPECT_EQ(window->pointer[0].kind, 6);
    EXPECT_FLOAT_EQ(window->pointer[0].value, -6.0f);
    EXPECT_TRUE(window->pointer[0].captured);
    EXPECT_EQ(window->pointer[0].modifiers, 0x04);
    ZBWindowEvent key;
    // Kind 10 carries a key, which goes to routeKeyToSkin and not to the pointer routing.
    key.kind = 10;
    key.key = 7177;
    key.modifiers = 0x11;
    ZBRenderWindow::mainEventHandler(key, window);
    ASSERT_EQ(window->keys.size(), 1u);
    EXPECT_EQ(window->keys[0].key, 7177);

    rendertest::AnswerHandler dialogs;
    ZBWindowEvent exit;
    // Kind 17 asks whether the window may close: true from the handler refuses and false lets it
    // go on, the reverse of the dialog's answer.
    exit.kind = 17;
    exit.flag = 1;
    dialogs.answer = false;
    EXPECT_TRUE(ZBRenderWindow::mainEventHandler(exit, window)) << "Cancel refuses";
    dialogs.answer = true;
    EXPECT_FALSE(ZBRenderWindow::mainEventHandler(exit, window)) << "OK goes on";
    ASSERT_EQ(dialogs.questions.size(), 2u);
    // The expected question is built from the language table, so the check holds in any language
    // the program runs in.
    EXPECT_EQ(dialogs.questions[0],
              "SOLVO 3 RE x64: " + getLanguageText(getTextId("txt_confirm_exit")).toStdString());

    // 18 with flag 1 runs the shutdown callback, and 23 to 26 each run the one hook set for them
    // above.
    for (const int kind : {18, 23, 24, 25, 26}) {
        ZBWindowEvent event;
        event.kind = kind;
        event.flag = 1;
        EXPECT_FALSE(ZBRenderWindow::mainEventHandler(event, window));
    }
    // The flag is left at its default, which gives the call after the shutdown, so "shutdown 0"
    // ends the list.
    ZBWindowEvent after;
    after.kind = 18;
    ZBRenderWindow::mainEventHandler(after, window);
    EXPECT_EQ(ran, (std::vector<std::string>{"shutdown 1", "23", "24", "25", "26", "shutdown 0"}));

    testing::internal::CaptureStderr();
    for (const int kind : {8, 21, 22, 27}) {
        ZBWindowEvent event;
        event.kind = kind;
        EXPECT_FALSE(ZBRenderWindow::mainEventHandler(event, window));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    // Equal first and last positions mean at most one message. They are equal too when there is
    // none, so the next line requires that there is one.
    EXPECT_EQ(log.find("error: unknown event"), log.rfind("error: unknown event")) << "only 27 is unknown: " << log;
    EXPECT_NE(log.find("error: unknown event"), std::string::npos);
}

TEST_F(RenderWindowInputTest, TheVideoHandlerHidesOnSeventeenAndIgnoresTheRest)
{
    auto* main = new InputWindow(0);
    main->openVideoWindow(true, 100, 100, 320, 180, false);
    ZBRenderWindow* video = main->getVideoRenderWindow();
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(video->IsShown());
    ZBWindowEvent event;
    // For the video window 17 means hide, not destroy, so the pointer stays good and the next
    // event can be sent to it.
    event.kind = 17;
    EXPECT_FALSE(video->sendWindowEvent(event));
    EXPECT_FALSE(video->IsShown());
    testing::internal::CaptureStderr();
    // The main handler knows 23, but the video window's handler reports it as unknown.
    event.kind = 23;
    EXPECT_FALSE(video->sendWindowEvent(event));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error: unknown event"), std::string::npos);
}

TEST_F(RenderWindowInputTest, TheExitQuestionWaitsUntilTheSkinLockIsFree)
{
    rendertest::AnswerHandler dialogs;
    dialogs.answer = true;
    auto* window = new InputWindow(0);
    // Starts as true, so the check below also fails if the question is never asked.
    bool lockedWhileAsking = true;
    dialogs.onQuestion = [&] { lockedWhileAsking = window->getSkin()->isLockedByThisThread(); };
    {
        // As a control callback would: the skin lock held while the window is asked to close.
        ZBSkin::LockGuard guard(*window->getSkin());
        // Under the lock the close is turned down without a question, which is only put off, as
        // the pumping below shows.
        EXPECT_FALSE(window->Close(false));
        EXPECT_TRUE(dialogs.questions.empty());
    }
    // The guard's block has ended, so the lock is free when the event loop gets to the question.
    ASSERT_TRUE(pumpUntil([&] { return !dialogs.questions.empty(); }));
    EXPECT_FALSE(lockedWhileAsking);
    EXPECT_TRUE(pumpUntil([] { return ZBRenderWindow::getAllWindows().empty(); })) << "OK closed it";
}

TEST_F(RenderWindowInputTest, DisplayChangesReachMainWindowsAfterTheRescanDrivesAndSettingsReachAll)
{
    // Static because both callbacks write to it, also when the fixture closes their windows after
    // the body.
    static std::vector<std::string> record;
    record.clear();
    ZBRenderDeviceEnumerator::replaceInstance(std::make_unique<RecordingEnumerator>(record));
    // Makes an event callback that notes the window's name and the kind, so one list shows the
    // order across both windows and the enumerator.
    const auto recorder = [](const char* name) {
        return [name](ZBWindowEvent event, ZBRenderWindow*) {
            record.push_back(std::string(name) + " " + std::to_string(event.kind));
            return false;
        };
    };
    auto* main = new InputWindow(0, recorder("main"));
    new InputWindow(1, recorder("extra"), main);

    changes->fire(ZBSystemChange::Displays);
    // The rescan comes first, so a window that reacts to 26 finds the new list of screens. The
    // extra window is not told.
    EXPECT_EQ(record, (std::vector<std::string>{"rescan", "main 26"}));
    record.clear();
    changes->fire(ZBSystemChange::Drives);
    changes->fire(ZBSystemChange::Settings);
    // Drives give 24 and settings 25, and both reach the extra window too, after the main one.
    EXPECT_EQ(record, (std::vector<std::string>{"main 24", "extra 24", "main 25", "extra 25"}));
    ZBRenderDeviceEnumerator::replaceInstance(nullptr);
}

TEST_F(RenderWindowInputTest, TheDesktopsOwnSignalsBecomeWindowEvents)
{
    // A member of the fixture and not a local, since the window still reports events while
    // TearDown closes it.
    std::vector<int>& kinds = mainKinds;
    new InputWindow(0, [this](ZBWindowEvent event, ZBRenderWindow*) {
        mainKinds.push_back(event.kind);
        return false;
    });
    std::vector<std::string> record;
    ZBRenderDeviceEnumerator::replaceInstance(std::make_unique<RecordingEnumerator>(record));
    // Replaces the fixture's fake with the source that listens to GTK and GIO.
    ZBRenderWindow::setSystemChangeSource(ZBSystemChangeSource::makeDesktop());

    GdkDisplay* display = gdk_display_get_default();
    ASSERT_NE(display, nullptr);
    // Signals are emitted by hand on the real objects, so no monitor or drive has to change.
    // Handlers run during the emission, and no pumping is needed before the check.
    g_signal_emit_by_name(display, "monitor-added", gdk_display_get_monitor(display, 0));
    GVolumeMonitor* volumes = g_volume_monitor_get();
    // No mount is passed along, so the listener has to do with the bare fact that one went.
    g_signal_emit_by_name(volumes, "mount-removed", nullptr);
    // g_volume_monitor_get returns a new reference, which the caller has to give back.
    g_object_unref(volumes);
    // Announces the setting as changed without changing it, so later tests keep the same
    // double-click time.
    g_object_notify(G_OBJECT(gtk_settings_get_default()), "gtk-double-click-time");
    EXPECT_EQ(kinds, (std::vector<int>{26, 24, 25}));
    EXPECT_EQ(record, std::vector<std::string>{"rescan"});

    // Putting the fake back stops the desktop source, so the notification on the next line must
    // not add a fourth event.
    ZBRenderWindow::setSystemChangeSource(changes);
    g_object_notify(G_OBJECT(gtk_settings_get_default()), "gtk-double-click-time");
    EXPECT_EQ(kinds.size(), 3u) << "a stopped source reports nothing";
    ZBRenderDeviceEnumerator::replaceInstance(nullptr);
}

TEST_F(RenderWindowInputTest, AReopenRequestFromAnotherThreadReachesTheMainWindowAsTwentyThree)
{
    // Captures the fixture and not locals, as the callback can still run when the windows close
    // after the body.
    auto* main = new InputWindow(0, [this](ZBWindowEvent event, ZBRenderWindow*) {
        mainKinds.push_back(event.kind);
        return false;
    });
    new InputWindow(1, [this](ZBWindowEvent event, ZBRenderWindow*) {
        extraKinds.push_back(event.kind);
        return false;
    }, main);
    // The thread only posts the request and is joined at once. The event is delivered by the
    // pumping on this thread, so the vectors need no lock.
    std::thread audio([] { ZBRenderWindow::postReopenAudioDevice(); });
    audio.join();
    ASSERT_TRUE(pumpUntil([&] { return !mainKinds.empty(); }));
    EXPECT_EQ(mainKinds, std::vector<int>{23});
    // The extra window is open as well and must hear nothing: the request is for main windows
    // only.
    EXPECT_TRUE(extraKinds.empty());
}

// --- Dropped files ----------------------------------------------------------------------------------

TEST(FileDropTarget, DroppedNamesReachTheCallbackAndUnsetCallbacksKeepTheSuggestion)
{
    // The target shares this object with the test, so callbacks assigned after its construction
    // take effect in later calls.
    auto callbacks = std::make_shared<ZBDropCallbacks>();
    ZBFileDropTarget target(callbacks);
    // With no callback set, the action the toolkit suggests comes back unchanged and a drop is
    // reported as not taken.
    EXPECT_EQ(target.OnEnter(1, 2, wxDragCopy), wxDragCopy);
    EXPECT_EQ(target.OnDragOver(1, 2, wxDragMove), wxDragMove);
    target.OnLeave();
    wxArrayString names;
    // The accented name checks that the text survives the way from the toolkit's string to the
    // program's own.
    names.Add(wxString::FromUTF8("/music/Café.mp3"));
    names.Add("/music/folder");
    EXPECT_FALSE(target.OnDropFiles(5, 6, names)) << "nobody took them";

    std::vector<ZBString> got;
    int gotX = 0, gotY = 0;
    std::vector<std::pair<int, int>> left;
    callbacks->dropped = [&](const std::vector<ZBString>& files, int x, int y) {
        got = files;
        gotX = x;
        gotY = y;
    };
    // May overrule the suggestion: x = 20 is refused with wxDragNone, while x = 2 keeps the copy.
    callbacks->dragOver = [](int x, int, int suggestion) { return x > 10 ? int(wxDragNone) : suggestion; };
    callbacks->dragLeave = [&](int x, int y) { left.push_back({x, y}); };
    testing::internal::CaptureStderr();
    EXPECT_TRUE(target.OnDropFiles(5, 6, names));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("MyFileDropTarget::OnDropFiles"), std::string::npos);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].toStdString(), "/music/Café.mp3");
    EXPECT_EQ(got[1].toStdString(), "/music/folder");
    EXPECT_EQ(gotX, 5);
    EXPECT_EQ(gotY, 6);
    EXPECT_EQ(target.OnDragOver(20, 0, wxDragCopy), wxDragNone);
    EXPECT_EQ(target.OnDragOver(2, 0, wxDragCopy), wxDragCopy);
    target.OnLeave();
    // Leaving carries no position, so the callback gets (-1, -1). The single entry also shows that
    // the earlier OnLeave, without a callback, left nothing over.
    EXPECT_EQ(left, (std::vector<std::pair<int, int>>{{-1, -1}}));
}

// --- Real input ---------------------------------------------------------------------------------------

TEST_F(RenderWindowInputTest, ARealClickReachesTheSkinAtTheScaledPlace)
{
    auto* window = new InputWindow(0);
    ZBSkin* skin = window->getSkin();
    ASSERT_TRUE(pumpUntil([&] { return window->IsShownOnScreen(); }));
    // The condition does not come true, so pumpUntil handles events for its whole time limit.
    pumpUntil([] { return false; });   // the window manager's placement and sizing settle
    int width = 0, height = 0;
    window->GetClientSize(&width, &height);
    {
        // A skin half as large again as the window: every pixel is one and a half skin units.
        ZBSkin::LockGuard guard(*skin);
        // Three halves of the client size, rounded up in whole numbers: 320 gives 480, and 321
        // gives 482 with a ratio of about 1.502, within the tolerance below.
        skin->screenWidth = (3 * width + 1) / 2;
        skin->screenHeight = (3 * height + 1) / 2;
        skin->relayout(width, height);
    }
    ASSERT_NEAR(skin->ratioWidth, 1.5f, 0.01f);
    ASSERT_NEAR(skin->ratioHeight, 1.5f, 0.01f);
    // Drops whatever the opening and settling of the window routed.
    window->pointer.clear();
    const wxPoint inside(60, 40);
    wxUIActionSimulator simulator;
    // The pointer belongs to the X server that every test of the program shares: left over a
    // window another test opens, it would send that window pointer events the test never made.
    struct PointerPutBack {
        const wxPoint start = wxGetMousePosition();
        // Done in a destructor, so it also happens when a failed ASSERT leaves the test early. The
        // start position is read when the object is made, hence before the first move.
        ~PointerPutBack() { wxUIActionSimulator().MouseMove(start); }
    } putBack;
    simulator.MouseMove(window->ClientToScreen(inside));
    simulator.MouseClick();
    // The release is the last event of the click, so once it has arrived the press is in the
    // record too.
    const auto releasedAt = [&] {
        for (const Routed& r : window->pointer)
            if (r.kind == 1)
                return true;
        return false;
    };
    ASSERT_TRUE(pumpUntil(releasedAt)) << "the click never arrived";
    // The real pointer also produces enter and motion events in no fixed number, so only presses
    // and releases are compared.
    std::vector<Routed> buttons;
    for (const Routed& r : window->pointer)
        if (r.kind == 0 || r.kind == 1)
            buttons.push_back(r);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].kind, 0);
    EXPECT_EQ(buttons[1].kind, 1);
    for (const Routed& r : buttons) {
        // Uses the skin's actual ratio and not 1.5, because rounding the skin size can shift it a
        // little.
        EXPECT_FLOAT_EQ(r.x, 60.0f * skin->ratioWidth);
        EXPECT_FLOAT_EQ(r.y, 40.0f * skin->ratioHeight);
        EXPECT_EQ(r.button, 0);
    }
    EXPECT_TRUE(buttons[0].captured);
}

// The main window as the program opens it and its video window asked for at (x, y), shown.
static ZBRenderWindow* openVideoBesideMain(int x, int y)
{
    // The main window covers 1280 by 800 from the corner of the screen; the callers choose the
    // video window's place against that. On a timeout the result is null, and the fixture closes
    // what was opened.
    auto* main = new ZBRenderWindow(1, -1, 0, "main", -1, false, 0, 0, 1280, 800, {}, {}, nullptr, nullptr, nullptr);
    if (!pumpUntil([&] { return main->IsShownOnScreen(); }, std::chrono::seconds(30)))
        return nullptr;
    main->openVideoWindow(true, x, y, 480, 270, false);
    ZBRenderWindow* video = main->getVideoRenderWindow();
    if (!video || !pumpUntil([&] { return video->IsShownOnScreen(); }, std::chrono::seconds(30)))
        return nullptr;
    pumpUntil([] { return false; });   // the window manager's placement settles
    return video;
}

// The video window as a user meets it: it opens clear of the main window, and a place the user
// dragged it to is reported to the application and is where it reopens.
TEST_F(RenderWindowInputTest, TheVideoWindowOpensClearOfTheMainWindowAndKeepsItsPlace)
{
    std::vector<wxPoint> storedPlaces;
    ZBRenderWindow::appHooks().storeVideoWindowPlace = [&](int x, int y, int, int) {
        storedPlaces.emplace_back(x, y);
    };
    // (16, 100) lies within the main window's area, so the video window cannot open just where it
    // is asked to without covering it.
    ZBRenderWindow* video = openVideoBesideMain(16, 100);
    ASSERT_NE(video, nullptr);
    EXPECT_FALSE(video->GetScreenRect().Intersects(video->getOwner()->GetScreenRect()))
        << "the video window " << video->GetScreenRect().x << "," << video->GetScreenRect().y
        << " covers the main window";

    wxUIActionSimulator simulator;
    struct PointerPutBack {
        const wxPoint start = wxGetMousePosition();
        ~PointerPutBack() { wxUIActionSimulator().MouseMove(start); }
    } putBack;
    constexpr auto kLimit = std::chrono::seconds(30);
    // Dragged by its title bar to a new place, as a user moves it.
    pumpUntil([] { return false; });
    // Forgets the places reported while the window opened, so what follows comes from the drag
    // alone.
    storedPlaces.clear();
    // Eight pixels above the client area, which is on the title bar the window manager draws.
    const wxPoint grip = video->ClientToScreen(wxPoint(60, -8));
    const wxPoint before = video->GetPosition();
    simulator.MouseMove(grip);
    simulator.MouseDown();
    // Ten steps of (30, 40), 300 across and 400 down in all, with events handled in between, so
    // the window manager sees a drag and not a single jump.
    for (int step = 1; step <= 10; ++step) {
        simulator.MouseMove(grip + wxPoint(30 * step, 40 * step));
        wxTheApp->Yield(true);
    }
    simulator.MouseUp();
    // Any change of place will do, since the window manager decides where exactly the window ends
    // up.
    ASSERT_TRUE(pumpUntil([&] { return video->GetPosition() != before; }, kLimit)) << "the drag moved nothing";
    pumpUntil([] { return false; });
    const wxPoint moved = video->GetPosition();
    ASSERT_FALSE(storedPlaces.empty()) << "the move was never reported";
    // A drag can report many places on the way; the last one has to be where the window came to
    // rest.
    EXPECT_EQ(storedPlaces.back(), moved);

    // Closed and opened again at the place the application kept.
    ZBRenderWindow* main = video->getOwner();
    // Closing only hides the window, so the same pointer is used for the second opening.
    main->openVideoWindow(false, 0, 0, 0, 0, false);
    ASSERT_TRUE(pumpUntil([&] { return !video->IsShown(); }, kLimit));
    main->openVideoWindow(true, storedPlaces.back().x, storedPlaces.back().y, 480, 270, false);
    // The place must match exactly: if reported and requested positions differed by the frame, the
    // window would creep with each reopening.
    EXPECT_TRUE(pumpUntil([&] { return video->IsShownOnScreen() && video->GetPosition() == moved; }, kLimit))
        << "reopened at " << video->GetPosition().x << "," << video->GetPosition().y << ", not " << moved.x << ","
        << moved.y;
}

// Through the window manager: a real double click and Enter make the video window full screen,
// and Escape leaves. It stays a tool window for the toolkit but tells the window manager it is a
// dialog, since window managers refuse a utility window full screen.
TEST_F(RenderWindowInputTest, TheVideoWindowGoesFullScreenOnARealDoubleClickAndEnterAndEscapeLeaves)
{
    // 1400 is to the right of the main window's 1280 pixels, so the two do not overlap.
    ZBRenderWindow* video = openVideoBesideMain(1400, 100);
    ASSERT_NE(video, nullptr);
    wxUIActionSimulator simulator;
    struct PointerPutBack {
        const wxPoint start = wxGetMousePosition();
        ~PointerPutBack() { wxUIActionSimulator().MouseMove(start); }
    } putBack;
    // Measures the client area and not the toolkit's own flag, because the window manager has to
    // grant the change. The display must be at least 1920 by 1080 for this to hold.
    const auto fullScreenOnDisplay = [&] {
        const wxSize client = video->GetClientSize();
        return client.x >= 1920 && client.y >= 1080;
    };
    // Leaving needs both: the toolkit's flag gone and the window really smaller again.
    const auto windowed = [&] {
        const wxSize client = video->GetClientSize();
        return !video->IsFullScreen() && client.x < 1920 && client.y < 1080;
    };
    constexpr auto kLimit = std::chrono::seconds(30);
    simulator.MouseMove(video->ClientToScreen(wxPoint(100, 100)));
    simulator.MouseDblClick();
    // Each step waits for its result before the next input, since Enter toggles and would act on
    // the wrong state if the change before it were still under way.
    EXPECT_TRUE(pumpUntil(fullScreenOnDisplay, kLimit)) << "a double click makes it full screen";
    simulator.Char(WXK_RETURN);
    EXPECT_TRUE(pumpUntil(windowed, kLimit)) << "Enter leaves full screen";
    simulator.Char(WXK_RETURN);
    EXPECT_TRUE(pumpUntil(fullScreenOnDisplay, kLimit)) << "Enter makes it full screen";
    simulator.Char(WXK_ESCAPE);
    EXPECT_TRUE(pumpUntil(windowed, kLimit)) << "Escape leaves full screen";
}
