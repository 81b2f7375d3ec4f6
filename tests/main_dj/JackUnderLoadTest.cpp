// The program's engine on a JACK server with the dummy driver while every processor is busy:
// both decks play without a gap, the engine joins the server again after it restarted, and no
// thread of ours runs under a real-time policy. The suite's name marks it for a serial run.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBPreferences.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "main_dj/shell/EngineGlobals.h"
#include "tests/common/Await.h"
#include "tests/dsp/EngineDeckFixtures.h"
#include "tests/dsp/PlayerFixtures.h"
#include "tests/main_dj/JackProgramTest.h"
#include "tests/soundio/JackServer.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 128;
constexpr double kToneA = 600.0;
constexpr double kToneB = 1500.0;

// Amplitude of one frequency in a stretch of one channel (a single-bin DFT).
double toneLevel(const std::vector<float>& interleaved, size_t first, size_t frames, double hz)
{
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * M_PI * hz * double(i) / kRate;
        sum += double(interleaved[2 * (first + i)]) * std::complex<double>(std::cos(phase), -std::sin(phase));
    }
    return 2.0 * std::abs(sum) / double(frames);
}

// The longest run of frames in which both channels are silent.
size_t longestSilence(const std::vector<float>& interleaved)
{
    size_t longest = 0, run = 0;
    for (size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        const bool silent = std::fabs(interleaved[i]) < 1e-4f && std::fabs(interleaved[i + 1]) < 1e-4f;
        run = silent ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

std::string threadName(const std::string& task)
{
    std::ifstream in("/proc/self/task/" + task + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

class JackUnderLoadTest : public JackProgramTest {
protected:
    void SetUp() override
    {
        startProgram(kRate, kBlock);
        if (HasFatalFailure())
            return;
        recorder = std::make_unique<jacktools::Recorder>(size_t(12) * kRate);
        // Both decks and the samplers on the card's stereo pair, as the routing page sets them.
        for (const char* name : {"RoutingOutDeckA", "RoutingOutDeckB", "RoutingOutSamplerMic"})
            getPreferences()->setInt(name, 1, false, ZBPreferences::Program);
    }
    void TearDown() override
    {
        stopHogs();
        recorder.reset();
        JackProgramTest::TearDown();
    }

    // One CPU hog per processor, at the normal priority a build runs at.
    void startHogs()
    {
        const std::string cpus = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
        hogs = jacktools::spawn({"stress-ng", "--cpu", cpus, "--timeout", "120s", "--quiet"});
        ASSERT_GT(hogs, 0) << "stress-ng did not start (package stress-ng)";
    }
    void stopHogs()
    {
        if (hogs > 0) {
            kill(hogs, SIGTERM);
            jacktools::finish(hogs, std::chrono::seconds(10));
            hogs = -1;
        }
    }

    void loadAndPlay(int deck, double hz, float level)
    {
        const std::string path = tracks.file("tone" + std::to_string(deck) + ".wav");
        players::writeFloatWav(path, players::toneFrames(hz, 60 * kRate, level));
        CSoundSource* player = deckPlayers[deck];
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(player->loadTrack(deckfixtures::requestFor(path.c_str())), 1);
        ASSERT_TRUE(awaitCondition([&] { return player->getLoadEvent() == CSoundSource::kLoadComplete; },
                                   std::chrono::seconds(30)));
        player->playPause(1);
    }

    // The program's output for whole seconds, interleaved stereo.
    std::vector<float> record(int seconds)
    {
        std::vector<float> samples;
        EXPECT_TRUE(recorder->record(jacktools::port("out_0"), jacktools::port("out_1"), size_t(seconds) * kRate, samples))
            << "the recording did not complete";
        return samples;
    }

    // A tone's level: the median of its amplitude over windows of 10 ms. The dummy server itself
    // skips cycles on a busy machine, which jumps the tones' phase; a median over short windows
    // reads through such a jump, and a deck that stops or falls silent still shows.
    static double toneMedian(const std::vector<float>& recorded, double hz)
    {
        const size_t window = kRate / 100;
        std::vector<double> levels;
        for (size_t first = 0; first + window <= recorded.size() / 2; first += window)
            levels.push_back(toneLevel(recorded, first, window, hz));
        if (levels.empty())
            return 0.0;
        std::nth_element(levels.begin(), levels.begin() + long(levels.size() / 2), levels.end());
        return levels[levels.size() / 2];
    }

    // Both tones at their level, and no silence longer than a block.
    void expectBothTones(const std::vector<float>& recorded, double levelA, double levelB)
    {
        ASSERT_GT(recorded.size() / 2, size_t(kRate / 2));
        EXPECT_LE(longestSilence(recorded), size_t(kBlock)) << "a gap longer than a block";
        EXPECT_NEAR(20 * std::log10(toneMedian(recorded, kToneA) / levelA), 0.0, 1.0) << "deck A's tone";
        EXPECT_NEAR(20 * std::log10(toneMedian(recorded, kToneB) / levelB), 0.0, 1.0) << "deck B's tone";
    }

    std::unique_ptr<jacktools::Recorder> recorder;
    players::TempFolder tracks;
    pid_t hogs = -1;
};

TEST_F(JackUnderLoadTest, BothDecksPlayWithoutAGapUnderLoadAndThroughAServerRestart)
{
    loadAndPlay(0, kToneA, 0.4f);
    loadAndPlay(1, kToneB, 0.3f);
    // The levels the mix gives the two tones, taken on a quiet machine first.
    window->advanceFrames(5, 1.0f / 30);
    const std::vector<float> quiet = record(1);
    ASSERT_GT(quiet.size(), size_t(kRate));
    const double levelA = toneMedian(quiet, kToneA);
    const double levelB = toneMedian(quiet, kToneB);
    const float peak = *std::max_element(quiet.begin(), quiet.end());
    ASSERT_GT(levelA, 0.05) << "deck A is not heard (output peak " << peak << ")";
    ASSERT_GT(levelB, 0.05) << "deck B is not heard (output peak " << peak << ")";

    startHogs();
    {
        SCOPED_TRACE("ten seconds with every processor busy");
        expectBothTones(record(10), levelA, levelB);
    }
    stopHogs();

    // The server goes away and comes back: the engine's watch, run by the frame update, joins it
    // again and the decks play on.
    recorder.reset();   // the test's own client leaves while the server is still there
    ASSERT_TRUE(server->restart()) << "the JACK dummy server did not start again";
    const uint64_t wanted = audioEngine->getMainBlocks() + 1000;
    ASSERT_TRUE(awaitCondition(
        [&] {
            window->advanceFrames(1, 1.0f / 30);
            return audioEngine->getMainBlocks() >= wanted;
        },
        std::chrono::seconds(20)))
        << "the engine did not join the restarted server";
    EXPECT_TRUE(deckPlayers[0]->isPlaying());
    EXPECT_TRUE(deckPlayers[1]->isPlaying());
    recorder = std::make_unique<jacktools::Recorder>(size_t(12) * kRate);
    {
        SCOPED_TRACE("after the restart");
        expectBothTones(record(2), levelA, levelB);
    }

    // Real-time scheduling belongs to the sound server's threads: every thread the program named
    // runs under the normal policy.
    const std::string program = threadName(std::to_string(getpid()));
    int named = 0;
    DIR* tasks = opendir("/proc/self/task");
    ASSERT_NE(tasks, nullptr);
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string name = threadName(entry->d_name);
        if (name == program)
            continue;   // unnamed: the main thread and the libraries' threads (JACK's among them)
        ++named;
        EXPECT_EQ(sched_getscheduler(std::stoi(entry->d_name)), SCHED_OTHER) << "thread " << name;
    }
    closedir(tasks);
    EXPECT_GT(named, 3);
}

}  // namespace
