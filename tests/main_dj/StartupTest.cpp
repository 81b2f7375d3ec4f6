#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "common/ZBAppFolders.h"
#include "common/ZBDialogAnswers.h"
#include "common/ZBPreferences.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBSkin.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBImageFrame.h"
#include "main_dj/shell/AppStartup.h"
#include "main_dj/shell/ImageWindow.h"
#include "main_dj/shell/CrashNote.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/NorvikDecksApp.h"
#include "main_dj/shell/ScreensAndSkins.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"
#include "tests/common/XvfbDisplay.h"
#include "tests/support/ScopedEnvironment.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Every file below folder with its content, to see that nothing was written there.
std::vector<std::pair<std::string, std::string>> snapshot(const std::string& folder)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.emplace_back(entry.path().string(), TempFolder::read(entry.path().string()));
    std::sort(files.begin(), files.end());
    return files;
}

// The program's start-up, in process, on a private X server: each test has its own home, data
// folder and copy of the program's resources (with a second, German language file).
class StartupTest : public ::testing::Test {
protected:
    // One server for the whole test program: the toolkit opens its display once per process, so
    // a later suite must find the same server. It ends with the process.
    static inline XvfbDisplay* xvfb = nullptr;
    static void SetUpTestSuite()
    {
        if (!xvfb)
            xvfb = &sharedXvfbDisplay();
    }

    TempFolder temp;
    std::string program = temp / "program";
    std::string data = temp / "data/KOVA-QUA3/";
    ScopedEnvironment homeEnv{"HOME", temp / "home"};
    ScopedEnvironment configEnv{"XDG_CONFIG_HOME", temp / "home/.config"};
    ScopedEnvironment dataEnv{"XDG_DATA_HOME", temp / "data"};
    ZBDialogAnswerProvider answers;
    NorvikDecksApp* app = nullptr;
    std::vector<std::string> argumentText;
    std::vector<char*> argumentPointers;
    int argumentCount = 0;

    void SetUp() override
    {
        ASSERT_TRUE(xvfb && xvfb->ok()) << "Xvfb did not start";
        fs::create_directories(temp / "home");
        fs::copy(NORVIK_SOURCE_DIR "/resources", program, fs::copy_options::recursive);
        fs::copy_file(NORVIK_SOURCE_DIR "/tests/common/data/languages/german.xml", program + "/languages/german.xml");
        setDialogHandler(&answers);
        shutdownStarted = false;
    }
    void TearDown() override
    {
        setDialogHandler(nullptr);
        setMainWindowFactory(nullptr);
        deletePreferences();
        setPreferenceChangeListener(nullptr);
        resetAppDataFoldersForTesting();
        resetSkinCatalogForTesting();
        setRunFromIDE(false);
    }

    void installLanguage(const std::string& content)
    {
        temp.write("data/KOVA-QUA3/language.xml", content);
    }

    // The toolkit's start-up and the application's OnInit, as the entry point runs them.
    bool start(std::vector<std::string> arguments = {"norvikdecks"})
    {
        argumentText = std::move(arguments);
        argumentPointers.clear();
        for (std::string& argument : argumentText)
            argumentPointers.push_back(argument.data());
        argumentPointers.push_back(nullptr);
        argumentCount = int(argumentText.size());
        app = new NorvikDecksApp(ZBString(program + "/norvikdecks"));
        wxApp::SetInstance(app);
        if (!wxEntryStart(argumentCount, argumentPointers.data())) {
            ADD_FAILURE() << "the toolkit did not start";
            return false;
        }
        return app->CallOnInit();
    }
    // The event loop until the main window closes (when asked), OnExit, and the toolkit's end.
    void finish(bool started, bool closeNormally)
    {
        if (started && closeNormally) {
            app->CallAfter([this] { app->mainWindow->close(false); });
            app->OnRun();
        }
        if (started)
            app->OnExit();
        wxEntryCleanup();
        app = nullptr;
    }

    std::string logText() { return TempFolder::read(data + "Logs/znd.log.txt"); }
    bool logHolds(const std::string& line)
    {
        return awaitCondition([&] { return logText().find(line) != std::string::npos; });
    }
    std::vector<ZBDialogQuestion> boxes()
    { return answers.questions(ZBDialogQuestion::Box); }
};

