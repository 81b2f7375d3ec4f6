#include <gtest/gtest.h>

#include <unistd.h>

#include <wx/app.h>
#include <wx/init.h>

#include <string>
#include <vector>

#include "common/ZBAppFolders.h"
#include "gui/ZBInfoWindow.h"
#include "main_dj/shell/AppStartup.h"
#include "main_dj/shell/MainWindowDialogs.h"
#include "main_dj/shell/WindowHooks.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "tests/common/XvfbDisplay.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/main_dj/TestToolkit.h"

namespace {

// The running program on a headless main window, with the windowing toolkit up on the test
// program's X server (for the info window) and the program folder at the source's resources.
class MainWindowDialogsTest : public HeadlessProgramTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(toolkit.start());
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        ASSERT_TRUE(createAppDataFolders(ZBString(NORVIK_SOURCE_DIR "/resources/norvikdecks")));
        ASSERT_NO_FATAL_FAILURE(startProgram());
    }
    void TearDown() override
    {
        if (ZBInfoWindow* info = getInfoWindow())
            info->Destroy();
        if (wxTheApp)
            wxTheApp->ProcessIdle();
        stopProgram();
        resetAppDataFoldersForTesting();
        setRunFromIDE(false);
        toolkit.stop();
    }
    // A click as the user gives it: press, then release.
    void click(const char* name)
    {
        ZBControlInvoker controls = invoker();
        ASSERT_NE(controls.node(name, -1), nullptr) << name;
        controls.press(name, -1);
        controls.release(name, -1);
    }
    std::vector<ZBDialogQuestion> boxes() const
    { return answers.questions(ZBDialogQuestion::Box); }
    int infoWindowCount() const
    {
        int count = 0;
        for (wxWindow* window : wxTopLevelWindows)
            count += dynamic_cast<ZBInfoWindow*>(window) != nullptr && !window->IsBeingDeleted();
        return count;
    }

    TestToolkit toolkit;
};

TEST_F(MainWindowDialogsTest, TheInfoWindowIsMadeOnceShownByEveryUseAndOnlyHiddenByItsCloseBox)
{
    // A file chooser may have made another folder the current one: the picture still loads.
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(temp.path().c_str()), 0);
    click("show_info_window");
    ASSERT_EQ(chdir(before), 0);
    ZBInfoWindow* info = getInfoWindow();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->IsShown());
    EXPECT_EQ(info->GetTitle(), "Info");
    EXPECT_EQ(info->GetName(), "-");
    for (const long style : {long(wxCAPTION), long(wxSYSTEM_MENU), long(wxCLOSE_BOX), long(wxFRAME_FLOAT_ON_PARENT),
                             long(wxFRAME_TOOL_WINDOW), long(wxCLIP_CHILDREN)})
        EXPECT_TRUE(info->HasFlag(style)) << std::hex << style;
    EXPECT_TRUE(info->hasPicture());
    wxImage picture;
    ASSERT_TRUE(picture.LoadFile(NORVIK_SOURCE_DIR "/resources/images/info.png"));
    EXPECT_EQ(info->GetClientSize(), picture.GetSize());

    click("show_info_window");
    EXPECT_EQ(getInfoWindow(), info);
    EXPECT_EQ(infoWindowCount(), 1);

    EXPECT_FALSE(info->Close(false));   // the close box: hidden, kept
    EXPECT_FALSE(info->IsShown());
    EXPECT_EQ(getInfoWindow(), info);
    click("show_info_window");
    EXPECT_TRUE(info->IsShown());
    EXPECT_EQ(infoWindowCount(), 1);

    // Gone with the program: nothing keeps a pointer to it.
    info->Close(true);
    wxTheApp->ProcessIdle();
    EXPECT_EQ(getInfoWindow(), nullptr);
}

TEST_F(MainWindowDialogsTest, TheAboutBoxNamesTheVersionAndOpensOnceTheEventReturned)
{
    struct Case {
        bool fromIDE;
        const char* text;
    } cases[] = {{false, "SOLVO 3 RE x64 - v3.20.7.0"}, {true, "SOLVO 3 RE x64 - v3.20.7.0 (IDE)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        setRunFromIDE(c.fromIDE);
        const size_t before = boxes().size();
        click("about");
        EXPECT_EQ(boxes().size(), before);   // not under the skin lock
        answers.runPending();
        const std::vector<ZBDialogQuestion> shown = boxes();
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().message, c.text);
        EXPECT_EQ(shown.back().caption, "About NorvikDecks");
    }
    // The window's About command opens the same box at once: no control event is running.
    installWindowHooks();
    const size_t before = boxes().size();
    ZBRenderWindow::appHooks().showAbout();
    ASSERT_EQ(boxes().size(), before + 1);
    EXPECT_EQ(boxes().back().message, "SOLVO 3 RE x64 - v3.20.7.0 (IDE)");
}

} // namespace
