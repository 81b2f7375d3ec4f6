#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controllers/ZBControllerValue.h"
#include "controllers/ZBSkinScripts.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeGrid.h"
#include "main_dj/ZBFrameUpdate.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/CapturedLog.h"

namespace {

// A skin whose script reports through debug: its life cycle, a button's press and release, a
// grid's cell clicks and the play notifications.
std::string scriptedSkin(const std::string& tag, const std::string& code)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<skin targetversion=\"3\" skinname=\"Scripted\" screenwidth=\"1280\" screenheight=\"720\" decks=\"2\"\n"
           "  jscode=\"" + code + "\"\n"
           "  oninit=\"debug('init " + tag + " ' + uniqueId);\"\n"
           "  ondeinit=\"debug('deinit " + tag + " ' + uniqueId);\"\n"
           "  onnotificationreceived=\"debug('note " + tag + " ' + name + ' ' + uniqueId + ' ' + deck);\">\n"
           "<window action=\"main\">\n"
           "  <button action=\"_pad\" posx=\"10\" posy=\"10\" width=\"60\" height=\"20\"\n"
           "    onmousedown=\"debug('down ' + xx + ' ' + yy + ' ' + button);\"\n"
           "    onmouseup=\"debug('up ' + xx + ' ' + yy + ' ' + button);\"/>\n"
           "  <grid action=\"_grid1\" posx=\"10\" posy=\"40\" width=\"80\" height=\"80\" totalrows=\"4\"\n"
           "    totalcolumns=\"4\" oncellclick=\"debug('cell ' + xx + ' ' + yy + ' ' + button);\"/>\n"
           "  <button action=\"_x\" posx=\"100\" posy=\"10\" width=\"60\" height=\"20\"/>\n"
           "</window>\n</skin>\n";
}

class SkinScriptsTest : public HeadlessProgramTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startProgram()); }
    void TearDown() override
    {
        stopProgram();
        resetFrameServices();
    }

    ZBSkin* skin() { return window->getSkin(); }

    // Loads the skin text into the main window's skin; the log of the load.
    std::string load(const std::string& name, const std::string& xml)
    {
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

    static constexpr const char* kPicture = NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks_1280x720.png";
};

TEST_F(SkinScriptsTest, LoadsRunTheScriptsLifeCycleInOrder)
{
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
        load("a", scriptedSkin("A", "var first = 1;"));
        const std::string log = load("b", c.code.empty() ? "<?xml version=\"1.0\"?>\n<skin screenwidth=\"1280\" "
                                                           "screenheight=\"720\"><window action=\"main\"/></skin>\n"
                                                         : scriptedSkin("B", c.code));
        // The old script always says goodbye before the new one starts.
        const size_t deinit = log.find("js debug 'deinit A -1'");
        ASSERT_NE(deinit, std::string::npos) << log;
        size_t at = deinit;
        for (const std::string& line : c.logLines) {
            at = log.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << "\n" << log;
        }
        EXPECT_EQ(skinScriptExists(skin()), c.scripted);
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
    const std::string log = capturedLog([&] {
        ZBSkin::LockGuard guard(*skin());
        pad->processEvent(ZBNodeEventPointerDown, 0, 5, 5, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, pad->deck);
        pad->processEvent(ZBNodeEventPointerUp, 0, 5, 5, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, pad->deck);
        grid->clickCell(2, 3);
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
    EXPECT_EQ(log.find("js debug 'note A onbeat"), std::string::npos) << log;
    EXPECT_EQ(log.find("js debug 'note A beatPos"), std::string::npos) << log;
}

TEST_F(SkinScriptsTest, ASkinScriptActsWithoutADeckOffsetAndFindsItsOwnNodes)
{
    load("a", scriptedSkin("A", "function probe() { debug('pad ' + getId('_pad')); call('setCrossfader', 0); }"));
    const std::string log = capturedLog([&] {
        ZBSkin::LockGuard guard(*skin());
        EXPECT_TRUE(skinScriptCall(skin(), "probe", 0, 0, 0));
    });
    ZBDrawNode* pad = skin()->findNamedNode("_pad", -2);
    ASSERT_NE(pad, nullptr);
    EXPECT_NE(log.find("js debug 'pad " + std::to_string(pad->controlId) + "'"), std::string::npos) << log;
    EXPECT_EQ(log.find("unknown or bad params"), std::string::npos) << log;
    EXPECT_FALSE(skinScriptCall(skin(), "noSuchFunction", 0, 0, 0));
}

TEST_F(SkinScriptsTest, TwoLoadedSkinsEachHaveTheirOwnScriptAndBothHearNotifications)
{
    load("a", scriptedSkin("A", "var ready = 1;"));
    const int32_t before = skinScriptCount();
    auto second = std::make_unique<ZBSkin>(nullptr);
    const std::string loaded = loadInto(*second, "s", scriptedSkin("S", "var ready = 2;"));
    EXPECT_NE(loaded.find("js debug 'init S -1'"), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find("deinit A"), std::string::npos) << "the main window's script stays: " << loaded;
    EXPECT_EQ(skinScriptCount(), before + 1);
    EXPECT_TRUE(skinScriptExists(skin()));
    EXPECT_TRUE(skinScriptExists(second.get()));

    const std::string heard = capturedLog([&] { controllersNotify("play", 1, 1, 1.0, ""); });
    EXPECT_NE(heard.find("js debug 'note A play -1 1'"), std::string::npos) << heard;
    EXPECT_NE(heard.find("js debug 'note S play -1 1'"), std::string::npos) << heard;

    // A skin freed without a new load takes its script along, without skinDeinit.
    const ZBSkin* gone = second.get();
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
    load("a", scriptedSkin("A", "function hideX() { call('hide', -2, getId('_x')); }"));
    ZBDrawNode* x = skin()->findNamedNode("_x", -2);
    ASSERT_NE(x, nullptr);
    {
        ZBSkin::LockGuard guard(*skin());
        EXPECT_TRUE(x->visible);
        EXPECT_TRUE(skinScriptCall(skin(), "hideX", -1, -1, -1));
        EXPECT_FALSE(x->visible);
    }
}

}  // namespace
