// The iTunes library reader, its import question and its browser plugin, on property lists
// generated here.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/ZBDialogAnswers.h"
#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "database/ZBBrowserListData_iTunes.h"
#include "database/ZBBrowserPluginMakers.h"
#include "database/ZBBrowserPluginiTunes.h"
#include "database/ZBITunesLibrary.h"
#include "tests/common/TempFolder.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/LargeListFiles.h"
#include "tests/support/ProcessUsage.h"
#include "tests/database/ITunesPlist.h"
#include "tests/database/LibraryTestSupport.h"
#include "tests/support/ServiceTestServer.h"

namespace {

using namespace itunes_plist;

// Tracks 10 .. 15 and the playlists of the tables below.
std::string sampleLibrary()
{
    // Track 12 is written ahead of 10 and 11, while the tests expect the rows by ascending Track
    // ID, so a reader that kept the file's order would fail. The last dict has no Track ID and
    // must not become a seventh track. These ids, names and locations are repeated in the
    // playlists and in the expected tables, so they have to change together.
    const std::string tracks =
        track(12, text("Name", "Second") + text("Artist", "Band") + integer("Total Time", 4000000) +
                      integer("Rating", 80) + integer("Size", 5000000) + integer("Year", 1999) +
                      integer("Track Number", 3) + integer("BPM", 128) + text("MusicalKey", "Am") +
                      text("Genre", "Rock") + text("Location", "file:///home/u/A%20B.mp3") +
                      text("Persistent ID", "AAA") + flag("Explicit")) +
        track(10, text("Name", "Radio") + text("Track Type", "URL") + text("Persistent ID", "PID10") +
                      text("Location", "http://radio.invalid/stream")) +
        track(11, text("Name", "Streamed") + flag("Apple Music") + text("Track Type", "Remote") +
                      text("Persistent ID", "PID11")) +
        track(13, text("Name", "No file") + text("Persistent ID", "PID13")) +
        track(14, text("Name", "Clamped") + integer("Rating", 150) + integer("Year", 99999999999LL) +
                      text("Location", "file://localhost/music/c.mp3")) +
        track(15, text("Name", "From Windows") + text("Location", "file:///C:/Music/A%20B.mp3")) +
        "<dict>" + text("Name", "No id") + "</dict>";
    // Seven playlists, of which Party, Recent and Music are expected to be kept. The other four
    // are the one flagged Master, the one flagged Folder (it is empty as well), the one with
    // Visible set to false and the one without a Name. Party names track 12 twice and also 99, an
    // id that no track has.
    const std::string playlists =
        playlist(text("Name", "Library") + flag("Master") + integer("Playlist ID", 1), {10, 11, 12}) +
        playlist(text("Name", "Party") + integer("Playlist ID", 2) + text("Playlist Persistent ID", "P2"), {12, 99, 12, 14}) +
        playlist(text("Name", "Recent") + key("Smart Info") + "<data>AAAA</data>" + integer("Playlist ID", 3), {13}) +
        playlist(text("Name", "Music") + integer("Distinguished Kind", 4) + integer("Playlist ID", 4), {14}) +
        playlist(text("Name", "Crates") + flag("Folder") + integer("Playlist ID", 5), {}) +
        playlist(text("Name", "Hidden") + flag("Visible", false) + integer("Playlist ID", 6), {12}) +
        playlist(integer("Playlist ID", 7), {12});
    return plist(tracks, playlists);
}

// GoogleTest makes a new fixture object for each test, so the folder and the queued answers start
// fresh. The library instance, the preferences, the dialog handler and the environment belong to
// the whole process and would carry over, so SetUp and TearDown reset them by hand.
class ITunesLibraryTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The import test compares captions with English words such as "Add music", so the
        // language is fixed here.
        ASSERT_TRUE(loadLanguageFile(ZBString(NORVIK_SOURCE_DIR "/resources/languages/english.xml")));
        // Both variables point into the temporary folder before anything searches for a library.
        // Otherwise the search could find the real library or the desktop settings of whoever runs
        // the tests, and the expected paths would differ from machine to machine.
        setenv("HOME", (temp / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (temp / "home/.config").c_str(), 1);
        setDialogHandler(&answers);
        // Drops an instance that an earlier test may have left, so that the library is read again
        // from this test's file.
        ZBITunesLibrary::forgetInstanceForTesting();
    }
    void TearDown() override
    {
        // The instance and the handler are released while the fixture still exists: the handler
        // was given the address of a member, which is gone once the test object is destroyed.
        ZBITunesLibrary::forgetInstanceForTesting();
        setDialogHandler(nullptr);
        deletePreferences();
        unsetenv("XDG_CONFIG_HOME");
        LibraryTest::TearDown();
    }

