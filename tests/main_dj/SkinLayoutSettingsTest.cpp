// The list layout kept per skin file: the two splitter drags move the borders between browser,
// current list and side list and store the layout; after a skin load the stored layout is
// checked against the skin's width and applied, or thrown away whole.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBAppFolders.h"
#include "common/ZBPreferences.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBackImage.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/ScreensAndSkins.h"
#include "main_dj/shell/SkinLayoutSettings.h"
#include "tests/common/TempFolder.h"
#include "tests/gui/ImageTestSupport.h"
#include "tests/support/HeadlessWindow.h"
#include "tests/support/ListLayoutSkin.h"

namespace fs = std::filesystem;

namespace {

// One complete layout in skin pixels. store(), shown() and the braces in the tests pair the fields
// with kSkinLayoutSuffixes by position, so a field moved here without the others would check
// values against the wrong keys. The defaulted comparison is exact float equality, which works
// because the expected positions are whole numbers.
struct Layout {
    float browserW, splitterBX, playlistW, playlistX, splitterLX, sidelistW, sidelistX;
    bool operator==(const Layout&) const = default;
};

// gtest prints a failed comparison through this operator, so a mismatch reads in the same order as
// the braces in the tests.
std::ostream& operator<<(std::ostream& out, const Layout& l)
{
    return out << "{" << l.browserW << ", " << l.splitterBX << ", " << l.playlistW << ", " << l.playlistX << ", "
               << l.splitterLX << ", " << l.sidelistW << ", " << l.sidelistX << "}";
}

// On a skin 1280 wide the current list starts at 260 and is 700 wide, so it ends at 960, just
// before the list splitter at 962; the side list runs from 970 to 1270. These have to be the
// positions listLayoutSkin gives, since the case without stored keys is compared with them.
const Layout kSkinsOwn{240, 252, 700, 260, 962, 300, 970};

// Each test works in home and data folders of its own below temp. A layout is written by store()
// or a drag and restored by load(); shown() then reads it from the nodes and stored() from the
// preferences, so the two sides can be checked apart.
class SkinLayoutSettings : public testing::Test {
protected:
    TempFolder temp;
    std::string oldHome, oldData;
    std::unique_ptr<ZBHeadlessMainWindow> window;

