/*
 * Exercises the file helpers against real files in a temporary folder: lookup, listing, reading,
 * copying, moving, deleting, the drive list and unpacking archives. Most tests build a small tree,
 * call one helper, and then check both its return value and what is on disk, often through
 * std::filesystem so that the helper does not vouch for itself. Several preset an output to a junk
 * value to prove that a failing call resets it. Much of the attention goes to what must stay
 * untouched: link targets, sources that were not copied, and folders outside an archive's target.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ZBFileSystem.h"
#include "tests/common/TempFolder.h"
#include "tests/support/ZipFixture.h"

namespace fs = std::filesystem;

namespace {

// Collects the matches in the order they are reported, so comparing the result checks sorting as
// well as content. findFirstFile delivers the first match together with the list that findNextFile
// then advances. The list is freed here even when nothing matched.
std::vector<std::pair<std::string, bool>> listAll(const std::string& folder, const char* pattern)
{
    std::vector<std::pair<std::string, bool>> seen;
    ZBFileList* list = nullptr;
    ZBString name;
    bool isFolder = false;
    for (bool more = findFirstFile(ZBString(folder), ZBString(pattern), &list, &name, &isFolder); more;
         more = findNextFile(list, &name, &isFolder))
        seen.emplace_back(name.toStdString(), isFolder);
    freeFileList(list);
    return seen;
}

// Regular files below folder, links not followed.
size_t filesBelow(const std::string& folder)
{
    size_t count = 0;
    // symlink_status looks at the link itself, so a link to a file is not counted, and the
    // iterator does not enter linked folders by default.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += fs::is_regular_file(entry.symlink_status()) ? 1 : 0;
    return count;
}

} // namespace

TEST(FileSystem, ExistenceOfFilesFoldersAndWildcards)
{
    TempFolder temp;
    temp.write("Track [Remix].MP3", "x");
    fs::create_directory(temp / "sub");
    // One path with the expected answers: whether it exists, literally or as a pattern, and
    // whether it is a folder.
    struct Case {
        std::string path;
        bool exists;
        bool folder;
    } cases[] = {
        {temp / "Track [Remix].MP3", true, false},   // brackets are literal, not a set
        {temp / "sub", true, true},
        {temp / "sub/", true, true},                 // one trailing separator is ignored
        {temp / "missing.mp3", false, false},
        {temp / "*.mp3", true, false},               // wildcards match without regard to case
        {temp / "Track ?Remix].*", true, false},
        {temp / "*.wav", false, false},
        {"", false, false},
    };
    // The ZBString and the C string variant have to agree on each path.
    for (const Case& c : cases) {
        EXPECT_EQ(fileExists(ZBString(c.path)), c.exists) << c.path;
        EXPECT_EQ(fileExistsA(c.path.c_str()), c.exists) << c.path;
        EXPECT_EQ(isDirectory(ZBString(c.path)), c.folder) << c.path;
    }
    EXPECT_FALSE(fileExistsA(nullptr));
}

TEST(FileSystem, CompanionLookupIgnoresCaseButPrefersTheLiteralName)
{
    TempFolder temp;
    // Only the lower-case file exists at first, so the lookup must fall back to ignoring case and
    // return the name as it is on disk. This needs a case-sensitive file system: elsewhere the
    // second write would replace this file instead of adding one.
    temp.write("song.cdg", "g");
    ZBString found;
    ASSERT_TRUE(findFileNoCase(ZBString(temp / "SONG.CDG"), &found));
    EXPECT_EQ(found.toStdString(), temp / "song.cdg");
    temp.write("SONG.CDG", "G");
    ASSERT_TRUE(findFileNoCase(ZBString(temp / "SONG.CDG"), &found));
    EXPECT_EQ(found.toStdString(), temp / "SONG.CDG");
    EXPECT_FALSE(findFileNoCase(ZBString(temp / "other.cdg"), &found));
}

TEST(FileSystem, CreateAndDeleteReportWhatTheSystemDid)
{
    TempFolder temp;
    EXPECT_TRUE(createDirectory(ZBString(temp / "new")));
    EXPECT_FALSE(createDirectory(ZBString(temp / "new")));          // already there
    EXPECT_FALSE(createDirectory(ZBString(temp / "a/b")));          // parents are not made
    const std::string file = temp.write("f.txt", "x");
    EXPECT_TRUE(deleteFile(ZBString(file)));
    EXPECT_FALSE(deleteFile(ZBString(file)));
    EXPECT_FALSE(removeFile(file.c_str()));
    EXPECT_FALSE(removeFile(nullptr));
}

TEST(FileSystem, ReadFileToBuffer)
{
    TempFolder temp;
    // The explicit length keeps the zero byte and what follows it, which proves that the reader
    // goes by file size and not by a terminator.
    const std::string text = temp.write("t.txt", std::string("ab\0cd", 5));
    char* buffer = nullptr;
    int length = -1;
    ASSERT_TRUE(readFileToBuffer(text.c_str(), &buffer, &length));
    EXPECT_EQ(length, 5);
    // Reads one byte more than the reported length: the buffer carries an extra terminating zero
    // that is not counted in length.
    EXPECT_EQ(std::string(buffer, 6), std::string("ab\0cd\0", 6));
    // The caller owns the buffer and releases it with free, not delete.
    free(buffer);

    const std::string empty = temp.write("empty.txt", "");
    // An empty file is refused here just like a missing one or a folder; readRegularFile, in
    // contrast, accepts empty files.
    const std::string refused[] = {empty, temp / "missing.txt", temp.path()};
    for (const std::string& path : refused) {
        // A junk pointer shows that failure sets the buffer to null, so a caller never frees or
        // reads a stale value.
        buffer = reinterpret_cast<char*>(1);
        EXPECT_FALSE(readFileToBuffer(path.c_str(), &buffer, &length)) << path;
        EXPECT_EQ(buffer, nullptr);
    }
    EXPECT_FALSE(readFileToBuffer(nullptr, &buffer, nullptr));
}

// Files named from outside open only when regular: a pipe without a writer, a socket, a device
// (also behind a link named like a track) and a folder are refused at once, each with one line.
TEST(FileSystem, OnlyRegularFilesOpenAndEveryRefusalSaysWhyOnce)
{
    TempFolder temp;
    const std::string regular = temp.write("song.mp3", "ID3");
    const std::string pipe = temp / "pipe.mp3";
    // Opening a pipe for reading normally blocks until a writer appears, so a plain open would
    // hang the test here.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const std::string zero = temp / "zero.mp3";
    fs::create_symlink("/dev/zero", zero);
    const std::string socketPath = temp / "socket.mp3";
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding creates the socket's entry in the file system, which is all this test needs; nobody
    // ever connects.
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string folder = temp / "folder.mp3";
    fs::create_directory(folder);

    struct Case {
        std::string path;
        const char* kind;
    };
    for (const Case& c : {Case{pipe, "a named pipe"}, Case{zero, "a device"}, Case{socketPath, "a socket"},
                          Case{folder, "a folder"}}) {
        SCOPED_TRACE(c.path);
        const std::string line = "refused to open track '" + c.path + "': it is " + c.kind;
        // Covers reading, read-write and a create-and-truncate write, since each kind of open must
        // be refused in the same way.
        for (int flags : {O_RDONLY, O_RDWR, O_WRONLY | O_CREAT | O_TRUNC}) {
            testing::internal::CaptureStderr();
            EXPECT_EQ(openRegularFile(c.path.c_str(), flags, "track"), -1);
            // A refusal reports EINVAL, which lets callers tell it from a missing file, reported
            // as ENOENT further down. It is checked at once, before other calls can change errno.
            EXPECT_EQ(errno, EINVAL);
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_NE(log.find(line), std::string::npos) << log;
            // The first and the last occurrence are at the same place only if the line was logged
            // exactly once.
            EXPECT_EQ(log.find(line), log.rfind(line)) << "one line per refusal";
        }
        testing::internal::CaptureStderr();
        EXPECT_FALSE(isRegularFile(c.path.c_str(), "track"));
        // Preset so that the check below proves a refused read empties the string instead of
        // leaving old content in it.
        std::string bytes = "kept";
        EXPECT_FALSE(readRegularFile(c.path.c_str(), bytes, 1 << 20, "track"));
        EXPECT_TRUE(bytes.empty());
        char* buffer = nullptr;
        EXPECT_FALSE(readFileToBuffer(c.path.c_str(), &buffer));
        EXPECT_EQ(openRegularFileStream(c.path.c_str(), "rb", "track"), nullptr);
        // Discards the messages of the calls above. The capture has to end here because googletest
        // allows only one at a time, and the next round starts its own.
        testing::internal::GetCapturedStderr();
    }
    close(listening);

    const int fd = openRegularFile(regular.c_str(), O_RDONLY, "track");
    ASSERT_GE(fd, 0);
    // The descriptor must come back without O_NONBLOCK, whatever flags were needed to open it
    // without hanging.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads of the file block as usual";
    close(fd);
    EXPECT_TRUE(isRegularFile(regular.c_str(), "track"));
    const std::string made = temp / "new.bin";
    const int created = openRegularFile(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, "stripe", 0600);
    ASSERT_GE(created, 0);
    close(created);
    // The last argument is the mode of a newly created file: 0600 gives the owner read and write
    // and nobody else anything.
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(openRegularFile((temp / "missing").c_str(), O_RDONLY, "track"), -1);
    EXPECT_EQ(errno, ENOENT);

    // Whole files: an empty one reads as nothing, one beyond the limit is refused.
    std::string bytes;
    // The limit is inclusive: three bytes pass with a limit of 3 and are refused with a limit of
    // 2.
    EXPECT_TRUE(readRegularFile(regular.c_str(), bytes, 3, "track"));
    EXPECT_EQ(bytes, "ID3");
    EXPECT_FALSE(readRegularFile(regular.c_str(), bytes, 2, "track"));
    EXPECT_TRUE(readRegularFile(temp.write("empty", "").c_str(), bytes, 2, "track"));
    EXPECT_TRUE(bytes.empty());
}

TEST(FileSystem, ListingIsSortedWithoutRegardToCaseAndHidesDotEntries)
{
    TempFolder temp;
    temp.write("b.txt", "");
    temp.write("A.txt", "");
    temp.write(".hidden", "");
    fs::create_directory(temp / "c");
    using Seen = std::vector<std::pair<std::string, bool>>;
    // The pattern "*" matches names that start with a dot as well, and the entries "." and ".."
    // are not reported.
    EXPECT_EQ(listAll(temp.path(), "*"),
              (Seen{{".hidden", false}, {"A.txt", false}, {"b.txt", false}, {"c", true}}));
    // A trailing separator on the folder makes no difference, and the upper-case pattern still
    // finds the lower-case extensions.
    EXPECT_EQ(listAll(temp.path() + "/", "*.TXT"), (Seen{{"A.txt", false}, {"b.txt", false}}));
    EXPECT_TRUE(listAll(temp.path(), "*.wav").empty());
    // A missing folder must overwrite this junk pointer with null, so that freeing the list
    // afterwards cannot touch an invalid address.
    ZBFileList* list = reinterpret_cast<ZBFileList*>(1);
    EXPECT_FALSE(findFirstFile(ZBString(temp / "missing"), ZBString("*"), &list, nullptr, nullptr));
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(findNextFile(nullptr, nullptr, nullptr));
}

TEST(FileSystem, FolderContentTests)
{
    TempFolder temp;
    fs::create_directories(temp / "only/sub");
    // The folder now holds a subfolder and .DS_Store, and neither counts as a file. Only a.wav,
    // written later, changes the answer.
    temp.write("only/.DS_Store", "");
    EXPECT_FALSE(folderHasFiles(ZBString(temp / "only")));
    EXPECT_TRUE(folderHasSubfolders(ZBString(temp / "only")));
    temp.write("only/a.wav", "");
    EXPECT_TRUE(folderHasFiles(ZBString(temp / "only/")));
    EXPECT_FALSE(folderHasSubfolders(ZBString(temp / "only/sub")));
    EXPECT_FALSE(folderHasFiles(ZBString(temp / "missing")));
}

TEST(FileSystem, CopyFolderTopLevelOrRecursive)
{
    TempFolder temp;
    temp.write("src/a.txt", "A");
    temp.write("src/deep/b.txt", "B");
    temp.write("flat/a.txt", "old");

    // Without recursion only the files directly in src are copied. The target may exist already,
    // and files of the same name in it are replaced.
    EXPECT_TRUE(copyFolder(ZBString(temp / "src"), ZBString(temp / "flat"), false));
    EXPECT_EQ(TempFolder::read(temp / "flat/a.txt"), "A");          // replaced
    EXPECT_FALSE(fs::exists(temp / "flat/deep"));

    // The target does not exist yet and is created; trailing separators on either path are
    // accepted.
    EXPECT_TRUE(copyFolder(ZBString(temp / "src/"), ZBString(temp / "tree/"), true));
    EXPECT_EQ(TempFolder::read(temp / "tree/deep/b.txt"), "B");

    EXPECT_FALSE(copyFolder(ZBString(temp / "missing"), ZBString(temp / "x"), true));
    // A target inside its own source is refused before anything is created, since a recursive copy
    // could otherwise keep finding its own output.
    EXPECT_FALSE(copyFolder(ZBString(temp / "src"), ZBString(temp / "src/inner"), true));
    EXPECT_FALSE(fs::exists(temp / "src/inner"));
}

// A special file cannot be copied: the copy must say so, and moving must keep the source of
// whatever did not reach the target.
TEST(FileSystem, MoveByCopyKeepsWhatFailedToCopy)
{
    TempFolder temp;
    temp.write("src/a.txt", "A");
    temp.write("src/deep/b.txt", "B");
    ASSERT_EQ(mkfifo((temp / "src/deep/pipe").c_str(), 0600), 0);

    EXPECT_FALSE(copyFolder(ZBString(temp / "src"), ZBString(temp / "copy"), true));
    // The last argument forces the move to copy and then delete, as it would between file systems;
    // false, used in the next test, allows a rename.
    EXPECT_FALSE(moveFolder(ZBString(temp / "src"), ZBString(temp / "dst"), true));
    EXPECT_EQ(TempFolder::read(temp / "dst/a.txt"), "A");
    EXPECT_EQ(TempFolder::read(temp / "dst/deep/b.txt"), "B");
    EXPECT_FALSE(fs::exists(temp / "src/a.txt"));                    // copied, so removed
    EXPECT_FALSE(fs::exists(temp / "src/deep/b.txt"));
    EXPECT_TRUE(fs::exists(temp / "src/deep/pipe"));                 // not copied, so kept

    fs::remove(temp / "src/deep/pipe");
    temp.write("src/deep/c.txt", "C");
    // With the pipe gone, a second move finishes the job: it merges the remaining files into the
    // existing target and then removes the source.
    EXPECT_TRUE(moveFolder(ZBString(temp / "src"), ZBString(temp / "dst"), true));
    EXPECT_FALSE(fs::exists(temp / "src"));
    EXPECT_EQ(TempFolder::read(temp / "dst/deep/c.txt"), "C");
}

TEST(FileSystem, MoveByRenameLeavesNoSourceBehind)
{
    TempFolder temp;
    temp.write("src/a.txt", "A");
    temp.write("src/deep/b.txt", "B");
    // The target already exists with a file of the same name, so the move has to merge into it and
    // replace that file.
    temp.write("dst/a.txt", "old");
    EXPECT_TRUE(moveFolder(ZBString(temp / "src"), ZBString(temp / "dst"), false));
    EXPECT_FALSE(fs::exists(temp / "src"));
    EXPECT_EQ(TempFolder::read(temp / "dst/a.txt"), "A");
    EXPECT_EQ(TempFolder::read(temp / "dst/deep/b.txt"), "B");
    // The source went away with the first move, so repeating the call fails and leaves the target
    // as it is.
    EXPECT_FALSE(moveFolder(ZBString(temp / "src"), ZBString(temp / "dst"), false));
    EXPECT_FALSE(moveFolder(ZBString(temp / "dst"), ZBString(temp / "dst/inside"), false));
}

TEST(FileSystem, RemovingAFolderNeverFollowsLinksOutOfIt)
{
    TempFolder temp;
    temp.write("keep/precious.txt", "P");
    temp.write("doomed/a/b.txt", "");
    // The link leads out of the doomed folder. Removal has to delete the link itself and leave the
    // linked folder's content alone.
    fs::create_directory_symlink(temp / "keep", temp / "doomed/link");
    EXPECT_TRUE(removeFolderRecursive(ZBString(temp / "doomed/")));
    EXPECT_FALSE(fs::exists(temp / "doomed"));
    EXPECT_EQ(TempFolder::read(temp / "keep/precious.txt"), "P");
    // A folder that is not there counts as removed, unlike deleteFile, which reports false for a
    // missing file.
    EXPECT_TRUE(removeFolderRecursive(ZBString(temp / "never-there")));
}

// Links inside a moved or copied folder travel as links: the folders they point at (outside,
// or an ancestor of the source) are neither copied nor emptied.
TEST(FileSystem, MovingAndCopyingFoldersCarryLinksAsLinks)
{
    TempFolder temp;
    temp.write("outside/precious.txt", "P");
    temp.write("src/a.txt", "A");
    fs::create_directory_symlink(temp / "outside", temp / "src/out");
    fs::create_symlink(temp / "outside/precious.txt", temp / "src/file-link");
    // Points at an ancestor of src: code that followed it would find src again below it and
    // descend without end.
    fs::create_directory_symlink(temp.path(), temp / "src/up");
    // A relative target must be carried over unchanged. It still resolves from copy and dst,
    // because both lie beside src.
    fs::create_directory_symlink("../outside", temp / "src/relative");

    // The copy comes first because the move takes the source away.
    EXPECT_TRUE(copyFolder(ZBString(temp / "src"), ZBString(temp / "copy"), true));
    EXPECT_TRUE(moveFolder(ZBString(temp / "src"), ZBString(temp / "dst"), true));
    EXPECT_FALSE(fs::exists(temp / "src"));
    EXPECT_EQ(TempFolder::read(temp / "outside/precious.txt"), "P");
    for (const char* folder : {"copy", "dst"}) {
        const std::string base = temp / folder;
        EXPECT_EQ(TempFolder::read(base + "/a.txt"), "A") << folder;
        EXPECT_EQ(fs::read_symlink(base + "/out"), fs::path(temp / "outside")) << folder;
        EXPECT_EQ(fs::read_symlink(base + "/file-link"), fs::path(temp / "outside/precious.txt")) << folder;
        EXPECT_EQ(fs::read_symlink(base + "/up"), fs::path(temp.path())) << folder;
        EXPECT_EQ(fs::read_symlink(base + "/relative"), fs::path("../outside")) << folder;
    }
    // A followed link would have put further copies of precious.txt or a.txt below copy or dst and
    // raised this count.
    EXPECT_EQ(filesBelow(temp.path()), 3u);  // precious.txt and the two a.txt, nothing nested
}

TEST(FileSystem, DriveListFromTheMountTable)
{
    TempFolder temp;
    const std::string mounts = temp.write("mounts",
        "/dev/sda1 / ext4 rw 0 0\n"
        "proc /proc proc rw 0 0\n"
        "/dev/sr0 /media/u/AUDIO\\040CD iso9660 ro 0 0\n"
        "/dev/sdb1 /run/media/u/STICK vfat rw 0 0\n"
        "/dev/sdc1 /mnt/backup ext4 rw 0 0\n"
        "/dev/sdc1 /mnt/backup ext4 rw 0 0\n"
        "/dev/sdd1 /srv/data ext4 rw 0 0\n");
    // Five drives result from seven lines plus the home folder: the root, home, the CD, the stick
    // and the backup disk. The proc mount and /srv/data are left out, and the repeated backup line
    // counts once. The getters below read the list that this call fills, so it has to run first.
    ASSERT_EQ(refreshDriveListFrom(mounts.c_str(), "/home/u"), 5);
    struct Expected {
        const char* name;
        const char* root;
        int kind;
    } expected[] = {
        {"/", "/", kZBDriveKindOther},
        {"u", "/home/u/", kZBDriveKindOther},
        {"AUDIO CD", "/media/u/AUDIO CD/", kZBDriveKindCD},
        {"STICK", "/run/media/u/STICK/", kZBDriveKindOther},
        {"backup", "/mnt/backup/", kZBDriveKindOther},
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(getDriveName(i).toStdString(), expected[i].name);
        EXPECT_EQ(getDriveRoot(i).toStdString(), expected[i].root);
        EXPECT_EQ(getDriveKind(i), expected[i].kind);
    }
    // An index past either end gives -1 as the kind and an empty name instead of reading outside
    // the list.
    EXPECT_EQ(getDriveKind(5), -1);
    EXPECT_EQ(getDriveKind(-1), -1);
    EXPECT_TRUE(getDriveName(5).isEmpty());
    // Reads the mounts of the machine running the test, so only a lower bound can be expected.
    EXPECT_GE(refreshDriveList(), 1);
}

namespace {

// Entry names are stored exactly as given, which lets tests include "..", absolute paths and
// backslashes; a name ending in a slash stands for a folder. A failed ASSERT in here leaves only
// this helper, and the calling test goes on.
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::vector<ZipFixtureEntry> fixture;
    for (const auto& [name, content] : entries)
        fixture.push_back({name, content});
    ASSERT_TRUE(writeZipFixture(path, fixture));
}

} // namespace

TEST(FileSystem, UnzipReportsTheGraphicsFileAndRefusesEscapingEntries)
{
    TempFolder temp;
    const std::string archive = temp / "song.zip";
    // The first four entries would land outside the target. With backslashes read as separators,
    // the fourth climbs from samples/inner to the folder above samples. They are skipped, while
    // the rest is unpacked and the call still succeeds.
    writeZip(archive, {
        {"../escaped.txt", "x"},
        {"/tmp/absolute.txt", "x"},
        {"C:\\windows.txt", "x"},
        {"inner\\..\\..\\backslashed.txt", "x"},
        {"Song.mp3", "audio"},
        {"extras/", ""},
        {"extras/notes.txt", "n"},
        {"Song.CDG", "graphics"},
    });
    fs::create_directory(temp / "samples");
    char result[kZBUnzipResultSize] = "junk";
    ASSERT_TRUE(unzipWithExternalTool(archive.c_str(), (temp / "samples/").c_str(), nullptr, result));
    // The graphics file is reported even though the audio file comes earlier in the archive.
    EXPECT_STREQ(result, "Song.CDG");
    EXPECT_EQ(TempFolder::read(temp / "samples/Song.mp3"), "audio");
    EXPECT_EQ(TempFolder::read(temp / "samples/Song.CDG"), "graphics");
    EXPECT_EQ(TempFolder::read(temp / "samples/extras/notes.txt"), "n");
    EXPECT_FALSE(fs::exists(temp / "escaped.txt"));
    EXPECT_FALSE(fs::exists(temp / "backslashed.txt"));
    EXPECT_FALSE(fs::exists("/tmp/absolute.txt"));

    const std::string audioOnly = temp / "audio.zip";
    writeZip(audioOnly, {{"readme/", ""}, {"track.mp3", "a"}});
    // This target folder does not exist beforehand and is created. With no graphics file present
    // the result names the track, not the folder entry before it.
    ASSERT_TRUE(unzipWithExternalTool(audioOnly.c_str(), (temp / "out").c_str(), nullptr, result));
    EXPECT_STREQ(result, "track.mp3");
}

TEST(FileSystem, UnzipFailures)
{
    TempFolder temp;
    const std::string evil = temp / "evil.zip";
    writeZip(evil, {{"../../x.txt", "x"}});
    const std::string notZip = temp.write("plain.zip", "this is not an archive");
    char result[kZBUnzipResultSize] = "junk";
    // The only entry is refused, so nothing is unpacked and the call fails. The result must then
    // be empty instead of keeping the preset text.
    EXPECT_FALSE(unzipWithExternalTool(evil.c_str(), temp.path().c_str(), nullptr, result));
    EXPECT_STREQ(result, "");
    EXPECT_FALSE(unzipWithExternalTool(notZip.c_str(), temp.path().c_str(), nullptr, result));
    EXPECT_FALSE(unzipWithExternalTool((temp / "missing.zip").c_str(), temp.path().c_str(), nullptr, result));
    EXPECT_FALSE(unzipWithExternalTool(nullptr, temp.path().c_str(), nullptr, result));
}

TEST(FileSystem, UnzipKeepsAGoodFileWhenALaterEntryOfTheSameNameIsDamaged)
{
    TempFolder temp;
    const std::string archive = temp / "twice.zip";
    writeZip(archive, {{"Song.mp3", "good audio"}});
    // A wrong checksum only shows once the data has been unpacked, so writing straight to the
    // final name would already have destroyed the good Song.mp3.
    ASSERT_TRUE(appendEntryWithBadCrc(archive, "Song.mp3", "damaged audio"));
    ASSERT_TRUE(appendEntryWithBadCrc(archive, "Other.mp3", "damaged too"));
    char result[kZBUnzipResultSize] = "";
    // Damaged entries do not fail the whole archive as long as something usable was unpacked.
    ASSERT_TRUE(unzipWithExternalTool(archive.c_str(), (temp / "out").c_str(), nullptr, result));
    EXPECT_STREQ(result, "Song.mp3");
    EXPECT_EQ(TempFolder::read(temp / "out/Song.mp3"), "good audio");
    EXPECT_FALSE(fs::exists(temp / "out/Other.mp3"));
    EXPECT_EQ(filesBelow(temp / "out"), 1u);  // no partial file left beside it
}

// A small archive that would fill the disk, or one with more entries than any package has, is
// refused, and what was written before the limit was hit is removed again.
TEST(FileSystem, UnzipRefusesArchivesBeyondItsLimits)
{
    TempFolder temp;
    const std::string bomb = temp / "bomb.zip";
    writeZip(bomb, {{"Song.cdg", "graphics"},
                    {"deep/er/zeros.mp3", std::string(40u << 20, '\0')}});  // 40 MB from ~40 KB
    // Makes sure the archive really is small: 40 MB of zeros from less than 200 KB is a ratio
    // above 200 to 1.
    ASSERT_LT(fs::file_size(bomb), 200u << 10);
    char result[kZBUnzipResultSize] = "junk";
    EXPECT_FALSE(unzipWithExternalTool(bomb.c_str(), (temp / "bomb").c_str(), nullptr, result));
    EXPECT_STREQ(result, "");
    // Song.cdg and the folders deep/er must be gone as well; only the empty target folder may
    // remain.
    EXPECT_TRUE(fs::is_empty(temp / "bomb"));

    const std::string crowded = temp / "crowded.zip";
    std::vector<std::pair<std::string, std::string>> entries;
    // Counts from 0 through 10,000, which makes 10,001 entries. They are all empty, so the refusal
    // can only come from their number and not from their size.
    for (int i = 0; i <= 10000; ++i)
        entries.emplace_back("f" + std::to_string(i), "");
    writeZip(crowded, entries);
    EXPECT_FALSE(unzipWithExternalTool(crowded.c_str(), (temp / "crowded").c_str(), nullptr, result));
    EXPECT_TRUE(fs::is_empty(temp / "crowded"));
}

TEST(FileSystem, OpenFileWithModes)
{
    TempFolder temp;
    FILE* file = openFile(ZBString(temp / "w.bin"), ZBString("wb"));
    ASSERT_NE(file, nullptr);
    fputs("data", file);
    fclose(file);
    // Append mode must keep the existing content, so "more" ends up after "data".
    file = openFile(ZBString(temp / "w.bin"), ZBString("a+b"));
    ASSERT_NE(file, nullptr);
    fputs("more", file);
    fclose(file);
    EXPECT_EQ(TempFolder::read(temp / "w.bin"), "datamore");
    // The parent folder does not exist, and the failure comes back as a null stream.
    EXPECT_EQ(openFile(ZBString(temp / "none/x"), ZBString("rb")), nullptr);
}
