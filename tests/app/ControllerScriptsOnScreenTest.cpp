// The program on a private X server: at start-up it learns the controller scripts of its own
// folder and of the user's, and keeps the program's in a cache tagged with its version.

#include <gtest/gtest.h>

#include <string>

#include "tests/app/SpawnedProgramTest.h"
#include "tests/common/TempFolder.h"

namespace {

class ControllerScriptsOnScreen : public SpawnedProgramTest {};

TEST_F(ControllerScriptsOnScreen, StartUpCataloguesShippedAndUserScriptsAndCachesTheShippedOnes)
{
    // Cataloguing is under test here, not the watchdog: a start on a loaded machine must not see
    // a script's first evaluation stopped by the call budget.
    temp.write("data/KOVA-QUA3/Settings/preferences.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<preferences version=\"100\">\n"
               "\t<pref name=\"ScriptCallBudgetMs\" value=\"10000\" type=\"1\" />\n</preferences>\n");
    temp.write("data/KOVA-QUA3/Controllers/mine.js",
               "function getLanguageVersion() { return 1; }\n"
               "function getControllerUserFriendlyName() { return \"My Own Pad\"; }\n");
    std::string window;
    apptest::Rect area;
    ASSERT_TRUE(start(window, area)) << log();

    EXPECT_NE(log().find("controller scripts known: 2"), std::string::npos) << log();
    const std::string cache = TempFolder::read(data + "Controllers/_controllers.xml");
    EXPECT_NE(cache.find("<controllers version=\"3.20.7.0\" has_path=\"no\">"), std::string::npos) << cache;
    EXPECT_NE(cache.find("name=\"Norvik Example Pad\" type=\"MIDI\" decks=\"2\" file=\"norvik-example-pad.js\" >"),
              std::string::npos)
        << cache << log();
    // The user's scripts are evaluated at every start, never cached.
    EXPECT_EQ(cache.find("My Own Pad"), std::string::npos) << cache;
    EXPECT_EQ(close(window), "");
}

} // namespace
