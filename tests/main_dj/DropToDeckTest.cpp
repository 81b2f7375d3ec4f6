#include <gtest/gtest.h>

#include <string>

#include "common/ZBAttributeMap.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/shell/ControlInvoker.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/lists/ListControls.h"
#include "tests/gui/RecordingRender.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/RunQuietly.h"

namespace {

// The whole road of a file from the file manager to a deck: the real start-up with an empty
// library and no sound card, files made with sox and ffmpeg.
class DropToDeckTest : public HeadlessProgramTest {
protected:
    void SetUp() override
    {
        ZBDatabase::getInstance()->removeAllTracks();
        ASSERT_NO_FATAL_FAILURE(startProgram());
    }
    void TearDown() override { stopProgram(); }
};

TEST_F(DropToDeckTest, TwoDroppedFilesTheSecondTappedAndLoadedOnDeckTwo)
{
    const std::string first = temp / "Opening Band - First Light.wav";
    const std::string second = temp / "second.mp3";
    ASSERT_TRUE(runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", first, "synth", "3", "sine", "330",
                            "gain", "-6"}));
    ASSERT_TRUE(runQuietly({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=550:duration=3", "-ac",
                            "2", "-metadata", "artist=Late Band", "-metadata", "title=Second Wind", second}));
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
