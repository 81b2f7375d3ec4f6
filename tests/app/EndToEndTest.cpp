// The real program as a user meets it: a private X server with a window manager, a JACK server
// with the dummy driver as the sound card, a data folder of the test's own, and input through
// xdotool. The suite's name marks it for a serial run: the JACK server keeps real-time deadlines.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/panel.h>

#include "tests/app/ProgramSupport.h"
#include "tests/common/Await.h"
#include "tests/support/Screenshot.h"
#include "tests/common/TempFolder.h"
#include "tests/common/XvfbDisplay.h"
#include "tests/soundio/JackServer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using apptest::Rect;
using apptest::ScreenPart;
using apptest::clickAt;
using apptest::matchGolden;
using apptest::moveTo;
using apptest::pictureOf;
using apptest::ScopedEnv;
using apptest::windowsNamed;
using apptest::xdotool;

namespace {

constexpr const char* kWindowTitle = "SOLVO 3 RE x64";
constexpr const char* kDragSourceTitle = "norvik drag source";
// How long the program may take to show its main window (more under a sanitizer: waits grow there).
constexpr auto kStartBudget = 60s;

std::string ownExecutable()
{
    return fs::read_symlink("/proc/self/exe").string();
}

// Level of one channel in dBFS (peak), and its frequency from zero crossings.
double peakDb(const std::vector<float>& samples, int channels, size_t firstFrame, size_t frames)
{
    float peak = 0.0f;
    for (size_t f = firstFrame; f < firstFrame + frames && (f + 1) * size_t(channels) <= samples.size(); ++f)
        peak = std::max(peak, std::fabs(samples[f * size_t(channels)]));
    return peak > 0.0f ? 20.0 * std::log10(double(peak)) : -200.0;
}

double frequency(const std::vector<float>& samples, int channels, int rate, size_t firstFrame, size_t frames)
{
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t f = firstFrame + 1; f < firstFrame + frames && (f + 1) * size_t(channels) <= samples.size(); ++f) {
        const float before = samples[(f - 1) * size_t(channels)], now = samples[f * size_t(channels)];
        if (before < 0.0f && now >= 0.0f) {
            if (crossings == 0)
                first = f;
            last = f;
            ++crossings;
        }
    }
    return crossings > 1 ? double(crossings - 1) * rate / double(last - first) : 0.0;
}

class JackEndToEnd : public ::testing::Test {
protected:
    XvfbDisplay xvfb{apptest::kTestScreen};
    TempFolder temp;
    std::string data = temp / "data/KOVA-QUA3/";
    apptest::ProgramEnvironment environment{temp.path()};
    pid_t manager = -1;
    pid_t program = -1;
    pid_t dragSource = -1;
    std::string programLog = temp / "program.log";
    std::string tone = temp / "music/Test - Tone.wav";