    // The file as the program's library file, named by the preference.
    std::string useLibrary(const std::string& content)
    {
        const std::string path = temp.write("iTunes Library.xml", content);
        loadPreferences();
        // The preference wins over the folder search, so the file is used although it lies outside
        // the searched home folder. Tests call this before anything asks for the shared library
        // instance.
        getPreferences()->setString("ITunesLibraryXml", path.c_str(), false, ZBPreferences::Program);
        return path;
    }

    // The row's library record.
    static TZBDatabaseTrack recordAt(ZBList* list, int row)
    {
        // The list row supplies only an id and the rest comes from the database, so a check
        // through this helper also proves that loading the playlist stored the track there. A row
        // that cannot be read gives a default record, and the caller's comparison then fails.
        ZBListItem item(-1);
        TZBDatabaseTrack record;
        if (list->getItemAt(row, &item))
            db().getTrack(item.id, &record);
        return record;
    }
    static std::vector<std::string> listFiles(ZBList* list)
    {
        std::vector<std::string> files;
        for (int row = 0; row < list->getCount(); ++row)
            files.push_back(recordAt(list, row).tags[TAG_FILENAME].toStdString());
        return files;
    }

    TempFolder temp;
    // Plays the user: it hands out the answers a test has queued and keeps the questions that were
    // asked, for checking afterwards.
    ZBDialogAnswerProvider answers;
};

TEST_F(ITunesLibraryTest, TracksBecomeLibraryRecordsWithTheirLocationsStatesAndTexts)
{
    ZBITunesLibrary library(ZBString(temp.write("lib.xml", sampleLibrary())));
    ASSERT_TRUE(library.loaded);
    EXPECT_EQ(library.tracks.size(), 6u) << "the dict without a Track ID is dropped";
    ZBList* list = makeList();
    // The index -1 asks for the whole library instead of one kept playlist.
    ASSERT_TRUE(library.loadPlaylist(list, -1));

    struct Row {
        const char* file;
        int32_t ostatus;
        const char* title;
    };
    const Row expected[] = {
        {"itunespid://PID10", 4, "Radio"},     // a stream: its store id, not its address
        {"itunespid://PID11", 7, "Streamed"},  // an Apple Music track not bought
        {"/home/u/A B.mp3", 0, "Second"},
        {"itunespid://PID13", 0, "No file"},   // a file track without a location
        {"/music/c.mp3", 0, "Clamped"},
        {"/C:/Music/A B.mp3", 0, "From Windows"},   // kept as it is: a file not found here
    };
    ASSERT_EQ(list->getCount(), 6);
    for (int row = 0; row < 6; ++row) {
        const TZBDatabaseTrack record = recordAt(list, row);
        EXPECT_EQ(record.tags[TAG_FILENAME].toStdString(), expected[row].file) << row;
        EXPECT_EQ(record.ostatus, expected[row].ostatus) << row;
        EXPECT_EQ(record.tags[TAG_TITLE].toStdString(), expected[row].title) << row;
    }
    // Row 2 is track 12, the one with nearly every field filled in.
    const TZBDatabaseTrack second = recordAt(list, 2);
    // 4000000 ms are 4000 s, that is 66 minutes and 40 seconds; the minutes run past 59 because
    // the text has no hours.
    EXPECT_EQ(second.tags[TAG_TIME].toStdString(), "66:40");
    EXPECT_EQ(second.duration_ms, 4000000);
    // Ratings come as 0 to 100 and are kept as stars, 20 points each: 80 gives 4.0.
    EXPECT_EQ(second.rating, 4.0f);
    EXPECT_EQ(second.size, 5000000);
    EXPECT_EQ(second.tags[TAG_YEAR].toStdString(), "1999");
    EXPECT_EQ(second.tags[TAG_TRACK].toStdString(), "3");
    EXPECT_EQ(second.tags[TAG_BPM].toStdString(), "128");
    EXPECT_EQ(second.pitch_key, getKeyFromText("Am"));
    EXPECT_GT(second.gnr1, -1) << "Rock has an ID3v1 genre number";
    EXPECT_TRUE(second.isExplicit);
    EXPECT_EQ(second.mediatype, 0);
    const TZBDatabaseTrack clamped = recordAt(list, 4);
    // The 150 in the file counts as 100, which makes 5 stars and not 7.5.
    EXPECT_EQ(clamped.rating, 5.0f) << "a rating above 100 is clamped";
    EXPECT_EQ(clamped.tags[TAG_YEAR].toStdString(), "") << "a number beyond 32 bits counts as absent";
}