TEST_F(StartupTest, WithAChosenLanguageStartsWithoutAskingAndLogsTheScreens)
{
    installLanguage(TempFolder::read(program + "/languages/english.xml"));
    const auto programBefore = snapshot(program);
    const bool started = start();
    EXPECT_TRUE(started);
    EXPECT_TRUE(answers.questions().empty());
    EXPECT_TRUE(fs::is_directory(data + "Settings"));
    ASSERT_NE(app->mainWindow, nullptr);
    EXPECT_EQ(app->mainWindow->getTitle().toStdString(), "SOLVO 3 RE x64");

    // Writing to a socket whose peer is gone is an error, not the end of the program.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    close(pair[1]);
    EXPECT_EQ(write(pair[0], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(pair[0]);

    finish(started, true);
    EXPECT_TRUE(shutdownStarted);
    EXPECT_TRUE(logHolds("render engine = Direct3D11"));
    EXPECT_TRUE(logHolds("1 screen(s):"));
    EXPECT_TRUE(logHolds("w=1920, h=1080"));
    EXPECT_TRUE(logHolds("initApp"));
    EXPECT_TRUE(logHolds("NorvikDecksApp::OnExit"));
    EXPECT_EQ(logText().find("force closing window"), std::string::npos);
    EXPECT_EQ(snapshot(program), programBefore);
}

TEST_F(StartupTest, WithoutALanguageTheChooserOffersTheProgramsLanguages)
{
    const auto programBefore = snapshot(program);
    answers.queueAnswer({true, 0, ""});   // the first entry: Deutsch
    const bool started = start();
    EXPECT_TRUE(started);
    const std::vector<ZBDialogQuestion> asked = answers.questions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, ZBDialogQuestion::Choice);
    EXPECT_EQ(asked[0].caption, "SOLVO 3 RE x64");
    EXPECT_EQ(asked[0].choices, (std::vector<std::string>{"English (english)", "Deutsch (german)"}));
    EXPECT_EQ(asked[0].choices.at(size_t(asked[0].selected)), "English (english)");
    finish(started, true);

    // The answer lands in the data folder; the program's folder is left as it was.
    EXPECT_EQ(TempFolder::read(data + "language.xml"), TempFolder::read(program + "/languages/english.xml"));
    EXPECT_EQ(snapshot(program), programBefore);
}

TEST_F(StartupTest, ADamagedLanguageFileIsDeletedAndClosingTheChooserEndsQuietly)
{
    installLanguage("<languagestrings language=\"english\"");
    const bool started = start();
    EXPECT_FALSE(started);
    ASSERT_EQ(answers.questions().size(), 1u);
    EXPECT_EQ(answers.questions()[0].kind, ZBDialogQuestion::Choice);
    EXPECT_TRUE(boxes().empty());
    EXPECT_FALSE(fs::exists(data + "language.xml"));
    finish(started, false);
}

TEST_F(StartupTest, ALanguageFileThatCannotBeLoadedStopsTheStartWithAMessage)
{
    // A folder where the language file should be: it can be neither removed nor read.
    fs::create_directories(data + "language.xml");
    const bool started = start();
    EXPECT_FALSE(started);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].message, "Can not load language file '" + data + "language.xml'");
    EXPECT_EQ(boxes()[0].caption, "Message");
    finish(started, false);
}

TEST_F(StartupTest, AnUnusableDataFolderStopsTheStart)
{
    // A plain file where a parent folder should be: not even root can create the data folder.
    const std::string blocker = temp.write("blocker", "x");
    ScopedEnvironment blocked("XDG_DATA_HOME", blocker + "/data");
    const bool started = start();
    EXPECT_FALSE(started);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].message, "Cannot create the data/settings folder, exiting.");
    EXPECT_EQ(boxes()[0].caption, "");
    finish(started, false);
}