    void SetUp() override
    {
        ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
        manager = apptest::startWindowManager();
        ASSERT_GT(manager, 0) << "openbox did not start";
        fs::create_directories(temp / "home/.config");
        fs::create_directories(temp / "music");
        temp.write("data/KOVA-QUA3/language.xml",
                   TempFolder::read(NORVIK_SOURCE_DIR "/resources/languages/english.xml"));
        // PortAudio's JACK output, as the user chose it before.
        temp.write("data/KOVA-QUA3/Settings/preferences.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<preferences version=\"100\">\n"
                   "\t<pref name=\"AudioDevice\" value=\"system\" type=\"3\" />\n</preferences>\n");
        // Longer than the deck waveform's end-of-track warning, so the loaded deck stands still
        // for its golden picture; pulsed twice a second, so the scrolling waveform has a shape to
        // move and the analysis finds beats for the loop buttons to count.
        int made = -1;
        apptest::runProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "40", "sine", "1000",
                             "vol", "0.5", "tremolo", "2", "60"},
                            &made);
        ASSERT_EQ(made, 0) << "sox did not make the tone";
    }
    void TearDown() override
    {
        apptest::stopProgram(dragSource);
        apptest::stopProgram(program);
        apptest::stopProgram(manager);
    }

    std::string log() { return TempFolder::read(data + "Logs/znd.log.txt"); }
    bool logHolds(const std::string& text) { return log().find(text) != std::string::npos; }

    // Starts the program on the JACK server and waits for its 1280 x 720 main window; the empty
    // library's add dialog comes and goes first.
    void startProgram(std::string& window, Rect& area)
    {
        program = apptest::spawnProgram({NORVIK_PROGRAM}, programLog);
        ASSERT_GT(program, 0);
        ASSERT_TRUE(apptest::waitForWindow(kWindowTitle, 1280, 720,
                                           [&] { return logHolds("dbg13 (init finished ok)"); }, window, area,
                                           kStartBudget))
            << "no 1280 x 720 main window; program log:\n"
            << TempFolder::read(programLog).substr(0, 4000);
        ASSERT_TRUE(apptest::closeWindowOnceShown("Add music")) << "the empty library's add dialog did not come and go";
    }

    // The tests' own drag source, offering `file` as a file manager would; its window's area.
    void openDragSource(const std::string& file, Rect& sourceArea)
    {
        {
            ScopedEnv offered("NORVIK_DRAG_FILE", file);
            dragSource = apptest::spawnProgram({ownExecutable(), "--gtest_also_run_disabled_tests",
                                                "--gtest_filter=DISABLED_DragSource.*"},
                                               temp / "dragsource.log");
        }
        ASSERT_TRUE(apptest::waitFor(
            [&] {
                const auto found = windowsNamed(kDragSourceTitle);
                return found.size() == 1 && apptest::windowArea(found[0], sourceArea);
            },
            30s, 50ms))
            << "the drag source did not open";
        // A press before the source's event loop runs may land before its panel is laid out.
        ASSERT_TRUE(apptest::waitFor([&] { return sourceSaid("ready") > 0; }, 30s, 50ms))
            << "the drag source's event loop did not start; it said:\n" << sourceLog();
    }

    // The playlist's place on the screen, for the main window at `area`.
    void findPlaylist(const Rect& area, Rect& playlist)
    {
        const auto controls =
            apptest::dumpSkinControls(NORVIK_SKINDUMP, NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml");
        ASSERT_EQ(controls.count("playlist/-1"), 1u);
        playlist = onScreen(controls.at("playlist/-1"), area);
    }

    // Drops `file` on the playlist of the main window at `area` (the playlist's place on the
    // screen comes back) through the drag source.
    void dropOnPlaylist(const std::string& file, const Rect& area, Rect& playlist)
    {
        ASSERT_NO_FATAL_FAILURE(findPlaylist(area, playlist));
        Rect sourceArea;
        ASSERT_NO_FATAL_FAILURE(openDragSource(file, sourceArea));
        ASSERT_TRUE(dragOntoPlaylist(sourceArea, playlist))
            << "the drop did not reach the playlist; the source at " << sourceArea.x << "," << sourceArea.y << " ("
            << sourceArea.width << " x " << sourceArea.height << "); the window under the pointer: " << windowUnderPointer()
            << "; the drag source said:\n" << sourceLog();
    }

    std::string sourceLog() { return TempFolder::read(temp / "dragsource.log"); }
    // Which window a press at the pointer reaches (a grab or a window above the source shows here).
    std::string windowUnderPointer()
    {
        std::string said;
        for (const std::string& line : xdotool({"getmouselocation", "getwindowname"}))
            said += "'" + line + "' ";
        return said;
    }
    // How many times the drag source has written that line.
    int sourceSaid(const std::string& line)
    {
        const std::string said = sourceLog();
        int count = 0;
        for (size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + line.size()))
            ++count;
        return count;
    }

    // Drags the drag source's file onto the playlist. The pointer leaves the source only once the
    // source holds it (earlier, its drag would end at once); a drag that still drops nothing is
    // made again, and the source stays for it.
    bool dragOntoPlaylist(Rect& sourceArea, const Rect& playlist)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            // Read again at each attempt: the window manager may still have moved the source
            // after its first place was read.
            const auto found = windowsNamed(kDragSourceTitle);
            if (found.size() == 1)
                apptest::windowArea(found[0], sourceArea);
            const int begun = sourceSaid("drag begun");
            moveTo(sourceArea.centreX(), sourceArea.centreY());
            xdotool({"mousedown", "1"});
            if (apptest::waitFor([&] { return sourceSaid("drag begun") > begun; }, 15s, 50ms)) {
                const int steps = 12;
                for (int step = 1; step <= steps; ++step)
                    moveTo(sourceArea.centreX() + (playlist.centreX() - sourceArea.centreX()) * step / steps,
                           sourceArea.centreY() + (playlist.centreY() - sourceArea.centreY()) * step / steps);
                // A few moves over the target, so the window has answered the drag before the
                // release; more where a sanitizer slows the program's answers.
                for (int wiggle = 0; wiggle < 4 * kSanitizerSlowdown; ++wiggle)
                    moveTo(playlist.centreX() + (wiggle % 2 ? 3 : -3), playlist.centreY());
            }
            xdotool({"mouseup", "1"});
            if (apptest::waitFor([&] { return logHolds("dragging files over PLAYLIST"); }, 15s))
                return true;
        }
        return false;
    }

    ScreenPart grab(const Rect& area)
    {
        ScreenPart part;
        EXPECT_TRUE(apptest::grabScreen(area, part));
        return part;
    }
    // A control's rectangle on the screen.
    Rect onScreen(const Rect& control, const Rect& window)
    {
        return Rect{window.x + control.x, window.y + control.y, control.width, control.height};
    }
    // Records the program's output for that long; false when jack_rec failed.
    // Records the program's output for whole seconds; why not, when it failed.
    std::string record(const std::string& file, int seconds, std::vector<float>& samples, int& channels, int& rate)
    {
        // The program's output ports (its JACK client is "NorvikDecks").
        std::vector<std::string> command = {"jack_rec", "-f", file, "-d", std::to_string(seconds)};
        std::istringstream ports(apptest::runProgram({"jack_lsp"}));
        std::string port;
        while (std::getline(ports, port))
            if (port.rfind("NorvikDecks:out_", 0) == 0)
                command.push_back(port);
        int code = -1;
        const std::string output = apptest::runProgram(command, &code, 30s, true);
        if (code != 0)
            return "jack_rec ended with " + std::to_string(code) + ": " + output + "\nports:\n" +
                   apptest::runProgram({"jack_lsp"});
        if (!apptest::readWav(file, samples, channels, rate))
            return "unreadable recording";
        return {};
    }
};