TEST_F(ITunesLibraryTest, OnlyNamedVisiblePlaylistsAreKeptAndTheirItemsKeepOrderAndRepeats)
{
    ZBITunesLibrary library(ZBString(temp.write("lib.xml", sampleLibrary())));
    ASSERT_TRUE(library.loaded);
    std::vector<std::string> names;
    for (const ZBITunesPlaylist& kept : library.playlists)
        names.push_back(kept.name.toStdString());
    // The kept playlists stay in file order, and the one with Smart Info gets a suffix on its
    // name. Their positions here, 0 to 2, are the indices that loadPlaylist takes.
    EXPECT_EQ(names, (std::vector<std::string>{"Party", "Recent (smart list)", "Music"}));
    EXPECT_EQ(library.playlists[0].persistentId.toStdString(), "P2");

    ZBList* list = makeList();
    // The 0 is the position among the kept playlists, not a Playlist ID: Party has the Playlist ID
    // 2.
    ASSERT_TRUE(library.loadPlaylist(list, 0));
    EXPECT_EQ(listFiles(list), (std::vector<std::string>{"/home/u/A B.mp3", "/home/u/A B.mp3", "/music/c.mp3"}))
        << "the repeated item twice, the unknown id 99 passed over";
    // Three playlists are kept, so 3 is one past the last. A bad index and a null list are both
    // answered with false.
    EXPECT_FALSE(library.loadPlaylist(list, 3));
    EXPECT_FALSE(library.loadPlaylist(nullptr, 0));
}

