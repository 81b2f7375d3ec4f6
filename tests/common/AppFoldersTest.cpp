/*
 * Runs the application's folder setup against a throwaway home and program folder, then checks
 * which folders were created, filled, moved or left alone. The fixture points HOME and the XDG
 * variables into a temporary folder, installs a scripted dialog handler, and each test calls
 * start() to run the setup. A derived fixture adds an old tree under the documents folder, so that
 * start() has something to migrate. Handler, folder mover, migration record and folder paths are
 * set through free functions and outlive a test, so TearDown resets them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/init.h>

#include "common/ZBAppFolders.h"
#include "common/ZBSettingsMigration.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBDatabase.h"
#include "tests/common/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Answers OK/Cancel questions from a script and remembers what was asked.
class ScriptedQuestions : public ZBDialogHandler {
public:
    // One answer serves every OK/Cancel question of a test; plain message boxes are recorded
    // without consulting it.
    bool answer = true;
    // Questions are stored as "caption|message". Boxes are stored as "box|message" and lose their
    // caption, so the two kinds stay distinguishable.
    std::vector<std::string> asked;

    bool showMessageDialog(const ZBString& message, const ZBString& caption, wxWindow*) override
    {
        asked.push_back(caption.toStdString() + "|" + message.toStdString());
        return answer;
    }
    void showMessageBox(const ZBString& message, const ZBString&, wxWindow*) override
    {
        asked.push_back("box|" + message.toStdString());
    }
    ZBString getTextFromUser(const ZBString&, const ZBString&, const ZBString&, wxWindow*) override { return {}; }
    bool openURL(const ZBString&) override { return false; }
};

// Sets an environment variable for the lifetime of the object and puts the earlier state back
// afterwards. Only the name's pointer is kept, so the name must outlive the object, as a string
// literal does.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        // The old value is copied before setenv runs, because the pointer from getenv may not
        // survive a change to the environment.
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        // A variable that was unset before is removed again, since an empty value is not the same
        // as none.
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

const char* const kSubfolders[] = {"Database", "Settings", "Controllers", "Skins", "Logs", "Overlays",
                                   "Stripes", "Shaders", "Samples", "Recordings", "DemoSongs"};

// A user with a fresh home (no ~/.local/share yet) and a program folder holding "languages".
class AppFoldersTest : public ::testing::Test {
protected:
    // Declaration order matters here: the paths are built from temp, and the environment guards
    // from home. Destruction runs backwards, so the environment is restored before temp goes.
    TempFolder temp;
    std::string home = temp / "home";
    std::string program = temp / "program";
    // Ends with a slash so that the tests can append subfolder names directly.
    std::string data = home + "/.local/share/KOVA-QUA3/";
    ScopedEnv homeEnv{"HOME", home};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", home + "/.config"};
    ScopedEnv dataEnv{"XDG_DATA_HOME", home + "/.local/share"};
    ScriptedQuestions questions;

    void SetUp() override
    {
        fs::create_directories(home);
        fs::create_directories(program + "/languages");
        // The handler is a pointer to a fixture member, so TearDown has to clear it before the
        // fixture is destroyed.
        setDialogHandler(&questions);
    }
    void TearDown() override
    {
        setDialogHandler(nullptr);
        setFolderMoverForTesting(nullptr);
        setSettingsMigration(ZBString(), ZBString());
        resetAppDataFoldersForTesting();
    }
    // Passes the path of an executable that is never created; only its folder matters for finding
    // "languages".
    bool start() { return createAppDataFolders(ZBString(program + "/norvikdecks")); }
};

TEST_F(AppFoldersTest, FirstStartCreatesTheTreeAndTheSecondFindsIt)
{
    ASSERT_TRUE(start());
    EXPECT_TRUE(wasAppDataFolderCreated());
    for (const char* name : kSubfolders)
        EXPECT_TRUE(fs::is_directory(data + name)) << name;
    EXPECT_EQ(getAppDataFolder().toStdString(), data);
    // The logs folder comes back without a trailing slash, unlike the settings, demo songs and
    // shaders folders below.
    EXPECT_EQ(getLogsFolder().toStdString(), data + "Logs");
    EXPECT_EQ(getSettingsFolder().toStdString(), data + "Settings/");
    EXPECT_EQ(getDemoSongsFolder().toStdString(), data + "DemoSongs/");
    EXPECT_EQ(getShadersFolder().toStdString(), data + "Shaders/");
    EXPECT_EQ(getUserHomeFolder().toStdString(), home + "/");
    EXPECT_EQ(getProgramFolder().toStdString(), program);
    EXPECT_FALSE(wasSettingsFolderMigrated());
    EXPECT_TRUE(questions.asked.empty());

    ASSERT_TRUE(start());
    // The flag describes the latest start only: it was true above and turns false once the tree is
    // found in place.
    EXPECT_FALSE(wasAppDataFolderCreated());
}

TEST_F(AppFoldersTest, ProgramFolderIsTheExecutablesNeverTheWorkingFolder)
{
    // The working folder holds "languages" too, and must not win.
    const std::string working = temp / "elsewhere";
    fs::create_directories(working + "/languages");
    // The working folder belongs to the whole process, so it is remembered here and put back at
    // the end.
    const fs::path previous = fs::current_path();
    fs::current_path(working);
    ASSERT_TRUE(start());
    EXPECT_EQ(getProgramFolder().toStdString(), program);

    // An executable without "languages" beside it uses the installed data folder.
    ASSERT_TRUE(createAppDataFolders(ZBString(working + "/bin/norvikdecks")));
    // Here "languages" lies one level above the executable's folder and also in the working
    // folder; neither place is accepted.
    EXPECT_NE(getProgramFolder().toStdString(), working);
    EXPECT_TRUE(getProgramFolder().toStdString().ends_with("/share/norvikdecks"));
    fs::current_path(previous);
}

TEST_F(AppFoldersTest, ProgramFilePathsNormaliseTheirSeparators)
{
    ASSERT_TRUE(start());
    const std::string skins = program + "/skins/";
    for (const char* relative : {"skins", "/skins", "skins/", "/skins/"})
        EXPECT_EQ(getProgramFilePath(ZBString(relative)).toStdString(), skins) << relative;
    // An empty relative path gives the program folder with a single slash, not two.
    EXPECT_EQ(getProgramFilePath(ZBString()).toStdString(), program + "/");
    EXPECT_EQ(getBundledFilePath(ZBString()).toStdString(), program + "/");
    EXPECT_EQ(getProgramFilePath(ZBString("images/x")).toStdString(), program + "/images/x/");
}

TEST_F(AppFoldersTest, DataFolderThatCannotBeMadeStopsTheStart)
{
    // A plain file where a parent folder should be: not even root can create the folder.
    const std::string blocker = temp.write("blocker", "x");
    // Overrides the fixture's value for this test only. It is destroyed before the fixture's own
    // guard, so the two restore in the right order.
    ScopedEnv badData("XDG_DATA_HOME", blocker + "/share");
    EXPECT_FALSE(start());
}

TEST_F(AppFoldersTest, EmptyContentFoldersGetTheFactoryFilesWithoutReplacingTheUsers)
{
    temp.write("program/samples/kick.wav", "factory kick");
    temp.write("program/samples/pack/snare.wav", "factory snare");
    temp.write("program/samples/pack/clap.wav", "factory clap");
    temp.write("program/shaders/glsl/tunnel.glsl", "glsl");
    temp.write("program/shaders/hlsl/tunnel.hlsl", "hlsl");
    temp.write("program/demo_songs/demo.mp3", "demo");
    // The Samples folder holds only a subfolder, so it counts as empty; the user's own file of
    // the same name as a factory file stays as it is.
    temp.write("home/.local/share/KOVA-QUA3/Samples/pack/snare.wav", "my snare");

    ASSERT_TRUE(start());
    EXPECT_EQ(TempFolder::read(data + "Samples/kick.wav"), "factory kick");
    EXPECT_EQ(TempFolder::read(data + "Samples/pack/clap.wav"), "factory clap");
    EXPECT_EQ(TempFolder::read(data + "Samples/pack/snare.wav"), "my snare");
    // The contents of the glsl subfolder land directly in Shaders, without the subfolder level,
    // and the hlsl variant is not copied.
    EXPECT_EQ(TempFolder::read(data + "Shaders/tunnel.glsl"), "glsl");
    EXPECT_FALSE(fs::exists(data + "Shaders/tunnel.hlsl"));
    EXPECT_EQ(TempFolder::read(data + "DemoSongs/demo.mp3"), "demo");

    // A folder that holds a file is left alone, even when the user deleted factory files.
    fs::remove(data + "Samples/pack/clap.wav");
    // Samples now holds kick.wav at its top level, so it no longer counts as empty and clap.wav is
    // not brought back.
    ASSERT_TRUE(start());
    EXPECT_FALSE(fs::exists(data + "Samples/pack/clap.wav"));
}

// Adds an old settings tree in the documents folder while the new data folder does not exist yet,
// which is the state that makes start() ask about migrating.
class MigrationTest : public AppFoldersTest {
protected:
    wxInitializer toolkit;   // the documents folder comes from the toolkit's standard paths
    std::string documents = home + "/Dokumente/";
    std::string old = documents + "KOVA-QUA3/";

    void SetUp() override
    {
        // The base setup comes first because it creates the home folder and installs the question
        // handler.
        AppFoldersTest::SetUp();
        // "$HOME" is written literally; whoever reads the file has to expand it, which gives the
        // test home.
        temp.write("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
        temp.write("home/Dokumente/KOVA-QUA3/Settings/preferences.xml", "<preferences/>");
        // The track is stored with its absolute path inside the old tree, so the library is only
        // usable after the move if that path is translated.
        temp.write("home/Dokumente/KOVA-QUA3/Database/database.xml",
                   "<database version=\"1\"><tracks>\n<track id=\"1\" fnam=\"" + old +
                       "DemoSongs/demo.mp3\" />\n</tracks></database>\n");
        temp.write("home/Dokumente/KOVA-QUA3/DemoSongs/demo.mp3", "demo");
    }
};

TEST_F(MigrationTest, AnsweredOkMovesTheTreeAndTheLibraryFollows)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(questions.asked.size(), 1u);
    EXPECT_EQ(questions.asked[0], "Confirm|We need to migrate the settings folder\n\nfrom: " + old + "\nto: " + data);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(TempFolder::read(data + "Settings/preferences.xml"), "<preferences/>");
    EXPECT_TRUE(wasSettingsFolderMigrated());
    // A tree that arrived by moving counts as migrated, not as created.
    EXPECT_FALSE(wasAppDataFolderCreated());
    ZBString from, to;
    ASSERT_TRUE(getSettingsMigration(&from, &to));
    EXPECT_EQ(from.toStdString(), old);
    EXPECT_EQ(to.toStdString(), data);

    ZBDatabase& library = *ZBDatabase::getInstance();
    // The library is a shared instance, so it is emptied before loading and again after the
    // lookup.
    library.removeAllTracks();
    ASSERT_TRUE(library.load(ZBString(data + "Database/database.xml"), nullptr, nullptr));
    // The file named the track under Dokumente/KOVA-QUA3/, yet it is found under
    // .local/share/KOVA-QUA3/ with its id 1 kept.
    EXPECT_EQ(library.findTrackId(-1, ZBString(data + "DemoSongs/demo.mp3")), 1);
    library.removeAllTracks();

    // Once moved, no later start asks again.
    questions.asked.clear();
    ASSERT_TRUE(start());
    EXPECT_TRUE(questions.asked.empty());
    EXPECT_FALSE(wasSettingsFolderMigrated());
}

TEST_F(MigrationTest, CancelCreatesNothing)
{
    questions.answer = false;
    EXPECT_FALSE(start());
    EXPECT_EQ(questions.asked.size(), 1u);
    // Not even the parent of the data folder may appear after a refusal.
    EXPECT_FALSE(fs::exists(home + "/.local"));
    EXPECT_TRUE(fs::exists(old + "Settings/preferences.xml"));
    EXPECT_FALSE(wasSettingsFolderMigrated());
}

TEST_F(MigrationTest, FailedMoveKeepsTheOldFolderAndStartsEmpty)
{
    // Static, so the lambda below can count without capturing. It is reset by hand because a
    // static keeps its value if the test is repeated in one process.
    static int attempts;
    attempts = 0;
    setFolderMoverForTesting([](const ZBString&, const ZBString&, bool) {
        ++attempts;
        return false;
    });
    ASSERT_TRUE(start());
    EXPECT_EQ(attempts, 2);   // moved, then copied
    EXPECT_FALSE(wasSettingsFolderMigrated());
    EXPECT_FALSE(getSettingsMigration(nullptr, nullptr));
    EXPECT_EQ(TempFolder::read(old + "Settings/preferences.xml"), "<preferences/>");
    EXPECT_TRUE(fs::exists(old + "Database/database.xml"));
    EXPECT_TRUE(fs::is_directory(data + "Settings"));
    // With the migration failed, the start falls back to a fresh tree and reports it as created.
    EXPECT_TRUE(wasAppDataFolderCreated());
}

TEST_F(MigrationTest, AnExistingDataFolderIsNeverMigrated)
{
    // An empty data folder is already enough to suppress the question.
    fs::create_directories(data);
    ASSERT_TRUE(start());
    EXPECT_TRUE(questions.asked.empty());
    EXPECT_TRUE(fs::exists(old + "Settings/preferences.xml"));
}

} // namespace