TEST_F(JackEndToEnd, ADroppedToneLoadsOnADeckPlaysThroughTheCardAndIsKeptAfterClosing)
{
    jacktools::DummyServer jack(44100, 128);
    ASSERT_TRUE(jack.ready) << "the JACK server did not start";


    // The 1280 x 720 skin, centred on the test screen, not full screen.
    std::string window;
    Rect area;
    ASSERT_NO_FATAL_FAILURE(startProgram(window, area));
    EXPECT_NEAR(area.x, (apptest::kTestScreenWidth - 1280) / 2, 4);
    EXPECT_NEAR(area.y, (apptest::kTestScreenHeight - 720) / 2, 40) << "centred, below its title bar";

    const auto controls = apptest::dumpSkinControls(NORVIK_SKINDUMP, NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml");
    for (const char* name : {"playlist/-1", "deck_load/0", "deck_play_pause/0", "deck_titlename/0", "deck_elapsed/0",
                             "deck_wheel/0", "sd_deck/0"})
        ASSERT_EQ(controls.count(name), 1u) << name << " missing from the skin dump";
    const Rect playlist = onScreen(controls.at("playlist/-1"), area);
    const Rect load = onScreen(controls.at("deck_load/0"), area);
    const Rect play = onScreen(controls.at("deck_play_pause/0"), area);
    const Rect title = onScreen(controls.at("deck_titlename/0"), area);
    const Rect elapsed = onScreen(controls.at("deck_elapsed/0"), area);
    const Rect platter = onScreen(controls.at("deck_wheel/0"), area);
    const Rect waveform = onScreen(controls.at("sd_deck/0"), area);

    // A real drop: the tests' own drag source offers the tone as a file.
    const Rect firstRows{playlist.x, playlist.y, playlist.width, std::min(playlist.height, 80)};
    const ScreenPart emptyRows = grab(firstRows);
    Rect sourceArea;
    ASSERT_NO_FATAL_FAILURE(openDragSource(tone, sourceArea));
    ASSERT_TRUE(dragOntoPlaylist(sourceArea, playlist))
        << "the drop did not reach the playlist; the drag source said:\n" << sourceLog();

    // Its row appears at the top of the list (the pointer leaves, so no hint covers it).
    moveTo(area.x + 5, area.y + 5);
    int rowTop = -1, rowBottom = -1;
    ASSERT_TRUE(apptest::waitFor(
        [&] {
            const ScreenPart now = grab(firstRows);
            std::tie(rowTop, rowBottom) = apptest::changedRows(emptyRows, now);
            return apptest::changedShare(emptyRows, now) > 0.02;
        },
        30s, 50ms))
        << "no row appeared in the playlist";

    // Tap the row, then the first deck's load button.
    const ScreenPart titleBefore = grab(title);
    clickAt(playlist.x + playlist.width / 3, playlist.y + std::min(rowTop + 12, (rowTop + rowBottom) / 2));
    clickAt(load.centreX(), load.centreY());
    // Off the window, so no hover picture or hint stands in the screenshot.
    moveTo(5, 5);
    ASSERT_TRUE(apptest::waitFor([&] { return apptest::changedShare(titleBefore, grab(title)) > 0.01; }, 20s, 50ms))
        << "the deck's title did not change after the load";

    // The window as it stands at the start of the tone: the title, the overview and the deck's
    // waveform, platter and rings; left out are the clock and the loaded deck's PLAY and CUE,
    // which blink while the deck waits.
    // NORVIK_WRITE_GOLDEN=1 writes the golden picture instead (look at it before committing).
    std::vector<Rect> moving;
    for (const char* name : {"time/-1", "deck_play_pause/0", "deck_cue/0"})
        if (controls.count(name))
            moving.push_back(controls.at(name));
    const auto windowPicture = [&] { return pictureOf(grab(area), moving); };
    // Decoding and analysis finish after the title shows; on a loaded machine that takes a while:
    // the overview and the tempo come with the analysis.
    EXPECT_EQ(matchGolden(windowPicture, NORVIK_TEST_DATA_DIR "/tone_loaded.png", 30s), "");

    // Silent before play.
    std::vector<float> samples;
    int channels = 0, rate = 0;
    ASSERT_EQ(record(temp / "before.wav", 1, samples, channels, rate), "");
    ASSERT_EQ(rate, 44100);
    EXPECT_LT(peakDb(samples, channels, 0, samples.size() / size_t(channels)), -70.0);

    // Play: within a second the tone is loud at 1 kHz, the button shows its lit picture and the
    // elapsed time runs.
    const ScreenPart playBefore = grab(play);
    clickAt(play.centreX(), play.centreY());
    moveTo(5, 5);   // the button's lit picture, not its hover picture
    ASSERT_EQ(record(temp / "playing.wav", 2, samples, channels, rate), "");
    const size_t frames = samples.size() / size_t(channels);
    size_t onset = frames;
    for (size_t f = 0; f + 441 <= frames; f += 441)
        if (peakDb(samples, channels, f, 441) > -30.0) {
            onset = f;
            break;
        }
    ASSERT_LT(onset, size_t(rate)) << "no tone above -30 dBFS within a second of the click";
    ASSERT_GE(frames - onset, size_t(rate) / 2);
    EXPECT_NEAR(frequency(samples, channels, rate, onset, size_t(rate) / 2), 1000.0, 5.0);
    EXPECT_GT(apptest::changedShare(playBefore, grab(play)), 0.05) << "the play button shows no lit picture";
    const ScreenPart elapsedFirst = grab(elapsed);
    EXPECT_TRUE(apptest::waitFor([&] { return apptest::changedShare(elapsedFirst, grab(elapsed)) > 0.0; }, 20s, 50ms))
        << "the elapsed time does not run";
    // The platter turns and the waveform scrolls with the play position.
    for (const auto& [part, what] : {std::pair{platter, "the platter does not turn"},
                                     std::pair{waveform, "the waveform does not scroll"}}) {
        const ScreenPart first = grab(part);
        EXPECT_TRUE(apptest::waitFor([&] { return apptest::changedShare(first, grab(part)) > 0.01; }, 20s, 50ms))
            << what;
    }

    // The first deck's one-beat button: it lights, the loop length shows beside the row, and
    // the four-beat button stays dark (the lights follow the deck's loop, not the click; the
    // button's hint may cover its neighbour).
    for (const char* name : {"deck_loop_1/0", "deck_loop_4/0", "deck_loop_size/0"})
        ASSERT_EQ(controls.count(name), 1u) << name << " missing from the skin dump";
    const Rect loopButton = onScreen(controls.at("deck_loop_1/0"), area);
    // Its upper half: the hint shows under the pointer.
    const Rect loopOne{loopButton.x, loopButton.y, loopButton.width, loopButton.height / 2};
    const Rect loopFour = onScreen(controls.at("deck_loop_4/0"), area);
    const Rect loopSize = onScreen(controls.at("deck_loop_size/0"), area);
    const ScreenPart oneBefore = grab(loopOne), fourBefore = grab(loopFour), sizeBefore = grab(loopSize);
    clickAt(loopButton.centreX(), loopButton.centreY());
    moveTo(5, 5);
    EXPECT_TRUE(apptest::waitFor(
        [&] {
            return apptest::changedShare(oneBefore, grab(loopOne)) > 0.05 &&
                   apptest::changedShare(sizeBefore, grab(loopSize)) > 0.01;
        },
        20s, 50ms))
        << "the one-beat button is not lit or no loop length is shown";
    EXPECT_EQ(apptest::changedShare(fourBefore, grab(loopFour)), 0.0) << "the four-beat button lit up";

    // Alt+F4 through the window manager; the question is answered with OK.
    ASSERT_TRUE(apptest::closeThroughExitQuestion(kWindowTitle, window)) << "no exit question";
    const int exitCode = apptest::waitForExit(program, 60s);
    EXPECT_EQ(exitCode, 0) << "the program did not end with exit code 0";
    if (exitCode != -1)
        program = -1;
    EXPECT_NE(TempFolder::read(data + "Database/database.xml").find("Test - Tone.wav"), std::string::npos)
        << "the library file does not hold the tone";
}

// Files from strangers: a named pipe and a picture whose header claims 16384 × 16384 among the
// user's skins, and a dropped folder holding a pipe and a /dev/zero link named like tracks beside
// a good WAV. Start-up keeps its pace with the default skin, the drop adds the WAV alone, and the
// program still ends at once.
TEST_F(JackEndToEnd, HostileFilesInSkinsAndDropsNeitherStallNorHoldTheProgram)
{
    const std::string skins = data + "Skins/";
    fs::create_directories(skins);
    ASSERT_EQ(mkfifo((skins + "pipe.xml").c_str(), 0644), 0);
    temp.write("data/KOVA-QUA3/Skins/huge.xml",
               "<skin targetversion=\"3\" skinname=\"Huge\" screenwidth=\"1280\" screenheight=\"720\">"
               "<aspectratios_supported><aspectratio_supported aspectratio=\"1.777\">"
               "<image name=\"huge.png\" resolutionx=\"1280\" resolutiony=\"720\"/>"
               "</aspectratio_supported></aspectratios_supported><window action=\"main\"/></skin>");
    // A PNG header claiming 16384 x 16384 RGBA, and nothing behind it worth decoding.
    const std::string huge("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x40\0\0\0\x40\0\x08\x06\0\0\0", 29);
    temp.write("data/KOVA-QUA3/Skins/huge.png", huge + std::string(40, '\0'));

    // Walked in name order: the pipe and the device come before the WAV.
    const std::string dropped = temp / "dropped";
    fs::create_directories(dropped);
    ASSERT_EQ(mkfifo((dropped + "/a pipe.mp3").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dropped + "/b zero.mp3");
    fs::copy_file(tone, dropped + "/c good.wav");

    jacktools::DummyServer jack(44100, 128);
    ASSERT_TRUE(jack.ready) << "the JACK server did not start";
    std::string window;
    Rect area;
    ASSERT_NO_FATAL_FAILURE(startProgram(window, area));
    EXPECT_TRUE(logHolds("refused to open skin file '" + data + "Skins/") && logHolds("/pipe.xml': it is a named pipe"))
        << log();
    EXPECT_TRUE(logHolds("found xml skin name='NorvikDecks'"));

    Rect playlist;
    ASSERT_NO_FATAL_FAILURE(findPlaylist(area, playlist));
    // The first row (42 units), empty before the drop; the pointer stays off the rows, so no
    // hint covers them.
    const Rect firstRow{playlist.x, playlist.y, playlist.width, std::min(playlist.height, 42)};
    moveTo(area.x + 5, area.y + 5);
    const ScreenPart emptyRow = grab(firstRow);
    ASSERT_NO_FATAL_FAILURE(dropOnPlaylist(dropped, area, playlist));
    moveTo(area.x + 5, area.y + 5);
    // The walk refuses the pipe and the device with a line each and goes on to the WAV, whose
    // row appears. Closing earlier would stop the walk before the WAV, as it should.
    EXPECT_TRUE(apptest::waitFor(
        [&] {
            return logHolds("refused to open track '" + dropped + "/a pipe.mp3': it is a named pipe") &&
                   logHolds("refused to open track '" + dropped + "/b zero.mp3': it is a device");
        },
        20s, 50ms))
        << log();
    EXPECT_TRUE(apptest::waitFor([&] { return apptest::changedShare(emptyRow, grab(firstRow)) > 0.01; }, 30s, 100ms))
        << "no row appeared for the WAV";

    ASSERT_TRUE(apptest::closeThroughExitQuestion(kWindowTitle, window)) << "no exit question";
    const int exitCode = apptest::waitForExit(program, 60s);
    EXPECT_EQ(exitCode, 0) << "the program did not end with exit code 0";
    if (exitCode != -1)
        program = -1;
    const std::string library = TempFolder::read(data + "Database/database.xml");
    EXPECT_NE(library.find("c good.wav"), std::string::npos) << "the WAV was not added";
    EXPECT_EQ(library.find("a pipe.mp3"), std::string::npos);
    EXPECT_EQ(library.find("b zero.mp3"), std::string::npos);
}

// Tagged tracks dropped on the playlist as a folder: each row shows its track's embedded cover
// at its left end, as the golden picture of the list's first rows holds them.
TEST_F(JackEndToEnd, TaggedTracksDroppedOnThePlaylistShowTheirCovers)
{
    const std::string dropped = temp / "covered";
    fs::create_directories(dropped);
    const struct {
        const char* colour;
        const char* title;
    } tracks[] = {{"red", "Crimson"}, {"0x20c020", "Meadow"}, {"0x2040ff", "Harbour"}};
    int made = -1;
    for (size_t n = 0; n < 3; ++n) {
        const std::string cover = temp / ("cover" + std::to_string(n) + ".png");
        const std::string track = dropped + "/" + std::to_string(n + 1) + " " + tracks[n].title + ".mp3";
        apptest::runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                             std::string("color=c=") + tracks[n].colour + ":s=200x200:d=1", "-frames:v", "1", cover},
                            &made);
        ASSERT_EQ(made, 0) << "ffmpeg did not make the cover";
        apptest::runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", tone, "-i", cover, "-map",
                             "0:a", "-map", "1:v", "-t", "30", "-c:a", "libmp3lame", "-c:v", "copy", "-id3v2_version",
                             "3", "-disposition:v", "attached_pic", "-metadata", "artist=Cover Test", "-metadata",
                             std::string("title=") + tracks[n].title, track},
                            &made);
        ASSERT_EQ(made, 0) << "ffmpeg did not make the track";
    }

    jacktools::DummyServer jack(44100, 128);
    ASSERT_TRUE(jack.ready) << "the JACK server did not start";
    std::string window;
    Rect area;
    ASSERT_NO_FATAL_FAILURE(startProgram(window, area));

    Rect playlist;
    ASSERT_NO_FATAL_FAILURE(dropOnPlaylist(dropped, area, playlist));
    moveTo(area.x + 5, area.y + 5);   // no hint over the rows

    // The three rows (42 units each) and their covers: the left square of each row takes its
    // cover's colour once the worker has read it.
    const Rect rows{playlist.x, playlist.y, playlist.width, std::min(playlist.height, 3 * 42)};
    const auto coverColourAt = [&](const ScreenPart& part, int row, int expectR, int expectG, int expectB) {
        const size_t at = (size_t(row * 42 + 21) * size_t(part.area.width) + 21) * 3;
        return std::abs(part.rgb[at] - expectR) < 40 && std::abs(part.rgb[at + 1] - expectG) < 40 &&
               std::abs(part.rgb[at + 2] - expectB) < 40;
    };
    EXPECT_TRUE(apptest::waitFor(
        [&] {
            const ScreenPart now = grab(rows);
            return coverColourAt(now, 0, 255, 0, 0) && coverColourAt(now, 1, 0x20, 0xc0, 0x20) &&
                   coverColourAt(now, 2, 0x20, 0x40, 0xff);
        },
        30s, 100ms))
        << "the rows do not show their covers";

    const auto rowsPicture = [&] { return pictureOf(grab(rows)); };
    EXPECT_EQ(matchGolden(rowsPicture, NORVIK_TEST_DATA_DIR "/list_with_covers.png", 20s), "");

    ASSERT_TRUE(apptest::closeThroughExitQuestion(kWindowTitle, window)) << "no exit question";
    const int exitCode = apptest::waitForExit(program, 60s);
    EXPECT_EQ(exitCode, 0) << "the program did not end with exit code 0";
    if (exitCode != -1)
        program = -1;
}