TEST_F(StartupTest, ASecondStartOfTheSameUserStopsAfterTheLanguage)
{
    installLanguage(TempFolder::read(program + "/languages/english.xml"));
    // The built program runs with the same home; its log on stderr says when it is up.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t other = -1;
    char* arguments[] = {const_cast<char*>(NORVIK_PROGRAM), nullptr};
    ASSERT_EQ(posix_spawn(&other, NORVIK_PROGRAM, &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string output;
    char buffer[256];
    ssize_t got;
    while (output.find("initApp") == std::string::npos && (got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, size_t(got));
    ASSERT_NE(output.find("initApp"), std::string::npos) << output;

    const bool started = start();
    EXPECT_FALSE(started);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].message, "NorvikDecks is already running.");   // from the loaded language
    EXPECT_EQ(boxes()[0].caption, "Message");
    finish(started, false);

    kill(other, SIGTERM);
    int status = 0;
    waitpid(other, &status, 0);
    close(pipeFds[0]);
}

TEST_F(StartupTest, RunFromIdeOnlyAsTheExactFirstArgument)
{
    struct Case {
        std::vector<std::string> arguments;
        bool expected;
    } cases[] = {
        {{"norvikdecks", "runFromIDE"}, true},
        {{"norvikdecks", "runfromide"}, false},
        {{"norvikdecks", "other", "runFromIDE"}, false},
        {{"norvikdecks"}, false},
    };
    for (const Case& c : cases) {
        setRunFromIDE(false);
        applyCommandLine(c.arguments);
        EXPECT_EQ(isRunFromIDE(), c.expected) << c.arguments.back();
    }
    // And through the real start-up.
    setRunFromIDE(false);
    installLanguage(TempFolder::read(program + "/languages/english.xml"));
    const bool started = start({"norvikdecks", "runFromIDE"});
    EXPECT_TRUE(started);
    EXPECT_TRUE(isRunFromIDE());
    finish(started, true);
}

TEST_F(StartupTest, ExitClosesAMainWindowThatIsStillOpen)
{
    // The headless window: the test plays the frames.
    ZBHeadlessMainWindow* window = nullptr;
    setMainWindowFactory([&window](const ZBMainWindowParams& params) {
        window = new ZBHeadlessMainWindow(params);
        return window;
    });
    installLanguage(TempFolder::read(program + "/languages/english.xml"));
    const bool started = start();
    ASSERT_TRUE(started);
    ASSERT_NE(window, nullptr);
    EXPECT_NE(splashWindow, nullptr);
    window->runFrame(1.0f / 60);
    EXPECT_EQ(splashWindow, nullptr);   // start-up closed the splash
    EXPECT_FALSE(shutdownStarted);
    finish(started, false);              // the loop ended without the window closing
    EXPECT_TRUE(window->isClosed());
    EXPECT_TRUE(shutdownStarted);
    EXPECT_TRUE(logHolds("force closing window"));
    delete window;
}

// Every file of the data folder but the log and the controller script cache (derived data that a
// start that goes on writes once), with its content.
std::vector<std::pair<std::string, std::string>> dataFiles(const std::string& folder)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (auto& file : snapshot(folder))
        if (file.first.find("/Logs/") == std::string::npos &&
            file.first.find("/Controllers/_controllers.xml") == std::string::npos)
            files.push_back(std::move(file));
    return files;
}

// The start-up on a headless window showing a display of that size: whether it stopped, with
// the low-resolution message, creating nothing and writing no data file.
class StartupDisplayTest : public StartupTest {
protected:
    // noSkinBox: the one message a start that goes on may give, when no skin fits the display.
    void runAt(int width, int height, bool stops, const std::string& noSkinBox = "")
    {
        ZBHeadlessMainWindow* window = nullptr;
        setMainWindowFactory([&window, width, height](const ZBMainWindowParams& params) {
            window = new ZBHeadlessMainWindow(params);
            window->setDisplaySize(width, height);
            return window;
        });
        installLanguage(TempFolder::read(program + "/languages/english.xml"));
        const bool started = start();
        ASSERT_TRUE(started);
        const auto filesBefore = dataFiles(data);
        window->advanceFrames(1, 1.0f / 30);
        EXPECT_EQ(window->isClosed(), stops);
        if (stops) {
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0].message, "The screen is smaller than this skin needs. Choose a smaller skin or a "
                                          "higher screen resolution.");
            EXPECT_EQ(boxes()[0].caption, "");
            // Nothing was bound: the controls have no callbacks.
            EXPECT_EQ(window->getSkin()->getControl(getActionId("deck_loop_quarter"), 0)->callbackParam, -1);
        } else {
            if (noSkinBox.empty()) {
                EXPECT_TRUE(boxes().empty());
            } else {
                ASSERT_EQ(boxes().size(), 1u);
                EXPECT_EQ(boxes()[0].message, noSkinBox);
            }
            EXPECT_EQ(window->getSkin()->getControl(getActionId("deck_loop_quarter"), 0)->callbackParam, 16);
        }
        // A start that goes on builds the engine; one that stops builds nothing.
        EXPECT_EQ(deckPlayers[0] == nullptr, stops);
        EXPECT_EQ(mixer == nullptr, stops);
        EXPECT_EQ(dataFiles(data), filesBefore);
        finish(started, false);
        delete window;
    }
};

