#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBAttributeMap.h"
#include "common/ZBDialogAnswers.h"
#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/AppStartup.h"
#include "main_dj/ControlInvoker.h"
#include "main_dj/DeckDisplays.h"
#include "main_dj/EngineGlobals.h"
#include "main_dj/ListControls.h"
#include "main_dj/PreferenceChanges.h"
#include "soundio/ZBAudioDevices.h"
#include "soundio/ZBFakeStreamBackend.h"
#include "soundio/ZBStreamBackend.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"
#include "tests/gui/RecordingRender.h"

namespace {

// The whole road of a file from the file manager to a deck: the real start-up on a headless
// window with an empty library and no sound card, files made with sox and ffmpeg.
class DropToDeckTest : public ::testing::Test {
protected:
    TempFolder temp;
    ZBDialogAnswerProvider answers;
    ZBFakeStreamBackend backend;
    std::unique_ptr<ZBHeadlessMainWindow> window;
    std::string oldDataHome;

    void SetUp() override
    {
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            oldDataHome = old;
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        ASSERT_TRUE(loadLanguageFile(ZBString(NORVIK_SOURCE_DIR "/resources/languages/english.xml")));
        setPreferenceChangeListener(onPreferenceChanged);
        loadPreferences();
        setDialogHandler(&answers);
        setStreamBackend(&backend);
        registerNodeClasses();
        resetDeckDisplays();
        ZBDatabase::getInstance()->removeAllTracks();
        shutdownStarted = false;
        ZBMainWindowParams params;
        params.title = "test";
        params.width = 1280;
        params.height = 720;
        params.init = initApp;
        params.deinit = deinitApp;
        window = std::make_unique<ZBHeadlessMainWindow>(params);
        window->setDisplaySize(1920, 1080);
        window->advanceFrames(1, 1.0f / 30);
        ASSERT_TRUE(engineInitialized);
    }
    void TearDown() override
    {
        if (window)
            window->close(true);
        window.reset();
        releaseEngineObjects();
        freeAudioDevices();
        setStreamBackend(nullptr);
        resetDeckDisplays();
        setDialogHandler(nullptr);
        deletePreferences();
        setPreferenceChangeListener(nullptr);
        if (oldDataHome.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
        shutdownStarted = false;
    }
    ZBControlInvoker invoker() { return ZBControlInvoker(*window->getSkin()); }
    static bool make(const std::string& command) { return std::system(command.c_str()) == 0; }
    // Runs frames until done holds; false after 30 s.
    bool framesUntil(const std::function<bool()>& done)
    {
        return awaitCondition(
            [&] {
                window->advanceFrames(1, 1.0f / 30);
                return done();
            },
            std::chrono::seconds(30));
    }
};

TEST_F(DropToDeckTest, TwoDroppedFilesTheSecondTappedAndLoadedOnDeckTwo)
{
    const std::string first = temp / "Opening Band - First Light.wav";
    const std::string second = temp / "second.mp3";
    ASSERT_TRUE(make("sox -n -r 44100 -c 2 -b 16 '" + first + "' synth 3 sine 330 gain -6"));
    ASSERT_TRUE(make("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=550:duration=3 -ac 2 "
                     "-metadata artist='Late Band' -metadata title='Second Wind' '" + second + "'"));
    ASSERT_EQ(ZBDatabase::getInstance()->getTrackCount(), 0);

    auto* playlist = dynamic_cast<ZBNodePlaylist*>(invoker().node("playlist", -1));
    ASSERT_NE(playlist, nullptr);
    ZBList* list = listOfListNode(playlist);
    ASSERT_NE(list, nullptr);
    {
        // The skinless window leaves the node unsized: give it a table as a skin would.
        ZBSkin::LockGuard guard(*window->getSkin());
        ZBAttributeMap attributes;
        playlist->readAttributes(&attributes);
        playlist->setMinimumSize(600, 400);
        playlist->applyPendingList();
    }
    onFilesDropped(5, 5, {first, second});
    ASSERT_TRUE(framesUntil([&] { return list->getCount() == 2; }));
    {
        // One drawn frame shows the rows (the skinless window has no render thread).
        ZBSkin::LockGuard guard(*window->getSkin());
        playlist->visible = 1;
        playlist->draw(1.0f / 30.0f, makeRecordingContext().get(), 0, 0);
    }

    // A tap on the second row puts the cursor there; the load button loads it.
    const float rowY = float(playlist->getRowHeightPx()) * 1.5f;
    ASSERT_TRUE(invoker().sendEvent("playlist", -1, ZBNodeEventPointerDown, 0, 40.0f, rowY, 0));
    ASSERT_TRUE(invoker().sendEvent("playlist", -1, ZBNodeEventPointerUp, 0, 40.0f, rowY, 0));
    ASSERT_EQ(list->getCursor(), 1);
    ASSERT_TRUE(invoker().release("deck_load", 1));

    // The deck opens the second file and shows its title.
    CSoundSource* deck = deckPlayers[1];
    ASSERT_TRUE(framesUntil([&] {
        return deck->getLoadedPath().toStdString() == second && deck->getLengthSamples() > 0 &&
               invoker().getText("deck_titlename", 1).toStdString() == "Second Wind";
    }));
    EXPECT_TRUE(deckPlayers[0]->getLoadedPath().isEmpty());
}

}  // namespace
