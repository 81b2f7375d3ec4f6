#include <gtest/gtest.h>

#include <sys/stat.h>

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

// A file dropped from the file manager onto a deck's waveform loads there and joins the library.
TEST_F(DropToDeckTest, AFileDroppedOnADeckLoadsOnThatDeck)
{
    const std::string song = temp / "deck drop.wav";
    ASSERT_TRUE(runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", song, "synth", "2", "sine", "440"}));
    ZBDrawNode* waveform = invoker().node("sd_deck", 1);
    ASSERT_NE(waveform, nullptr);
    {
        // The skinless window leaves the node unplaced and outside the tree: place it as a skin
        // would.
        ZBSkin::LockGuard guard(*window->getSkin());
        ZBDrawNode* root = window->getSkin()->getRoot();
        root->visible = root->enabled = 1;
        root->width = 1280;
        root->height = 720;
        waveform->setParent(root);
        root->sortChildren();
        waveform->visible = waveform->enabled = 1;
        waveform->x = 700;
        waveform->y = 100;
        waveform->width = 400;
        waveform->height = 80;
    }
    const int32_t x = int32_t(750 / window->getSkin()->ratioWidth), y = int32_t(140 / window->getSkin()->ratioHeight);
    // A named pipe dropped first is refused without a wait and loads nothing.
    const std::string pipe = temp / "pipe.wav";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    onFilesDropped(x, y, {ZBString(pipe)});
    EXPECT_EQ(ZBDatabase::getInstance()->getTrackCount(), 0);

    onFilesDropped(x, y, {ZBString(song)});
    CSoundSource* deck = deckPlayers[1];
    ASSERT_TRUE(framesUntil([&] { return deck->getLoadedPath().toStdString() == song && deck->getLengthSamples() > 0; }));
    EXPECT_TRUE(deckPlayers[0]->getLoadedPath().isEmpty());
    EXPECT_EQ(ZBDatabase::getInstance()->getTrackCount(), 1) << "the file joins the library";
}

}  // namespace
