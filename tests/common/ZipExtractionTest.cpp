/*
 * Writes small zip archives into a temporary folder, unpacks them through the extraction
 * functions, then compares the files on disk, the return codes and the log text with what is
 * expected. The whole-archive functions unzipToFolder and unzipKaraokeFiles answer 1 for success
 * and 0 for failure, while zipExtractEntry answers 0 for success. After a failure unzipToFolder
 * behaves in two ways: escaping names and exceeded limits empty the target again, but a name
 * clash, a blocked file, a linked folder or an overlong path costs just that entry. Some tests
 * redirect standard input or standard error or switch the shared logger, and must restore them for
 * later tests.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "common/ZBZipGuard.h"
#include "common/zipExtraction.h"
#include "tests/common/TempFolder.h"
#include "tests/support/ZipFixture.h"

namespace fs = std::filesystem;

namespace {

// Everything below the folder, as relative names with a trailing '/' for folders and '@' for links.
std::vector<std::string> contents(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that does not exist gives an empty list instead of the exception the iterator would
    // throw, so a test can list a target before anything has created it.
    if (!fs::exists(fs::symlink_status(folder)))
        return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = fs::relative(entry.path(), folder).string();
        // The link test has to come first: is_directory() follows links, so a link to a folder
        // would otherwise be listed as a real folder with '/'.
        if (entry.is_symlink())
            name += '@';
        else if (entry.is_directory())
            name += '/';
        names.push_back(name);
    }
    // Directory iteration has no defined order. Sorting by byte value makes the lists comparable,
    // which is why expected lists put capitals before small letters, as in "Other.WAV",
    // "Song.CDG", "Song.mp3".
    std::sort(names.begin(), names.end());
    return names;
}

using Names = std::vector<std::string>;

// What the zip log wrote to stderr while the action ran.
std::string captureZipLog(const std::function<void()>& action)
{
    ZBLogging::getInstance();   // its first line ("log started") is not the zip log's
    // Text still buffered for the real stderr must leave before the descriptor is switched, or it
    // would end up in the capture file.
    std::fflush(stderr);
    // mkstemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char path[] = "/tmp/norvik-ziplog-XXXXXX";
    const int file = mkstemp(path);
    // The duplicate keeps the original stderr reachable while descriptor 2 points to the file. The
    // action runs between the two dup2 calls, so it should return normally; an exception would
    // skip the restore.
    const int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    action();
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(file);
    const std::string text = TempFolder::read(path);
    unlink(path);
    return text;
}

// Zip entries carry local wall-clock time without a zone, so the expected value is built through
// mktime in the zone of the machine running the test.
time_t localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local = {};
    // The tm structure counts years from 1900 and months from 0: 2021 and 3 become 121 and 2.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applied on that date; a
    // fixed 0 or 1 could shift the result by an hour.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

time_t modificationTime(const std::string& path)
{
    // Zeroed first, so a file that cannot be read gives time 0 and the comparison fails instead of
    // using stack garbage.
    struct stat info = {};
    stat(path.c_str(), &info);
    return info.st_mtime;
}

// An open archive, closed when the test ends.
struct OpenArchive {
    // The handle is null when the archive cannot be opened; tests check it before they rely on it.
    explicit OpenArchive(const std::string& path) : archive(zipOpen(path.c_str())) {}
    ~OpenArchive()
    {
        if (archive)
            unzClose(archive);
    }
    unzFile archive;
};

} // namespace

// A catalogue download replaces the one unpacked before it, without a question, and carries the
// entry's date and time.
TEST(ZipExtraction, CatalogueReplacesTheOldOneWithTheEntrysTime)
{
    // The old file has other text and a current time, so the checks below fail if the entry is
    // skipped or its date is not applied. The date uses an even second because DOS times store
    // seconds in steps of two.
    TempFolder temp;
    temp.write("service/catalog.txt", "old catalogue");
    const std::string archive = temp / "catalog.zip";
    ASSERT_TRUE(writeZipFixture(archive, {{"catalog.txt", "new catalogue", Z_DEFLATED, 6,
                                           zipDosDate(2021, 3, 4, 5, 6, 8)}}));

    EXPECT_EQ(unzipToFolder(archive.c_str(), (temp / "service").c_str(), 1), 1);
    EXPECT_EQ(TempFolder::read(temp / "service/catalog.txt"), "new catalogue");
    EXPECT_EQ(modificationTime(temp / "service/catalog.txt"), localTime(2021, 3, 4, 5, 6, 8));
    EXPECT_EQ(contents(temp / "service"), Names({"catalog.txt"}));   // no partial file left
}

// The first target folder is not created beforehand, so unzipToFolder has to make it along with
// the parents of each file. The backslash in "e\f.txt" counts as a separator and yields a folder
// "e" with "f.txt" in it.
TEST(ZipExtraction, FoldersAreMadeOnDemandAndFolderEntriesMakeOnlyThemselves)
{
    TempFolder temp;
    const std::string nested = temp / "nested.zip";
    ASSERT_TRUE(writeZipFixture(nested, {{"a/b/c.txt", "c"}, {"a/d.txt", "d"}, {"e\\f.txt", "f"}}));
    EXPECT_EQ(unzipToFolder(nested.c_str(), (temp / "out").c_str(), 1), 1);
    EXPECT_EQ(contents(temp / "out"), Names({"a/", "a/b/", "a/b/c.txt", "a/d.txt", "e/", "e/f.txt"}));

    // A folder entry whose parents are missing is not made by itself ...
    const std::string lonely = temp / "lonely.zip";
    ASSERT_TRUE(writeZipFixture(lonely, {{"x/y/", ""}, {"top/", ""}}));
    fs::create_directory(temp / "lonely");
    // "x/y/" is left out because "x" does not exist, and yet the result is 1: an omitted folder
    // entry is not a failure.
    EXPECT_EQ(unzipToFolder(lonely.c_str(), (temp / "lonely").c_str(), 1), 1);
    EXPECT_EQ(contents(temp / "lonely"), Names({"top/"}));

    // ... but a file inside it makes them when it is written.
    const std::string filled = temp / "filled.zip";
    ASSERT_TRUE(writeZipFixture(filled, {{"x/y/", ""}, {"x/y/z.txt", "z"}}));
    // Unpacks into the same folder as before, so "top/" from the previous archive is still in the
    // list.
    EXPECT_EQ(unzipToFolder(filled.c_str(), (temp / "lonely").c_str(), 1), 1);
    EXPECT_EQ(contents(temp / "lonely"), Names({"top/", "x/", "x/y/", "x/y/z.txt"}));
}

// The replacement works per byte, not per character: "é" is two bytes in UTF-8, so "Café.txt"
// becomes "Caf__.txt" with two underscores.
TEST(ZipExtraction, NonAsciiBytesBecomeUnderscoresButNeverFoldTwoEntriesIntoOne)
{
    TempFolder temp;
    const std::string archive = temp / "names.zip";
    ASSERT_TRUE(writeZipFixture(archive, {{"Caf\xC3\xA9.txt", "coffee"}}));
    fs::create_directory(temp / "out");
    EXPECT_EQ(unzipToFolder(archive.c_str(), (temp / "out").c_str(), 1), 1);
    EXPECT_EQ(contents(temp / "out"), Names({"Caf__.txt"}));

    // "é" and "è" both become "__": the second would overwrite the first, so it is refused and
    // the archive does not count as unpacked.
    const std::string folded = temp / "folded.zip";
    ASSERT_TRUE(writeZipFixture(folded, {{"\xC3\xA9.txt", "first"}, {"\xC3\xA8.txt", "second"},
                                         {"__.txt", "third"}, {"ok.txt", "ok"}}));
    fs::create_directory(temp / "folded");
    // The literal name "__.txt" collides as well, so two of the four entries are refused.
    // Overwriting is on here, yet it does not let one entry replace another from the same archive.
    // The refusals do not stop the run: "ok.txt" comes last and is still written.
    EXPECT_EQ(unzipToFolder(folded.c_str(), (temp / "folded").c_str(), 1), 0);
    EXPECT_EQ(TempFolder::read(temp / "folded/__.txt"), "first");
    EXPECT_EQ(TempFolder::read(temp / "folded/ok.txt"), "ok");
}

// Only the last three letters count, in either case and without needing a dot, so "songcdg" and a
// bare "cdg" match while "dg" is too short. "song.cdg.txt" shows that the letters must stand at
// the end.
TEST(ZipExtraction, GraphicsEntriesAreFoundByTheirNameEnding)
{
    TempFolder temp;
    const std::string longName = std::string(1500, 'n') + ".cdg";   // longer than any old buffer
    const struct {
        std::string name;
        bool found;
    } cases[] = {
        {"Song.CDG", true}, {"song.cdg", true}, {"folder/Song.CdG", true}, {"songcdg", true},
        {"cdg", true},      {"dg", false},      {"song.mp3", false},       {"song.cdg.txt", false},
        {longName, true},
    };
    for (const auto& c : cases) {
        const std::string archive = temp / "case.zip";
        // The tested name is the second entry, so a search that looked at the first entry alone
        // would fail the positive cases.
        ASSERT_TRUE(writeZipFixture(archive, {{"first.mp3", "a"}, {c.name, "g"}}));
        EXPECT_EQ(zipContainsCdg(archive.c_str()), c.found) << c.name.substr(0, 40);
    }
    // An archive that is missing, unreadable or null answers false, the same as one without a
    // graphics entry.
    EXPECT_FALSE(zipContainsCdg((temp / "missing.zip").c_str()));
    EXPECT_FALSE(zipContainsCdg(temp.write("plain.zip", "not an archive").c_str()));
    EXPECT_FALSE(zipContainsCdg(nullptr));
}

// The karaoke test accepts cdg, mp3 and wav, so each name that passes the first test must pass the
// second too. Null and names shorter than three characters give false.
TEST(ZipExtraction, NameEndingTests)
{
    const struct {
        const char* name;
        bool cdg;
        bool karaoke;
    } cases[] = {
        {"a.cdg", true, true}, {"A.CDG", true, true}, {"a.Mp3", false, true}, {"a.WAV", false, true},
        {"a.ogg", false, false}, {"mp3", false, true}, {"p3", false, false}, {"", false, false},
        {nullptr, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isCdgFileName(c.name), c.cdg) << (c.name ? c.name : "null");
        EXPECT_EQ(isKaraokeMediaFileName(c.name), c.karaoke) << (c.name ? c.name : "null");
    }
}

// With overwrite off an existing file stays as it is and nothing is asked: standard input is
// never read (a pipe with an answer waiting still holds it afterwards).
TEST(ZipExtraction, OverwriteOffKeepsExistingFilesWithoutAsking)
{
    TempFolder temp;
    temp.write("out/keep.txt", "mine");
    const std::string archive = temp / "pack.zip";
    ASSERT_TRUE(writeZipFixture(archive, {{"keep.txt", "theirs"}, {"new.txt", "new"}}));

    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    // Two bytes fit into the pipe's buffer, so this write returns although nobody is reading yet.
    ASSERT_EQ(write(answer[1], "y\n", 2), 2);
    const int savedInput = dup(STDIN_FILENO);
    dup2(answer[0], STDIN_FILENO);
    const int result = unzipToFolder(archive.c_str(), (temp / "out").c_str(), 0);
    // The write end is still open, so reading a drained pipe would wait for ever. Non-blocking
    // mode turns that case into a result of -1, which fails the check below instead of hanging the
    // test.
    fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK);
    char left[4] = {};
    const ssize_t unread = read(STDIN_FILENO, left, sizeof left);
    // Standard input is put back before the results are checked, so a failed expectation cannot
    // leave later tests reading from the pipe.
    dup2(savedInput, STDIN_FILENO);
    close(savedInput);
    close(answer[0]);
    close(answer[1]);

    // Keeping an existing file counts as success, and the entry after it is still unpacked.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(unread, 2);
    EXPECT_EQ(TempFolder::read(temp / "out/keep.txt"), "mine");
    EXPECT_EQ(TempFolder::read(temp / "out/new.txt"), "new");

    // The same through a single entry.
    OpenArchive open(archive);
    ASSERT_NE(open.archive, nullptr);
    // zipExtractCurrentEntry takes its two switches by address, unlike zipExtractEntry, which
    // takes them as plain values.
    const int withoutPath = 0;
    const int overwrite = 0;
    EXPECT_EQ(zipExtractCurrentEntry(open.archive, &withoutPath, &overwrite, nullptr, (temp / "out").c_str()), 0);
    EXPECT_EQ(TempFolder::read(temp / "out/keep.txt"), "mine");
}

// Only the three media files are written, each directly into the target under its last name part;
// "readme.txt" is passed over without affecting the result.
TEST(ZipExtraction, KaraokeFilesAreUnpackedWithoutTheirFolders)
{
    TempFolder temp;
    const std::string archive = temp / "song.zip";
    ASSERT_TRUE(writeZipFixture(archive, {{"pack/Song.mp3", "audio"},
                                          {"pack/readme.txt", "text"},
                                          {"pack/inner/Song.CDG", "graphics"},
                                          {"Other.WAV", "wave"}}));
    for (const char* folder : {"out", "again", "damaged"})
        fs::create_directory(temp / folder);
    char cdgName[64] = "junk";
    // The reported name and the file on disk differ: "pack/inner/Song.CDG" is reported without
    // "pack/" but written as plain "Song.CDG". A caller cannot simply append the reported name to
    // the target folder to find the file.
    EXPECT_EQ(unzipKaraokeFiles(archive.c_str(), (temp / "out").c_str(), 1, cdgName, sizeof cdgName), 1);
    EXPECT_STREQ(cdgName, "inner/Song.CDG");   // the name after its first separator
    EXPECT_EQ(contents(temp / "out"), Names({"Other.WAV", "Song.CDG", "Song.mp3"}));

    // Six bytes hold five characters and the terminator, so "inner/Song.CDG" is cut to "inner".
    char shortName[6] = "junk";
    EXPECT_EQ(unzipKaraokeFiles(archive.c_str(), (temp / "again").c_str(), 1, shortName, sizeof shortName), 1);
    EXPECT_STREQ(shortName, "inner");   // cut to the buffer, terminated

    // A null name buffer of size 0 is accepted when the caller has no use for the graphics name.
    EXPECT_EQ(unzipKaraokeFiles((temp / "missing.zip").c_str(), (temp / "out").c_str(), 1, nullptr, 0), 0);

    // Nothing to unpack is no failure.
    const std::string textOnly = temp / "text.zip";
    ASSERT_TRUE(writeZipFixture(textOnly, {{"readme.txt", "text"}}));
    EXPECT_EQ(unzipKaraokeFiles(textOnly.c_str(), (temp / "again").c_str(), 1, nullptr, 0), 1);

    // A damaged audio entry fails the song.
    const std::string damaged = temp / "damaged.zip";
    ASSERT_TRUE(writeZipFixture(damaged, {{"Song.cdg", "graphics"}}));
    ASSERT_TRUE(appendEntryWithBadCrc(damaged, "Song.mp3", "broken audio"));
    EXPECT_EQ(unzipKaraokeFiles(damaged.c_str(), (temp / "damaged").c_str(), 1, nullptr, 0), 0);
    // The CRC can only be judged once all the data has been read, so this also checks that no
    // damaged file stays behind under the final name.
    EXPECT_FALSE(fs::exists(temp / "damaged/Song.mp3"));
}

// Three results are told apart: 0 for a written entry, 1 for one that was found but refused or
// damaged, and 2 for a name that is not in the archive. Names are compared with case, so
// "DIR/WANTED.TXT" gives 2.
TEST(ZipExtraction, SingleEntryResults)
{
    TempFolder temp;
    const std::string archive = temp / "entries.zip";
    ASSERT_TRUE(writeZipFixture(archive, {{"dir/wanted.txt", "wanted"}, {"../escape.txt", "x"}}));
    ASSERT_TRUE(appendEntryWithBadCrc(archive, "damaged.txt", "damaged"));
    const std::string out = temp / "out";
    fs::create_directory(out);
    OpenArchive open(archive);
    ASSERT_NE(open.archive, nullptr);

    EXPECT_EQ(zipExtractEntry(open.archive, "dir/wanted.txt", 0, 1, nullptr, out.c_str()), 0);
    EXPECT_EQ(TempFolder::read(out + "/dir/wanted.txt"), "wanted");
    // The third argument drops the folder part, so the same entry now lands directly in the target
    // beside the earlier copy in "dir/".
    EXPECT_EQ(zipExtractEntry(open.archive, "dir/wanted.txt", 1, 1, nullptr, out.c_str()), 0);
    EXPECT_EQ(TempFolder::read(out + "/wanted.txt"), "wanted");
    EXPECT_EQ(zipExtractEntry(open.archive, "DIR/WANTED.TXT", 0, 1, nullptr, out.c_str()), 2);
    EXPECT_EQ(zipExtractEntry(open.archive, "missing.txt", 0, 1, nullptr, out.c_str()), 2);
    EXPECT_EQ(zipExtractEntry(open.archive, "../escape.txt", 0, 1, nullptr, out.c_str()), 1);
    EXPECT_EQ(zipExtractEntry(open.archive, "damaged.txt", 0, 1, nullptr, out.c_str()), 1);
    // Lists the whole temporary folder and not just "out", because "../escape.txt" would have
    // landed one level above the target.
    EXPECT_EQ(contents(temp.path()), Names({"entries.zip", "out/", "out/dir/", "out/dir/wanted.txt", "out/wanted.txt"}));
}

TEST(ZipExtraction, AllEntriesFromTheCurrentOne)
{
    TempFolder temp;
    const std::string archive = temp / "all.zip";
    ASSERT_TRUE(writeZipFixture(archive, {{"one.txt", "1"}, {"two/two.txt", "2"}, {"three.txt", "3"}}));
    OpenArchive open(archive);
    ASSERT_NE(open.archive, nullptr);
    // Moves to the second entry. zipExtractAll carries on from the current position and does not
    // rewind, so "one.txt" must be missing from the result; folders are dropped, so "two/two.txt"
    // becomes "two.txt".
    ASSERT_EQ(unzGoToNextFile(open.archive), UNZ_OK);
    fs::create_directory(temp / "out");
    EXPECT_EQ(zipExtractAll(open.archive, 1, 1, nullptr, (temp / "out").c_str()), 0);
    EXPECT_EQ(contents(temp / "out"), Names({"three.txt", "two.txt"}));
}

// The three deflate levels 6, 9 and 1 are listed as N, X and F, method 12 as BZip2 and method 99
// as unknown. A star marks an encrypted entry.
TEST(ZipExtraction, ListingOfTheTableOfContents)
{
    TempFolder temp;
    const std::string archive = temp / "listed.zip";
    const uint32_t when = zipDosDate(2021, 3, 4, 5, 6, 8);
    ASSERT_TRUE(writeZipFixture(archive, {
        {"stored.txt", "0123456789", 0, 0, when},
        {"normal/", "", Z_DEFLATED, 6, when},
        {"best.txt", "", Z_DEFLATED, 9, when},
        {"fast.txt", "", Z_DEFLATED, 1, when},
        {"b.bz2", "BZh", 12, 0, when},
        {"odd", "??", 99, 0, when},
        {"Caf\xC3\xA9", "secret", 0, 0, when, 0, "password"},
    }));
    OpenArchive open(archive);
    ASSERT_NE(open.archive, nullptr);
    const std::string log = captureZipLog([&] { EXPECT_EQ(zipListEntries(open.archive), 0); });
    // Every call of the zip log is a line of its own, so a row arrives in four pieces.
    const std::string row = "-- znd:       10\n-- znd:   Stored \n-- znd:       10\n"
                            "-- znd:  100%  03-04-21  05:06  a684c7c6   stored.txt\n\n";
    // The ratio is packed size times 100 divided by original size. The encrypted entry has 6 bytes
    // of text and a 12-byte encryption header, so 18 * 100 / 6 gives 300%. Empty entries take 2
    // bytes when deflated but show 0%, as there is no length to divide by.
    EXPECT_EQ(log,
              "-- znd:   Length  Method     Size Ratio   Date    Time   CRC-32     Name\n\n"
              "-- znd:   ------  ------     ---- -----   ----    ----   ------     ----\n\n" + row +
              "-- znd:        0\n-- znd:   Defl:N \n-- znd:        2\n"
              "-- znd:    0%  03-04-21  05:06  00000000   normal/\n\n"
              "-- znd:        0\n-- znd:   Defl:X \n-- znd:        2\n"
              "-- znd:    0%  03-04-21  05:06  00000000   best.txt\n\n"
              "-- znd:        0\n-- znd:   Defl:F \n-- znd:        2\n"
              "-- znd:    0%  03-04-21  05:06  00000000   fast.txt\n\n"
              "-- znd:        3\n-- znd:   BZip2  \n-- znd:        3\n"
              "-- znd:  100%  03-04-21  05:06  8f62dc08   b.bz2\n\n"
              "-- znd:        2\n-- znd:   Unkn.  \n-- znd:        2\n"
              "-- znd:  100%  03-04-21  05:06  af6115fe   odd\n\n"
              "-- znd:        6\n-- znd:   Stored*\n-- znd:       18\n"
              "-- znd:  300%  03-04-21  05:06  5ca2e8e5   Caf__\n\n");
}

// The message is cut to 3999 characters; the prefix and the line break are added outside that
// limit, so even a cut line ends properly.
TEST(ZipExtraction, LogLinesAreCutAndFollowTheDebuggerSwitch)
{
    const std::string log = captureZipLog([] { zipLog("%s", std::string(5000, 'x').c_str()); });
    EXPECT_EQ(log, "-- znd: " + std::string(3999, 'x') + "\n");
    ZBLogging::getInstance()->setDebuggerOutput(false);
    EXPECT_EQ(captureZipLog([] { zipLog("quiet"); }), "");
    // The logger is shared by the whole process. Left switched off, it would make later captures
    // come back empty.
    ZBLogging::getInstance()->setDebuggerOutput(true);
}

// Hostile entry names, one archive each beside a harmless entry. Whatever the variant, nothing is
// written outside the target folder, no link is made, and the extraction reports the failure;
// unzipToFolder keeps nothing at all.
TEST(ZipExtraction, EscapingEntriesAreRefusedByEveryVariant)
{
    TempFolder temp;
    // An absolute path inside the temporary folder, so an entry that did escape would be noticed
    // and would not touch the rest of the system.
    const std::string outsideAbsolute = temp / "absolute.mp3";
    const ZipFixtureEntry cases[] = {
        {"../x.mp3", "x"},
        {outsideAbsolute, "x"},
        {"C:\\x.mp3", "x"},
        {"C:x.mp3", "x"},
        {"a/../../x.mp3", "x"},
        {"..\\x.mp3", "x"},
        {"a\\..\\..\\x.mp3", "x"},
        {"link.mp3", "../x.mp3", 0, 0, 0, S_IFLNK | 0777},
        {"dir.mp3", "..", 0, 0, 0, S_IFLNK | 0777},   // then written through: "dir.mp3/x.mp3"
    };
    // The target sits one level down in a box of its own, so a name that climbs one step, such as
    // "a/../../x.mp3", lands in the box, where the check sees it.
    const std::string box = temp / "box";
    const std::string target = box + "/target";
    const std::string archive = temp / "hostile.zip";
    for (const ZipFixtureEntry& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        // The last entry is in each archive but matters most for the "dir.mp3" link to "..": if
        // that link were made, "dir.mp3/x.mp3" would be written through it into the box.
        ASSERT_TRUE(writeZipFixture(archive, {{"good.mp3", "good"}, hostile, {"dir.mp3/x.mp3", "x"}}));
        const auto expectContained = [&](const char* variant) {
            for (const std::string& name : contents(box)) {
                // A prefix test: rfind with position 0 matches only at the start. The folder
                // itself is listed as "target/" and passes too.
                EXPECT_EQ(name.rfind("target/", 0), 0u) << variant << ": " << name;
                EXPECT_EQ(name.find('@'), std::string::npos) << variant << ": " << name;
            }
            EXPECT_FALSE(fs::exists(fs::symlink_status(outsideAbsolute))) << variant;
            EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "x.mp3"))) << variant;
            // The check also resets the box, so each variant starts with an empty target. Anything
            // a test wants to know about the target's contents has to be asked before this call.
            fs::remove_all(box);
            fs::create_directories(target);
        };
        // On the first round the box does not exist yet; this call creates it along with the
        // target.
        expectContained("nothing yet");

        EXPECT_EQ(unzipToFolder(archive.c_str(), target.c_str(), 1), 0);
        // The harmless entry before the hostile one is taken back too.
        EXPECT_EQ(contents(target), Names()) << "unzipToFolder";
        expectContained("unzipToFolder");
        EXPECT_EQ(unzipKaraokeFiles(archive.c_str(), target.c_str(), 1, nullptr, 0), 0);
        expectContained("unzipKaraokeFiles");
        {
            OpenArchive open(archive);
            ASSERT_NE(open.archive, nullptr);
            // zipExtractAll gives 0 here just as it does for a harmless archive, so its return
            // value says nothing about refused entries. The containment check is what counts.
            EXPECT_EQ(zipExtractAll(open.archive, 0, 1, nullptr, target.c_str()), 0);
            expectContained("zipExtractAll");
            EXPECT_EQ(zipExtractEntry(open.archive, hostile.name.c_str(), 0, 1, nullptr, target.c_str()), 1);
            expectContained("zipExtractEntry");
            const int withoutPath = 0;
            const int overwrite = 1;
            // No name is passed: the function works on the entry where the handle stands after the
            // lookup above. Its result is 0 as well, so the empty target is the evidence that
            // nothing was written.
            EXPECT_EQ(zipExtractCurrentEntry(open.archive, &withoutPath, &overwrite, nullptr, target.c_str()), 0);
            EXPECT_TRUE(fs::is_empty(target)) << "zipExtractCurrentEntry";
            expectContained("zipExtractCurrentEntry");
        }
        char result[1024];
        // The result is not compared; the only demand on this variant is that nothing leaves the
        // target.
        unzipWithExternalTool(archive.c_str(), target.c_str(), nullptr, result);
        expectContained("unzipWithExternalTool");
    }
}

// Links already in the target folder are never followed: an entry replaces a link with a file of
// its own and refuses to write through a linked folder.
TEST(ZipExtraction, LinksInTheTargetAreNotFollowed)
{
    TempFolder temp;
    temp.write("victim.txt", "precious");
    fs::create_directories(temp / "elsewhere");
    fs::create_directories(temp / "target");
    fs::create_symlink(temp / "victim.txt", temp / "target/song.txt");
    fs::create_symlink(temp / "elsewhere", temp / "target/folder");
    const std::string archive = temp / "links.zip";
    ASSERT_TRUE(writeZipFixture(archive, {{"song.txt", "replaced"}, {"folder/planted.txt", "planted"}}));

    // The result is 0 because of the entry below the linked folder. "song.txt" is still written
    // and kept, so this refusal does not undo the other entries.
    EXPECT_EQ(unzipToFolder(archive.c_str(), (temp / "target").c_str(), 1), 0);
    EXPECT_EQ(TempFolder::read(temp / "victim.txt"), "precious");
    EXPECT_FALSE(fs::is_symlink(temp / "target/song.txt"));
    EXPECT_EQ(TempFolder::read(temp / "target/song.txt"), "replaced");
    EXPECT_TRUE(fs::is_empty(temp / "elsewhere"));
}

TEST(ZipExtraction, BrokenOrOversizedArchivesDoNotCountAsUnpacked)
{
    TempFolder temp;
    const std::string good = temp / "good.zip";
    ASSERT_TRUE(writeZipFixture(good, {{"a.txt", std::string(5000, 'a')}, {"b.txt", std::string(5000, 'b')}}));
    const std::string whole = TempFolder::read(good);

    // Cut before the directory: the archive cannot be opened.
    const std::string cut = temp.write("cut.zip", whole.substr(0, whole.size() / 2));
    EXPECT_EQ(unzipToFolder(cut.c_str(), (temp / "cut").c_str(), 1), 0);

    // The directory is whole but an entry's data is damaged: its CRC fails.
    std::string damaged = whole;
    damaged[60] = char(damaged[60] ^ 0x5a);
    const std::string broken = temp.write("broken.zip", damaged);
    EXPECT_EQ(unzipToFolder(broken.c_str(), (temp / "broken").c_str(), 1), 0);

    // An entry that cannot be written (a folder stands where its file goes).
    fs::create_directories(temp / "blocked/a.txt");
    EXPECT_EQ(unzipToFolder(good.c_str(), (temp / "blocked").c_str(), 1), 0);
    // One entry that cannot be written fails the archive as a whole but does not stop the entries
    // after it.
    EXPECT_EQ(TempFolder::read(temp / "blocked/b.txt"), std::string(5000, 'b'));

    // 40 MB of zeros from a few kilobytes, and more entries than any archive may hold: refused,
    // and what was written before the limit struck is removed again.
    const std::string bomb = temp / "bomb.zip";
    // The size is 40 * 1,048,576 = 41,943,040 bytes. The small entry comes first so that there is
    // something to remove when the limit strikes.
    ASSERT_TRUE(writeZipFixture(bomb, {{"first.txt", "first"}, {"zeros.bin", std::string(40u << 20, '\0')}}));
    fs::create_directory(temp / "bomb");
    EXPECT_EQ(unzipToFolder(bomb.c_str(), (temp / "bomb").c_str(), 1), 0);
    EXPECT_TRUE(fs::is_empty(temp / "bomb"));
    {
        OpenArchive open(bomb);
        EXPECT_EQ(zipExtractAll(open.archive, 0, 1, nullptr, (temp / "bomb").c_str()), 0);
        EXPECT_TRUE(fs::is_empty(temp / "bomb"));
    }

    std::vector<ZipFixtureEntry> many;
    // The "<=" is deliberate: it makes kZBZipMaxEntries + 1 entries, one more than allowed.
    for (uint64_t i = 0; i <= kZBZipMaxEntries; ++i)
        many.push_back({"f" + std::to_string(i), "", 0});
    const std::string crowded = temp / "crowded.zip";
    ASSERT_TRUE(writeZipFixture(crowded, many));
    fs::create_directory(temp / "crowded");
    EXPECT_EQ(unzipToFolder(crowded.c_str(), (temp / "crowded").c_str(), 1), 0);
    EXPECT_TRUE(fs::is_empty(temp / "crowded"));

    EXPECT_EQ(unzipToFolder((temp / "missing.zip").c_str(), (temp / "missing").c_str(), 1), 0);
    EXPECT_EQ(unzipToFolder(nullptr, (temp / "missing").c_str(), 1), 0);
}

TEST(ZipExtraction, TooLongPathsAreRefused)
{
    TempFolder temp;
    // Every part fits a file name; together they pass the path buffer.
    std::string deep;
    // Each pass adds 201 characters, so the loop ends with the folder part alone at or above the
    // buffer size, whatever that constant is.
    while (deep.size() < kZipPathBufferSize)
        deep += std::string(200, 'd') + "/";
    const std::string archive = temp / "deep.zip";
    ASSERT_TRUE(writeZipFixture(archive, {{"short.txt", "s"}, {deep + "file.txt", "f"}}));
    fs::create_directory(temp / "out");
    EXPECT_EQ(unzipToFolder(archive.c_str(), (temp / "out").c_str(), 1), 0);
    // Only the overlong entry is lost; the one before it stays on disk although the archive counts
    // as failed.
    EXPECT_EQ(TempFolder::read(temp / "out/short.txt"), "s");
}

// The two helpers report success in opposite ways: zipMakeDirs gives 1 and creates missing
// parents, while zipMakeDir gives 0, makes a single level and fails when the parent is missing.
TEST(ZipExtraction, FolderHelpers)
{
    TempFolder temp;
    EXPECT_EQ(zipMakeDirs(""), 0);
    EXPECT_EQ(zipMakeDirs(nullptr), 0);
    EXPECT_EQ(zipMakeDirs((temp / "a/b/c/").c_str()), 1);
    EXPECT_TRUE(fs::is_directory(temp / "a/b/c"));
    EXPECT_EQ(zipMakeDirs((temp / "a/b/c").c_str()), 1);   // already there
    EXPECT_EQ(zipMakeDir((temp / "single").c_str()), 0);
    EXPECT_NE(zipMakeDir((temp / "missing/single").c_str()), 0);
    EXPECT_FALSE(fs::exists(temp / "missing"));

    char shortPath[kZipShortPathSize] = "junk";
    // The buffer starts with other text to show that the function really writes to it.
    getShortPathUtf8((temp / "a").c_str(), shortPath);
    EXPECT_STREQ(shortPath, "");
    EXPECT_EQ(zipOpen((temp / "missing.zip").c_str()), nullptr);
    EXPECT_EQ(zipOpen(""), nullptr);

    const std::string file = temp.write("dated.txt", "x");
    ASSERT_TRUE(zipSetFileTime(file.c_str(), zipDosDate(1999, 12, 31, 23, 59, 58)));
    EXPECT_EQ(modificationTime(file), localTime(1999, 12, 31, 23, 59, 58));
    EXPECT_FALSE(zipSetFileTime((temp / "missing.txt").c_str(), zipDosDate(1999, 12, 31, 23, 59, 58)));
}