    void SetUp() override
    {
        // getenv returns null for an unset variable, which std::string must not be given, so unset
        // is kept as an empty string and TearDown turns empty back into unset.
        oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        // The redirection comes before createAppDataFolders and loadPreferences, so that folders
        // looked up through these variables resolve inside temp.
        setenv("HOME", (temp / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        fs::create_directories(temp / "home");
        fs::create_directories(temp / "program/languages");
        ASSERT_TRUE(createAppDataFolders(ZBString(temp / "program/norvikdecks")));
        setPreferenceChangeListener(nullptr);
        loadPreferences();
        // wxWidgets writes a PNG only once a handler for that format is registered, so this comes
        // before encodeImage.
        initTestImageHandlers();
        temp.write("skins/layout.png",
                   encodeImage(makeImage(1280, 720, solid(40, 40, 40), false), wxBITMAP_TYPE_PNG));
        registerNodeClasses();
        window = makeHeadlessWindow("layout");
        mainWindow = window.get();
    }
    void TearDown() override
    {
        // mainWindow only borrows the window that the unique_ptr owns, so it is cleared first and
        // never points at a destroyed window.
        mainWindow = nullptr;
        window.reset();
        deletePreferences();
        resetAppDataFoldersForTesting();
        oldHome.empty() ? unsetenv("HOME") : setenv("HOME", oldHome.c_str(), 1);
        oldData.empty() ? unsetenv("XDG_DATA_HOME") : setenv("XDG_DATA_HOME", oldData.c_str(), 1);
    }

    // Loads a skin file of that name (folder "skins") and restores its layout; the log it wrote.
    std::string load(const std::string& name, int decks = 2)
    {
        // The file name without folder and extension becomes part of the preference keys, so a
        // test picks its stored layout through this name. The checks here are EXPECT, because
        // gtest's ASSERT macros return without a value and this function returns a string.
        const std::string xml = temp.write("skins/" + name + ".xml", listLayoutSkin(decks));
        EXPECT_TRUE(window->loadSkin(ZBString(xml), ZBString(temp / "skins/layout.png"), 1280, 720, 1, 1.0f));
        bindSplitters();
        // The capture starts after loadSkin, so the returned text holds what was written while the
        // layout was restored and nothing from the load itself.
        testing::internal::CaptureStderr();
        applySkinSettings(ZBString(xml));
        return testing::internal::GetCapturedStderr();
    }

    // The drag callbacks as start-up binds them.
    void bindSplitters()
    {
        // The splitters are looked up in the skin loaded at this moment, so the binding has to be
        // repeated after each load.
        ASSERT_TRUE(setSlot(node("img_splitter_browser"), ZBSlot::Dragged, ZBNodeMoveCallback(&FBrowserSplitterDrag)));
        ASSERT_TRUE(setSlot(node("img_splitter_list"), ZBSlot::Dragged, ZBNodeMoveCallback(&FListSplitterDrag)));
    }

    ZBSkin& skin() { return *window->getSkin(); }
    ZBDrawNode* node(const char* name) { return skin().findNamedNode(name, -1); }

    Layout shown()
    {
        // All five nodes must exist in the loaded skin, as the pointers are used unchecked.
        return {node("browser")->width,          node("img_splitter_browser")->getAbsoluteX(),
                node("playlist")->width,         node("playlist")->getAbsoluteX(),
                node("img_splitter_list")->getAbsoluteX(), node("sidelist")->width,
                node("sidelist")->getAbsoluteX()};
    }

    // Spells the key out instead of calling skinLayoutKey, so a changed key format makes the tests
    // fail: "club" and "browser_w" give "__skin_club__browser_w".
    static std::string key(const std::string& skinName, const char* suffix)
    {
        return "__skin_" + skinName + "__" + suffix;
    }

    void store(const std::string& skinName, const Layout& l)
    {
        // A 0 leaves its key unwritten, which lets a case store a single value: {0, 577, 0, 0, 0,
        // 0, 0} writes only the second key. A real 0 therefore cannot be stored through this
        // helper.
        const float values[] = {l.browserW, l.splitterBX, l.playlistW, l.playlistX,
                                l.splitterLX, l.sidelistW, l.sidelistX};
        for (size_t i = 0; i < 7; ++i)
            if (values[i] != 0)
                getPreferences()->setFloat(key(skinName, kSkinLayoutSuffixes[i]).c_str(), values[i], false,
                                           ZBPreferences::Program);
    }

    // The seven values as stored: -2 for a missing key, -3 for one that is not a float.
    std::vector<float> stored(const std::string& skinName)
    {
        std::vector<float> values;
        for (const char* suffix : kSkinLayoutSuffixes) {
            const std::string name = key(skinName, suffix);
            // getFloat goes first and has to fail for a key held as an integer; only then does
            // getInt tell the integer -1, the mark of a discarded layout, from other integers.
            float value = 0;
            int32_t integer = 0;
            if (getPreferences()->getFloat(name.c_str(), &value))
                values.push_back(value);
            else if (getPreferences()->getInt(name.c_str(), &integer))
                values.push_back(integer == -1 ? -1.0f : -3.0f);
            else
                values.push_back(-2.0f);
        }
        return values;
    }

    // A pointer drag of the splitter by dx, one move, the button held as the skin marks it.
    void dragSplitter(const char* name, float dx)
    {
        // Positions are relative to the splitter: it is grabbed at 3 and the move to 3 + dx asks
        // for a shift by dx. The events go straight to the node, so pressed[0] is set and cleared
        // by hand around them.
        ZBDrawNode* splitter = node(name);
        splitter->pressed[0] = 1;
        splitter->processEvent(ZBNodeEventPointerDown, 0, 3, 100, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
        splitter->processEvent(ZBNodeEventPointerMove, 0, 3 + dx, 100, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
        splitter->pressed[0] = 0;
    }
};

TEST_F(SkinLayoutSettings, RestoringChecksTheStoredLayoutAgainstTheSkinWidth)
{
    // The browser gains 40 and the current list gives up the same 40: 240 to 280 and 700 to 660,
    // with the splitter and the list's left edge 40 further right.
    const Layout wider{280, 292, 660, 300, 962, 300, 970};
    // With W = 1280, W/8 is 160, 2 W/8 is 320 and 0.45 W is 576, so 319 and 577 fail by one pixel
    // while exactly 160 passes. A failing case expects the skin's own layout even for its valid
    // values. In the last case each width passes alone, but 400 + 500 + 400 = 1300 exceeds 1280.
    struct Case {
        const char* what;
        Layout storedLayout;    // 0: not stored
        Layout expected;
        const char* logged;     // "" for a silent restore
    } cases[] = {
        {"no keys", {}, kSkinsOwn, ""},
        {"a wider browser", wider, wider, ""},
        {"only one value", {0, 0, 0, 0, 0, 0, 900}, {240, 252, 700, 260, 962, 300, 900}, ""},
        {"a splitter exactly at W/8", {0, 160, 0, 0, 0, 0, 0}, {240, 160, 700, 260, 962, 300, 970}, ""},
        {"browser splitter beyond 0.45 W", {0, 577, 0, 0, 0, 0, 0}, kSkinsOwn, "invalid (1)"},
        {"list splitter before 2 W/8", {0, 0, 0, 0, 319, 0, 0}, kSkinsOwn, "invalid (2)"},
        {"list splitter too close to the browser splitter", {0, 500, 0, 0, 600, 0, 0}, kSkinsOwn, "invalid (3)"},
        {"current list too far right", {0, 0, 0, 961, 0, 0, 0}, kSkinsOwn, "invalid (4)"},
        {"side list too far right", {0, 0, 0, 0, 0, 0, 1089}, kSkinsOwn, "invalid (5)"},
        {"browser too narrow", {159, 0, 0, 0, 0, 0, 0}, kSkinsOwn, "invalid (6)"},
        {"current list too wide", {0, 0, 961, 0, 0, 0, 0}, kSkinsOwn, "invalid (7)"},
        {"side list too narrow", {0, 0, 0, 0, 0, 150, 0}, kSkinsOwn, "invalid (8)"},
        {"widths adding up beyond the skin", {400, 0, 500, 0, 0, 400, 0}, kSkinsOwn, "invalid (9)"},
    };
    int run = 0;
    for (const Case& c : cases) {
        // A file name of its own for each case: every file name keeps its own layout.
        const std::string name = "case" + std::to_string(run++);
        store(name, c.storedLayout);
        const std::string log = load(name);
        EXPECT_EQ(shown(), c.expected) << c.what;
        if (*c.logged == 0) {
            EXPECT_EQ(log.find("invalid"), std::string::npos) << c.what << "\n" << log;
            EXPECT_EQ(log.find("splitters invalidated"), std::string::npos) << c.what;
            continue;
        }
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << "\n" << log;
        EXPECT_NE(log.find("warn: browser-lists splitters invalidated"), std::string::npos) << c.what;
        EXPECT_NE(log.find("applySkinSettings browser-lists newBrowserW="), std::string::npos) << c.what;
        EXPECT_NE(log.find("totalWidth=1280.0, skinWidth=1280, ratioWidth="), std::string::npos) << c.what << log;
        // Thrown away whole: all seven are the integer -1, and the next load is silent.
        EXPECT_EQ(stored(name), std::vector<float>(7, -1.0f)) << c.what;
        // The second load finds seven integers of -1 and has to treat them like missing keys,
        // without a second warning.
        const std::string again = load(name);
        EXPECT_EQ(again.find("invalid"), std::string::npos) << c.what << "\n" << again;
        EXPECT_EQ(shown(), kSkinsOwn) << c.what;
    }
}

TEST_F(SkinLayoutSettings, EveryFailingCheckIsLoggedInOrder)
{
    // A browser of 100 is below 160 and a splitter at 600 is beyond 576, so checks 6 and 1 both
    // fail; a failed check must not end the checking.
    store("many", {100, 600, 0, 0, 0, 0, 0});
    const std::string log = load("many");
    const size_t first = log.find("invalid (1)"), sixth = log.find("invalid (6)");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(sixth, std::string::npos) << log;
    EXPECT_LT(first, sixth);
    EXPECT_LT(sixth, log.find("warn: browser-lists splitters invalidated"));
}

TEST_F(SkinLayoutSettings, BrowserDragMovesTheBorderAndStoresFourKeys)
{
    load("club");
    dragSplitter("img_splitter_browser", 40);
    EXPECT_EQ(shown(), (Layout{280, 292, 660, 300, 962, 300, 970}));
    // The three values on the far side of the current list did not change, so their keys stay
    // missing and read as -2.
    EXPECT_EQ(stored("club"), (std::vector<float>{280, 292, 660, 300, -2, -2, -2}));

    // The pointer stayed where it was while the splitter moved under it: the next move from
    // there is no movement at all.
    ZBDrawNode* splitter = node("img_splitter_browser");
    // dragSplitter released the button, so it is held again without a new pointer down. Position 3
    // is measured from the splitter, which has already moved by 40.
    splitter->pressed[0] = 1;
    splitter->processEvent(ZBNodeEventPointerMove, 0, 3, 100, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
    splitter->pressed[0] = 0;
    EXPECT_EQ(shown().browserW, 280);

    // The next start of the same skin file shows the same layout.
    load("club");
    EXPECT_EQ(shown(), (Layout{280, 292, 660, 300, 962, 300, 970}));
    // Another file of the same skin starts from the skin's own.
    load("club_copy");
    EXPECT_EQ(shown(), kSkinsOwn);
}

TEST_F(SkinLayoutSettings, DragsThatWouldSqueezeAListChangeAndStoreNothing)
{
    load("club");
    struct Case {
        const char* splitter;
        float dx;
    } cases[] = {
        {"img_splitter_browser", -90},   // browser 150
        {"img_splitter_browser", 400},   // current list 300
        {"img_splitter_list", -400},     // current list 300
        {"img_splitter_list", 0.4f},     // rounds to no movement
        {"img_splitter_list", 1},        // side list 299
    };
    for (const Case& c : cases) {
        // The cases share one loaded skin, so each refused drag must leave the layout untouched
        // for the next one to start from the same numbers.
        dragSplitter(c.splitter, c.dx);
        EXPECT_EQ(shown(), kSkinsOwn) << c.splitter << " " << c.dx;
    }
    // -2 throughout means no key was written, unlike a discarded layout, which leaves -1.
    EXPECT_EQ(stored("club"), std::vector<float>(7, -2.0f));
}

TEST_F(SkinLayoutSettings, ListDragMovesTheBorderBetweenTheTwoLists)
{
    load("club");
    dragSplitter("img_splitter_list", -100);
    // The 100 pixels move from the current list (700 to 600) to the side list (300 to 400); the
    // list splitter and the side list's left edge both shift left by 100.
    EXPECT_EQ(shown(), (Layout{240, 252, 600, 260, 862, 400, 870}));
    EXPECT_EQ(stored("club"), (std::vector<float>{-2, -2, 600, -2, 862, 400, 870}));
    load("club");
    EXPECT_EQ(shown(), (Layout{240, 252, 600, 260, 862, 400, 870}));
}

TEST_F(SkinLayoutSettings, ASkinNameTooLongForTheStoreKeepsNoLayoutAndSaysSoOnce)
{
    // With the suffix splitt_b_x the key would have 7 + 115 + 2 + 10 = 134 characters.
    const std::string name(115, 'n');
    const std::string xml = temp.write("skins/" + name + ".xml", listLayoutSkin(2));
    // load() cannot be used here: it captures stderr itself, and gtest allows one such capture at
    // a time. This one has to span two restores and two drags to count the message over all of
    // them.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(window->loadSkin(ZBString(xml), ZBString(temp / "skins/layout.png"), 1280, 720, 1, 1.0f));
    bindSplitters();
    applySkinSettings(ZBString(xml));
    dragSplitter("img_splitter_browser", 40);
    dragSplitter("img_splitter_browser", 10);
    applySkinSettings(ZBString(xml));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown().browserW, 290);   // the drag itself still works
    size_t said = 0;
    for (size_t at = log.find("too long"); at != std::string::npos; at = log.find("too long", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << log;
    // The store was never asked to take a name it refuses.
    EXPECT_EQ(log.find("refused"), std::string::npos) << log;
    EXPECT_EQ(log.find("invalid"), std::string::npos) << log;
    // An empty key is the answer for a name that cannot be stored. The next check shows that
    // folder and extension are dropped from a path.
    EXPECT_EQ(skinLayoutKey(ZBString(name), "splitt_b_x"), "");
    EXPECT_EQ(skinLayoutKey(ZBString("/skins/club.xml"), "browser_w"), "__skin_club__browser_w");
}

TEST_F(SkinLayoutSettings, AOneDeckSkinSetsTheCrossfaderToZeroAfterEveryLoad)
{
    for (int decks : {1, 2}) {
        const std::string name = "decks" + std::to_string(decks);
        const std::string xml = temp.write("skins/" + name + ".xml", listLayoutSkin(decks));
        ASSERT_TRUE(window->loadSkin(ZBString(xml), ZBString(temp / "skins/layout.png"), 1280, 720, 1, 1.0f));
        // Set between loadSkin and applySkinSettings, so the value read at the end is the work of
        // applySkinSettings alone: 63 becomes 0 with one deck and stays 63 with two.
        setValue(node("crossfader"), 63, false);
        store(name, {0, 577, 0, 0, 0, 0, 0});   // an invalid layout changes nothing of this
        testing::internal::CaptureStderr();
        applySkinSettings(ZBString(xml));
        // The text is not needed, but the call ends the capture; without it the next pass could
        // not start another.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(getValue(node("crossfader")), decks == 1 ? 0 : 63) << decks;
    }
}

}  // namespace