TEST_F(StartupDisplayTest, A1024By576DisplayStopsTheStartWithAMessageAndCreatesNothing)
{
    runAt(1024, 576, true);
}

TEST_F(StartupDisplayTest, ADisplayNarrowerThan900Stops)
{
    runAt(899, 800, true);
}

TEST_F(StartupDisplayTest, A900By600DisplayGoesOn)
{
    // Even the smallest picture set is wider than this screen: it is shown scaled down.
    runAt(900, 600, false);
}

// The skin that start-up puts in the main window: chosen for the display by the stored or the
// default skin key, at the size of the picture set the display takes (the smallest set scaled down
// to fit with its frame when none fits), full screen only on an exact fit.
class StartupSkinTest : public StartupTest {
protected:
    ZBHeadlessMainWindow* window = nullptr;

    void startAt(int width, int height)
    {
        setMainWindowFactory([this, width, height](const ZBMainWindowParams& params) {
            window = new ZBHeadlessMainWindow(params);
            window->setDisplaySize(width, height);
            return window;
        });
        installLanguage(TempFolder::read(program + "/languages/english.xml"));
        started = start();
        ASSERT_TRUE(started);
        window->advanceFrames(1, 1.0f / 30);
    }
    void TearDown() override
    {
        if (app)
            finish(started, false);
        delete window;
        StartupTest::TearDown();
    }
    std::string storedSkin()
    {
        char key[256] = {};
        return getPreferences() && getPreferences()->getString("UserInterface", key) ? key : "";
    }
    bool titleIsPlaced()
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        const ZBDrawNode* title = window->getSkin()->getControl(getActionId("deck_titlename"), 0);
        return title && title->visible != 0;
    }
    void storeSkinChoice(const std::string& key)
    {
        temp.write("data/KOVA-QUA3/Settings/preferences.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<preferences version=\"100\">\n"
                   "\t<pref name=\"UserInterface\" value=\"" + key + "\" type=\"3\" />\n</preferences>\n");
    }
    void expectSkinAt(int displayWidth, int displayHeight, int clientWidth, int clientHeight, bool fullScreen)
    {
        startAt(displayWidth, displayHeight);
        EXPECT_TRUE(boxes().empty());
        EXPECT_EQ(storedSkin(), "NorvikDecks");
        int width = 0, height = 0;
        window->getClientSize(&width, &height);
        EXPECT_EQ(width, clientWidth);
        EXPECT_EQ(height, clientHeight);
        EXPECT_EQ(window->isFullScreen(), fullScreen);
        EXPECT_TRUE(titleIsPlaced());
    }
    size_t skinLoads()
    {
        const std::string log = logText();
        size_t count = 0;
        for (size_t at = log.find("loading skin 'NorvikDecks' for"); at != std::string::npos;
             at = log.find("loading skin 'NorvikDecks' for", at + 1))
            ++count;
        return count;
    }
    bool started = false;
};

TEST_F(StartupSkinTest, OnALargerDisplayTheLargestSetIsCentred)
{
    expectSkinAt(2560, 1440, 1920, 1080, false);
}

TEST_F(StartupSkinTest, AnExactFitGoesFullScreen)
{
    expectSkinAt(1280, 720, 1280, 720, true);
}

TEST_F(StartupSkinTest, AFullHdDisplayGetsItsOwnSetFullScreen)
{
    expectSkinAt(1920, 1080, 1920, 1080, true);
}

TEST_F(StartupSkinTest, A1280By800LaptopGetsThe1280By720SetWithItsFrame)
{
    expectSkinAt(1280, 800, 1280, 720, false);
}

TEST_F(StartupSkinTest, ASmallerDisplayTakesTheSmallestSetOfTheChosenSkinScaledDown)
{
    // Too small for the skin's design size, so it is not the default: the user chose it. No set
    // fits with its frame (620 - 64 < 576): the smallest is shown at 556 / 576 of its size.
    storeSkinChoice("NorvikDecks");
    expectSkinAt(1100, 620, 988, 556, false);
    EXPECT_TRUE(logHolds("the smallest, 1024 x 576, is scaled down"));
}

TEST_F(StartupSkinTest, TheDefaultSkinIsTakenEvenWhereItsDesignSizeDoesNotFit)
{
    // Nothing chosen: the skin named after the program is the default whatever the screen size.
    expectSkinAt(1100, 620, 988, 556, false);
}

