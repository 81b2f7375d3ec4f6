#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ZBDialogAnswers.h"
#include "common/ZBSystemUtils.h"

namespace {

// Each test gets its own provider, so queued answers and recorded questions do not carry over.
class DialogAnswersTest : public ::testing::Test {
protected:
    ZBDialogAnswerProvider answers;
    void SetUp() override { setDialogHandler(&answers); }
    void TearDown() override { setDialogHandler(nullptr); }
};

TEST_F(DialogAnswersTest, ScriptedAnswersInOrderAndEveryQuestionRecorded)
{
    // The three values are whether the user accepted, the chosen index, and the path or typed
    // text. Each question reads the part it needs.
    answers.queueAnswer({true, -1, ""});
    answers.queueAnswer({true, 1, ""});
    answers.queueAnswer({true, -1, "/music/set.m3u"});
    answers.queueAnswer({true, -1, "/music"});
    answers.queueAnswer({true, -1, "typed"});

    EXPECT_TRUE(showMessageDialog(ZBString("Delete?"), ZBString()));
    EXPECT_EQ(showChoiceDialog(ZBString(), ZBString("Pick"), {ZBString("a"), ZBString("b")}, 0), 1);
    ZBString file, folder;
    EXPECT_TRUE(chooseFile(ZBString("Export"), ZBString("/"), ZBString("set.m3u"), ZBString("Lists (*.m3u)|*.m3u"),
                           true, &file));
    EXPECT_EQ(file.toStdString(), "/music/set.m3u");
    EXPECT_TRUE(chooseFolder(ZBString("Add folder"), ZBString("/"), &folder));
    EXPECT_EQ(folder.toStdString(), "/music");
    EXPECT_EQ(getTextFromUser(ZBString("Name"), ZBString("List"), ZBString("new")).toStdString(), "typed");
    // An empty script answers as if the user cancelled.
    EXPECT_FALSE(showMessageDialog(ZBString("Again?"), ZBString("Confirm")));
    // With the queue empty, a choice reports -1, although index 0 was offered as the initial
    // selection.
    EXPECT_EQ(showChoiceDialog(ZBString(), ZBString("Pick"), {ZBString("a")}, 0), -1);
    showMessageBox(ZBString("Done"), ZBString("Message"));

    const std::vector<ZBDialogQuestion> asked = answers.questions();
    // Five scripted questions, two unanswered ones and the final box make eight; the box needs no
    // answer but is still recorded.
    ASSERT_EQ(asked.size(), 8u);
    EXPECT_EQ(asked[0].caption, "SOLVO 3 RE x64");   // an empty caption becomes the product title
    EXPECT_EQ(asked[0].message, "Delete?");
    EXPECT_EQ(asked[1].kind, ZBDialogQuestion::Choice);
    EXPECT_EQ(asked[1].choices, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(asked[2].kind, ZBDialogQuestion::File);
    EXPECT_EQ(asked[2].caption, "save");
    EXPECT_EQ(asked[3].kind, ZBDialogQuestion::Folder);
    EXPECT_EQ(asked[7].kind, ZBDialogQuestion::Box);
    EXPECT_EQ(asked[7].message, "Done");
}

TEST_F(DialogAnswersTest, InsideAControlCallbackNothingModalOpensUntilTheEventReturns)
{
    answers.queueAnswer({true, -1, ""});
    bool ran = false;
    {
        // While this object lives, the code counts as running inside a control's event; the inner
        // block ends that before the pending work runs.
        ZBNodeCallbackScope callback;
        showMessageBox(ZBString("Track missing"), ZBString("Message"));
        // A question cannot wait for the event to return: it is refused, never opened.
        EXPECT_FALSE(showMessageDialog(ZBString("Eject?"), ZBString()));
        EXPECT_EQ(showChoiceDialog(ZBString(), ZBString("Pick"), {ZBString("a")}, 0), -1);
        runAfterEvent([&ran] { ran = true; });
        EXPECT_FALSE(ran);
        EXPECT_TRUE(answers.questions().empty());
    }
    // The message box and the function are waiting; the two refused questions left nothing behind.
    EXPECT_EQ(answers.pendingCount(), 2u);
    EXPECT_EQ(answers.runPending(), 2);
    EXPECT_TRUE(ran);
    ASSERT_EQ(answers.questions().size(), 1u);
    EXPECT_EQ(answers.questions()[0].message, "Track missing");
    // The scripted answer was not used up by the refused question.
    EXPECT_TRUE(showMessageDialog(ZBString("Eject?"), ZBString()));
}

TEST_F(DialogAnswersTest, SeveralChosenFilesComeBackInOrderAndChoosersCarryTheirWindowNames)
{
    ZBDialogAnswer several{true, -1, ""};
    // Deliberately not alphabetical, so sorting the chosen files would be noticed.
    several.files = {"/music/b.mp3", "/music/a.mp3", "/music/c.flac"};
    answers.queueAnswer(several);
    answers.queueAnswer({true, -1, "/music/one.mp3"});   // a single path answers a multiple choice too
    // The answer is a refusal, so its path must not reach the caller.
    answers.queueAnswer({false, -1, "/music/ignored.mp3"});

    // The leftover entry shows that the output is replaced rather than appended to.
    std::vector<ZBString> chosen{ZBString("stale")};
    EXPECT_TRUE(chooseFiles(ZBString("Add files"), ZBString("/music"), ZBString("Audio|*.mp3"), &chosen));
    std::vector<std::string> paths;
    for (const ZBString& path : chosen)
        paths.push_back(path.toStdString());
    EXPECT_EQ(paths, (std::vector<std::string>{"/music/b.mp3", "/music/a.mp3", "/music/c.flac"}));
    EXPECT_TRUE(chooseFiles(ZBString("Add files"), ZBString(), ZBString(), &chosen));
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].toStdString(), "/music/one.mp3");
    EXPECT_FALSE(chooseFiles(ZBString("Add files"), ZBString(), ZBString(), &chosen));
    EXPECT_TRUE(chosen.empty());   // a cancelled choice leaves nothing from before

    ZBString folder;
    // No answer is left, so this choice counts as cancelled, but it is still recorded as the
    // fourth question.
    chooseFolder(ZBString("Add folder"), ZBString(), &folder);
    const std::vector<ZBDialogQuestion> asked = answers.questions();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].kind, ZBDialogQuestion::File);
    EXPECT_EQ(asked[0].caption, "open multiple");
    // For a file question, the recorded choices hold the file filter.
    EXPECT_EQ(asked[0].choices, (std::vector<std::string>{"Audio|*.mp3"}));
    EXPECT_EQ(asked[0].windowName, "filedlg");
    EXPECT_EQ(asked[3].kind, ZBDialogQuestion::Folder);
    EXPECT_EQ(asked[3].windowName, "wxDirCtrl");
}

} // namespace
