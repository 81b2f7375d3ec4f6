/*
 * Tests the NorvikDecks skin in resources/skins from its making to its use. The generator script
 * is run again and its output compared with the committed files, the catalogue is asked for an
 * image set per screen size, the skin is loaded with recording nodes to see where its controls
 * sit, and the dump program is run on the XML. runProgram starts the two outside programs and
 * hands back what they print and their exit status; decode and readText turn files into comparable
 * values. The layout tests load the 1280x720 picture, so their limits are coordinates of that
 * size.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SkinTestSupport.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBImageLoading.h"
#include "gui/ZBSkinCatalog.h"

namespace {

const std::string kSkinFolder = NORVIK_SOURCE_DIR "/resources/skins";
const std::string kSkinFile = kSkinFolder + "/NorvikDecks.xml";
// The tests pick an image set by its index here, so the order matters: 0 is the widest, 2 the
// 1280x720 set the layout tests load, 3 the smallest. The generator must write its pictures under
// these same names.
const char* const kPictures[] = {"NorvikDecks_1920x1080.png", "NorvikDecks_1366x768.png", "NorvikDecks_1280x720.png",
                                  "NorvikDecks_1024x576.png"};

// Runs a program with an argument vector (no shell); its standard output goes to `output`, its
// standard error to the file errorFile when given. Returns the exit status, -1 when it did not
// run to the end.
int runProgram(const std::vector<std::string>& arguments, std::string* output = nullptr,
               const std::string& errorFile = {})
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        // An error file that can't be opened doesn't stop the run: the child then keeps the
        // standard error it inherited.
        if (!errorFile.empty()) {
            const int errors = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (errors >= 0)
                dup2(errors, STDERR_FILENO);
        }
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        // execv needs a null-ended array of writable pointers. These point into `arguments`, which
        // the child holds as its own copy after the fork, so they stay valid up to the exec.
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // No PATH search is made, so the first argument has to be the program's path.
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers
        // copied from the test program, so none of its output is written twice; the caller gets
        // 127.
        _exit(127);
    }
    // The parent drops its own write end before reading, else read would never report the end of
    // the data. After a failed fork no writer is left either, so the loop ends at once and the
    // check of `child` returns -1.
    close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(got));
    close(pipeEnds[0]);
    if (output)
        *output = text;
    int status = 0;
    // Waiting comes after the reading: a child that prints more than the pipe can hold blocks
    // until someone reads, and waiting first would hang both.
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    // A child ended by a signal has no exit status, so it gives -1 as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runGenerator(const std::string& outputFolder)
{
    return runProgram({"/usr/bin/python3", NORVIK_SOURCE_DIR "/tools/make_default_skin.py", outputFolder});
}

struct Picture {
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
};

Picture decode(const std::string& path)
{
    std::vector<std::vector<uint8_t>> frames;
    int32_t frameCount = 0;
    uint8_t fourChannels = 0;
    Picture picture;
    EXPECT_TRUE(loadImageFromFile(path.c_str(), false, true, frames, frameCount, fourChannels, picture.width,
                                  picture.height, false))
        << path;
    // A failed load is reported above but doesn't end the test, so `frames` may be empty here and
    // the pixels are then left empty too.
    if (frameCount > 0)
        picture.pixels = std::move(frames[0]);
    return picture;
}

std::string readText(const std::string& path)
{
    // Binary mode keeps line ends as they are stored, so a difference in them counts. A file that
    // can't be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(DefaultSkin, TheGeneratorReproducesTheCommittedPicturesAndXml)
{
    TempFolder out;
    ASSERT_EQ(runGenerator(out.path()), 0);
    for (const char* name : kPictures) {
        SCOPED_TRACE(name);
        const Picture committed = decode(kSkinFolder + "/" + name);
        const Picture fresh = decode(out.path() + "/" + name);
        EXPECT_EQ(committed.width, fresh.width);
        EXPECT_EQ(committed.height, fresh.height);
        // Decoded pixels are compared, not file bytes, so another PNG compression of the same
        // picture still passes. The plain comparison inside EXPECT_TRUE keeps pixel values out of
        // the failure text.
        EXPECT_TRUE(committed.pixels == fresh.pixels) << "picture differs: rerun tools/make_default_skin.py";
        // The limit of 307200 bytes applies to the committed file as stored, not to its decoded
        // size.
        EXPECT_LE(std::filesystem::file_size(kSkinFolder + "/" + name), 300u * 1024u);
    }
    // The background above, the state sheet below, each set drawn at its own scale.
    EXPECT_EQ(decode(kSkinFolder + "/" + kPictures[2]).height, 1230u);
    EXPECT_EQ(decode(kSkinFolder + "/" + kPictures[3]).width, 1024u);
    // The sheet adds height in proportion to the set: 1230 is 720 plus 510, and 1845 is 1080 plus
    // 765, which is 510 times 1.5, just as 1080 is 720 times 1.5.
    EXPECT_EQ(decode(kSkinFolder + "/" + kPictures[0]).height, 1845u);
    EXPECT_EQ(readText(out.path() + "/NorvikDecks.xml"), readText(kSkinFile));
}

TEST(DefaultSkin, TheCatalogueFindsItWithTheRightImageSet)
{
    ZBSkinCatalog catalog;
    catalog.scanFolder(ZBString(kSkinFolder), nullptr);
    std::string key;
    // The key found here is what the lookups below pass to findBestSkin, so the test stops if
    // there is none.
    ASSERT_TRUE(catalog.findSkinFile("NorvikDecks", 1920, 1080, key));
    EXPECT_EQ(key, "NorvikDecks");

    // A screen size and the set expected for it. For 1440x900 no set has that size and 1920 is too
    // wide, so 1366x768 is expected; for 900x600 even 1024 is too wide, so the smallest set is.
    struct Case {
        int32_t screenWidth, screenHeight;
        const char* image;
        int32_t width, height;
    };
    // The set of the screen's size, else the widest whose window fits with its frame, else the
    // smallest (scaled down by the program).
    for (const Case& c : {Case{1920, 1080, kPictures[0], 1920, 1080}, Case{1366, 768, kPictures[1], 1366, 768},
                          Case{1280, 720, kPictures[2], 1280, 720}, Case{1280, 800, kPictures[2], 1280, 720},
                          Case{1440, 900, kPictures[1], 1366, 768}, Case{2560, 1440, kPictures[0], 1920, 1080},
                          Case{1024, 768, kPictures[3], 1024, 576}, Case{1024, 600, kPictures[3], 1024, 576},
                          Case{900, 600, kPictures[3], 1024, 576}}) {
        SCOPED_TRACE(std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
        std::string xmlPath, imagePath;
        int32_t width = 0, height = 0, count = 0;
        ASSERT_TRUE(catalog.findBestSkin(key.c_str(), c.screenWidth, c.screenHeight, xmlPath, imagePath, width,
                                         height, count));
        EXPECT_EQ(std::filesystem::path(xmlPath), std::filesystem::path(kSkinFile));
        EXPECT_EQ(std::filesystem::path(imagePath).filename(), c.image);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(count, 1);
    }
}

TEST(DefaultSkin, EveryControlIsPlacedWithAHint)
{
    // Declared before the skin and so destroyed after it. The nodes made while loading are
    // expected to be RecordingNode objects, which keep the type and attributes they were made
    // with; the casts below rely on that.
    RecordingMakers makers;
    FakeSkinWindow window;
    ZBSkin skin(&window);
    ASSERT_TRUE(skin.loadSkin(ZBString(kSkinFile), ZBString(kSkinFolder + "/" + kPictures[2]), 1280, 720, 1));

    const char* const deckControls[] = {"deck_play_pause", "deck_cue", "deck_sync", "deck_load", "deck_pitch",
                                        "deck_volume", "deck_eq_high", "deck_eq_mid", "deck_eq_low", "deck_gain",
                                        "deck_pos", "deck_titlename", "deck_artistname", "deck_elapsed",
                                        "deck_remained", "deck_bpm", "deck_synckey", "deck_edit_bpm_tapbeat",
                                        "deck_pitch_key_label",
                                        "deck_loop_1", "deck_loop_2", "deck_loop_4",
                                        "deck_loop_8", "deck_loop_in_end", "deck_loop_out", "deck_loop_less",
                                        "deck_loop_more", "deck_loop_size", "deck_cuepos_1", "deck_cuepos_8"};
    const char* const globalControls[] = {"crossfader", "master_volume", "learn", "time", "playlist", "sidelist"};
    // ASSERT_NE leaves just this lambda, so one missing control doesn't keep the others from being
    // checked. A node of another class fails in the same way, since the cast then gives null.
    auto check = [&](const char* action, int32_t deck) {
        SCOPED_TRACE(std::string(action) + "/" + std::to_string(deck));
        auto* node = dynamic_cast<RecordingNode*>(skin.getControl(getActionId(action), deck));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->parent, skin.getRoot());
        EXPECT_TRUE(node->visible);
        EXPECT_GT(node->width, 0);
        EXPECT_LE(node->x + node->width, 1280);
        EXPECT_LE(node->y + node->height, 720);
        EXPECT_NE(node->attribute("hint"), "<missing>");
        EXPECT_EQ(node->madeAsType, getActionControlType(getActionId(action)));
    };
    for (int32_t deck : {0, 1})
        for (const char* action : deckControls)
            check(action, deck);
    // Controls that belong to no deck are looked up under deck -1.
    for (const char* action : globalControls)
        check(action, -1);

    // The play buttons are switches under the table indexes the dump lists.
    EXPECT_EQ(skin.getControlAt(853), skin.getControl(getActionId("deck_play_pause"), 0));
    // The same action on the two decks lies 759 entries apart: 1612 - 853 = 759, a third of the
    // 2277 nodes that the dump reports.
    EXPECT_EQ(skin.getControlAt(1612), skin.getControl(getActionId("deck_play_pause"), 1));
    EXPECT_EQ(dynamic_cast<RecordingNode*>(skin.getControlAt(853))->attribute("isswitch"), "true");
}

// The skin has grid controls of its own, so a deck's tempo text opens the tap tempo window and
// the grid is edited from the decks panel, beside each deck's further controls.
TEST(DefaultSkin, TheDecksPanelHoldsEachDecksGridAndFurtherControls)
{
    RecordingMakers makers;
    FakeSkinWindow window;
    ZBSkin skin(&window);
    ASSERT_TRUE(skin.loadSkin(ZBString(kSkinFile), ZBString(kSkinFolder + "/" + kPictures[2]), 1280, 720, 1));
    EXPECT_TRUE(skin.hasBeatGridEditor);
    // Named nodes such as panels are looked up under -2, unlike the actions, which use -1, 0 or 1.
    const ZBDrawNode* panel = skin.findNamedNode("_panel_decks", -2);
    ASSERT_NE(panel, nullptr);
    for (int32_t deck : {0, 1})
        for (const char* action : {"deck_edit_bpm_choose_grid", "deck_edit_bpm_add_grid", "deck_edit_bpm_remove_grid",
                                   "deck_edit_bpm_movel", "deck_edit_bpm_mover", "deck_edit_bpm_downbeat",
                                   "deck_edit_bpm_half", "deck_edit_bpm_double", "deck_edit_bpm_less",
                                   "deck_edit_bpm_more", "deck_setcue", "deck_bend_down", "deck_bend_up",
                                   "deck_reset_pitch", "deck_key_lock", "deck_key_down", "deck_key_up",
                                   "deck_synckey_reset", "deck_reverse", "deck_brake", "deck_unload",
                                   "deck_skip_beat_prev", "deck_skip_beat", "deck_skip_bar_prev", "deck_skip_bar",
                                   "deck_search_left", "deck_search_right", "deck_back_to_top", "deck_sd_zoom_less",
                                   "deck_sd_zoom_more", "deck_loop_reloop", "deck_monitor", "deck_cfassign_left",
                                   "deck_cfassign_thru", "deck_cfassign_right", "deck_kill_high", "deck_kill_mid",
                                   "deck_kill_low", "deck_cutoff_filter"}) {
            SCOPED_TRACE(std::string(action) + "/" + std::to_string(deck));
            auto* node = dynamic_cast<RecordingNode*>(skin.getControl(getActionId(action), deck));
            ASSERT_NE(node, nullptr);
            // The parent has to be the panel itself, where the main deck controls in the test
            // above hang on the root.
            EXPECT_EQ(node->parent, panel);
            EXPECT_NE(node->attribute("hint"), "<missing>");
            EXPECT_EQ(node->madeAsType, getActionControlType(getActionId(action)));
        }
}

TEST(DefaultSkin, TheSkinDumpCountsAndListsThePlacedControls)
{
    std::string dump;
    TempFolder folder;
    const std::string errors = folder.path() + "/stderr.txt";
    ASSERT_EQ(runProgram({NORVIK_SKINDUMP, kSkinFile}, &dump, errors), 0);
    // One frame was drawn through the counting context: the background, buttons, knobs and texts.
    std::smatch drawn;
    // The match results point into this string, so it needs a name and must outlive `drawn`;
    // searching a temporary would leave them dangling.
    const std::string errorText = readText(errors);
    ASSERT_TRUE(std::regex_search(errorText, drawn, std::regex("one frame drawn: (\\d+) textured quads")))
        << errorText;
    EXPECT_GE(std::stoi(drawn[1]), 40) << errorText;
    // rfind with position 0 can match at the very start only, so this asks whether the dump begins
    // with the count line.
    EXPECT_EQ(dump.rfind("1170/2277 nodes were created\n", 0), 0u) << dump;
    // The line breaks at both ends pin a whole line, so 853 can't match inside a longer number.
    // The count line comes first, so even the first listed node has a line break before it.
    for (const char* line : {"\n853 deck_play_pause 0 ZBNodeButton 170 276 72 36\n",
                             "\n1612 deck_play_pause 1 ZBNodeButton 920 276 72 36\n",
                             "\n390 crossfader -1 ZBNodeSliderKnob 550 300 180 28\n"})
        EXPECT_NE(dump.find(line), std::string::npos) << line;

    std::string extra;
    ASSERT_EQ(runProgram({NORVIK_SKINDUMP, kSkinFile, "--extra-screen"}, &extra), 0);
    // With the option one node fewer is created, 1169 against 1170, while deck 0's play button
    // keeps its index 853.
    EXPECT_EQ(extra.rfind("1169/2277 nodes were created\n", 0), 0u) << extra;
    EXPECT_NE(extra.find("\n853 deck_play_pause 0 "), std::string::npos);

    // Without a skin file, or with one that doesn't exist, the program must report failure through
    // its exit status.
    EXPECT_NE(runProgram({NORVIK_SKINDUMP}), 0);
    EXPECT_NE(runProgram({NORVIK_SKINDUMP, NORVIK_SOURCE_DIR "/resources/no-such-skin.xml"}), 0);
}

TEST(DefaultSkin, ThePanelBandShowsOnePanelAndHoldsTheListBarBelowIt)
{
    RecordingMakers makers;
    FakeSkinWindow window;
    ZBSkin skin(&window);
    ASSERT_TRUE(skin.loadSkin(ZBString(kSkinFile), ZBString(kSkinFolder + "/" + kPictures[2]), 1280, 720, 1));
    // A cast of null gives null, so one null check covers both a node that isn't there and one of
    // another class.
    auto recorded = [](ZBDrawNode* node) { return dynamic_cast<RecordingNode*>(node); };

    // Five panels in one band between the decks and the list bar, the effects panel shown.
    const char* const panels[] = {"effects", "sampler", "video", "karaoke", "recording"};
    // Right edge of the tab before. Each tab must start at or beyond it, which makes the order of
    // `panels` the order of the tabs from left to right.
    float lastTabRight = 0;
    for (const char* panel : panels) {
        SCOPED_TRACE(panel);
        RecordingNode* group = recorded(skin.findNamedNode(("_panel_" + std::string(panel)).c_str(), -2));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->madeAsType, ZBControlGroup);
        EXPECT_EQ(group->visible != 0, std::string(panel) == "effects");
        EXPECT_GE(group->y, 340);
        // The search field's top edge marks where the list bar begins, so the band reaches from y
        // 340 down to there.
        EXPECT_LE(group->y + group->height, skin.getControl(getActionId("et_search"), -1)->y);
        RecordingNode* tab = recorded(skin.findNamedNode(("_tab_" + std::string(panel)).c_str(), -2));
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->madeAsType, ZBControlButton);
        EXPECT_EQ(tab->attribute("isswitch"), "true");
        EXPECT_NE(tab->attribute("hint"), "<missing>");
        EXPECT_GE(tab->x, lastTabRight) << "side by side in the top bar";
        EXPECT_LE(tab->y + tab->height, 40);
        lastTabRight = tab->x + tab->width;
    }
    ZBDrawNode* effects = skin.findNamedNode("_panel_effects", -2);
    for (int32_t deck : {0, 1}) {
        RecordingNode* pad = recorded(skin.getControl(getActionId("deck_padfx"), deck));
        ASSERT_NE(pad, nullptr);
        // Being a child of the effects panel ties each deck's pad to that panel, and not to the
        // root like the controls that stay in view.
        EXPECT_EQ(pad->parent, effects);
        EXPECT_EQ(pad->madeAsType, ZBControlXYPad);
        EXPECT_NE(pad->attribute("hint"), "<missing>");
    }
    // The karaoke show's controls sit in the karaoke panel; the player switch keeps its state.
    ZBDrawNode* karaoke = skin.findNamedNode("_panel_karaoke", -2);
    for (const char* action : {"load_next_singer", "ss_preview", "random", "remove", "preview", "filler_player_pos"}) {
        SCOPED_TRACE(action);
        RecordingNode* node = recorded(skin.getControl(getActionId(action), -1));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->parent, karaoke);
        EXPECT_EQ(node->madeAsType, getActionControlType(getActionId(action)));
        EXPECT_NE(node->attribute("hint"), "<missing>");
        // Both bottom edges are taken as measured from the same origin, so the panel's own y is
        // added on its side.
        EXPECT_LE(node->y + node->height, karaoke->y + karaoke->height);
    }
    EXPECT_EQ(recorded(skin.getControl(getActionId("ss_preview"), -1))->attribute("isswitch"), "true");
    RecordingNode* grid = recorded(skin.findNamedNode("_fx_grid", -2));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->parent, effects);
    EXPECT_EQ(grid->madeAsType, ZBControlGrid);
    // Attributes are kept as text, hence the comparison with "16" and not with a number.
    EXPECT_EQ(grid->attribute("totalcolumns"), "16");

    // The search field, the side-list chooser and the pitch-range setting are placed on their own.
    for (const char* action : {"et_search", "dropdown_sidelist", "cfg_pitch_range"}) {
        SCOPED_TRACE(action);
        RecordingNode* node = recorded(skin.getControl(getActionId(action), -1));
        ASSERT_NE(node, nullptr);
        // Hanging on the root, these don't depend on which panel is shown.
        EXPECT_EQ(node->parent, skin.getRoot());
        EXPECT_TRUE(node->visible);
        EXPECT_EQ(node->madeAsType, getActionControlType(getActionId(action)));
        EXPECT_NE(node->attribute("hint"), "<missing>");
        EXPECT_LE(node->x + node->width, 1280);
    }
    const ZBDrawNode* playlist = skin.getControl(getActionId("playlist"), -1);
    // The lists must start at least 24 units below the search field's top edge.
    EXPECT_LE(skin.getControl(getActionId("et_search"), -1)->y + 24, playlist->y) << "the list bar above the lists";
}