TEST_F(ITunesLibraryTest, ARecordAlreadyInTheLibraryKeepsItsAnalysisButTakesTheITunesTexts)
{
    TZBDatabaseTrack mine;
    // This has to equal the decoded Location of track 12, since the path is what the two records
    // have in common.
    mine.tags[TAG_FILENAME] = ZBString("/home/u/A B.mp3");
    mine.tags[TAG_TITLE] = ZBString("Old title");
    // BPM, time and key differ from the iTunes values (128, 66:40 and Am), so the checks below
    // show which side won for each field.
    mine.tags[TAG_BPM] = ZBString("125.0");
    mine.tags[TAG_TIME] = ZBString("03:00");
    mine.duration_ms = 180000;
    mine.pitch_key = getKeyFromText("C");
    mine.mediatype = 0;
    const int id = db().addTrack(&mine);
    ASSERT_GE(id, 0);

    ZBITunesLibrary library(ZBString(temp.write("lib.xml", sampleLibrary())));
    ZBList* list = makeList();
    ASSERT_TRUE(library.loadPlaylist(list, 0));
    const TZBDatabaseTrack record = recordAt(list, 0);
    // The same id means that the existing record was updated and no second one was added for the
    // file.
    EXPECT_EQ(record.id, id);
    EXPECT_EQ(record.tags[TAG_TITLE].toStdString(), "Second");
    EXPECT_EQ(record.tags[TAG_ARTIST].toStdString(), "Band");
    EXPECT_EQ(record.tags[TAG_BPM].toStdString(), "125.0");
    EXPECT_EQ(record.tags[TAG_TIME].toStdString(), "03:00");
    EXPECT_EQ(record.duration_ms, 180000);
    EXPECT_EQ(record.pitch_key, getKeyFromText("C"));
    // No rating was set on the record above, so the 4.0 can only come from the 80 in the iTunes
    // file.
    EXPECT_EQ(record.rating, 4.0f);
}

TEST_F(ITunesLibraryTest, TheFileIsFoundByThePreferenceTheDesktopsMusicFolderOrTheHomeFolder)
{
    const std::string home = temp / "home/";
    struct Case {
        const char* name;
        std::string userDirs;     // the desktop's user-dirs settings, "" for none
        std::string existing;     // a file made before the search, "" for none
        std::string expected;
    };
    // The first and third cases create no file and still expect a path, the one that can be named
    // when nothing is found. In the settings, $HOME is replaced by the home folder, an absolute
    // path is taken as it is and the comment line is skipped. The last case also covers the second
    // file name, "iTunes Music Library.xml".
    const Case cases[] = {
        {"nothing there: the last candidate", "", "", home + "Music/iTunes Library.xml"},
        {"the first candidate that exists", "", home + "Music/iTunes/iTunes Library.xml",
         home + "Music/iTunes/iTunes Library.xml"},
        {"the desktop's music folder", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", "", home + "Tunes/iTunes Library.xml"},
        {"an absolute music folder", "# comment\nXDG_MUSIC_DIR=\"" + home + "Abs\"\n",
         home + "Abs/iTunes Music Library.xml", home + "Abs/iTunes Music Library.xml"},
    };
    for (const Case& c : cases) {
        // Files and settings of the previous case have to go, or the search could find them again.
        std::filesystem::remove_all(home);
        if (!c.userDirs.empty())
            temp.write("home/.config/user-dirs.dirs", c.userDirs);
        // The expected paths are absolute while temp.write takes a path inside its folder, so the
        // folder's path and the slash behind it (the + 1) are cut off.
        if (!c.existing.empty())
            temp.write(c.existing.substr(temp.path().size() + 1), "x");
        EXPECT_EQ(findITunesLibraryXml().toStdString(), c.expected) << c.name;
    }
    loadPreferences();
    // No file is made at this path: the preference is returned without a search and without a
    // check that the file exists.
    getPreferences()->setString("ITunesLibraryXml", "/elsewhere/lib.xml", false, ZBPreferences::Program);
    EXPECT_EQ(findITunesLibraryXml().toStdString(), "/elsewhere/lib.xml");

    // Nothing found: the reader says so with the path it tried, and answers as an empty library.
    deletePreferences();
    std::filesystem::remove_all(home);
    // The message is expected from the first question to the library, so capturing has to start
    // before that call.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(iTunesIsLoaded());
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("iTunesIsOK = 0 (xml='" + home + "Music/iTunes Library.xml')"), std::string::npos)
        << logged;
    EXPECT_EQ(iTunesGetPlaylistCount(), 0);
    ZBString name;
    // Starts at 7 so that the -1 below must have been written by the failing call. The name is
    // likewise set to "-" and not left empty.
    int32_t id = 7;
    EXPECT_FALSE(iTunesGetPlaylistInfo(0, &name, &id));
    EXPECT_EQ(name.toStdString(), "-");
    EXPECT_EQ(id, -1);
}

