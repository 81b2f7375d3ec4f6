/*
 * Checks how tracks are chosen for key analysis, queued and worked off, first piece by piece and
 * then in the running program. The KeyAnalysisTest cases call trackNeedsAnalysis and
 * processKeyAnalysisQueue on the test's own thread; the KeyAnalysisProgramTest cases queue rows of
 * the collection and let the "analyze" thread drain them while frames advance. In most cases a
 * CountingStep takes the place of the real analysis, so a test sees which paths got through and
 * what progress was shown at that moment. The library, the queue, the options, the step and the
 * shutdown flag belong to the process, so both fixtures reset their state before and after a test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBAppFolders.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/ZBStripeFile.h"
#include "database/KeyNotation.h"
#include "dsp/analysis/ZBTrackAnalysisJob.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/lists/KeyAnalysisQueue.h"
#include "main_dj/shell/ZBFrameUpdate.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/RunQuietly.h"

namespace fs = std::filesystem;

namespace {

// What the analysis step was handed, and the progress the update would show at that moment.
struct AnalysedFile {
    std::string path;
    // The id handed to the step, which is -1 for a path that the library does not hold.
    int32_t trackId;
    std::string progress;
    bool spinner;
    // The shutdown flag as the step was entered, so a file taken just before shutdown keeps false
    // here even if its step lasts beyond it.
    bool afterShutdown;
};

// Records every file the "analyze" thread would analyse instead of analysing it.
class CountingStep {
public:
    // It is called after the file has been recorded and the lock released, so it may block for
    // long while another thread calls taken() or paths(). Set it before paths are queued, because
    // the step reads it without the lock.
    std::function<void(const std::string& path)> during;   // runs inside the step

    // The installed function keeps a pointer to this object. The fixtures take it out again
    // through resetKeyAnalysis in TearDown, before their step member is destroyed.
    void install()
    {
        setAnalyzeFileStep([this](ZBTrackAnalysisJob&, const ZBString& path, int32_t trackId) {
            // Read before anything else in the step, so the snapshot is the count and spinner for
            // this file and not a later state.
            const ZBAnalyzeProgress progress = readAnalyzeProgress();
            {
                // The inner block ends the guard before the callback runs. With the lock still
                // held, a blocked callback would also block a test that asks for the files so far.
                std::lock_guard guard(lock);
                files.push_back({path.toStdString(), trackId, progress.text, progress.spinnerActive,
                                 shutdownStarted.load()});
            }
            if (during)
                during(path.toStdString());
        });
    }
    std::vector<AnalysedFile> taken()
    {
        // Returns a copy made under the lock, so the caller can walk it while the thread adds
        // further files.
        std::lock_guard guard(lock);
        return files;
    }
    std::vector<std::string> paths()
    {
        std::vector<std::string> out;
        for (const AnalysedFile& file : taken())
            out.push_back(file.path);
        return out;
    }

private:
    std::mutex lock;
    std::vector<AnalysedFile> files;
};

// The queue, the options, the progress and the job back to their start, before and after.
void resetKeyAnalysis()
{
    // No "analyze" thread may be running here, since the job it works with is deleted below. The
    // program fixture therefore calls this before startProgram and after stopProgram. Deleting a
    // null job does nothing, so it also works when none was made.
    setAnalyzeFileStep(nullptr);
    keyAnalysisQueue.clear();
    setKeyAnalysisOptions(false, false);
    setAnalyzeProgressText(0);
    delete trackAnalysisJob;
    trackAnalysisJob = nullptr;
}

class KeyAnalysisTest : public ::testing::Test {
protected:
    TempFolder temp;
    CountingStep step;

    void SetUp() override
    {
        ZBDatabase::getInstance()->removeAllTracks();
        resetKeyAnalysis();
    }
    void TearDown() override
    {
        resetKeyAnalysis();
        ZBDatabase::getInstance()->removeAllTracks();
    }
};

// A record that lacks nothing: grid, BPM text, duration, gain, key and a stripe on disk.
TZBDatabaseTrack analysedRecord(const std::string& path, const std::string& stripes)
{
    // The starting point for the table of cases: each case spoils one thing, so a changed answer
    // can be put down to that one thing.
    TZBDatabaseTrack record;
    record.tag(TAG_FILENAME) = ZBString(path);
    record.bgs.push_back({120.0, 512.0});
    record.tag(TAG_BPM) = ZBString("120.0");
    record.duration_ms = 180000;
    record.pgainValid = true;
    record.pgain = -3.0f;
    record.pitch_key = 5;
    // The name maps to a folder and a file: "0A-0123ABCD" is looked for as 0A/0123ABCD below the
    // stripes folder, which is what the next lines create.
    record.stripe = ZBString("0A-0123ABCD");
    fs::create_directories(fs::path(stripes) / "0A");
    // The temporary stream closes at the end of this statement, so the stripe is on disk when the
    // record is returned.
    std::ofstream(fs::path(stripes) / "0A" / "0123ABCD") << "stripe";
    return record;
}

}  // namespace

TEST_F(KeyAnalysisTest, WhetherATrackNeedsAnalysisFollowsItsRecordAndItsStripe)
{
    const std::string stripes = temp / "Stripes";
    fs::create_directories(stripes);
    const std::string file = temp.write("music/track.wav", "RIFF");
    // What a path built by swapping in a separator would reach outside the stripes folder.
    const std::string outside = temp.write("victim", "keep");
    const auto outsideTime = fs::last_write_time(outside);
    ZBDatabase* library = ZBDatabase::getInstance();

    struct Case {
        const char* label;
        std::function<void(TZBDatabaseTrack&, std::string& path)> change;   // null: not in the library
        bool detectKeys;
        bool needs;
        // Whether the call should hand back the stored id; otherwise the id must come back as -1.
        bool known;
        bool withLibrary = true;
    };
    // The order of the checks shows in the ids. A missing file gives -1 although its record was
    // added, while a missing name ending in "$" is still looked up and needs nothing. Key 0 counts
    // as lacking only while keys are detected. A two-character stripe name counts as settled, but
    // an empty, lower-case or otherwise malformed one asks for analysis, as does a valid name
    // whose file is gone.
    const Case cases[] = {
        {"no library", [](TZBDatabaseTrack&, std::string&) {}, false, false, false, false},
        {"missing file", [&](TZBDatabaseTrack& r, std::string& p) { p = temp / "gone.wav"; r.tag(TAG_FILENAME) = ZBString(p); },
         false, false, false},
        {"missing file ending in $", [&](TZBDatabaseTrack& r, std::string& p) { p = temp / "service$"; r.tag(TAG_FILENAME) = ZBString(p); },
         false, false, true},
        {"unknown file", nullptr, false, true, false},
        {"first section below 40 BPM", [](TZBDatabaseTrack& r, std::string&) { r.bgs.front().bpm = 39.9; }, false, true, true},
        {"no grid", [](TZBDatabaseTrack& r, std::string&) { r.bgs.clear(); }, false, true, true},
        {"empty BPM text", [](TZBDatabaseTrack& r, std::string&) { r.tag(TAG_BPM) = ZBString(); }, false, true, true},
        {"duration 0", [](TZBDatabaseTrack& r, std::string&) { r.duration_ms = 0; }, false, true, true},
        {"gain unknown", [](TZBDatabaseTrack& r, std::string&) { r.pgainValid = false; }, false, true, true},
        {"keys detected, key 0", [](TZBDatabaseTrack& r, std::string&) { r.pitch_key = 0; }, true, true, true},
        {"keys not detected, key 0", [](TZBDatabaseTrack& r, std::string&) { r.pitch_key = 0; }, false, false, true},
        {"keys detected, key known", [](TZBDatabaseTrack&, std::string&) {}, true, false, true},
        {"stripe name empty", [](TZBDatabaseTrack& r, std::string&) { r.stripe = ZBString(); }, false, true, true},
        {"stripe name of two characters", [](TZBDatabaseTrack& r, std::string&) { r.stripe = ZBString("AB"); }, false, false, true},
        {"valid stripe name with its file", [](TZBDatabaseTrack&, std::string&) {}, false, false, true},
        {"valid stripe name without its file", [](TZBDatabaseTrack& r, std::string&) { r.stripe = ZBString("0B-0123ABCD"); },
         false, true, true},
        {"stripe name leaving the folder", [](TZBDatabaseTrack& r, std::string&) { r.stripe = ZBString("../victim"); },
         false, true, true},
        {"lower-case stripe name", [](TZBDatabaseTrack& r, std::string&) { r.stripe = ZBString("0a-0123abcd"); },
         false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Emptied for each case, so that a record left by the case before cannot be found under
        // the same path.
        library->removeAllTracks();
        std::string path = file;
        TZBDatabaseTrack record = analysedRecord(file, stripes);
        int32_t storedId = -1;
        if (c.change) {
            c.change(record, path);
            storedId = library->addTrack(&record);
        } else {
            // This file exists but has no record, so the case gets past the check for a missing
            // file and fails at the library lookup.
            path = temp.write("music/unknown.wav", "RIFF");
        }
        // The function takes no option argument; it reads the process-wide setting, which must be
        // in place before the call.
        setKeyAnalysisOptions(c.detectKeys, false);
        // Neither -1 nor the stored id, so the check on id below also proves that the function
        // wrote to it on each path through its code.
        int32_t id = 12345;
        const bool needs = trackNeedsAnalysis(c.withLibrary ? library : nullptr, ZBString(stripes), ZBString(path), id);
        EXPECT_EQ(needs, c.needs);
        EXPECT_EQ(id, c.known ? storedId : -1);
    }
    // The text and the time together show that the file was not touched; the time would reveal a
    // rewrite with the same text.
    EXPECT_EQ(TempFolder::read(outside), "keep");
    EXPECT_EQ(fs::last_write_time(outside), outsideTime);
}

TEST_F(KeyAnalysisTest, ProgressCountsDownAndClearsAsTheQueueEmpties)
{
    step.install();
    // Names ending in "$" pass for analysis without a file on disk, which lets the test queue
    // paths that exist nowhere.
    keyAnalysisQueue.push({ZBString("a$"), ZBString("b$"), ZBString("c$")});
    // Runs on this thread and comes back once the queue is empty, so the results can be read
    // without waiting.
    processKeyAnalysisQueue();
    const std::vector<AnalysedFile> files = step.taken();
    ASSERT_EQ(files.size(), 3u);
    // The count includes the file in hand: the first of three sees "3 remaining", the last "1
    // remaining".
    const char* expected[] = {"3 remaining", "2 remaining", "1 remaining"};
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].path, std::string(1, char('a' + i)) + "$");
        EXPECT_EQ(files[i].trackId, -1);   // unknown to the library
        EXPECT_EQ(files[i].progress, expected[i]);
        EXPECT_TRUE(files[i].spinner);
    }
    // Once the last file is done the text is empty and not "0 remaining", and the spinner stops
    // with it.
    const ZBAnalyzeProgress after = readAnalyzeProgress();
    EXPECT_EQ(after.text, "");
    EXPECT_FALSE(after.spinnerActive);
    EXPECT_EQ(keyAnalysisQueue.size(), 0u);
}

TEST_F(KeyAnalysisTest, PathsThatNeedNothingAreDroppedAndShutdownLeavesTheRestQueued)
{
    step.install();
    // Neither a file nor a name ending in "$": dropped without analysis.
    keyAnalysisQueue.push({ZBString(temp / "missing.wav"), ZBString("kept$")});
    processKeyAnalysisQueue();
    EXPECT_EQ(step.paths(), std::vector<std::string>{"kept$"});

    keyAnalysisQueue.push({ZBString("x$"), ZBString("y$")});
    // The flag is looked at before a path is popped, so with it set the call returns and both new
    // paths stay in the queue.
    shutdownStarted = true;
    processKeyAnalysisQueue();
    // The flag is shared by the whole process and must be put back before a later test drains the
    // queue.
    shutdownStarted = false;
    // Still the one path from the first pass; neither "x$" nor "y$" reached the step.
    EXPECT_EQ(step.paths().size(), 1u);
    EXPECT_EQ(keyAnalysisQueue.size(), 2u);
}

// GUI pushes while the "analyze" thread pops: every path arrives once, in the order pushed.
TEST_F(KeyAnalysisTest, PushesDuringPopsLoseNothing)
{
    step.install();
    // Pushed in batches of four, which makes 500 pushes racing with the pops.
    constexpr int kPaths = 2000;
    std::atomic<bool> pushing{true};
    std::thread gui([&] {
        for (int n = 0; n < kPaths; n += 4) {
            std::vector<ZBString> batch;
            for (int k = n; k < n + 4; ++k)
                batch.push_back(ZBString(std::to_string(k) + "$"));
            keyAnalysisQueue.push(std::move(batch));
        }
        // Cleared after the last push. The loop below reads this flag before the queue size, so
        // when it sees false the batches are all in and an empty queue really means the end.
        pushing = false;
    });
    while (pushing || keyAnalysisQueue.size() > 0)
        processKeyAnalysisQueue();
    gui.join();
    processKeyAnalysisQueue();
    const std::vector<std::string> paths = step.paths();
    // Fatal on purpose: the loop below indexes up to kPaths and must not run on a shorter vector.
    ASSERT_EQ(paths.size(), size_t(kPaths));
    for (int n = 0; n < kPaths; ++n)
        ASSERT_EQ(paths[size_t(n)], std::to_string(n) + "$");
}

namespace {

// The real program with the real "analyze" thread; the playlist shows the collection.
class KeyAnalysisProgramTest : public HeadlessProgramTest {
protected:
    CountingStep step;

    void SetUp() override
    {
        // The library and the step are reset before the program starts, because from then on its
        // thread may pop paths and use the job.
        ZBDatabase::getInstance()->removeAllTracks();
        resetKeyAnalysis();
        ASSERT_NO_FATAL_FAILURE(startProgram());
        // The headless start makes no data folders; the analysis writes its stripes here.
        fs::create_directories(getStripesFolder().toStdString());
    }
    void TearDown() override
    {
        // The window is gone if start-up failed or if the test itself closed the program, and then
        // there is no list to clear.
        if (window && collection())
            collection()->clear();
        // The thread has to end first: resetKeyAnalysis removes the step and deletes the job that
        // the thread works with.
        stopProgram();
        resetKeyAnalysis();
        ZBDatabase::getInstance()->removeAllTracks();
    }
    ZBList* collection()
    {
        // Gives null when the node is missing or of another type, which TearDown relies on.
        auto* browser = dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1));
        return browser ? browser->getSpecialList(ZBNodeBrowser::Collection) : nullptr;
    }
    // Library records (without files: names ending in "$") as rows of the collection.
    void addRows(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            // The record holds nothing but its name, so it lacks grid, BPM and the rest and counts
            // as needing analysis.
            TZBDatabaseTrack record;
            record.tag(TAG_FILENAME) = ZBString(name);
            const int32_t id = ZBDatabase::getInstance()->addTrack(&record);
            // Position -1 appends, so the rows stand in the order of the names; the tests on queue
            // order depend on that.
            collection()->insertItem(ZBListItem(id), -1, true, true);
        }
    }
    // Files through the library worker, as a drop or the add-files dialog adds them.
    void addFiles(const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths)
            collection()->addFile(ZBString(path));
        // The worker adds the files on its own time, hence the wait. The count is compared with
        // this call's files alone, so the collection has to be empty beforehand. A failed ASSERT
        // leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(awaitCondition([&] { return collection()->getCount() == int(paths.size()); },
                                   std::chrono::seconds(60)));
    }
    std::string remainingText() { return getText(invoker().node("background_tasks_remaining", -1)).toStdString(); }
    bool spinnerShown() { return invoker().node("img_background_tasks_spinner", -1)->isVisibleInTree(); }
    void queueSelection()
    {
        // The command reads the list's rows and cursor, so it is called under the skin's lock, as
        // the frames run on the same nodes.
        ZBSkin::LockGuard guard(*window->getSkin());
        queueTracksForKeyAnalysis(0, 10, -1, nullptr);
    }
    // Frames until the thread has emptied the queue and the update has cleared the text.
    bool framesUntilIdle()
    {
        // An empty queue is not enough, since a path is popped before its analysis runs. The
        // progress text clears when the work ends, and the control follows when a frame copies it.
        return framesUntil([&] { return keyAnalysisQueue.size() == 0 && readAnalyzeProgress().text.empty() &&
                                        remainingText().empty(); },
                           std::chrono::seconds(120));
    }
    static TZBDatabaseTrack stored(const std::string& path)
    {
        // If the path is unknown the test fails but goes on with this default record, because a
        // function that returns a value cannot use a fatal ASSERT.
        TZBDatabaseTrack record;
        EXPECT_TRUE(ZBDatabase::getInstance()->findTrack(-1, ZBString(path), &record)) << path;
        return record;
    }
    // A kick of 120 ms falling from 150 to 50 Hz every beat, bpm beats a minute, for about the
    // given seconds.
    std::string clickTrack(double bpm, int seconds)
    {
        // The name carries the whole part of the tempo, so two tempos such as 128.0 and 128.5
        // would write to the same file.
        const std::string path = temp / ("click " + std::to_string(int(bpm)) + ".wav");
        const double beat = 60.0 / bpm;
        // Whole beats only. At 128 BPM a beat lasts 0.46875 s, so 45 s gives 96 beats, each a kick
        // of 0.12 s and a rest of 0.34875 s.
        const int beats = int(std::lround(seconds / beat));
        char rest[32];
        std::snprintf(rest, sizeof rest, "%.6f", beat - 0.12);
        // sox plays the beat once and then repeats it, hence one repeat fewer than there are
        // beats. The rest must be positive, so the tempo has to stay below 500 BPM.
        EXPECT_TRUE(runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "0.12", "sine",
                                "150-50", "fade", "q", "0", "0.12", "0.1", "pad", "0", rest, "repeat",
                                std::to_string(beats - 1)}))
            << "sox could not make the click track";
        return path;
    }
};

}  // namespace

TEST_F(KeyAnalysisProgramTest, TheSelectedRowsAreQueuedInListOrderAndTheSkinShowsTheCount)
{
    addRows({"one$", "two$", "three$"});
    std::atomic<bool> release{false};
    // Holds the thread inside the first file until the test lets go. The limit of 30 seconds keeps
    // a failed test from blocking the thread for good.
    step.during = [&](const std::string&) { awaitCondition([&] { return release.load(); }, std::chrono::seconds(30)); };
    step.install();
    // Rows 0 and 2 are chosen with a gap between them, so that a range or the whole list would
    // show up as "two$" in the step.
    collection()->selectItem(0, 1);
    collection()->selectItem(2, 1);
    queueSelection();
    // The first file is held in the step: the skin shows the count with its spinner.
    ASSERT_TRUE(framesUntil([&] { return remainingText() == "2 remaining"; }));
    EXPECT_TRUE(spinnerShown());
    release = true;
    ASSERT_TRUE(framesUntilIdle());
    EXPECT_FALSE(spinnerShown());
    EXPECT_EQ(step.paths(), (std::vector<std::string>{"one$", "three$"}));

    // Without a selection the cursor row alone; without a cursor nothing.
    collection()->selectAll(true);
    // The call above, with true, leaves no row selected; with false, as in the tests further down,
    // it selects them all.
    collection()->setCursor(1, false);
    queueSelection();
    // Two files from the first part plus the cursor row make three.
    ASSERT_TRUE(framesUntil([&] { return step.paths().size() == 3; }));
    EXPECT_EQ(step.paths().back(), "two$");
    collection()->setCursor(-1, false);
    queueSelection();
    EXPECT_EQ(keyAnalysisQueue.size(), 0u);
}

TEST_F(KeyAnalysisProgramTest, AnalysingTheWholeListAsksFirst)
{
    addRows({"one$", "two$", "three$"});
    step.install();
    // The answer has to be waiting before the command runs, because the question is put and
    // answered within the call.
    answers.queueAnswer({false});
    queueAllTracksForKeyAnalysis(0, 10, -1, nullptr);
    // Counted here rather than assumed to be one; the last check compares against it.
    const size_t asked = answers.questions().size();
    ASSERT_GE(asked, 1u);
    EXPECT_EQ(answers.questions().back().message, "Analyse every track in the library? This can take a long time.");
    EXPECT_EQ(answers.questions().back().caption, "SOLVO 3 RE x64");   // no caption: the program's title
    EXPECT_EQ(keyAnalysisQueue.size(), 0u);

    answers.queueAnswer({true});
    queueAllTracksForKeyAnalysis(0, 10, -1, nullptr);
    ASSERT_TRUE(framesUntil([&] { return step.paths().size() == 3; }));
    EXPECT_EQ(step.paths(), (std::vector<std::string>{"one$", "two$", "three$"}));

    // An empty list asks nothing.
    collection()->clear();
    queueAllTracksForKeyAnalysis(0, 10, -1, nullptr);
    // One more question from the run answered with yes, and none from the empty list.
    EXPECT_EQ(answers.questions().size(), asked + 1);
}

TEST_F(KeyAnalysisProgramTest, ClickTracksAreAnalysedOnceByTheThread)
{
    // Over 45 seconds these give 90, 96 and 105 whole beats, so rounding does not shorten or
    // lengthen the files.
    const double tempos[] = {120.0, 128.0, 140.0};
    std::vector<std::string> files;
    for (double bpm : tempos)
        files.push_back(clickTrack(bpm, 45));
    // No step is installed yet, so this first pass runs the real analysis.
    ASSERT_NO_FATAL_FAILURE(addFiles(files));
    collection()->selectAll(false);
    queueSelection();
    std::vector<std::string> textsSeen;
    ASSERT_TRUE(framesUntil([&] {
        const std::string text = remainingText();
        // Keeps a text only when it differs from the one before, so the list holds the changes and
        // not one entry per frame.
        if (!text.empty() && (textsSeen.empty() || textsSeen.back() != text))
            textsSeen.push_back(text);
        // The last path leaves the queue before its analysis has finished, so its stored duration
        // is awaited as well.
        return keyAnalysisQueue.size() == 0 && remainingText().empty() && stored(files.back()).duration_ms > 0;
    }, std::chrono::seconds(120)));
    EXPECT_FALSE(textsSeen.empty());
    const std::string stripes = getStripesFolder().toStdString();
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const TZBDatabaseTrack record = stored(files[i]);
        // A steady tempo must give one grid section; the check is fatal because the next line
        // reads that section.
        ASSERT_EQ(record.bgs.size(), 1u);
        EXPECT_NEAR(record.bgs[0].bpm, tempos[i], 0.05);
        EXPECT_FALSE(record.tag(TAG_BPM).isEmpty());
        EXPECT_TRUE(record.pgainValid);
        EXPECT_NEAR(record.duration_ms, 45000, 600);
        EXPECT_TRUE(stripeFileExists(ZBString(stripes), record.stripe));
    }

    // Queued again, none needs anything.
    step.install();
    // With the step now in place, a track that still lacked something would be recorded there
    // instead of being analysed again.
    queueSelection();
    ASSERT_TRUE(framesUntilIdle());
    EXPECT_TRUE(step.paths().empty());
}

TEST_F(KeyAnalysisProgramTest, WithKeyDetectionAChordTrackGetsItsKeyOnceAndIsThenLeftAlone)
{
    // An A-minor chord (A3, C4, E4) struck every half second: a tempo and a key.
    const std::string chord = temp / "a minor.wav";
    // One chord of 0.5 s and 59 repeats make 60 chords, 30 seconds at 120 BPM. The remix puts both
    // channels' tones into each output channel.
    ASSERT_TRUE(runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", chord, "synth", "0.5", "sine", "220",
                            "sine", "261.63", "sine", "329.63", "remix", "1,2", "1,2", "fade", "0", "0.5", "0.35",
                            "repeat", "59"}))
        << "sox could not make the chord track";
    ASSERT_NO_FATAL_FAILURE(addFiles({chord}));
    getPreferences()->setInt("DetectMusicalKey", 1, false, ZBPreferences::Program);
    // Checked before queueing, because without detection a track with key 0 counts as complete and
    // the wait below would run out.
    ASSERT_TRUE(keyAnalysisDetectsKeys());
    collection()->selectAll(false);
    queueSelection();
    // Key 0 means that no key is known, so any value from 1 up shows that detection has stored its
    // result.
    ASSERT_TRUE(framesUntil([&] { return stored(chord).pitch_key >= 1 && keyAnalysisQueue.size() == 0 &&
                                         readAnalyzeProgress().text.empty(); },
                            std::chrono::seconds(120)));
    const TZBDatabaseTrack record = stored(chord);
    // A minor, or its relative C major: the chord's three notes belong to both.
    EXPECT_TRUE(record.pitch_key == getKeyFromText("Am") || record.pitch_key == getKeyFromText("C"))
        << record.pitch_key;
    // Without a grid the track would be queued for analysis again, and the second pass would fail
    // for a reason other than the key.
    ASSERT_FALSE(record.bgs.empty());

    step.install();
    queueSelection();
    ASSERT_TRUE(framesUntilIdle());
    EXPECT_TRUE(step.paths().empty());
    EXPECT_EQ(stored(chord).pitch_key, record.pitch_key);
}

TEST_F(KeyAnalysisProgramTest, ShutdownStopsTheThreadAtItsNextPop)
{
    std::vector<ZBString> paths;
    for (int n = 0; n < 200; ++n)
        paths.push_back(ZBString("queued " + std::to_string(n) + "$"));
    std::atomic<bool> held{false};
    // The first file lasts until shutdown starts, as a long analysis gives its file up then.
    step.during = [&](const std::string&) {
        held = true;
        awaitCondition([] { return shutdownStarted.load(); }, std::chrono::seconds(30));
    };
    step.install();
    keyAnalysisQueue.push(std::move(paths));
    // From here on the first path is popped and held in its step, which leaves 199 in the queue.
    ASSERT_TRUE(awaitCondition([&] { return held.load(); }));
    const auto start = std::chrono::steady_clock::now();
    // Closing sets the shutdown flag that the held step waits for. Ending the window must also end
    // the thread, so the time measured covers both.
    window->close(true);
    window.reset();
    EXPECT_LT(msSince(start), 5000.0);
    EXPECT_EQ(analyzeThread, nullptr);
    const std::vector<AnalysedFile> files = step.taken();
    ASSERT_EQ(files.size(), 1u);
    // The one file was entered before shutdown; a true value would mean that the thread had popped
    // another path after it.
    EXPECT_FALSE(files[0].afterShutdown);
    // 200 pushed less the one held: shutdown leaves the rest in place and does not drain or drop
    // them.
    EXPECT_EQ(keyAnalysisQueue.size(), 199u);
}
