/*
 * Runs the program's real start-up and shutdown inside the test process and checks what a close
 * leaves behind: the order of the log lines, the cleared globals and the files on disk. The
 * fixture points XDG_DATA_HOME at a temporary folder; start() loads the settings and runs the one
 * frame that starts the engine, and close() shuts it down and destroys the window. Between the two
 * a test plays decks, changes settings or damages files. Log checks need startCapture() first, and
 * the first query ends that capture. The engine globals, the settings store and the library are
 * process-wide, so the fixture clears them around each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codecs/ZBAudioBroadcast.h"
#include "codecs/ZBCodecBase.h"
#include "codecs/ZBVideoRecorder.h"
#include "common/ZBDialogAnswers.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBDatabase.h"
#include "dsp/analysis/ZBTrackAnalysisJob.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/AppStartup.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/EngineShutdown.h"
#include "main_dj/lists/ListControls.h"
#include "main_dj/preferences/PreferenceChanges.h"
#include "soundio/ZBAudioDevices.h"
#include "soundio/ZBFakeStreamBackend.h"
#include "soundio/ZBStreamBackend.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"
#include "tests/dsp/PlayerFixtures.h"
#include "tests/main_dj/LibraryFixture.h"
#include "tests/main_dj/TestMainWindow.h"

namespace fs = std::filesystem;

namespace {

// Checked after start-up has read the generated file and again after the saved file is read back,
// so a save that loses tracks shows as a smaller count.
constexpr int kLibraryTracks = 20000;

// Every regular file below folder with its modification time in nanoseconds.
std::map<std::string, int64_t> fileTimes(const std::string& folder)
{
    // Two such maps are equal only when the same files exist with the same times. That reveals an
    // added or removed file, and normally also one rewritten with identical bytes, which comparing
    // contents would miss.
    std::map<std::string, int64_t> times;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info;
        if (entry.is_regular_file() && stat(entry.path().c_str(), &info) == 0)
            times[entry.path().string()] = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    return times;
}

// The names in folder that begin with prefix.
std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix)
{
    // Searching backwards from position 0 can match only at the start of a name: "database.xml"
    // finds "database.xml.bad-1" but not "old-database.xml". The order is whatever the directory
    // gives, so callers must not rely on it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

// What xmllint says of a file: empty when it is well-formed XML.
std::string xmllintComplaints(const std::string& path)
{
    // A missing tool yields a non-empty text, so the caller's comparison with "" fails with the
    // reason instead of passing unchecked.
    if (!fs::exists("/usr/bin/xmllint"))
        return "xmllint is not installed (package libxml2-utils)";
    // --noout stops xmllint from printing the parsed document, which would otherwise look like a
    // complaint about a good file.
    return runCommand({"/usr/bin/xmllint", "--noout", path});
}

// The real start-up and shutdown on a headless window, with a paced fake sound card, in a
// private data folder (set over the test program's own).
class EngineShutdownTest : public ::testing::Test {
protected:
    // Must stay ahead of data, settings and database: members are initialised in declaration order
    // and those three build their paths from it. It is also destroyed after them and after the
    // window.
    TempFolder temp;
    // Stays empty when the variable was not set; TearDown then puts back an empty value.
    std::string oldDataHome;
    std::string data = temp / "data/KOVA-QUA3/";
    std::string settings = data + "Settings/";
    std::string database = data + "Database/";
    ZBDialogAnswerProvider answers;
    ZBFakeStreamBackend backend;
    std::unique_ptr<ZBHeadlessMainWindow> window;
    // Grows with every capture. A test that captures twice has to clear it in between, or the
    // second count includes the lines of the first.
    std::vector<std::string> logLines;
    // True from startCapture() until the text is fetched. It keeps stopCapture() harmless when
    // called repeatedly, since GoogleTest's capture may be fetched just once.
    bool capturing = false;

    void SetUp() override
    {
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            oldDataHome = old;
        // Has to happen before the settings are loaded or the engine starts, so that both work in
        // the temporary folder. The final 1 replaces a value that is already set.
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        for (const char* folder : {"Settings", "Database", "Stripes", "Logs"})
            fs::create_directories(data + folder);
        // When this fails, GoogleTest skips the test body but still calls TearDown, which
        // therefore has to cope with a half-finished set-up.
        ASSERT_TRUE(loadLanguageFile(ZBString(NORVIK_SOURCE_DIR "/resources/languages/english.xml")));
        setDialogHandler(&answers);
        registerNodeClasses();
        ZBStreamDeviceDesc device;
        device.name = "Desk Out";
        device.outputChannels = 2;
        device.defaultSampleRate = 44100.0;
        device.hostApiType = kZBHostApiAlsa;
        device.defaultLowOutputLatency = 0.01;
        backend.addDevice(device);
        // Device 0 is the card just added, the same index the tests later give to isRunning() and
        // pump().
        backend.setPacing(0, 441);
        setStreamBackend(&backend);
        setPreferenceChangeListener(onPreferenceChanged);
        ZBDatabase::getInstance()->removeAllTracks();
    }
    void TearDown() override
    {
        // GoogleTest allows one stderr capture at a time, so one left open by a failed assertion
        // would break the next test that starts its own.
        stopCapture();
        // A test that called close() has already emptied the pointer. One that stopped early still
        // has its window open, and the engine has to shut down before the objects below are
        // released.
        if (window)
            window->close(true);
        window.reset();
        releaseEngineObjects();
        freeAudioDevices();
        // The backend and the dialog answers are members of this fixture, so the global pointers
        // to them must be dropped before it is destroyed.
        setStreamBackend(nullptr);
        deletePreferences();
        setPreferenceChangeListener(nullptr);
        setDialogHandler(nullptr);
        // A global that would carry over into the next test. Left true, it would for instance make
        // an analysis job give up without storing a duration.
        shutdownStarted = false;
        ZBDatabase::getInstance()->removeAllTracks();
        setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
    }

    // The application object's part (the settings) and the window's first frame (start-up).
    void start(int displayWidth = 1920, int displayHeight = 1080)
    {
        // As in a new process: the library is empty until start-up reads its file.
        ZBDatabase::getInstance()->removeAllTracks();
        loadPreferences();
        window = makeTestMainWindow();
        // Set before the first frame because start-up checks the display there: 800 by 600 makes
        // it ask a question and close the window without an engine.
        window->setDisplaySize(displayWidth, displayHeight);
        window->advanceFrames(1, 1.0f / 30);
    }
    void close()
    {
        // The shutdown runs inside this call, so its log lines and saved files are there when it
        // returns. The helper also destroys the window, so a test that wants to ask isClosed()
        // afterwards cannot use it.
        window->close(true);
        window.reset();
    }

    void startCapture()
    {
        testing::internal::CaptureStderr();
        capturing = true;
    }
    void stopCapture()
    {
        if (!capturing)
            return;
        capturing = false;
        const std::string text = testing::internal::GetCapturedStderr();
        // Splits at newlines and keeps empty lines: "a\n\nb\n" gives "a", "" and "b". A newline at
        // the very end adds no extra line, because begin has then reached the size of the text.
        for (size_t begin = 0; begin < text.size();) {
            size_t end = text.find('\n', begin);
            if (end == std::string::npos)
                end = text.size();
            logLines.push_back(text.substr(begin, end - begin));
            begin = end + 1;
        }
    }
    size_t logCount(const std::string& text)
    {
        stopCapture();
        // Counts lines, not occurrences, and matches part of a line: "UninitializeApplication 1"
        // would also count the line ending in 12. Use logIndex() where the exact step matters.
        size_t count = 0;
        for (const std::string& line : logLines)
            count += line.find(text) != std::string::npos;
        return count;
    }
    // Where the line stands in the log, or npos.
    size_t logIndex(const std::string& exact, size_t from = 0)
    {
        stopCapture();
        // Compares the whole line including its prefix, so "UninitializeApplication 1" does not
        // match the line for step 12. The line at from is itself part of the search.
        for (size_t n = from; n < logLines.size(); ++n)
            if (logLines[n] == "-- znd: " + exact)
                return n;
        return std::string::npos;
    }

    // A tone of the given length in the temporary folder.
    std::string toneFile(const std::string& name, double seconds)
    {
        const std::string path = temp / name;
        // The length becomes a frame count at 44100 Hz, so 10 seconds are 441000 frames.
        players::writeFloatWav(path, players::toneFrames(440.0, int(seconds * 44100)));
        return path;
    }
    void loadAndPlay(int deck, const std::string& path)
    {
        ZBCodecParams request;
        request.path = ZBString(path);
        TZBDatabaseTrack blank;
        blank.reset(true);
        // A result of 1 does not yet mean a playable track: decoding and analysis go on after the
        // call, hence the wait below. A failed ASSERT leaves just this helper, and the calling
        // test carries on.
        ASSERT_EQ(deckPlayers[deck]->loadTrack(request, &blank), 1);
        // Decoded and analysed, as a track that plays for a while is (a slow sanitizer build
        // would otherwise still be analysing when the deck is asked to close).
        ASSERT_TRUE(awaitCondition([&] {
            return deckPlayers[deck]->getLengthSamples() > 0 &&
                   deckPlayers[deck]->getLoadEvent() == CSoundSource::kLoadComplete;
        }, std::chrono::seconds(60))) << "deck " << deck;
        deckPlayers[deck]->playPause(1);
        EXPECT_TRUE(deckPlayers[deck]->isPlaying());
    }
};

TEST_F(EngineShutdownTest, ACloseWithBothDecksPlayingRunsEveryStepInOrderAndSavesWellFormedFiles)
{
    // Written before start(), because start-up is what reads the library file; start() empties the
    // library in memory first.
    writeGeneratedLibrary(database + "database.xml", kLibraryTracks);
    start();
    ASSERT_TRUE(engineInitialized);
    ASSERT_EQ(ZBDatabase::getInstance()->getTrackCount(), kLibraryTracks);
    ASSERT_TRUE(backend.isRunning(0)) << "the paced sound card did not start";
    loadAndPlay(0, toneFile("a.wav", 10));
    loadAndPlay(1, toneFile("b.wav", 10));

    // A task waiting on the "main" queue runs during the shutdown, before anything is saved
    // and while the engine still stands.
    struct Seen {
        // Each starting value is the opposite of what the test expects, so a task that is dropped
        // fails all three checks.
        bool ran = false, settingsWritten = true, engineThere = false;
    };
    // Shared with the queued task, which may still hold it after this test body has returned early
    // through a failed ASSERT.
    auto seen = std::make_shared<Seen>();
    const std::string preferencesFile = settings + "preferences.xml";
    // Queued but not run here: the test neither runs the main queue nor advances a frame before
    // close(), which leaves the task to the shutdown.
    ZBGlobalTaskDispatch::getInstance()->async(
        [seen, preferencesFile] {
            seen->ran = true;
            // The temporary folder begins without a settings file, so finding one here would mean
            // that the settings were saved too early.
            seen->settingsWritten = fs::exists(preferencesFile);
            seen->engineThere = audioEngine && deckPlayers[0] && getPreferences();
            return true;
        },
        &ZBGlobalTaskDispatch::getInstance()->mainQueue);

    startCapture();
    close();
    stopCapture();

    EXPECT_TRUE(seen->ran);
    EXPECT_FALSE(seen->settingsWritten);
    EXPECT_TRUE(seen->engineThere);
    EXPECT_TRUE(ZBGlobalTaskDispatch::getInstance()->isStopped());
    size_t last = 0;
    for (const char* step :
         {"deinitApp ra=0", " - - - closeAllOpenedDecks - - - ", "deck 0 is closed", "deck 1 is closed",
          "UninitializeApplication 1", "UninitializeApplication 12", "UninitializeApplication 13",
          "UninitializeApplication 14", "UninitializeApplication 15", "UninitializeApplication 16",
          "UninitializeApplication 17", "UninitializeApplication 18", "UninitializeApplication 21",
          "UninitializeApplication 22", "UninitializeApplication 23", "UninitializeApplication 24",
          "UninitializeApplication 25", "UninitializeApplication 3", "UninitializeApplication 4",
          "UninitializeApplication 41", "UninitializeApplication 42", "UninitializeApplication 43",
          "UninitializeApplication 5", "UninitializeApplication 51", "UninitializeApplication 52", "saving DB start",
          "UninitializeApplication 6", "UninitializeApplication 7 -- the END", "UninitializeApplication finished ok",
          "deinitApp (after 'UninitializeApplication')"}) {
        // Each search resumes at the previous hit, so a step logged too early is not found.
        // Starting on the hit itself does no harm, because the steps all differ and match whole
        // lines. Other lines may stand in between.
        const size_t found = logIndex(step, last);
        ASSERT_NE(found, std::string::npos) << "'" << step << "' missing or out of order";
        last = found;
    }
    EXPECT_EQ(logCount("close timeout"), 0u);
    EXPECT_EQ(logCount("db written OK"), 1u);

    // Every engine object is gone and every global cleared.
    EXPECT_EQ(mainWindow, nullptr);
    EXPECT_EQ(audioEngine, nullptr);
    EXPECT_EQ(mixer, nullptr);
    EXPECT_EQ(deckPlayers[0], nullptr);
    EXPECT_EQ(deckChannels[0], nullptr);
    EXPECT_EQ(liveInputs[4], nullptr);
    EXPECT_EQ(samplerPlayers[7], nullptr);
    EXPECT_EQ(analyzeThread, nullptr);
    EXPECT_EQ(scratchThread, nullptr);
    EXPECT_EQ(getPreferences(), nullptr);

    for (const std::string& file : {database + "database.xml", preferencesFile}) {
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(xmllintComplaints(file), "") << file;
    }
    // Emptied first, so that the count below can come only from the file just saved and not from
    // tracks still in memory.
    ZBDatabase::getInstance()->removeAllTracks();
    ZBDatabase::getInstance()->load(
        ZBString(database + "database.xml"), [](const ZBString&, int, int, void*) -> ZBList* { return nullptr; },
        nullptr);
    EXPECT_EQ(ZBDatabase::getInstance()->getTrackCount(), kLibraryTracks);
}

// The dropped folder keeps the library worker busy when the close comes. Its stop has to be logged
// before the save begins, since a worker still walking could change the library while it is being
// written.
TEST_F(EngineShutdownTest, TheLibraryWorkerEndsItsWalkBeforeTheLibraryIsSaved)
{
    for (int i = 0; i < 2000; ++i)
        temp.write("many/" + std::to_string(i) + ".mp3", "noise");
    start();
    ASSERT_TRUE(engineInitialized);
    startCapture();
    onFilesDropped(5, 5, {ZBString(temp / "many")});
    close();
    const size_t saving = logIndex("saving DB start");
    size_t stopped = std::string::npos;
    for (size_t n = 0; n < logLines.size() && stopped == std::string::npos; ++n)
        if (logLines[n].find("library worker stopped") != std::string::npos)
            stopped = n;
    ASSERT_NE(stopped, std::string::npos);
    // npos is the largest size_t, so without this check a missing save line would satisfy the
    // comparison below.
    ASSERT_NE(saving, std::string::npos);
    EXPECT_LT(stopped, saving);
}

TEST_F(EngineShutdownTest, WithEmptyDecksOnlyTheBannerIsLoggedAndASecondRunChangesNoByte)
{
    writeGeneratedLibrary(database + "database.xml", 50);
    start();
    // Gives the first run a change to save, so that a settings file exists for the later runs to
    // be compared with.
    getPreferences()->setInt("PitchRange", 3, false, ZBPreferences::SkinControl);
    startCapture();
    close();
    EXPECT_EQ(logCount(" - - - closeAllOpenedDecks - - - "), 1u);
    EXPECT_EQ(logCount("is closed"), 0u);
    EXPECT_EQ(logCount("close timeout"), 0u);
    const std::string library = TempFolder::read(database + "database.xml");
    const std::string preferences = TempFolder::read(settings + "preferences.xml");
    ASSERT_FALSE(preferences.empty());
    const auto times = fileTimes(data);

    // Nothing changes in the second run: both files stay as they are, byte for byte.
    start();
    close();
    EXPECT_EQ(TempFolder::read(database + "database.xml"), library);
    EXPECT_EQ(TempFolder::read(settings + "preferences.xml"), preferences);
    // Covers the whole data folder, so a backup, log or temporary file added by the idle run would
    // fail here as well as a rewritten one.
    EXPECT_EQ(fileTimes(data), times);

    // A change is saved once, and the previous file kept beside it.
    start();
    getPreferences()->setInt("PitchRange", 4, false, ZBPreferences::SkinControl);
    close();
    EXPECT_NE(TempFolder::read(settings + "preferences.xml"), preferences);
    EXPECT_EQ(TempFolder::read(settings + "preferences.xml.bak"), preferences);
}

TEST_F(EngineShutdownTest, DamagedFilesAreKeptAsideAndNeverReplacedByAnEmptyState)
{
    // Later savers (shortcuts, favourites, sampler file ...) join this table as they land.
    struct Case {
        const char* folder;
        const char* name;
        const char* warning;
    } cases[] = {{"Database/", "database.xml", "the library file"},
                 {"Settings/", "preferences.xml", "the settings file"},
                 {"Settings/", "shortcuts_kb.xml", "the keyboard shortcuts file"},
                 {"Settings/", "shortcuts_midi.xml", "the MIDI shortcuts file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = data + c.folder;
        // Earlier passes also start and close the program and can leave files of this name, such
        // as saved settings or their backup. Removing everything with the prefix makes the later
        // count of set-aside files start from zero.
        for (const std::string& name : namesStartingWith(folder, c.name))
            fs::remove(folder + name);
        // The start tag of track is not closed before </broken>, so the text is not well-formed
        // XML. The leading three bytes are the UTF-8 byte order mark.
        const std::string damaged = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<broken><track id=\"1\" </broken>";
        temp.write(std::string("data/KOVA-QUA3/") + c.folder + c.name, damaged);
        logLines.clear();
        startCapture();
        start();
        close();
        EXPECT_EQ(logCount(c.warning), 1u);
        const std::vector<std::string> aside = namesStartingWith(folder, std::string(c.name) + ".bad-");
        // Must be an ASSERT, as the next line reads element 0. The suffix after ".bad-" varies,
        // which is why the name is looked up by its prefix.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(TempFolder::read(folder + aside[0]), damaged);
    }
    // The library and the shortcuts had nothing new: no file stands in for the damaged one.
    EXPECT_FALSE(fs::exists(database + "database.xml"));
    EXPECT_FALSE(fs::exists(settings + "shortcuts_kb.xml"));
    EXPECT_FALSE(fs::exists(settings + "shortcuts_midi.xml"));
    // The settings came back with their defaults, which are worth keeping.
    ZBPreferences reread((settings + "preferences.xml").c_str(), nullptr);
    // Read through a separate store, because the shutdown has already deleted the global one.
    ASSERT_TRUE(reread.load(nullptr, false));
    int32_t pitchRange = 0;
    EXPECT_TRUE(reread.getInt("PitchRange", &pitchRange));
}

TEST_F(EngineShutdownTest, AWriteFailureBeforeTheRenameLeavesThePreviousFiles)
{
    writeGeneratedLibrary(database + "database.xml", 20);
    start();
    close();
    const std::string library = TempFolder::read(database + "database.xml");
    const std::string preferences = TempFolder::read(settings + "preferences.xml");
    ASSERT_FALSE(preferences.empty());

    start();
    TZBDatabaseTrack added;
    added.tags[TAG_FILENAME] = ZBString("/music/new.mp3");
    // Both the library and the settings need a pending change; an unchanged file is not written at
    // close, and its failure path would not run.
    ZBDatabase::getInstance()->addTrack(&added);
    getPreferences()->setInt("PitchRange", 5, false, ZBPreferences::SkinControl);
    // A folder where the temporary files must go: their writes fail before any rename.
    fs::create_directory(database + "database.xml.tmp");
    fs::create_directory(settings + "preferences.xml.tmp");
    startCapture();
    close();
    EXPECT_EQ(logCount("error saving db"), 1u);
    EXPECT_EQ(logCount("error: cannot save the settings"), 1u);
    // A failed save must not cut the shutdown short: the last step is still logged after both
    // errors.
    EXPECT_EQ(logCount("UninitializeApplication finished ok"), 1u);
    EXPECT_EQ(TempFolder::read(database + "database.xml"), library);
    EXPECT_EQ(TempFolder::read(settings + "preferences.xml"), preferences);
}

TEST_F(EngineShutdownTest, TheRaFlagOnlyTakesTheTapOffAndWritesNothing)
{
    writeGeneratedLibrary(database + "database.xml", 20);
    start();
    getPreferences()->setInt("PitchRange", 6, false, ZBPreferences::SkinControl);
    // Taken after the setting was changed in memory, so that a save during the call would have
    // something to write and would show in the times.
    const auto before = fileTimes(data);
    CSoundSource* deck = deckPlayers[0];
    startCapture();
    // Called directly and not through the window, so the engine is still standing afterwards and
    // TearDown performs the full shutdown.
    deinitApp(window.get(), true);
    EXPECT_EQ(logCount("deinitApp ra=1"), 1u);
    EXPECT_EQ(logCount("UninitializeApplication"), 0u);
    EXPECT_FALSE(shutdownStarted);
    EXPECT_EQ(deckPlayers[0], deck);
    EXPECT_NE(audioEngine, nullptr);
    EXPECT_NE(mixer, nullptr);
    EXPECT_NE(getPreferences(), nullptr);
    EXPECT_NE(mainWindow, nullptr);
    EXPECT_FALSE(ZBGlobalTaskDispatch::getInstance()->isStopped());
    EXPECT_EQ(fileTimes(data), before);
}

// The tap's consumers outlive the engine that feeds them and then go with it.
TEST_F(EngineShutdownTest, TheVideoRecorderAndTheStreamSenderGoOnceTheEngineHasClosed)
{
    start();
    // Start-up made both before the engine's tap could reach them.
    ASSERT_NE(videoRecorder, nullptr);
    ASSERT_NE(audioBroadcast, nullptr);
    ASSERT_TRUE(videoRecorder->setFormat(640, 360, 30.0, 44100, 1000000, 128000, true));
    ASSERT_TRUE(videoRecorder->start(ZBString(temp / "closing.mp4")));
    std::vector<float> block(2 * 128);
    // Renders one block of 128 stereo frames by hand, two floats a frame, while the recording is
    // open.
    backend.pump(0, 128, nullptr, block.data());
    // The test does not stop the recording itself; the shutdown has to end it while the engine
    // goes down.
    window->close(true);
    window.reset();
    EXPECT_EQ(audioEngine, nullptr);
    EXPECT_EQ(videoRecorder, nullptr);
    EXPECT_EQ(audioBroadcast, nullptr);
    EXPECT_TRUE(fs::exists(temp / "closing.mp4")) << "the recording's file stays";
}

TEST_F(EngineShutdownTest, AStartStoppedByTheDisplayCheckWritesNoFile)
{
    writeGeneratedLibrary(database + "database.xml", 20);
    temp.write("data/KOVA-QUA3/Settings/preferences.xml",
               "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<preferences "
               "version=\"100\">\n\t<pref name=\"PitchRange\" value=\"2\" type=\"1\" />\n</preferences>\n");
    // Includes the short settings file written above, so filling it up with defaults on disk would
    // be noticed too.
    const auto before = fileTimes(data);
    start(800, 600);
    EXPECT_FALSE(engineInitialized);
    EXPECT_EQ(answers.questions().size(), 1u);
    EXPECT_TRUE(window->isClosed());
    window.reset();
    EXPECT_EQ(fileTimes(data), before);
}

TEST_F(EngineShutdownTest, TheVideoWindowsPlaceIsStoredAsAWindow)
{
    start();
    // The values 50, 640 and 360 do not occur in this call, so finding them in the saved settings
    // shows that they come from the rectangle set below.
    mainWindow->openVideoWindow(true, 16, 100, 480, 270, true);
    ZBHeadlessMainWindow* video = window->getHeadlessVideoWindow();
    ASSERT_NE(video, nullptr);
    video->setWindowRect(100, 50, 640, 360);
    close();
    ZBPreferences stored((settings + "preferences.xml").c_str(), nullptr);
    ASSERT_TRUE(stored.load(nullptr, false));
    const std::map<std::string, int32_t> expected = {{"VideoEnabled", 1}, {"VideoFullScreen", 0}, {"VideoX", 100},
                                                     {"VideoY", 50},      {"VideoW2", 640},       {"VideoH2", 360}};
    for (const auto& [name, value] : expected) {
        // No entry expects -1, so a missing setting cannot pass for VideoFullScreen's expected 0.
        int32_t got = -1;
        EXPECT_TRUE(stored.getInt(name.c_str(), &got)) << name;
        EXPECT_EQ(got, value) << name;
    }
}

TEST_F(EngineShutdownTest, ClosingOnlyStreamedTracksLeavesFileTracksLoaded)
{
    start();
    loadAndPlay(0, toneFile("a.wav", 5));
    startCapture();
    // With true, the call logs its banner but leaves the deck alone, since its track comes from a
    // file. The ordinary close further down then does unload it.
    closeAllOpenedDecks(true);
    EXPECT_EQ(logCount(" - - - closeAllOpenedDecks - - - "), 1u);
    EXPECT_EQ(logCount("is closed"), 0u);
    EXPECT_GT(deckPlayers[0]->getLengthSamples(), 0);
    logLines.clear();
    startCapture();
    close();
    EXPECT_EQ(logCount("deck 0 is closed"), 1u);
    EXPECT_EQ(logCount("deck 1 is closed"), 0u);
    EXPECT_EQ(logCount("UninitializeApplication finished ok"), 1u);
}

TEST_F(EngineShutdownTest, TheShellsAnalysisGivesItsFileUpOnceShutdownStarts)
{
    const std::string file = toneFile("long.wav", 30);
    for (bool stopping : {true, false}) {
        SCOPED_TRACE(stopping);
        // Drops the record of the previous pass, so that a duration found below was stored by this
        // pass.
        ZBDatabase::getInstance()->removeAllTracks();
        TZBDatabaseTrack rec;
        rec.tags[TAG_FILENAME] = ZBString(file);
        ZBDatabase::getInstance()->addTrack(&rec);
        shutdownStarted = stopping;
        std::unique_ptr<ZBTrackAnalysisJob> job(makeTrackAnalysisJob());
        job->analyzeFile(ZBString(file));
        TZBDatabaseTrack stored;
        ASSERT_TRUE(ZBDatabase::getInstance()->findTrack(-1, ZBString(file), &stored));
        // With the flag set the duration stays 0; without it the same file gets one. The second
        // pass proves that the first failed because of the flag and not because of the file.
        EXPECT_EQ(stored.duration_ms > 0, !stopping);
    }
    shutdownStarted = false;
}

TEST_F(EngineShutdownTest, TwentyStartPlayAndCloseCyclesLeaveNothingRunning)
{
    const std::string tone = toneFile("a.wav", 2);
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        start();
        ASSERT_TRUE(engineInitialized);
        loadAndPlay(0, tone);
        loadAndPlay(1, tone);
        close();
        ASSERT_EQ(deckPlayers[0], nullptr);
        ASSERT_EQ(audioEngine, nullptr);
        // The same fake backend serves all twenty cycles, so a stream left open by one of them is
        // seen here, and the trace names the cycle.
        ASSERT_FALSE(backend.isRunning(0));
    }
}

}  // namespace