TEST_F(ITunesLibraryTest, FilesThatAreNoITunesLibraryLoadNothingAndSayWhy)
{
    // Four ways to fail, each a step further into the document: text that breaks off, a root other
    // than plist, a plist without a dict, and a dict with nothing in it. The last two give the
    // same message.
    const struct {
        const char* content;
        const char* line;
    } cases[] = {
        {"<plist><dict><key>Tracks</key>", "parseITunesXML - XML not parsed successfully"},
        {"<?xml version=\"1.0\"?><dict></dict>", "parseITunesXML - XML root node not OK"},
        {"<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", "parseITunesXML - XML root dict not found"},
        {"<?xml version=\"1.0\"?><plist version=\"1.0\"><dict></dict></plist>", "parseITunesXML - XML root dict not found"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        // The constructor does the reading, so only this line needs to lie between the start and
        // the end of capturing.
        ZBITunesLibrary library(ZBString(temp.write("broken.xml", c.content)));
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(library.loaded) << c.content;
        EXPECT_NE(logged.find(c.line), std::string::npos) << logged;
        // Each failure is expected to log two messages, the specific reason and this general one.
        EXPECT_NE(logged.find("error: iTunes XML parsing"), std::string::npos) << logged;
        ZBList* list = makeList();
        // Asking a failed library for all its tracks gives false and leaves the list as it was.
        EXPECT_FALSE(library.loadPlaylist(list, -1));
        EXPECT_EQ(list->getCount(), 0);
    }
}

// The file is read track by track: a large library costs the tracks kept, not many times the file.
TEST_F(ITunesLibraryTest, ALargeLibraryCostsTheMemoryOfItsTracksNotOfItsFile)
{
    constexpr int kTracks = 100000;
    constexpr double kPeakGrowthLimitMb = 250.0;
    const std::string path = temp / "large.xml";
    ASSERT_TRUE(large_list_files::writeITunesLibrary(path, kTracks));
    // The peak is reset only after the file has been written, so neither that work nor an earlier
    // test counts. The growth is then the highest use during reading minus what was resident just
    // before it.
    process_usage::resetPeakResident();
    const double residentBefore = process_usage::residentMb();
    double growthMb = 0.0;
    {
        ZBITunesLibrary library{ZBString(path)};
        // Taken straight after the constructor, so the checks that follow cannot add to the
        // figure.
        growthMb = process_usage::peakResidentMb() - residentBefore;
        ASSERT_TRUE(library.loaded);
        EXPECT_EQ(library.tracks.size(), size_t(kTracks));
        // The tracks are keyed by Track ID, so this index is an id and not a position one past the
        // end.
        EXPECT_EQ(library.tracks[kTracks].texts[TAG_TITLE].toStdString(), "Song number " + std::to_string(kTracks));
        ASSERT_EQ(library.playlists.size(), 1u);
        EXPECT_EQ(library.playlists[0].trackIds.size(), size_t(kTracks));
    }
    EXPECT_LT(growthMb, kPeakGrowthLimitMb) << "peak resident memory grew by " << growthMb << " MB";
}

// Tracks beyond the cap are passed over (logged); the playlists after them are still read.
TEST_F(ITunesLibraryTest, TracksBeyondTheCapAreNotKept)
{
    // Ten more than the cap, so the ids from the cap plus 1 up to this number are the ones to be
    // dropped.
    const int written = int(ZBITunesLibrary::kMaxTracks) + 10;
    const std::string path = temp / "many.xml";
    {
        // Each piece goes straight to the stream, so the whole text is not held in one string. The
        // block closes the file before the library opens it.
        std::ofstream out(path, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << key("Tracks") << "<dict>";
        for (int id = 1; id <= written; ++id)
            out << track(id, "");
        out << "</dict>" << key("Playlists") << "<array>" << playlist(text("Name", "P"), {1, written}) << "</array></dict></plist>";
        // Flushing inside the assertion makes a failed write show up here and not later as a
        // puzzling track count.
        ASSERT_TRUE(out.flush());
    }
    testing::internal::CaptureStderr();
    {
        ZBITunesLibrary library{ZBString(path)};
        ASSERT_TRUE(library.loaded);
        EXPECT_EQ(library.tracks.size(), ZBITunesLibrary::kMaxTracks);
        EXPECT_EQ(library.tracks.count(written), 0u);
        ASSERT_EQ(library.playlists.size(), 1u);
        // The playlist keeps the id of a track that was dropped: ids are not compared with the
        // tracks while reading. Loading passes over unknown ids later, as with 99 in the Party
        // playlist.
        EXPECT_EQ(library.playlists[0].trackIds, (std::vector<int32_t>{1, written}));
    }
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("more than " + std::to_string(ZBITunesLibrary::kMaxTracks) + " tracks"), std::string::npos)
        << logged;
}

TEST_F(ITunesLibraryTest, TheDocumentTypeIsNeverFetchedAndItsEntitiesStayUnexpanded)
{
    ServiceTestServer server;
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const std::string secret = temp.write("secret.txt", "TOPSECRET");
    // The document type names an outside definition on the local test server and an entity that
    // points to a file on disk. A fetch would show up as a request to the server, and an expanded
    // entity would put the file's text into the track title.
    const std::string doctype = "<!DOCTYPE plist SYSTEM \"" + server.baseUrl() + "/x.dtd\" [<!ENTITY secret SYSTEM \"file://" +
                                secret + "\">]>\n";
    const std::string content = plist(track(1, text("Name", "&secret;") + text("Location", "file:///a.mp3")),
                                      playlist(text("Name", "P"), {1}), doctype);
    ZBITunesLibrary library(ZBString(temp.write("entity.xml", content)));
    EXPECT_TRUE(server.requests().empty()) << "the document type was fetched";
    // A document type must not make the file unreadable: the track and its playlist still have to
    // load.
    ASSERT_TRUE(library.loaded);
    ASSERT_EQ(library.tracks.count(1), 1u);
    EXPECT_EQ(library.tracks[1].texts[TAG_TITLE].toStdString().find("TOPSECRET"), std::string::npos)
        << "the entity was expanded";
}

TEST_F(ITunesLibraryTest, TheImportAsksForAPlaylistAndAddsWhatWasChosen)
{
    useLibrary(sampleLibrary());
    struct Case {
        int choice;
        size_t rows;
    };
    // 0: the whole library in Track ID order; 2: the second kept playlist; -1: closed.
    for (const Case c : {Case{0, 6}, Case{2, 1}, Case{-1, 0}}) {
        ZBList* list = makeList();
        ZBDialogAnswer answer;
        answer.choice = c.choice;
        answer.ok = c.choice >= 0;
        // The answer has to be waiting before the dialog function runs, because the question is
        // asked and answered within that call.
        answers.queueAnswer(answer);
        showITunesImportDialog(list);
        EXPECT_EQ(size_t(list->getCount()), c.rows) << c.choice;
    }
    // Holds the questions of all three rounds, one for each run of the loop; the first one is
    // looked at in detail.
    const std::vector<ZBDialogQuestion> asked = answers.questions();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].kind, ZBDialogQuestion::Choice);
    EXPECT_EQ(asked[0].caption, "Add music");
    EXPECT_EQ(asked[0].choices,
              (std::vector<std::string>{"iTunes Library", "Party", "Recent (smart list)", "Music"}));
    EXPECT_EQ(asked[0].selected, 0);
}