TEST_F(StartupSkinTest, AnUnknownStoredSkinGivesTheDefaultOne)
{
    storeSkinChoice("Gone Skin [u]");
    startAt(1920, 1080);
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(titleIsPlaced());
    EXPECT_TRUE(logHolds("loading skin 'NorvikDecks' for resolution 1920 x 1080"));
}

TEST_F(StartupSkinTest, ASkinInTheDataFolderIsListedWithItsTag)
{
    fs::create_directories(data + "Skins");
    std::string xml = TempFolder::read(program + "/skins/NorvikDecks.xml");
    const std::string name = "skinname=\"NorvikDecks\"";
    xml.replace(xml.find(name), name.size(), "skinname=\"Mine\"");
    temp.write("data/KOVA-QUA3/Skins/Mine.xml", xml);
    for (const char* picture : {"NorvikDecks_1920x1080.png", "NorvikDecks_1366x768.png", "NorvikDecks_1280x720.png",
                                "NorvikDecks_1024x576.png"})
        fs::copy_file(program + "/skins/" + picture, data + "Skins/" + picture);
    storeSkinChoice("Mine [u]");
    startAt(1920, 1080);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(fs::path(window->getSkin()->getSkinPath().toStdString()).lexically_normal(),
              fs::path(data + "Skins/Mine.xml").lexically_normal());
}

TEST_F(StartupSkinTest, ASkinChangeFromAControlWaitsForTheEventToEnd)
{
    startAt(1920, 1080);
    const std::string first = window->getSkin()->getSkinPath().toStdString();
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(logHolds("loading skin 'NorvikDecks' for"));
    const size_t loads = skinLoads();
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        getPreferences()->setString("UserInterface", "NorvikDecks", false, ZBPreferences::SkinControl);
        // Still the event of the control: nothing may change the tree under it.
        EXPECT_EQ(answers.pendingCount(), 1u);
    }
    EXPECT_EQ(answers.runPending(), 1);
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(awaitCondition([&] { return skinLoads() == loads + 1; }));
    EXPECT_EQ(window->getSkin()->getSkinPath().toStdString(), first);
}

// The real screen's size: the toolkit opens its display once per process, so the program starts
// afresh (the death-test child is a new run of this test program) on a server of 800 x 600.
bool startOnASmallScreen()
{
    XvfbDisplay small("800x600x24");
    if (!small.ok())
        return false;
    TempFolder temp;
    ScopedEnvironment homeEnv{"HOME", temp / "home"};
    ScopedEnvironment configEnv{"XDG_CONFIG_HOME", temp / "home/.config"};
    ScopedEnvironment dataEnv{"XDG_DATA_HOME", temp / "data"};
    const std::string program = temp / "program";
    fs::create_directories(temp / "home");
    fs::copy(NORVIK_SOURCE_DIR "/resources", program, fs::copy_options::recursive);
    temp.write("data/KOVA-QUA3/language.xml", TempFolder::read(program + "/languages/english.xml"));
    ZBDialogAnswerProvider answers;
    setDialogHandler(&answers);

    std::string name = "norvikdecks";
    char* arguments[] = {name.data(), nullptr};
    int count = 1;
    auto* app = new NorvikDecksApp(ZBString(program + "/norvikdecks"));
    wxApp::SetInstance(app);
    if (!wxEntryStart(count, arguments) || !app->CallOnInit())
        return false;
    // The plain window runs its start-up hook from the event loop; closing it ends the loop.
    app->OnRun();
    app->OnExit();
    wxEntryCleanup();
    const std::vector<ZBDialogQuestion> asked = answers.questions();
    setDialogHandler(nullptr);
    return asked.size() == 1 && asked[0].kind == ZBDialogQuestion::Box &&
           asked[0].message ==
               "The screen is smaller than this skin needs. Choose a smaller skin or a higher screen resolution." &&
           shutdownStarted && deckPlayers[0] == nullptr;
}

