/*
 * Drives the library's background worker and the list import and export code with real files in a
 * temporary folder. The worker tests queue files, folders, dropped names or playlists on a list,
 * wait through an observer until the worker has notified, then compare the list's names and the
 * database records. Refused input is checked through the lines written to stderr, so the capture
 * has to start before the queuing. A stopped worker does not come back within its process, so the
 * stop tests run in a child process. The audio comes from ffmpeg and sox, which must be installed.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <fstream>
#include <sstream>
#include <thread>

#include "database/libraryFileAdd.h"
#include "database/mediaFileTypes.h"
#include "database/trackKeyText.h"
#include "tests/database/LibraryTestSupport.h"
#include "tests/support/OpenFiles.h"

namespace {

namespace fs = std::filesystem;

// Counts the entry notifications a list sends and lets the test wait for them.
class WaitingObserver : public ZBNotifyListRefresh {
public:
    // Registers at once, so make it before queuing anything whose notification is to be counted.
    // The list must outlive the observer, because the destructor calls it again.
    explicit WaitingObserver(ZBList* watched) : list(watched) { list->addObserver(this); }
    ~WaitingObserver() override { list->removeObserver(this); }
    void notify(int code) override
    {
        std::lock_guard guard(mutex);
        if (code == 0)
            ++count;
        // Wakes the waiters for every code, not just 0, since waitUntil judges a condition of its
        // own that need not depend on count.
        changed.notify_all();
    }
    // Waits until count reaches n (a generous bound so a loaded machine never fails it).
    bool waitFor(int n)
    {
        std::unique_lock guard(mutex);
        // Returns at once when count has already reached n, so a notification that came before the
        // wait is not lost. The count never goes back: a test that waits again passes the running
        // total, such as waitFor(3) and later waitFor(4).
        return changed.wait_for(guard, std::chrono::seconds(60), [&] { return count >= n; });
    }
    // Waits until done() holds, judged after each notification.
    bool waitUntil(const std::function<bool()>& done)
    {
        std::unique_lock guard(mutex);
        // The condition runs with this observer's mutex held, so it must not call seen or waitFor,
        // which would lock the same mutex a second time.
        return changed.wait_for(guard, std::chrono::seconds(60), done);
    }
    int seen()
    {
        std::lock_guard guard(mutex);
        return count;
    }

private:
    ZBList* list;
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

// On failure the returned text carries the whole command, so the comparing EXPECT or ASSERT prints
// what broke. The shell splits the command, which is why callers put paths in single quotes.
std::string run(const std::string& command)
{
    return std::system(command.c_str()) == 0 ? "" : "failed: " + command;
}

// One tagged tone per process, copied under the names the tests need.
const std::string& taggedMp3()
{
    // The static's initializer runs ffmpeg at the first call only; later calls copy the finished
    // file. Its folder is not a test's root, so the tone outlives the TearDown that removes root.
    static const std::string path = [] {
        // mkdtemp writes the chosen name over the X letters, so this must be a writable array and
        // not a string constant.
        char folder[] = "/tmp/norvik-worker-XXXXXX";
        const std::string made = std::string(mkdtemp(folder)) + "/tagged.mp3";
        EXPECT_EQ(run("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=duration=1 -metadata artist='Tag Artist' "
                      "-metadata title='Tag Title' -metadata genre=Rock '" + made + "'"),
                  "");
        return made;
    }();
    return path;
}

class LibraryWorkerTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        char folder[] = "/tmp/norvik-worker-XXXXXX";
        // The closing slash belongs to root: tests append relative names directly, and names()
        // cuts off exactly root.size() characters.
        root = std::string(mkdtemp(folder)) + "/";
    }
    void TearDown() override
    {
        LibraryTest::TearDown();
        fs::remove_all(root);
    }
    std::string file(const std::string& relative)
    {
        const std::string path = root + relative;
        fs::create_directories(fs::path(path).parent_path());
        // Overwriting lets a test ask for the same relative name again, as the loop in
        // OneFileIsOneRecordHoweverItIsAdded does in each round.
        fs::copy_file(taggedMp3(), path, fs::copy_options::overwrite_existing);
        return path;
    }
    // The file names of the list's entries, relative to root.
    std::vector<std::string> names(ZBList* list)
    {
        std::vector<std::string> out;
        for (const ZBListItem& item : list->getItems()) {
            TZBDatabaseTrack rec;
            EXPECT_TRUE(db().getTrack(item.id, &rec));
            // Relies on the stored name starting with root: with root "/tmp/r/" the name
            // "/tmp/r/A/b.mp3" becomes "A/b.mp3". A name shorter than root would make substr
            // throw.
            out.push_back(rec.tags[TAG_FILENAME].toStdString().substr(root.size()));
        }
        return out;
    }
    std::string root;
};

TEST_F(LibraryWorkerTest, FolderWalksGoDepthFirstAndReadTags)
{
    file("A/b.mp3");
    file("A/c.mp3");
    file("A/D/e.mp3");
    // The link leads back to its own parent, so a walk that followed it without noticing would
    // list the files of A again.
    fs::create_directory_symlink(root + "A", root + "A/loop");
    ZBList* deep = makeList("deep");
    ZBList* flat = makeList("flat");
    WaitingObserver deepSeen(deep), flatSeen(flat);
    deep->addFolder(ZBString(root + "A"), true);
    flat->addFolder(ZBString(root + "A"), false);
    ASSERT_TRUE(deepSeen.waitFor(1));
    ASSERT_TRUE(flatSeen.waitFor(1));
    EXPECT_EQ(names(deep), (std::vector<std::string>{"A/D/e.mp3", "A/b.mp3", "A/c.mp3"}));
    EXPECT_EQ(names(flat), (std::vector<std::string>{"A/b.mp3", "A/c.mp3"}));
    // A walk sends one entry notification for the whole folder, here one for three files. That is
    // why waitFor(1) is enough before the names are compared.
    EXPECT_EQ(deepSeen.seen(), 1);
    // Both walks meet b.mp3 and c.mp3, yet the count stays at three because the two lists share
    // the records.
    EXPECT_EQ(db().getTrackCount(), 3);

    TZBDatabaseTrack rec;
    ASSERT_TRUE(db().findTrack(-1, ZBString(root + "A/b.mp3"), &rec));
    EXPECT_EQ(rec.tags[TAG_ARTIST].toStdString(), "Tag Artist");
    EXPECT_EQ(rec.tags[TAG_TITLE].toStdString(), "Tag Title");
    // The tone's genre text Rock arrives as a number, its place in the ID3v1 genre table.
    EXPECT_EQ(rec.gnr1, 17);
    EXPECT_EQ(rec.mediatype, 0);
    EXPECT_EQ(rec.sr, 44100);
    // Exactly one second means the encoder's padding is not counted: 44100 samples are no whole
    // number of 1152-sample MP3 frames, and the 39 frames needed to hold them would last about
    // 1019 ms.
    EXPECT_EQ(rec.duration_ms, 1000);
    EXPECT_EQ(rec.size, static_cast<int64_t>(fs::file_size(root + "A/b.mp3")));
    // MP3 bit rates end at 320 kbit/s, so a value above 1000 can only be in bits per second.
    EXPECT_GT(rec.bitRate, 1000);
    EXPECT_GT(rec.dtAdded, 0);
}

TEST_F(LibraryWorkerTest, SingleFilesQueueByKind)
{
    const std::string known = file("known.mp3");
    // The record exists before its file is queued, with an artist other than the one in the file's
    // tags. The later check for "Kept" would fail if queuing a known file overwrote it.
    const int knownId = addTrack(known, "Kept", "As Is");
    const std::string twice = file("twice.mp3");
    // This copy and song.mp4 hold the same MP3 data as the others, so only their names can make
    // the worker treat them differently.
    const std::string video = file("clip.avi");
    const std::string mp4 = file("song.mp4");
    std::ofstream(root + "notes.txt") << "not audio";
    ZBList* list = makeList();
    WaitingObserver seen(list);
    for (const std::string& path : {known, twice, twice, video, mp4, root + "notes.txt"})
        list->addFile(ZBString(path));
    // Refused files notify too: six names are queued and six notifications come, though just four
    // entries result.
    ASSERT_TRUE(seen.waitFor(6));
    EXPECT_EQ(names(list), (std::vector<std::string>{"known.mp3", "twice.mp3", "twice.mp3", "song.mp4"}));
    const std::vector<ZBListItem> items = list->getItems();
    EXPECT_EQ(items[0].id, knownId);
    // Queuing one file twice gives two entries that point at one record.
    EXPECT_EQ(items[1].id, items[2].id);
    TZBDatabaseTrack rec;
    ASSERT_TRUE(db().getTrack(knownId, &rec));
    EXPECT_EQ(rec.tags[TAG_ARTIST].toStdString(), "Kept");
    EXPECT_EQ(db().findTrackId(-1, ZBString(video)), -1);

    // A deck loads a video straight away.
    db().addFile(ZBString(video), list);
    // Read without waiting: the database's addFile has the record and the entry in place when it
    // returns, while the list's addFile leaves the work to the worker.
    const int videoId = db().findTrackId(-1, ZBString(video));
    ASSERT_GE(videoId, 0);
    EXPECT_EQ(list->getItems().back().id, videoId);
    ASSERT_TRUE(db().getTrack(videoId, &rec));
    EXPECT_EQ(rec.mediatype, 1);
}

TEST_F(LibraryWorkerTest, DeletedListGetsNothingFromItsWalk)
{
    fs::create_directories(root + "many");
    // Many files make it likely that the walk is still under way when its list is deleted.
    for (int i = 0; i < 2000; ++i)
        std::ofstream(root + "many/" + std::to_string(i) + ".mp3", std::ios::binary) << "noise";
    file("other/x.mp3");
    // Made without makeList because the test deletes this list itself; a pointer left in owned
    // would be deleted again in TearDown.
    ZBList* doomed = ZBList::create(ZBString("doomed"), true, 0, 0);
    ZBList* other = makeList("other");
    WaitingObserver otherSeen(other);
    doomed->addFolder(ZBString(root + "many"), true);
    other->addFolder(ZBString(root + "other"), true);
    ZBList::unregister(doomed);
    delete doomed;
    // This folder was queued behind the doomed one, so its notification shows that the worker
    // outlived the deletion and went on.
    ASSERT_TRUE(otherSeen.waitFor(1));
    EXPECT_EQ(names(other), (std::vector<std::string>{"other/x.mp3"}));
}

TEST_F(LibraryWorkerTest, StopEndsTheWalkForGood)
{
    fs::create_directories(root + "many");
    for (int i = 0; i < 2000; ++i)
        std::ofstream(root + "many/" + std::to_string(i) + ".mp3", std::ios::binary) << "noise";
    file("x.mp3");
    // The stop is for good: it runs in a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test binary again for the child and runs this test from its
    // beginning, so the child has its own root with the same files, and its own worker thread. The
    // verdict travels as the exit status: 0 when the count stayed as it was after the stop, 1 when
    // something was still added.
    EXPECT_EXIT(
        {
            ZBList* list = makeList("last");
            list->addFolder(ZBString(root + "many"), true);
            // How soon the stop returns is the next test's matter; here only what follows counts.
            db().stopWorker();
            const int entries = list->getCount();
            list->addFile(ZBString(root + "x.mp3"));   // dropped: the worker has ended
            list->addFolder(ZBString(root), true);
            std::_Exit(list->getCount() == entries ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A named pipe would hold the worker until someone writes to it and /dev/zero never ends: in a
// folder walk and as named files they are refused with one line each and the rest goes on.
TEST_F(LibraryWorkerTest, PipesSocketsAndDevicesAreRefusedAndTheRestIsAdded)
{
    fs::create_directories(root + "F");
    // The leading letters sort the pipe, the device and the socket ahead of the good file, so a
    // walk in name order reaches "d good.mp3" only by getting past all three.
    ASSERT_EQ(mkfifo((root + "F/a pipe.mp3").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", root + "F/b zero.mp3");
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (root + "F/c socket.mp3").c_str());
    // Binding is what creates the socket file in the folder. The descriptor stays open until the
    // worker has been through.
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    file("F/d good.mp3");
    ZBList* list = makeList();
    WaitingObserver seen(list);
    testing::internal::CaptureStderr();
    list->addDroppedNames({ZBString(root + "F")});
    list->addFile(ZBString(root + "F/a pipe.mp3"));
    db().addFile(ZBString(root + "F/b zero.mp3"), list);   // a deck's own load
    // The two are the dropped folder and the queued pipe. The result is kept and asserted later,
    // because a failing ASSERT here would leave the test with stderr still captured.
    const bool notified = seen.waitFor(2);
    const std::string log = testing::internal::GetCapturedStderr();
    close(listening);
    ASSERT_TRUE(notified);
    EXPECT_EQ(names(list), (std::vector<std::string>{"F/d good.mp3"}));
    EXPECT_EQ(db().getTrackCount(), 1);
    const auto count = [&log](const std::string& text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    // Twice, because the pipe is met once in the folder walk and once as a named file.
    EXPECT_EQ(count("refused to open track '" + root + "F/a pipe.mp3': it is a named pipe"), 2u) << log;
    EXPECT_EQ(count("refused to open track '" + root + "F/b zero.mp3': it is a device"), 1u) << log;
    // The device is also met twice, but under two messages: the walk refuses it as a track, like
    // the pipe and the socket, and the deck's load refuses it as a tag file.
    EXPECT_EQ(count("refused to open tag file '" + root + "F/b zero.mp3': it is a device"), 1u) << log;
    EXPECT_EQ(count("refused to open track '" + root + "F/c socket.mp3': it is a socket"), 1u) << log;
}

// Stopping never waits for the file the worker is reading, however long reading it would take:
// here a sparse file of zeros named like a track, which the tag reader and the decoder would scan
// for minutes. The stop returns with the file let go; how soon is BM_StopWhileTheWorkerReadsAHugeFile's
// matter.
TEST_F(LibraryWorkerTest, StopDoesNotWaitForTheFileTheWorkerReads)
{
    const std::string big = root + "zeros.mp3";
    ASSERT_TRUE(makeHugeZeroTrack(big));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child waits until the big file is open, so that the stop falls in the middle of the
    // read; a stop before that would prove nothing. Exit status 2 means the file was not seen open
    // within 30 seconds, 1 that it was still open after the stop, and 0 that it was let go. The
    // alarm kills the child by a signal, which does not match ExitedWithCode(0) either.
    EXPECT_EXIT(
        {
            // A stop that reads the file to its end is ended here instead of by ctest.
            alarm(120);
            ZBList* list = makeList("big");
            list->addFile(ZBString(big));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!processHoldsOpen(big) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            if (!processHoldsOpen(big))
                std::_Exit(2);
            db().stopWorker();
            std::_Exit(processHoldsOpen(big) ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(LibraryWorkerTest, AnUntaggedFileIsNamedByItsFileNameAndMeasuredExactly)
{
    // 48 kHz and a length of no whole number of milliseconds at 44.1 kHz.
    const std::string path = root + "Band - Song.wav";
    ASSERT_EQ(run("sox -n -r 48000 -c 2 -b 16 '" + path + "' synth 1.23456 sine 440 gain -6"), "");
    // Asks soxi for the length really written, since the requested one is not exact: 1.23456
    // seconds at 48000 Hz would be 59258.88 samples, and a file holds whole samples.
    FILE* soxi = popen(("soxi -D '" + path + "'").c_str(), "r");
    ASSERT_NE(soxi, nullptr);
    double seconds = 0;
    ASSERT_EQ(fscanf(soxi, "%lf", &seconds), 1);
    pclose(soxi);
    ZBList* list = makeList();
    WaitingObserver seen(list);
    list->addFile(ZBString(path));
    ASSERT_TRUE(seen.waitFor(1));
    ASSERT_EQ(list->getCount(), 1);
    TZBDatabaseTrack rec;
    ASSERT_TRUE(db().findTrack(-1, ZBString(path), &rec));
    // The file has no tags of its own, so artist and title come from the two sides of " - " in its
    // name, without the extension.
    EXPECT_EQ(rec.tags[TAG_ARTIST].toStdString(), "Band");
    EXPECT_EQ(rec.tags[TAG_TITLE].toStdString(), "Song");
    // Taking the 48 kHz samples for 44.1 kHz would give about 1344 ms instead of 1235, far outside
    // the one millisecond allowed.
    EXPECT_NEAR(rec.duration_ms, seconds * 1000.0, 1.0);
    EXPECT_EQ(rec.tags[TAG_TIME].toStdString(), formatTrackTime(rec.duration_ms).toStdString());
    EXPECT_EQ(rec.sr, 48000);
    EXPECT_EQ(rec.size, static_cast<int64_t>(fs::file_size(path)));
    EXPECT_EQ(rec.mediatype, 0);
    EXPECT_GT(rec.dtAdded, 0);
}

// Names from other programs that are no playable file add nothing and each says so once.
TEST_F(LibraryWorkerTest, NamesThatPlayNothingAddNothingAndSayWhyOnce)
{
    std::ofstream(root + "notes.txt") << "not audio";
    {
        std::ofstream corrupt(root + "corrupt.mp3", std::ios::binary);
        // The fixed seed gives the same bytes on every run. The mask clears the top bit of each
        // byte, and an MPEG frame begins with 0xFF, so no frame start can turn up by chance.
        std::mt19937 random(7);
        for (int i = 0; i < 20000; ++i)
            corrupt.put(static_cast<char>(random() & 0x7f));   // never a frame sync
    }
    const std::string looped = file("L/x.mp3");
    fs::create_directory_symlink(root + "L", root + "L/back");
    ZBList* list = makeList();
    WaitingObserver seen(list);
    testing::internal::CaptureStderr();
    list->addFile(ZBString(root + "notes.txt"));
    list->addFile(ZBString(root + "missing.mp3"));
    list->addFile(ZBString(root + "corrupt.mp3"));
    list->addFolder(ZBString(root + "L"), true);
    // Three single files and one folder make four notifications, although only the folder yields
    // an entry.
    const bool notified = seen.waitFor(4);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(notified);
    EXPECT_EQ(names(list), (std::vector<std::string>{"L/x.mp3"}));
    EXPECT_EQ(db().getTrackCount(), 1);
    auto count = [&log](const std::string& text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("'" + root + "notes.txt' is no audio file"), 1u) << log;
    EXPECT_EQ(count("'" + root + "missing.mp3' does not exist"), 1u) << log;
    EXPECT_EQ(count("no decoder opens '" + root + "corrupt.mp3'"), 1u) << log;
    // The link back to L is reported and not followed, which is why x.mp3 appears once in the
    // list.
    EXPECT_EQ(count("'" + root + "L/back' was walked already"), 1u) << log;
    // The total guards against extra lines: one for each of the four checks above and nothing more
    // from the worker.
    EXPECT_EQ(count("library worker:"), 4u) << log;
}

// The worker never reaches a list that went while its files waited (AddressSanitizer watches).
TEST_F(LibraryWorkerTest, AListDeletedWithFiftyFilesQueuedIsNeverTouched)
{
    const std::string tagged = file("t.mp3");
    const std::string last = file("last.mp3");
    ZBList* doomed = ZBList::create(ZBString("doomed"), true, 0, 0);
    ZBList* other = makeList("other");
    WaitingObserver otherSeen(other);
    for (int i = 0; i < 50; ++i)
        doomed->addFile(ZBString(tagged));
    ZBList::unregister(doomed);
    delete doomed;
    // Queued after the deletion, so its arrival shows that the worker got past the fifty waiting
    // files without needing their list.
    other->addFile(ZBString(last));
    ASSERT_TRUE(otherSeen.waitFor(1));
    EXPECT_EQ(names(other), (std::vector<std::string>{"last.mp3"}));
}

TEST_F(LibraryWorkerTest, DroppedNamesAreWalkedAsFoldersOrAddedAsFilesInOrder)
{
    const std::string single = file("one.mp3");
    file("F/b.mp3");
    file("F/sub/a.mp3");
    ZBList* list = makeList();
    WaitingObserver seen(list);
    list->addDroppedNames({ZBString(root + "F"), ZBString(single), ZBString(root + "gone")});
    ASSERT_TRUE(seen.waitFor(3));   // one notification per name, also for the one that adds nothing
    // Folders come before the files beside them: sub sorts after b.mp3, yet sub/a.mp3 is listed
    // first. Across the dropped names the order of the drop holds, so one.mp3 follows everything
    // from F.
    EXPECT_EQ(names(list), (std::vector<std::string>{"F/sub/a.mp3", "F/b.mp3", "one.mp3"}));
    list->setLocked(true);
    list->addDroppedNames({ZBString(single)});
    list->setLocked(false);
    // Gives the test something to wait for after the locked call. With this file in, the count is
    // 3 + 1 = 4; a name taken under the lock would make it 5.
    list->addFile(ZBString(single));
    ASSERT_TRUE(seen.waitFor(4));
    EXPECT_EQ(list->getCount(), 4);   // the locked list took nothing
}

// Lists saved on Windows start with a byte-order mark and end lines with CR LF; a zero byte or
// a bare "file://" or drive names no file: such lines are left out with one line for all.
TEST(M3uLines, AByteOrderMarkAndLinesThatNameNoFileAreLeftOut)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"mark before a header", "\xEF\xBB\xBF#EXTM3U\r\na.mp3\r\n", {"/lists/a.mp3"}},
        {"mark before the first track", "\xEF\xBB\xBF" "a.mp3\r\nb.mp3", {"/lists/a.mp3", "/lists/b.mp3"}},
        {"mark inside is a name", "a.mp3\n\xEF\xBB\xBF" "b.mp3\n", {"/lists/a.mp3", "/lists/\xEF\xBB\xBF" "b.mp3"}},
        {"zero bytes, empty names",
         std::string("a\0b.mp3\n", 8) + "file://\nFILE://localhost\nC:\nD:\\\\\nfile:///x%00y.mp3\n//\nc.mp3",
         {"/lists/c.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        std::vector<std::string> got;
        for (const ZBString& name : readM3uLines(c.text.data(), c.text.size(), ZBString("/lists/")))
            got.push_back(name.toStdString());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.names);
        if (c.names.size() == 1 && c.text.find("file://") != std::string::npos) {
            EXPECT_NE(log.find("importList: 7 lines name no file"), std::string::npos) << log;
            EXPECT_NE(log.find("the first is line 1"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("name no file"), std::string::npos) << log;
        }
    }
}

TEST(M3uLines, EachLineKindGivesItsPath)
{
    const std::string longLine(2000, 'x');
    const std::string text = "#EXTM3U\r\n#EXTINF:123,Band - Song\n\nx\n/abs/a.mp3\nfile:///abs/b%20c.mp3\r\n"
                             "C:\\x.mp3\nsub\\d.mp3\nbare.mp3\r\n\\\\server\\share\\y.mp3\n" + longLine + ".mp3\nlast.mp3";
    std::vector<std::string> got;
    for (const ZBString& name : readM3uLines(text.data(), text.size(), ZBString("/lists/")))
        got.push_back(name.toStdString());
    // Left out are the two # lines, the empty line, the single x and the line of 2004 characters.
    // In the rest, %20 becomes a space, and a relative name gets the folder in front and its
    // backslashes turned, so sub\d.mp3 becomes /lists/sub/d.mp3. Drive and server paths stay as
    // written. The last line counts although no line end follows it.
    EXPECT_EQ(got, (std::vector<std::string>{"/abs/a.mp3", "/abs/b c.mp3", "C:\\x.mp3", "/lists/sub/d.mp3",
                                             "/lists/bare.mp3", "\\\\server\\share\\y.mp3", "/lists/last.mp3"}));
    // A null pointer with length zero is accepted and gives no names.
    EXPECT_TRUE(readM3uLines(nullptr, 0, ZBString("/")).empty());
}

TEST_F(LibraryWorkerTest, ImportQueuesTheNamedFiles)
{
    const std::string a = file("m/a.mp3");
    file("m/sub/b.mp3");
    // Relative lines are resolved against the playlist's own folder, so sub\b.mp3 means
    // m/sub/b.mp3 under root. The missing file adds no entry and does not make the import fail.
    std::ofstream(root + "m/list.m3u") << "#EXTM3U\n" << a << "\nsub\\b.mp3\r\nmissing.mp3\n";
    // Only a song element with a file name counts here: the other element and the song with an
    // empty name add nothing, leaving one entry from this list.
    std::ofstream(root + "m/list.ndl") << "<?xml version=\"1.0\"?><list><song fnam=\"" << a
                                       << "\"/><other fnam=\"x\"/><song fnam=\"\"/></list>";
    // Well-formed XML whose outer element is playlist instead of list, which is enough for the
    // import to be refused.
    std::ofstream(root + "m/bad.ndl") << "<?xml version=\"1.0\"?><playlist><song fnam=\"" << a << "\"/></playlist>";
    ZBList* list = makeList();
    WaitingObserver seen(list);
    // Two sorted entries are there first, so that the replacing import has both entries and a sort
    // order to clear.
    fill(list, {addTrack("/zz/one.mp3", "b"), addTrack("/zz/two.mp3", "a")});
    list->sort(1, true);
    ASSERT_NE(list->getSortColumn(), 0);
    ASSERT_TRUE(list->importList(ZBString(root + "m/list.m3u"), true));
    // Checked without waiting for the worker: the replacing import has already reset the sort
    // column when it returns, so the queued files keep the playlist's order.
    EXPECT_EQ(list->getSortColumn(), 0);
    ASSERT_TRUE(list->importList(ZBString(root + "m/list.ndl"), false));
    // Waits for the count and not for a number of notifications, since the observer was attached
    // before the list was filled and sorted. Two entries come from the first playlist and one from
    // the second.
    ASSERT_TRUE(seen.waitUntil([list] { return list->getCount() >= 3; }));
    EXPECT_EQ(names(list), (std::vector<std::string>{"m/a.mp3", "m/sub/b.mp3", "m/a.mp3"}));

    testing::internal::CaptureStderr();
    EXPECT_FALSE(list->importList(ZBString(root + "m/bad.ndl"), false));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error: importList: XML not ok"), std::string::npos);
    EXPECT_EQ(list->getCount(), 3);
    // A failed import that was to replace the entries keeps them.
    EXPECT_FALSE(list->importList(ZBString(root + "m/bad.ndl"), true));
    EXPECT_EQ(list->getCount(), 3);
    EXPECT_FALSE(list->importList(ZBString(root + "m/none.m3u"), true));
    EXPECT_EQ(list->getCount(), 3);
    EXPECT_FALSE(list->importList(ZBString(root + "m/none.m3u"), false));
    // A playlist that exists but cannot be read fails; an empty one imports nothing.
    fs::create_directories(root + "m/folder.m3u");
    ASSERT_EQ(mkfifo((root + "m/pipe.m3u").c_str(), 0644), 0);
    std::ofstream(root + "m/empty.m3u").close();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(list->importList(ZBString(root + "m/folder.m3u"), false));
    // Opening a pipe for reading would block until somebody writes to it, so the import has to see
    // what it is before it opens it.
    EXPECT_FALSE(list->importList(ZBString(root + "m/pipe.m3u"), false));
    const std::string refusals = testing::internal::GetCapturedStderr();
    EXPECT_NE(refusals.find("refused to open playlist '" + root + "m/pipe.m3u': it is a named pipe"),
              std::string::npos)
        << refusals;
    EXPECT_FALSE(list->importList(ZBString(root + "m/pipe.m3u"), true));
    EXPECT_EQ(list->getCount(), 3);
    EXPECT_TRUE(list->importList(ZBString(root + "m/empty.m3u"), false));
    EXPECT_EQ(list->getCount(), 3);
    // Reading an empty playlist succeeds, so here the old entries are replaced by none and the
    // count falls from 3 to 0, where the failed imports above left it alone.
    EXPECT_TRUE(list->importList(ZBString(root + "m/empty.m3u"), true));
    EXPECT_EQ(list->getCount(), 0);
    list->setLocked(true);
    // The same playlist was imported without trouble above, so the lock alone causes this refusal.
    EXPECT_FALSE(list->importList(ZBString(root + "m/list.m3u"), false));
}

// Reads in binary so that line ends are compared as written. A file that cannot be opened reads as
// empty text, so assert that the export succeeded before comparing.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(LibraryWorkerTest, ExportsWriteKnownTracksOnly)
{
    TZBDatabaseTrack rec;
    rec.tags[TAG_FILENAME] = ZBString("/m/a.mp3");
    rec.tags[TAG_ARTIST] = ZBString("Say \"Hi\"");
    rec.tags[TAG_TITLE] = ZBString("Tab\there, comma");
    rec.tags[TAG_KEY] = ZBString("Am");   // text only: no key index, so no key column
    rec.tags[TAG_YEAR] = ZBString("1999");
    rec.duration_ms = 61000;
    const int first = db().addTrack(&rec);
    TZBDatabaseTrack keyed;
    keyed.tags[TAG_FILENAME] = ZBString("/m/b.mp3");
    keyed.pitch_key = 1;
    keyed.bgs.push_back(TZBGridSection{});
    keyed.bgs[0].bpm = 127.6;
    const int second = db().addTrack(&keyed);
    ZBList* list = makeList();
    // No record has the id 999999, so the exports have to skip it. The repeated id must come out
    // each time, which makes four known entries out of five.
    fill(list, {first, 999999, second, first, first});

    ASSERT_TRUE(list->exportCsv(ZBString(root + "l.csv")));
    const std::string keyText = trackKeyText(1).toStdString();
    ASSERT_FALSE(keyText.empty());
    // Quotes inside a field are doubled, the tab becomes a space, and the comma stays because the
    // field is quoted. The duration column is empty although duration_ms is 61000.
    const std::string csvA = "\"Say \"\"Hi\"\"\",\"Tab here, comma\",\"\",\"\",\"1999\",\"\",\"\",\"\",\"\",\"\",\"/m/a.mp3\"\n";
    // The key column is filled from pitch_key here, since this record has no key text. The BPM
    // column stays empty in spite of the grid section's 127.6.
    const std::string csvB = "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"" + keyText + "\",\"\",\"/m/b.mp3\"\n";
    EXPECT_EQ(readAll(root + "l.csv"),
              "Artist,Title,Album,TrackNo,Year,Genre,Duration,BPM,Key,Comment,Filename\n" + csvA + csvB + csvA + csvA);
    ASSERT_TRUE(list->exportM3u(ZBString(root + "l.m3u")));
    EXPECT_EQ(readAll(root + "l.m3u"), "/m/a.mp3\n/m/b.mp3\n/m/a.mp3\n/m/a.mp3\n");

    // A limit of 2 cuts the four known entries to two; zero and negative values mean no limit.
    for (const auto& [maxCount, expected] : std::vector<std::pair<int, int>>{{2, 2}, {0, 4}, {-1, 4}}) {
        cJSON* array = ZBList::exportJson(list, maxCount);
        EXPECT_EQ(cJSON_GetArraySize(array), expected) << maxCount;
        cJSON_Delete(array);
    }
    cJSON* array = ZBList::exportJson(list, 0);
    // Element 1 is the second known track, as the unknown id between the two leaves no gap. Its
    // bpm of 127.6 is rounded to 128, and a record without a year gives 0. The item still belongs
    // to the array, while the printed text is the caller's to free.
    char* json = cJSON_PrintUnformatted(cJSON_GetArrayItem(array, 1));
    EXPECT_STREQ(json, "{\"artist\":\"\",\"title\":\"\",\"disc_id\":\"\",\"filename_id\":\"/m/b.mp3\",\"year\":0,"
                       "\"key\":1,\"bpm\":128,\"time\":-1}");
    cJSON_free(json);
    cJSON_Delete(array);

    ZBList* unknown = makeList("unknown");
    // A list with no known track still exports successfully: the CSV holds its header alone and
    // the M3U nothing.
    fill(unknown, {999999});
    ASSERT_TRUE(unknown->exportCsv(ZBString(root + "u.csv")));
    EXPECT_EQ(readAll(root + "u.csv"), "Artist,Title,Album,TrackNo,Year,Genre,Duration,BPM,Key,Comment,Filename\n");
    ASSERT_TRUE(unknown->exportM3u(ZBString(root + "u.m3u")));
    EXPECT_EQ(readAll(root + "u.m3u"), "");
    array = ZBList::exportJson(unknown, 0);
    EXPECT_EQ(cJSON_GetArraySize(array), 0);
    cJSON_Delete(array);
}

TEST_F(LibraryWorkerTest, FullDiskKeepsTheEarlierExport)
{
    ZBList* list = makeList();
    std::vector<int> ids;
    // Each name has at least 44 characters, so 400 of them need over 17000 bytes, well past the
    // limit of 4096 set below.
    for (int i = 0; i < 400; ++i)
        ids.push_back(addTrack("/music/a-rather-long-folder-name/track-" + std::to_string(i) + ".mp3"));
    fill(list, ids);
    std::ofstream(root + "keep.csv") << "earlier";
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // Only the soft limit is lowered. An ordinary process could not raise the hard limit again
    // afterwards.
    small.rlim_cur = 4096;
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write just fails, much as it would on a full disk.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const bool csv = list->exportCsv(ZBString(root + "keep.csv"));
    // The limit holds for the whole process, so it is lifted before the checks, which may
    // themselves write to a log file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(csv);
    // The old content survives only if the export leaves the target alone until its own data has
    // been written in full.
    EXPECT_EQ(readAll(root + "keep.csv"), "earlier");
}

} // namespace

// One file is one library record however it reaches the library: dropped twice, under another
// spelling, then met again in a walk of its folder. The list names it each time. Walked again
// once the file has changed, the record takes the file's new tags and keeps its plays.
TEST_F(LibraryWorkerTest, OneFileIsOneRecordHoweverItIsAdded)
{
    struct Case {
        const char* what;
        std::vector<std::string> drops;   // relative to root
        std::string folder;               // walked last, relative to root
    };
    const Case cases[] = {
        {"same name twice", {"F/a.mp3", "F/a.mp3"}, "F"},
        {"doubled and dot separators", {"F//a.mp3", "F/./a.mp3"}, "F/"},
        {"folder spelt with dot steps", {"F/a.mp3", "./F/a.mp3"}, ".//F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts without records, so the count of one is earned by that round's
        // spelling alone and not left over from the one before.
        db().removeAllTracks();
        file("F/a.mp3");
        ZBList* list = makeList();
        WaitingObserver seen(list);
        int notifications = 0;
        for (const std::string& drop : c.drops) {
            list->addDroppedNames({ZBString(root + drop)});
            ASSERT_TRUE(seen.waitFor(++notifications));
        }
        list->addFolder(ZBString(root + c.folder), false);
        ASSERT_TRUE(seen.waitFor(++notifications));
        EXPECT_EQ(db().getTrackCount(), 1);
        // Two drops and one walk give three entries, all with the id of the single record.
        ASSERT_EQ(list->getCount(), 3);
        const std::vector<ZBListItem> items = list->getItems();
        EXPECT_EQ(items[0].id, items[1].id);
        EXPECT_EQ(items[0].id, items[2].id);
        // The record carries the plain name even in the second case, where the file first arrives
        // as F//a.mp3.
        EXPECT_EQ(names(list)[0], "F/a.mp3");
    }

    // The file changes after a play; the next walk refreshes its one record.
    const std::string track = root + "F/a.mp3";
    // This call accounts for the play count of 1 checked at the end; the refreshed record must not
    // lose it.
    db().updateTrack(ZBString(track), nullptr, -1, true, 0, false, 0, ZBString(), 0, ZBString());
    // The new tone is made outside F and then moved over the old file, so the name stays while
    // tags and size change: two seconds of sound instead of one.
    ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=duration=2 -metadata artist='New Artist' "
                  "-metadata title='Tag Title' '" + root + "new.mp3' && mv '" + root + "new.mp3' '" + track + "'"),
              "");
    ZBList* list = makeList("again");
    WaitingObserver seen(list);
    list->addFolder(ZBString(root + "F"), false);
    ASSERT_TRUE(seen.waitFor(1));
    EXPECT_EQ(db().getTrackCount(), 1);
    TZBDatabaseTrack rec;
    ASSERT_TRUE(db().findTrack(-1, ZBString(track), &rec));
    EXPECT_EQ(rec.tags[TAG_ARTIST].toStdString(), "New Artist");
    EXPECT_EQ(rec.size, static_cast<int64_t>(fs::file_size(track)));
    EXPECT_EQ(rec.playCount, 1);
}