// Run only by the tests above, as a process of its own: a window that drags the file named by
// NORVIK_DRAG_FILE, as a file manager would (text/uri-list), when the pointer presses on it.
TEST(DISABLED_DragSource, OffersTheFileNamedByTheEnvironment)
{
    const char* file = std::getenv("NORVIK_DRAG_FILE");
    ASSERT_NE(file, nullptr);
    const std::string path = file;
    wxApp::SetInstance(new wxApp);
    static char name[] = "dragsource";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    ASSERT_TRUE(wxEntryStart(argc, argv));
    auto* frame = new wxFrame(nullptr, wxID_ANY, kDragSourceTitle, wxPoint(1600, 880), wxSize(240, 120));
    auto* panel = new wxPanel(frame);
    panel->Bind(wxEVT_LEFT_DOWN, [panel, path](wxMouseEvent&) {
        wxFileDataObject data;
        data.AddFile(wxString::FromUTF8(path.c_str()));
        wxDropSource drag(data, panel);
        std::printf("drag begun\n");
        std::fflush(stdout);
        const wxDragResult result = drag.DoDragDrop(wxDrag_CopyOnly);
        std::printf("drag result %d\n", int(result));
        std::fflush(stdout);
        // A drag that dropped nothing may be made again.
        if (result == wxDragCopy)
            wxTheApp->ExitMainLoop();
    });
    frame->Show();
    frame->CallAfter([] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    wxTheApp->OnRun();
    wxEntryCleanup();
}

}  // namespace
