#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>

#include "controllers/ZBSkinScripts.h"
#include "gui/ZBSkin.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "tests/common/TempFolder.h"
#include "tests/support/ScriptSettings.h"
#include "tests/tools/ViewerTestSupport.h"
#include "tools/skinviewer/SkinViewer.h"

namespace {

// A designer's skin: a scripted button that reports its press through debug and asks for an
// action, and a life cycle that reports too.
const char* const kScriptedSkin =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<skin targetversion=\"3\" skinname=\"Scripted\" screenwidth=\"1280\" screenheight=\"720\" decks=\"2\"\n"
    "  oninit=\"debug('ready');\">\n"
    "<aspectratios_supported><aspectratio_supported name=\"16:9\" aspectratio=\"1.777\">"
    "<image name=\"Scripted_1280x720.png\" resolutionx=\"1280\" resolutiony=\"720\" images=\"1\"/>"
    "</aspectratio_supported></aspectratios_supported>\n"
    "<window action=\"main\">\n"
    "  <button action=\"_pad\" posx=\"100\" posy=\"100\" width=\"120\" height=\"60\"\n"
    "    onmousedown=\"debug('pad pressed ' + getId('_pad')); call('deckPlayPause', 1);\"/>\n"
    "</window>\n</skin>\n";

}  // namespace

// The viewer shows a scripted skin: the script runs, and a real click on its button prints the
// script's debug line and the action it asked for.
class SkinViewerScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(viewerDisplayError(), "");
        ZBRenderWindow::setFrameClock([step = int64_t(0)]() mutable { return ++step; }, 30);
        ZBRenderWindow::setPacingSleep([](int) {});
        const std::string xml = temp.write("Scripted.xml", kScriptedSkin);
        std::filesystem::copy_file(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks_1280x720.png",
                                   temp / "Scripted_1280x720.png");
        SkinViewer::Options options;
        options.skinFile = xml;
        options.log = [this](const std::string& line) { log.push_back(line); };
        std::string error;
        viewer = SkinViewer::open(options, error);
        ASSERT_TRUE(viewer) << error;
        ASSERT_TRUE(pumpUntil([this] { return viewer->getFramesDrawn() > 0; })) << "no frame drawn";
    }

    void TearDown() override
    {
        viewer.reset();
        ZBRenderWindow::setFrameClock({}, 0);
        ZBRenderWindow::setPacingSleep({});
    }

    bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    TempFolder temp;
    ScriptSettings scripts;   // a first compile on a loaded machine may pass the product's call budget
    std::unique_ptr<SkinViewer> viewer;
    std::vector<std::string> log;
};

TEST_F(SkinViewerScript, ARealClickOnAScriptedButtonLogsTheScriptsDebugLine)
{
    ZBSkin* skin = viewer->getWindow()->getSkin();
    ASSERT_TRUE(skinScriptExists(skin));
    EXPECT_TRUE(logged("script debug: ready")) << ::testing::PrintToString(log);
    int32_t pad = -1;
    {
        ZBSkin::LockGuard guard(*skin);
        ZBDrawNode* node = skin->findNamedNode("_pad", -2);
        ASSERT_NE(node, nullptr);
        pad = node->controlId;
    }
    const wxPoint screen = viewer->getWindow()->ClientToScreen(wxPoint(160, 130));
    ASSERT_EQ(runPumping({"xdotool", "mousemove", "--sync", std::to_string(screen.x), std::to_string(screen.y),
                          "click", "1"}),
              0)
        << "xdotool (package xdotool) did not run";
    const std::string pressed = "script debug: pad pressed " + std::to_string(pad);
    ASSERT_TRUE(pumpUntil([&] { return logged(pressed); })) << ::testing::PrintToString(log);
    EXPECT_TRUE(logged("script call: deckPlayPause 1")) << ::testing::PrintToString(log);

    // Closing the viewer frees the skin, and its script goes with it.
    viewer.reset();
    EXPECT_FALSE(skinScriptExists(skin));
}
