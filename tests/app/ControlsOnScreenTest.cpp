// The program in this process with its real window on a private X server, driven by xdotool as
// a user would drive it: the side-list chooser's native menu, typing into the search field until
// the list narrows, and Enter to the list.
// In process, so that the test hears which control callbacks the clicks and keys reach.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeEditText.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/lists/ListControls.h"
#include "main_dj/shell/NorvikDecksApp.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "tests/app/InProcessProgram.h"
#include "tests/app/ProgramSupport.h"
#include "tests/common/TempFolder.h"

using namespace std::chrono_literals;
using apptest::Rect;
using apptest::clickAt;
using apptest::xdotool;

namespace {

struct Heard {
    std::string name;
    int32_t value;
};

// Every control callback the program reaches, from its GUI thread; read from the test's.
class Ears {
public:
    void hear(const char* name, int32_t value)
    {
        std::lock_guard<std::mutex> guard(lock);
        heard.push_back({name, value});
    }
    bool holds(const std::string& name, int32_t value)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const Heard& h : heard)
            if (h.name == name && h.value == value)
                return true;
        return false;
    }
    std::string list()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::ostringstream text;
        for (const Heard& h : heard)
            text << h.name << "(" << h.value << ") ";
        return text.str();
    }

private:
    std::mutex lock;
    std::vector<Heard> heard;
};

Ears& ears()
{
    static Ears instance;
    return instance;
}

}  // namespace

TEST(ControlsOnScreen, TheSideListChooserAndTheSearchFieldTakeRealClicksAndKeys)
{
    ASSERT_EQ(InProcessProgram::desktop().problem(), "");
    TempFolder temp;
    InProcessProgram program(temp);

    setControlCallbackObserver([](const char* name, int32_t value, int32_t, int32_t, ZBDrawNode*) {
        ears().hear(name, value);
    });
    ASSERT_TRUE(program.start());
    NorvikDecksApp* app = program.app;
    std::atomic<int> menusOpened{0};
    program.countMenusOpened(menusOpened);

    // The user's side: a thread of its own, since a popped-up menu runs its own event loop on the
    // program's thread until it is answered.
    std::string failure;
    std::string typed;
    std::thread user([&] {
        const auto fail = [&](const std::string& why) {
            failure = why + "\nheard: " + ears().list();
            app->CallAfter([app] { app->mainWindow->close(true); });
        };
        std::string window;
        Rect area;
        if (const std::string why = program.waitUntilStarted(window, area); !why.empty())
            return fail(why);
        const auto controls =
            apptest::dumpSkinControls(NORVIK_SKINDUMP, NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml");
        if (!controls.count("dropdown_sidelist/-1") || !controls.count("et_search/-1"))
            return fail("the skin dump lists no side-list chooser or search field");
        const Rect chooser = controls.at("dropdown_sidelist/-1");
        const Rect search = controls.at("et_search/-1");

        // A click on the chooser pops its menu up; the second item is taken with the keyboard.
        xdotool({"windowactivate", "--sync", window});
        clickAt(area.x + chooser.centreX(), area.y + chooser.centreY());
        if (!apptest::waitFor([&] { return menusOpened.load() > 0; }, 20s, 20ms))
            return fail("the click opened no menu");
        xdotool({"key", "Down", "Down", "Return"});
        if (!apptest::waitFor([] { return ears().holds("FSidelistDropdownOnChange", 1); }, 20s, 20ms))
            return fail("the chosen item did not reach the side-list callback");

        // Runs work on the program's GUI thread under the skin lock; false when it did not run in time.
        const auto onProgram = [app](std::function<void(ZBSkin&)> work) {
            auto done = std::make_shared<std::atomic<bool>>(false);
            app->CallAfter([app, work = std::move(work), done] {
                ZBSkin* skin = app->mainWindow->getSkin();
                {
                    ZBSkin::LockGuard guard(*skin);
                    work(*skin);
                }
                *done = true;
            });
            return apptest::waitFor([done] { return done->load(); }, 20s, 5ms);
        };
        // A small library: typing "ab" narrows it to two tracks.
        ZBList* collection = nullptr;
        if (!onProgram([&collection](ZBSkin& skin) {
                auto* browser = dynamic_cast<ZBNodeBrowser*>(findControl(skin, "browser", -1));
                collection = browser ? browser->getSpecialList(ZBNodeBrowser::Collection) : nullptr;
                for (const char* title : {"ab one", "zz two", "ab three"}) {
                    TZBDatabaseTrack record;
                    record.tags[TAG_FILENAME] = ZBString((std::string("/music/") + title + ".mp3").c_str());
                    record.tags[TAG_TITLE] = ZBString(title);
                    if (collection)
                        collection->insertItem(ZBListItem(ZBDatabase::getInstance()->addTrack(&record)),
                                               collection->getCount(), true, true);
                }
            }) || !collection)
            return fail("no collection to fill");

        // A click in the search field gives it the keyboard; typing reaches the search.
        xdotool({"windowactivate", "--sync", window});
        clickAt(area.x + search.centreX(), area.y + search.centreY());
        if (!apptest::waitFor([] { return ears().holds("FSearch", 16); }, 20s, 20ms))
            return fail("the search field did not take the focus");
        xdotool({"type", "--delay", "40", "ab"});
        if (!apptest::waitFor([] { return ears().holds("FSearch", 1); }, 20s, 20ms))
            return fail("typing did not reach the search");
        int shownCount = -1;
        const auto narrowed = [&] {
            onProgram([&](ZBSkin& skin) {
                ZBList* shown = listOfListNode(findControl(skin, "playlist", -1));
                shownCount = shown && shown != collection ? shown->getCount() : -1;
            });
            return shownCount == 2;
        };
        if (!apptest::waitFor(narrowed, 20s, 50ms))
            return fail("the list did not narrow to the two tracks (" + std::to_string(shownCount) + ")");
        // Enter takes the keyboard to the narrowed list.
        xdotool({"key", "Return"});
        bool playlistFocused = false;
        const auto focused = [&] {
            onProgram([&](ZBSkin& skin) {
                playlistFocused = skin.getFocusNode() == findControl(skin, "playlist", -1);
            });
            return playlistFocused;
        };
        if (!apptest::waitFor(focused, 20s, 50ms))
            return fail("Enter in the search field did not focus the playlist");
        app->CallAfter([app, &typed] {
            {
                ZBSkin* skin = app->mainWindow->getSkin();
                ZBSkin::LockGuard guard(*skin);
                if (auto* field = dynamic_cast<ZBNodeEditText*>(findControl(*skin, "et_search", -1)))
                    typed = field->getText().toStdString();
            }
            app->mainWindow->close(true);
        });
    });
    program.runUntilClosed(user);
    setControlCallbackObserver(nullptr);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(typed, "ab");
}
