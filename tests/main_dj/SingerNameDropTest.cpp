#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/ZBAppFolders.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "gui/ZBSingerNameDialog.h"
#include "gui/ZBSingersList.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBDragDropTrack.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "tests/main_dj/HeadlessProgramTest.h"

namespace {

// A karaoke host drops a karaoke song on the side list: the program asks the singer's name, and
// the name is in the singers file the next start offers as choices.
class SingerNameDropTest : public HeadlessProgramTest {
protected:
    void SetUp() override
    {
        ZBDatabase::getInstance()->removeAllTracks();
        ASSERT_NO_FATAL_FAILURE(startProgram());
    }
    void TearDown() override
    {
        if (window)
            stopProgram();
    }
};

TEST_F(SingerNameDropTest, TheAnsweredNameOfADroppedKaraokeSongIsInTheSingersFileAfterShutdown)
{
    TZBDatabaseTrack record;
    record.tags[TAG_FILENAME] = ZBString("/karaoke/Band - Song.mp3");
    record.tags[TAG_ARTIST] = ZBString("Band");
    record.tags[TAG_TITLE] = ZBString("Song");
    record.mediatype = 2;
    const int karaoke = ZBDatabase::getInstance()->addTrack(&record);
    ASSERT_GE(karaoke, 0);

    auto* sidelist = dynamic_cast<ZBNodePlaylist*>(invoker().node("sidelist", -1));
    ASSERT_NE(sidelist, nullptr);
    ZBList* list = sidelist->getList();
    ASSERT_NE(list, nullptr);
    ASSERT_FALSE(list->isSingerList());
    const int rowsBefore = list->getCount();

    // The process-wide singers list keeps the file and ids of the first program start in this
    // process, which may have been an earlier test's.
    ZBSingersList& singers = ZBSingerNameDialog::getSingersList();
    const int32_t id = singers.getNextId();
    const std::filesystem::path singersFile = singers.getPath().toStdString();

    answers.queueAnswer({true, -1, "Anna & Co"});
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        ASSERT_TRUE(sidelist->onDrop(std::make_shared<ZBDragDropTrack>(nullptr, ZBListItem(karaoke), 0), 20, 5,
                                     false));
    }
    answers.runPending();
    const std::vector<ZBDialogQuestion> asked = answers.questions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, ZBDialogQuestion::Text);
    EXPECT_EQ(asked[0].message, "Singer's name");
    EXPECT_EQ(asked[0].caption, "Please enter the singer's name");
    ASSERT_EQ(list->getCount(), rowsBefore + 1);
    ZBListItem added;
    ASSERT_TRUE(list->getItemAt(0, &added));
    EXPECT_EQ(added.singerName.toStdString(), "Anna & Co");

    // The program's own start-up makes the data folder; this test's start does not.
    std::filesystem::create_directories(singersFile.parent_path());
    stopProgram();
    const std::string saved = TempFolder::read(singersFile.string());
    EXPECT_NE(saved.find("<singer id=\"" + std::to_string(id) + "\" name=\"Anna &amp; Co\" />\n"), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("idnext=\"" + std::to_string(id + 1) + "\""), std::string::npos) << saved;
}

}  // namespace
