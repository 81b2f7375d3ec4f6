/*
 * Runs the headless program with skins whose XML carries JavaScript and checks how those scripts
 * live, are called and act on the program. scriptedSkin builds a skin whose handlers report
 * through debug, the fixture loads it and returns the log of that step, and the tests search the
 * log for the expected lines and their order. Node events and most direct script calls are made
 * while holding the skin's lock. A skin load asked for by a script is carried out later, so such a
 * test has to advance frames before it looks for the new skin.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "common/ZBAppFolders.h"
#include "controllers/ZBControllerValue.h"
#include "controllers/ZBSkinScripts.h"
#include "database/TZBDatabaseTrack.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBSkin.h"
#include "gui/ZBSkinCatalog.h"
#include "gui_nodes/ZBNodeGrid.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/shell/ScreensAndSkins.h"
#include "main_dj/shell/ZBFrameUpdate.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/RunQuietly.h"

namespace {

namespace fs = std::filesystem;

// A skin whose script reports through debug: its life cycle, a button's press and release, a
// grid's cell clicks and the play notifications. init runs in skinInit after its line, press in
// the pad's press handler after its line. The skin also shows the reload button and deck 1's
// play button, which scripts press through call.
std::string scriptedSkin(const std::string& tag, const std::string& code, const std::string& init = "",
                         const std::string& press = "")
{
    // The pieces are pasted unescaped into XML attributes in double quotes, so script code passed
    // in must use single quotes and must not contain a raw < or &. The tag appears in the init,
    // deinit and note lines, which tells the skins apart in one log: tag A gives "js debug 'init A
    // -1'".
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<skin targetversion=\"3\" skinname=\"Scripted " + tag + "\" screenwidth=\"1280\" screenheight=\"720\"\n"
           "  decks=\"2\" jscode=\"" + code + "\"\n"
           "  oninit=\"debug('init " + tag + " ' + uniqueId);" + init + "\"\n"
           "  ondeinit=\"debug('deinit " + tag + " ' + uniqueId);\"\n"
           "  onnotificationreceived=\"debug('note " + tag + " ' + name + ' ' + uniqueId + ' ' + deck);\">\n"
           "<aspectratios_supported><aspectratio_supported name=\"16:9\" aspectratio=\"1.777\">\n"
           "  <image name=\"scripted.png\" resolutionx=\"1280\" resolutiony=\"720\" images=\"1\"/>\n"
           "</aspectratio_supported></aspectratios_supported>\n"
           "<window action=\"main\">\n"
           "  <button action=\"_pad\" posx=\"10\" posy=\"10\" width=\"60\" height=\"20\"\n"
           "    onmousedown=\"debug('down ' + xx + ' ' + yy + ' ' + button);" + press + "\"\n"
           "    onmouseup=\"debug('up ' + xx + ' ' + yy + ' ' + button);\"/>\n"
           "  <grid action=\"_grid1\" posx=\"10\" posy=\"40\" width=\"80\" height=\"80\" totalrows=\"4\"\n"
           "    totalcolumns=\"4\" oncellclick=\"debug('cell ' + xx + ' ' + yy + ' ' + button);\"/>\n"
           "  <button action=\"_x\" posx=\"100\" posy=\"10\" width=\"60\" height=\"20\"/>\n"
           "  <button action=\"reload_skin\" posx=\"200\" posy=\"10\" width=\"60\" height=\"20\"/>\n"
           "  <button action=\"deck_play_pause\" deck=\"1\" isswitch=\"true\" posx=\"300\" posy=\"10\" width=\"60\"\n"
           "    height=\"20\"/>\n"
           "</window>\n</skin>\n";
}

// Each test starts and stops a whole program, so scripts and decks do not carry over from one test
// to the next.
class SkinScriptsTest : public HeadlessProgramTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startProgram()); }
    void TearDown() override
    {
        // The program stops first; the process-wide services, catalogue and folders are reset only
        // when it no longer runs on them.
        stopProgram();
        resetFrameServices();
        resetSkinCatalogForTesting();
        resetAppDataFoldersForTesting();
    }

    ZBSkin* skin() { return window->getSkin(); }

    // Loads the skin text into the main window's skin; the log of the load.
    std::string load(const std::string& name, const std::string& xml)
    {
        // Loading replaces the skin inside the same ZBSkin object, so the returned log also holds
        // the previous script's deinit line. Node pointers have to be looked up again after a
        // load.
        const std::string path = temp.write("skins/" + name + ".xml", xml);
        return capturedLog([&] {
            EXPECT_TRUE(window->loadSkin(ZBString(path), ZBString(kPicture), 1280, 720, 1, 1.0f));
        });
    }

    // Loads the skin text into a skin of its own, as a second window's.
    std::string loadInto(ZBSkin& other, const std::string& name, const std::string& xml)
    {
        const std::string path = temp.write("skins/" + name + ".xml", xml);
        return capturedLog(
            [&] { EXPECT_TRUE(other.loadSkin(ZBString(path), ZBString(kPicture), 1280, 720, 1)); });
    }

    // Installs the skin in the user's skin folder, where the program finds it by name.
    void install(const std::string& tag, const std::string& fileName)
    {
        // createAppDataFolders has to run before this, since copying a file does not create its
        // folder.
        const fs::path folder = getSkinsFolder().toStdString();
        // Both installed skins name the same picture, and without overwrite_existing the second
        // copy would throw.
        fs::copy_file(kPicture, folder / "scripted.png", fs::copy_options::overwrite_existing);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when the catalogue reads it. The file name is what the catalogue search uses, while the
        // tag is what shows up in the log.
        std::ofstream(folder / (fileName + ".xml")) << scriptedSkin(tag, "var ready = 1;");
    }

    // Presses and releases the pad the way the skin's event routing does: under the skin's lock.
    std::string pressPad()
    {
        // Without a pad the test is marked as failed and the log is empty; the early return avoids
        // a null pointer in the events below.
        ZBDrawNode* pad = skin()->findNamedNode("_pad", -2);
        EXPECT_NE(pad, nullptr);
        if (!pad)
            return "";
        return capturedLog([&] {
            // One guard covers press and release, so nothing else that takes the skin's lock gets
            // in between the two handlers.
            ZBSkin::LockGuard guard(*skin());
            pad->processEvent(ZBNodeEventPointerDown, 0, 5, 5, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, pad->deck);
            pad->processEvent(ZBNodeEventPointerUp, 0, 5, 5, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, pad->deck);
        });
    }

    // Joined at compile time, so NORVIK_SOURCE_DIR must be a string literal.
    static constexpr const char* kPicture = NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks_1280x720.png";
};

TEST_F(SkinScriptsTest, LoadsRunTheScriptsLifeCycleInOrder)
{
    // The quote before init in the expected line matters: it keeps a line with 'deinit B from
    // matching.
    struct Case {
        const char* what;
        std::string code;
        std::vector<std::string> logLines;   // in this order
        bool scripted;
    } cases[] = {
        {"a script", "var ready = 1;", {"deinit", "js debug 'init B -1'"}, true},
        {"an empty script", "", {}, true},
        {"a syntax error", "function broken( {", {"error - skin script object was not created/evaluated ok"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins with a working script A, so there is one to be shut down even when the
        // skin after it has a broken script.
        load("a", scriptedSkin("A", "var first = 1;"));
        const std::string log = load("b", c.code.empty() ? "<?xml version=\"1.0\"?>\n<skin screenwidth=\"1280\" "
                                                           "screenheight=\"720\"><window action=\"main\"/></skin>\n"
                                                         : scriptedSkin("B", c.code));
        // The old script always says goodbye before the new one starts.
        const size_t deinit = log.find("js debug 'deinit A -1'");
        ASSERT_NE(deinit, std::string::npos) << log;
        // The position moves on to each match, so a line counts only if it stands at or after the
        // one before it. The first search, for "deinit", matches inside the goodbye line itself.
        size_t at = deinit;
        for (const std::string& line : c.logLines) {
            at = log.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << "\n" << log;
        }
        // The skin without jscode still gets a script object; only the one whose code does not
        // parse has none.
        EXPECT_EQ(skinScriptExists(skin()), c.scripted);
        // A handler attribute is called as action, underscore, attribute name. Only the broken
        // script is held to a result here: the call must return false. With a script object either
        // result passes.
        EXPECT_FALSE(skinScriptCall(skin(), "_pad_onmousedown", -1, -1, -1) && !c.scripted);
    }
}

TEST_F(SkinScriptsTest, ButtonsAndGridsCallTheirHandlersAndNotificationsArrive)
{
    load("a", scriptedSkin("A", "var ready = 1;"));
    ASSERT_TRUE(skinScriptExists(skin()));
    ZBDrawNode* pad = skin()->findNamedNode("_pad", -2);
    auto* grid = dynamic_cast<ZBNodeGrid*>(skin()->findNamedNode("_grid1", -2));
    ASSERT_NE(pad, nullptr);
    ASSERT_NE(grid, nullptr);
    // pressPad takes and releases the lock itself, so it runs before the guard below is taken.
    std::string log = pressPad();
    log += capturedLog([&] {
        ZBSkin::LockGuard guard(*skin());
        grid->clickCell(2, 3);
        // The second argument arrives in the script as deck. All three notifications are sent the
        // same way, but only play may reach the skin's script; onbeat and beatPos are held back.
        controllersNotify("play", 0, 1, 1.0, "");
        controllersNotify("onbeat", 0, 1, 1.0, "");
        controllersNotify("beatPos", 0, 1, 1.0, "");
    });
    const size_t down = log.find("js debug 'down -1 -1 -1'");
    const size_t up = log.find("js debug 'up -1 -1 -1'");
    EXPECT_NE(down, std::string::npos) << log;
    EXPECT_NE(up, std::string::npos) << log;
    EXPECT_LT(down, up);
    EXPECT_NE(log.find("js debug 'cell 2 3 -1'"), std::string::npos) << log;
    EXPECT_NE(log.find("js debug 'note A play -1 0'"), std::string::npos) << log;
    // The closing part of the line is left out of the search, so it would match whatever id and
    // deck followed.
    EXPECT_EQ(log.find("js debug 'note A onbeat"), std::string::npos) << log;
    EXPECT_EQ(log.find("js debug 'note A beatPos"), std::string::npos) << log;
}

TEST_F(SkinScriptsTest, ASkinScriptActsWithoutADeckOffsetAndFindsItsOwnNodes)
{
    // probe covers two things in one call: getId must give the number the node has in C++, and a
    // call without a deck must be accepted, which shows as no "unknown or bad params" in the log.
    load("a", scriptedSkin("A", "function probe() { debug('pad ' + getId('_pad')); call('setCrossfader', 0); }"));
    const std::string log = capturedLog([&] {
        ZBSkin::LockGuard guard(*skin());
        EXPECT_TRUE(skinScriptCall(skin(), "probe", 0, 0, 0));
    });
    ZBDrawNode* pad = skin()->findNamedNode("_pad", -2);
    ASSERT_NE(pad, nullptr);
    EXPECT_NE(log.find("js debug 'pad " + std::to_string(pad->controlId) + "'"), std::string::npos) << log;
    EXPECT_EQ(log.find("unknown or bad params"), std::string::npos) << log;
    // A function the script does not define is reported as false, so callers can tell it from a
    // call that ran.
    EXPECT_FALSE(skinScriptCall(skin(), "noSuchFunction", 0, 0, 0));
}

TEST_F(SkinScriptsTest, TwoLoadedSkinsEachHaveTheirOwnScriptAndBothHearNotifications)
{
    load("a", scriptedSkin("A", "var ready = 1;"));
    // The count is compared with this value instead of a fixed number, so the test depends only on
    // what the second skin adds.
    const int32_t before = skinScriptCount();
    auto second = std::make_unique<ZBSkin>(nullptr);
    const std::string loaded = loadInto(*second, "s", scriptedSkin("S", "var ready = 2;"));
    EXPECT_NE(loaded.find("js debug 'init S -1'"), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find("deinit A"), std::string::npos) << "the main window's script stays: " << loaded;
    EXPECT_EQ(skinScriptCount(), before + 1);
    EXPECT_TRUE(skinScriptExists(skin()));
    EXPECT_TRUE(skinScriptExists(second.get()));

    // Sent once, for deck 1, and heard by both scripts: the log must show the same deck behind A
    // and S.
    const std::string heard = capturedLog([&] { controllersNotify("play", 1, 1, 1.0, ""); });
    EXPECT_NE(heard.find("js debug 'note A play -1 1'"), std::string::npos) << heard;
    EXPECT_NE(heard.find("js debug 'note S play -1 1'"), std::string::npos) << heard;

    // A skin freed without a new load takes its script along, without skinDeinit.
    const ZBSkin* gone = second.get();
    // The address is kept only to ask for the script after the skin is gone; the test does not
    // dereference it again.
    const std::string freed = capturedLog([&] { second.reset(); });
    EXPECT_EQ(freed.find("deinit S"), std::string::npos) << freed;
    EXPECT_FALSE(skinScriptExists(gone));
    EXPECT_EQ(skinScriptCount(), before);
    const std::string after = capturedLog([&] { controllersNotify("play", 0, 1, 1.0, ""); });
    EXPECT_NE(after.find("js debug 'note A play -1 0'"), std::string::npos) << after;
    EXPECT_EQ(after.find("note S"), std::string::npos) << after;
}

TEST_F(SkinScriptsTest, AScriptHidesItsOwnNodeThroughCallAndGetId)
{
    // The script finds the node by its id and hides it by that id, so the test covers both halves
    // of the path from a script to a node.
    load("a", scriptedSkin("A", "function hideX() { call('hide', -2, getId('_x')); }"));
    ZBDrawNode* x = skin()->findNamedNode("_x", -2);
    ASSERT_NE(x, nullptr);
    {
        ZBSkin::LockGuard guard(*skin());
        EXPECT_TRUE(x->visible);
        EXPECT_TRUE(skinScriptCall(skin(), "hideX", -1, -1, -1));
        // Checked under the same guard with no frame in between, so the hiding must have happened
        // by the time the script call returns.
        EXPECT_FALSE(x->visible);
    }
}

TEST_F(SkinScriptsTest, ASkinScriptStartsApplicationDeckOneThroughCall)
{
    const std::string tone = temp / "tone.wav";
    // Four seconds at 44100 Hz give 176400 samples per channel, long enough to still be playing
    // when the test looks.
    ASSERT_TRUE(runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "4", "sine", "440"}));
    load("a", scriptedSkin("A", "function play() { call('deckPlayPause', 1); }"));
    // Both decks get the track. If deck 0 were empty, its not playing at the end would prove
    // nothing about which deck the script reached.
    for (int32_t deck : {0, 1}) {
        TZBDatabaseTrack track;
        loadTrackIntoDeck(ZBString(tone), ZBString(), &track, deck, 0.0f);
    }
    // The tracks load while frames advance, so the test waits until both players report a length
    // and have no load event pending; a play command sent earlier could meet an empty deck.
    ASSERT_TRUE(framesUntil([] {
        for (int32_t deck : {0, 1})
            if (deckPlayers[deck]->getLengthSamples() == 0 || deckPlayers[deck]->getLoadEvent() != 0)
                return false;
        return true;
    }));
    {
        ZBSkin::LockGuard guard(*skin());
        EXPECT_TRUE(skinScriptCall(skin(), "play", -1, -1, -1));
    }
    // The start shows only after further frames, so the result is awaited, for ten seconds at
    // most, after the guard has been released.
    ASSERT_TRUE(framesUntil([] { return deckPlayers[1]->isPlaying(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(deckPlayers[0]->isPlaying()) << "a skin script's deck is the application's deck";
}

TEST_F(SkinScriptsTest, ASkinLoadAskedFromInsideTheScriptRunsAfterTheScriptReturns)
{
    // The order matters: the folders must exist before the skins are installed, and the catalogue
    // is reset after that so that its next use finds the new files.
    ASSERT_TRUE(createAppDataFolders(ZBString(NORVIK_PROGRAM)));
    install("B", "scripted_b");
    install("C", "scripted_c");
    resetSkinCatalogForTesting();
    std::string keyB;
    // The key is looked up by file name and stored as the chosen skin below, so both reloadSkin
    // cases are expected to end in B. skinChange names scripted_c itself and does not depend on
    // this setting.
    ASSERT_TRUE(getSkinCatalog()->findSkinByPattern("scripted_b", keyB));
    // The reload button loads the skin the settings name.
    getPreferences()->setString("UserInterface", keyB.c_str(), false, ZBPreferences::Program);

    struct Case {
        const char* what;
        std::string init, press;
        const char* loaded;
    } cases[] = {
        // -1 presses and releases the reload button; a press alone (127) reloads nothing until
        // its release (0), as with a controller's key.
        {"reloadSkin from skinInit", "call('reloadSkin', -1); debug('asked');", "", "B"},
        {"reloadSkin from a press", "", "call('reloadSkin', 127); call('reloadSkin', 0); debug('asked');", "B"},
        {"skinChange from a press", "", "callNode('skinChange', -1, 'scripted_c'); debug('asked');", "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With code in init the request is made during this load; with code in press it is made by
        // pressPad. Either way the debug('asked') after it must still run.
        std::string asked = load("a", scriptedSkin("A", "var ready = 1;", c.init, c.press));
        if (!c.press.empty())
            asked += pressPad();
        // The script finished its handler on the skin it started with.
        EXPECT_NE(asked.find("js debug 'asked'"), std::string::npos) << asked;
        // The previous pass ended on B or C, so loading A logs that skin's goodbye and not A's. A
        // goodbye from A here would mean the script's skin was replaced while its handler was
        // running.
        EXPECT_EQ(asked.find("'deinit A"), std::string::npos) << asked;
        EXPECT_NE(skin()->findNamedNode("_pad", -2), nullptr);

        const std::string init = std::string("js debug 'init ") + c.loaded + " -1'";
        std::string later;
        // Up to 30 frames of 1/30 s, one second of program time, stopping as soon as the new
        // skin's init line appears. Pending answers are run before each frame, and the logs are
        // joined so the order of goodbye and init can be compared.
        for (int n = 0; n < 30 && later.find(init) == std::string::npos; ++n)
            later += capturedLog([&] {
                answers.runPending();
                window->advanceFrames(1, 1.0f / 30);
            });
        const size_t goodbye = later.find("js debug 'deinit A -1'");
        ASSERT_NE(goodbye, std::string::npos) << later;
        EXPECT_LT(goodbye, later.find(init)) << later;
        EXPECT_TRUE(skinScriptExists(skin()));
    }
}

// Reloads race the notifications, which read the registry from another thread without the
// skin's lock: every reload replaces the engine that a notification may be running.
TEST_F(SkinScriptsTest, AThousandReloadsWhileNotificationsFlowLeaveOneLiveScript)
{
    // A small picture keeps each load short; the script keeps quiet, so the log stays small.
    const std::string picture = temp / "small.png";
    // 128x72 keeps the proportions of the 1280x720 skin at a tenth of its size.
    ASSERT_TRUE(runQuietly({"ffmpeg", "-f", "lavfi", "-i", "color=c=gray:s=128x72", "-frames:v", "1", picture}));
    // The loop condition is n != 50 because a raw < is not allowed in an XML attribute. Fifty
    // getId calls per init and an array emptied in deinit give the engine work in both phases of
    // each reload.
    const std::string path = temp.write(
        "skins/counting.xml",
        "<?xml version=\"1.0\"?>\n<skin targetversion=\"3\" screenwidth=\"1280\" screenheight=\"720\"\n"
        "  jscode=\"var heard = 0; var ids = [];\" oninit=\"for (var n = 0; n != 50; ++n) ids.push(getId('_pad'));\"\n"
        "  ondeinit=\"ids = [];\" onnotificationreceived=\"heard++;\">\n<window action=\"main\">\n"
        "  <button action=\"_pad\" posx=\"10\" posy=\"10\" width=\"60\" height=\"20\" onmousedown=\"heard = 0;\"/>\n"
        "</window>\n</skin>\n");
    ZBSkin other(nullptr);
    const int32_t before = skinScriptCount();
    // Both values are shared by the two threads and therefore atomic.
    std::atomic<bool> done{false};
    std::atomic<int64_t> sent{0};
    // No ASSERT may stand between here and the join: it would return early, and destroying a
    // thread that is still joinable ends the process.
    std::thread notifier([&] {
        while (!done.load()) {
            controllersNotify("play", 1, 1, 1.0, "");
            sent.fetch_add(1);
        }
    });
    int32_t loaded = 0;
    const std::string log = capturedLog([&] {
        // Stops at the first failed load, so a number below 1000 tells how many loads worked
        // before it.
        while (loaded < 1000 && other.loadSkin(ZBString(path), ZBString(picture), 128, 72, 1))
            ++loaded;
    });
    done = true;
    notifier.join();
    EXPECT_EQ(loaded, 1000) << log.substr(0, 2000);
    // Guards against an empty test: had the notifier sent nothing, the reloads would have raced
    // nobody.
    EXPECT_GT(sent.load(), 0);
    EXPECT_EQ(skinScriptCount(), before + 1) << "one entry per skin, however often it loads";
    // Declared after the skin, so the lock is released before the skin is destroyed. The call
    // below shows that the engine of the last load still answers.
    ZBSkin::LockGuard guard(other);
    EXPECT_TRUE(skinScriptCall(&other, "_pad_onmousedown", -1, -1, -1));
}

}  // namespace
