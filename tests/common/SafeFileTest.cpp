#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/ZBSafeFile.h"
#include "tests/common/TempFolder.h"
#include "tests/support/PipeWatchdog.h"

namespace fs = std::filesystem;

namespace {

TEST(SafeFileTest, AWriteThatFailsBeforeTheRenameLeavesTheOldFileAndNoTemporary)
{
    TempFolder temp;
    const std::string path = temp.write("file.xml", "old");
    ASSERT_TRUE(writeFileSafely(path, "new"));
    EXPECT_EQ(TempFolder::read(path), "new");
    EXPECT_EQ(TempFolder::read(path + ".bak"), "old");

    // The temporary file cannot be made where a folder of its name stands.
    fs::create_directory(path + ".tmp");
    std::string error;
    EXPECT_FALSE(writeFileSafely(path, "newer", {}, &error));
    EXPECT_NE(error.find("file.xml.tmp"), std::string::npos) << error;
    EXPECT_EQ(TempFolder::read(path), "new");
    EXPECT_EQ(TempFolder::read(path + ".bak"), "old");
}

// Whatever someone left at the temporary name, the save goes to a new file of its own: a pipe
// must not hold it, and a link must not carry the content or the mode to the file it names.
// Links at the backup's name and at the file itself are not written through either.
TEST(SafeFileTest, ASaveNeverWritesThroughWhatSitsAtItsTemporaryOrBackupName)
{
    enum class Planted { Pipe, LinkToVictim, LinkLoop, BackupLinkToVictim, FileLinkToVictim };
    for (Planted planted : {Planted::Pipe, Planted::LinkToVictim, Planted::LinkLoop, Planted::BackupLinkToVictim,
                            Planted::FileLinkToVictim}) {
        SCOPED_TRACE(int(planted));
        TempFolder temp;
        const std::string victim = temp.write("victim.txt", "the user's own file");
        ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
        const std::string path = temp.write("settings.xml", "old");
        const std::string temporary = path + ".tmp";
        switch (planted) {
        case Planted::Pipe: ASSERT_EQ(mkfifo(temporary.c_str(), 0644), 0); break;
        case Planted::LinkToVictim: fs::create_symlink(victim, temporary); break;
        case Planted::LinkLoop: fs::create_symlink(temporary, temporary); break;
        case Planted::BackupLinkToVictim: fs::create_symlink(victim, path + ".bak"); break;
        case Planted::FileLinkToVictim:
            fs::remove(path);
            fs::create_symlink(victim, path);
            break;
        }

        // Owned by the call, which the watchdog may have to abandon.
        auto saved = std::make_shared<bool>(false);
        const PipeWatchdogOutcome outcome =
            runWatchingPipe(temporary, [saved, path] { *saved = writeFileSafely(path, "new", {0600}); });
        ASSERT_EQ(outcome, PipeWatchdogOutcome::Returned) << describe(outcome);
        EXPECT_TRUE(*saved);
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(TempFolder::read(path), "new");
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        EXPECT_EQ(TempFolder::read(victim), "the user's own file");
        struct stat info {};
        ASSERT_EQ(stat(victim.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u);
        // The backup holds what the file held, as a file of its own.
        EXPECT_FALSE(fs::is_symlink(path + ".bak"));
        EXPECT_EQ(TempFolder::read(path + ".bak"), planted == Planted::FileLinkToVictim ? "the user's own file" : "old");
    }
}

TEST(SafeFileTest, TheFileStateTellsASaverWhenWritingWouldChangeNothing)
{
    TempFolder temp;
    const std::string path = temp.write("prefs.xml", "<a/>");
    const std::string other = temp / "copy.xml";
    struct Case {
        const char* name;
        void (*load)(ZBSavedFileState&, const std::string& path);
        const char* content;
        bool unchanged;
    } cases[] = {
        {"never loaded: always written", [](ZBSavedFileState&, const std::string&) {}, "<a/>", false},
        {"loaded, same bytes", [](ZBSavedFileState& s, const std::string& p) { s.noteLoadedFile(p); }, "<a/>", true},
        {"loaded, new bytes", [](ZBSavedFileState& s, const std::string& p) { s.noteLoadedFile(p); }, "<b/>", false},
        {"missing, empty state kept", [](ZBSavedFileState& s, const std::string& p) { s.noteMissing(p, "<empty/>"); },
         "<empty/>", true},
        {"missing, something added", [](ZBSavedFileState& s, const std::string& p) { s.noteMissing(p, "<empty/>"); },
         "<one/>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZBSavedFileState state;
        c.load(state, path);
        EXPECT_EQ(state.isUnchanged(path, c.content), c.unchanged);
        // Another file is never taken for ours.
        EXPECT_FALSE(state.isUnchanged(other, c.content));
    }

    // What a save wrote becomes what the file holds; a copy written elsewhere does not.
    ZBSavedFileState state;
    state.noteLoadedFile(path);
    state.noteWritten(path, "<b/>");
    EXPECT_TRUE(state.isUnchanged(path, "<b/>"));
    state.noteWritten(other, "<c/>");
    EXPECT_TRUE(state.isUnchanged(path, "<b/>"));
    EXPECT_FALSE(state.isUnchanged(path, "<c/>"));
}

TEST(SafeFileTest, ADamagedFileIsMovedAsideWithItsBytes)
{
    TempFolder temp;
    const std::string path = temp.write("database.xml", "<broken");
    ZBSavedFileState state;
    const std::string kept = state.noteDamaged(path, "<empty/>", "library");
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(fs::path(kept).filename().string().rfind("database.xml.bad-", 0), 0u) << kept;
    EXPECT_EQ(TempFolder::read(kept), "<broken");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(state.outcome(), ZBSavedFileState::Outcome::Damaged);
    // The state the program was left with is not worth a file of its own.
    EXPECT_TRUE(state.isUnchanged(path, "<empty/>"));
    EXPECT_FALSE(state.isUnchanged(path, "<one track/>"));
}

}  // namespace