TEST(StartupScreen, An800By600ScreenStopsTheStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(startOnASmallScreen() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// A headless window that keeps the test's frame callback: start-up installs its own.
class FrameCountingWindow : public ZBHeadlessMainWindow {
public:
    using ZBHeadlessMainWindow::ZBHeadlessMainWindow;
    void setFrameCallback(ZBFrameCallback callback) override
    {
        if (!kept || !callback)
            ZBHeadlessMainWindow::setFrameCallback(callback);
        kept = callback != nullptr;
    }

private:
    bool kept = false;
};

TEST_F(StartupTest, AnUndrivenHeadlessWindowTicksItsFramesFromTheEventLoop)
{
    ZBHeadlessMainWindow* window = nullptr;
    setMainWindowFactory([&window](const ZBMainWindowParams& params) {
        window = new FrameCountingWindow(params, false);
        return window;
    });
    installLanguage(TempFolder::read(program + "/languages/english.xml"));
    const bool started = start();
    ASSERT_TRUE(started);
    static float frameSeconds = 0.0f;
    static int framesSeen = 0;
    framesSeen = 0;
    window->setFrameCallback([](float seconds) {
        frameSeconds = seconds;
        if (++framesSeen == 3)
            wxTheApp->ExitMainLoop();
    });
    // No toolkit window stays open once the splash is gone; the loop runs until the third tick.
    app->SetExitOnFrameDelete(false);
    app->OnRun();
    EXPECT_EQ(framesSeen, 3);
    EXPECT_FLOAT_EQ(frameSeconds, 1.0f / 30.0f);
    EXPECT_TRUE(logHolds("initApp (after 'InitializeApplication')"));   // the first tick started it
    window->setFrameCallback(nullptr);
    finish(started, false);
    delete window;
}

TEST_F(StartupTest, ImageWindowsShowTheirPictureOrTheTextAlone)
{
    installLanguage(TempFolder::read(program + "/languages/english.xml"));
    const bool started = start();
    ASSERT_TRUE(started);
    // The picture: an image frame at the picture's size, painted before the call returns.
    wxFrame* frame = showImageWindow(ZBString("Saving..."), ZBString("Saving database and settings. Please wait."),
                                     ZBString("saving.png"), 2, 1);
    auto* imageFrame = dynamic_cast<ZBImageFrame*>(frame);
    ASSERT_NE(imageFrame, nullptr);
    EXPECT_TRUE(imageFrame->IsShown());
    EXPECT_EQ(imageFrame->GetTitle(), "Saving...");
    EXPECT_EQ(imageFrame->getWindowKind(), 2);
    EXPECT_TRUE(imageFrame->hasPicture());
    wxImage picture;
    ASSERT_TRUE(picture.LoadFile(wxString::FromUTF8((program + "/images/saving.png").c_str())));
    EXPECT_EQ(imageFrame->GetClientSize(), picture.GetSize());
    EXPECT_TRUE(imageFrame->GetChildren().empty());
    frame->Destroy();

    // No picture: the text alone, 64 pixels from every edge.
    frame = showImageWindow(ZBString("Saving..."), ZBString("Saving database and settings. Please wait."),
                            ZBString("no-such-image.png"), 2, 1);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(dynamic_cast<ZBImageFrame*>(frame), nullptr);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->GetTitle(), "Saving...");
    EXPECT_TRUE(frame->HasFlag(wxSTAY_ON_TOP));
    EXPECT_TRUE(frame->HasFlag(wxFRAME_NO_TASKBAR));
    EXPECT_FALSE(frame->HasFlag(wxCAPTION));
    ASSERT_EQ(frame->GetChildren().size(), 1u);
    wxWindow* panel = frame->GetChildren().front();
    ASSERT_EQ(panel->GetChildren().size(), 1u);
    auto* label = dynamic_cast<wxStaticText*>(panel->GetChildren().front());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetLabel(), "Saving database and settings. Please wait.");
    EXPECT_NEAR(label->GetFont().GetFractionalPointSize(), wxNORMAL_FONT->GetFractionalPointSize() * 1.5, 0.01);
    EXPECT_EQ(frame->GetClientSize(), label->GetTextExtent(label->GetLabel()) + wxSize(128, 128));
    EXPECT_EQ(label->GetPosition(), wxPoint(64, 64));   // centred: the margin is the same all round
    frame->Destroy();
    finish(started, true);
}

TEST(CrashNote, AFatalSignalLeavesANoteInTheLogs)
{
    TempFolder temp;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        installCrashNote(temp.path());
        raise(SIGBUS);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGBUS);   // the signal still ends the process as usual
    const std::string note = TempFolder::read(temp / "crash_note.txt");
    EXPECT_NE(note.find("fatal signal " + std::to_string(SIGBUS) + " (BUS) in thread "), std::string::npos) << note;
    EXPECT_NE(note.find("backtrace:\n"), std::string::npos) << note;
}

} // namespace
