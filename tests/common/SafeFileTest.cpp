#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

// A damaged file falls back to the backup the safe write kept, when that one is a regular file
// that reads; otherwise the damaged file is only kept aside. The backup itself never changes.
TEST(SafeFileTest, ADamagedFileFallsBackToItsBackup)
{
    enum class Backup { Good, Damaged, Missing, Link };
    struct Case {
        const char* what;
        Backup backup;
        ZBSavedFileState::Outcome outcome;
    };
    const Case cases[] = {
        {"good backup", Backup::Good, ZBSavedFileState::Outcome::Loaded},
        {"damaged backup", Backup::Damaged, ZBSavedFileState::Outcome::Damaged},
        {"no backup", Backup::Missing, ZBSavedFileState::Outcome::Damaged},
        {"backup is a link to a good file", Backup::Link, ZBSavedFileState::Outcome::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const std::string path = temp.write("list.xml", "<broken");
        const std::string elsewhere = temp.write("elsewhere.xml", "<good/>");
        if (c.backup == Backup::Good)
            temp.write("list.xml.bak", "<good/>");
        else if (c.backup == Backup::Damaged)
            temp.write("list.xml.bak", "<bro");
        else if (c.backup == Backup::Link)
            fs::create_symlink(elsewhere, path + ".bak");
        int reads = 0;
        const auto read = [&] {
            ++reads;
            std::error_code error;
            if (!fs::exists(path, error))
                return ZBSavedFileState::Outcome::Missing;
            return TempFolder::read(path) == "<good/>" ? ZBSavedFileState::Outcome::Loaded
                                                       : ZBSavedFileState::Outcome::Damaged;
        };
        ZBSavedFileState state;
        testing::internal::CaptureStderr();
        EXPECT_EQ(state.load(path, "test", read, [] { return std::string("<empty/>"); }), c.outcome);
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(state.outcome(), c.outcome);
        const bool loaded = c.outcome == ZBSavedFileState::Outcome::Loaded;
        EXPECT_EQ(reads, c.backup == Backup::Good || c.backup == Backup::Damaged ? 2 : 1);
        EXPECT_NE(logged.find(loaded ? "its backup" : "no usable backup"), std::string::npos) << logged;
        // The file in use holds the backup's bytes, which a later save would keep.
        EXPECT_EQ(fs::exists(path), loaded);
        if (loaded) {
            EXPECT_EQ(TempFolder::read(path), "<good/>");
            EXPECT_TRUE(state.isUnchanged(path, "<good/>"));
        }
        std::vector<std::string> aside;
        for (const auto& entry : fs::directory_iterator(temp.path()))
            if (entry.path().filename().string().starts_with("list.xml.bad-"))
                aside.push_back(entry.path().string());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(TempFolder::read(aside[0]), "<broken");
        if (c.backup == Backup::Good)
            EXPECT_EQ(TempFolder::read(path + ".bak"), "<good/>");
        else if (c.backup == Backup::Damaged)
            EXPECT_EQ(TempFolder::read(path + ".bak"), "<bro");
        else if (c.backup == Backup::Link)
            EXPECT_TRUE(fs::is_symlink(path + ".bak"));
        EXPECT_EQ(TempFolder::read(elsewhere), "<good/>");
    }
}

}  // namespace