TEST_F(ITunesLibraryTest, WithoutALibraryTheImportSaysSo)
{
    // Called for the preference it sets; the returned path is not needed. With the file removed on
    // the next line, the preference names a file that is not there.
    useLibrary("").clear();
    std::filesystem::remove(temp / "iTunes Library.xml");
    showITunesImportDialog(makeList());
    const std::vector<ZBDialogQuestion> asked = answers.questions();
    ASSERT_EQ(asked.size(), 1u);
    // A plain message box is expected, not a choice between no playlists.
    EXPECT_EQ(asked[0].kind, ZBDialogQuestion::Box);
    EXPECT_EQ(asked[0].message, getLanguageText(getTextId("txt_itunes_not_installed")).toStdString());
}

TEST_F(ITunesLibraryTest, ThePluginShowsOneRowPerPlaylistAndFillsAListOnce)
{
    useLibrary(sampleLibrary());
    RecordingBrowserHost host;
    const int32_t browserRoot = host.tree.addNode(ZBBrowserItem{}, true, -1, -1);
    registerITunesBrowserPlugin();
    ZBBrowserPlugins plugins = makeBrowserPlugins(host);
    // The registered makers are not part of the fixture and would still be there for later tests.
    // The plugins made above stay alive in the vector.
    clearBrowserPluginMakers();
    // A borrowed pointer: the plugin belongs to the vector, which has to outlive every use below.
    ZBBrowserPlugin* plugin = plugins[kBrowserPluginPositionITunes].get();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getTypeId(), ZBBrowserPlugin::kTypeITunes);
    EXPECT_EQ(plugin->getDescription().toStdString(), "iTunes plugin");
    EXPECT_STREQ(plugin->getLogoFileName(), "music-logo-128.png");
    // Read before the branch is made, so it comes at once (the browser test waits for one read
    // in the background).
    ZBITunesLibrary::getInstance();
    plugin->createRootNode(browserRoot);

    ZBBrowserTreeNode* root = host.tree.findNode(plugin->getRootNodeId());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->item.name.toStdString(), "iTunes");
    EXPECT_EQ(root->item.icon, 7);
    EXPECT_TRUE(root->item.expandable);
    // The three rows are added during createRootNode, in the order of the kept playlists, and
    // their lists are still empty.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"addList Party kind 11", "addList Recent (smart list) kind 11",
                                                    "addList Music kind 11"}));
    // Activation is given a row number, so the host needs to know which node each row shows: row 0
    // is Party and row 1 is Recent.
    for (const auto& slot : host.slots)
        host.rows.push_back(slot.nodeId);

    plugin->onNodeActivated(0, true, 10, 10);
    EXPECT_EQ(host.slots[0].list->getCount(), 0) << "a right click changes nothing";
    plugin->onNodeActivated(0, false, -1, -1);
    EXPECT_EQ(host.slots[0].list->getCount(), 3);
    auto data = std::dynamic_pointer_cast<ZBBrowserListData_iTunes>(host.slots[0].customData);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->loaded);
    // The data is already marked as loaded, so the second click must leave 3 rows and not add them
    // again to make 6.
    plugin->onNodeActivated(0, false, -1, -1);
    EXPECT_EQ(host.slots[0].list->getCount(), 3) << "filled once";
    plugin->onNodeActivated(1, false, -1, -1);
    EXPECT_EQ(host.slots[1].list->getCount(), 1);
}

TEST_F(ITunesLibraryTest, WithoutALibraryThePluginAddsNoRow)
{
    // The file exists here but cannot be parsed, unlike the import test above, where the file is
    // missing.
    useLibrary("not a plist");
    RecordingBrowserHost host;
    const int32_t browserRoot = host.tree.addNode(ZBBrowserItem{}, true, -1, -1);
    ZBBrowserPluginiTunes plugin(&host);
    plugin.createRootNode(browserRoot);
    // The plugin has made no node at all: its root id stays at -1, and the node added by the test
    // has no children.
    EXPECT_EQ(plugin.getRootNodeId(), -1);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(host.tree.getRoot()->children, nullptr);
}

}  // namespace
