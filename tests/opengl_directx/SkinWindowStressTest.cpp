// Two real windows on the test display: a main window and an extra screen whose controls mirror
// it, each with a render thread drawing the default skin's real widgets (labelled buttons,
// sliders, texts, track lists showing lists) without pause. Meanwhile the GUI thread reloads both
// skins, routes input into both windows (the extra screen's buttons act on the main window's),
// opens menus and picks their items, runs the frame updates that set widgets, and hands lists
// over; a worker thread changes a shown list. Meant for ThreadSanitizer: a tree touched outside
// its lock, a graphics context touched off its thread or two skin locks taken in both orders all
// show up there. NORVIK_STRESS_SECONDS sets the length (2 s by default; 30 s for a soak). Under
// ThreadSanitizer run it with GALLIUM_DRIVER=softpipe: llvmpipe faults inside the driver there
// when two contexts draw at once (the same program paths run on softpipe).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/menu.h>

#include "common/ZBLogging.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "gui/ZBMenu.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeButton.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "gui_nodes/ZBNodeSliderKnob.h"
#include "gui_nodes/ZBNodeText.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "tests/common/TempFolder.h"
#include "tests/opengl_directx/ToolkitTestSupport.h"

using rendertest::pumpUntil;
using rendertest::toolkit;

namespace {

int stressSeconds()
{
    const char* text = std::getenv("NORVIK_STRESS_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 2;
}

// A window that stands in for its user at a popup menu: instead of the menu's own loop, the next
// item is picked at once, as a click on it would.
class MenuPickingWindow : public ZBRenderWindow {
public:
    // The render thread starts once the whole object is made: a thread started by the base's
    // constructor would call into the window while this class's constructor still runs.
    static MenuPickingWindow* open(int32_t kind, const char* title, ZBRenderWindow* ownerWindow)
    {
        autoStartRenderThread = false;
        auto* window = new MenuPickingWindow(kind, title, ownerWindow);
        autoStartRenderThread = true;
        wxActivateEvent activate(wxEVT_ACTIVATE, true);
        window->OnActivate(activate);
        return window;
    }
    void popupMenu(wxMenu* menu, int32_t, int32_t) override
    {
        ++popups;
        if (!menu || menu->GetMenuItemCount() == 0)
            return;
        const wxMenuItem* item = menu->FindItemByPosition(size_t(popups) % menu->GetMenuItemCount());
        wxCommandEvent pick(wxEVT_MENU, item->GetId());
        pick.SetEventObject(this);
        GetEventHandler()->ProcessEvent(pick);
    }
    int popups = 0;

private:
    MenuPickingWindow(int32_t kind, const char* title, ZBRenderWindow* ownerWindow)
        : ZBRenderWindow(1, -1, kind, title, -1, false, kind == Main ? 0 : 660, 0, 640, 360, {}, {}, nullptr, nullptr,
                         ownerWindow)
    {
    }
};

// What the callbacks of the main window's controls see. The callbacks are plain functions, as the
// application installs them.
struct Stress {
    MenuPickingWindow* main = nullptr;
    std::unique_ptr<ZBMenu> menu;
    std::string skinFiles[2];
    std::string picture;
    int presses = 0, pressesUnderMainLock = 0, menuPicks = 0, menuReloads = 0, failedReloads = 0, frameUpdates = 0;
    int labelCount = 0;
};
Stress* stress = nullptr;

ZBSkin& mainSkin() { return *stress->main->getSkin(); }

template <typename Node>
Node* mainControl(const char* name, int32_t deck)
{
    return dynamic_cast<Node*>(mainSkin().findNamedNode(name, deck));
}

void onCuePress(int32_t, int32_t, int32_t, ZBDrawNode*)
{
    ++stress->presses;
    stress->pressesUnderMainLock += mainSkin().isLockedByThisThread();
}

void onCueRightPress(int32_t, int32_t, int32_t, ZBDrawNode* node)
{
    stress->menu->popup(node->getAbsoluteX(), node->getAbsoluteY());
}

// The items a control's menu offers: a new caption, a switch state that mirrors follow, and a
// skin reload, which follows the selection.
void onMenuItem(void*, int32_t index, int64_t)
{
    ++stress->menuPicks;
    switch (index) {
    case 0:
        if (auto* learn = mainControl<ZBNodeButton>("learn", -1))
            learn->setCaption(ZBString("LEARN " + std::to_string(++stress->labelCount)));
        break;
    case 1:
        if (auto* play = mainControl<ZBNodeButton>("deck_play_pause", 0))
            play->setSwitchState(!play->getSwitchState(), false);
        break;
    default: {
        ++stress->menuReloads;
        const std::string& file = stress->skinFiles[stress->menuReloads % 2];
        if (!stress->main->loadSkin(ZBString(file), ZBString(stress->picture), 1280, 720, 1, 0.5f))
            ++stress->failedReloads;
        break;
    }
    }
}

// The per-frame update: setters of texts and sliders, on the GUI thread under the skin lock.
void onFrame(float)
{
    ++stress->frameUpdates;
    if (auto* title = mainControl<ZBNodeText>("deck_titlename", 0))
        title->setText(ZBString("frame " + std::to_string(stress->frameUpdates)));
    if (auto* gain = mainControl<ZBNodeSliderKnob>("deck_gain", 0))
        gain->setValue(stress->frameUpdates % 100, false, false);
}

}  // namespace

class SkinWindowStressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(toolkit().started);
        registerNodeClasses();
        ZBLogging::getInstance()->setDebuggerOutput(false);
        stress = &state;
    }
    void TearDown() override
    {
        stress = nullptr;
        ZBLogging::getInstance()->setDebuggerOutput(true);
        ZBNodeMakers::clear();
        for (ZBList* list : lists) {
            ZBList::unregister(list);
            delete list;
        }
        ZBDatabase::getInstance()->removeAllTracks();
    }

    ZBList* listOf(int tracks)
    {
        lists.push_back(ZBList::create(ZBString("stress"), false, 210, 0));
        for (int n = 0; n < tracks; ++n) {
            TZBDatabaseTrack record;
            record.tags[TAG_FILENAME] = ZBString("/stress/" + std::to_string(lists.size()) + "_" + std::to_string(n) + ".mp3");
            record.tags[TAG_ARTIST] = ZBString("Artist " + std::to_string(n));
            record.tags[TAG_TITLE] = ZBString("Title " + std::to_string(n));
            record.hid = n % 12 - 1;
            lists.back()->insertItem(ZBListItem(ZBDatabase::getInstance()->addTrack(&record)), -1, false, true);
        }
        return lists.back();
    }

    Stress state;
    std::vector<ZBList*> lists;
};

TEST_F(SkinWindowStressTest, TwoDrawnWindowsSurviveReloadsInputMenusMirrorsAndFrameUpdates)
{
    // Two skins from the default one: the second outlines every control, so its frames differ.
    TempFolder folder;
    const std::string skins = NORVIK_SOURCE_DIR "/resources/skins/";
    const std::string xml = TempFolder::read(skins + "NorvikDecks.xml");
    state.picture = skins + "NorvikDecks_1280x720.png";
    state.skinFiles[0] = folder.write("a.xml", xml);
    std::string outlined = xml;
    outlined.replace(outlined.find("<skin "), 6, "<skin highlightallcontrols=\"true\" ");
    state.skinFiles[1] = folder.write("b.xml", outlined);
    const auto load = [&](ZBRenderWindow* window, int variant) {
        return window->loadSkin(ZBString(state.skinFiles[variant]), ZBString(state.picture), 1280, 720, 1, 0.5f);
    };

    state.main = MenuPickingWindow::open(ZBRenderWindow::Main, "stress main", nullptr);
    ASSERT_TRUE(load(state.main, 0));
    if (auto* cue = mainControl<ZBNodeButton>("deck_cue", 0)) {
        cue->setCallback(0, onCuePress);
        cue->setCallback(2, onCueRightPress);
    }
    state.menu = std::make_unique<ZBMenu>(state.main->getSkin());
    state.menu->setCallback(onMenuItem, nullptr);
    for (const char* text : {"Caption", "Switch", "Reload"})
        state.menu->append(ZBString(text), 0, false);
    state.main->setFrameCallback(onFrame);

    auto* extra = MenuPickingWindow::open(ZBRenderWindow::ExtraScreen, "stress extra", state.main);
    extra->Show(true);
    ASSERT_TRUE(load(extra, 1));
    ZBSkin& extraSkin = *extra->getSkin();
    ASSERT_EQ(extraSkin.getMasterSkin(), state.main->getSkin());

    ZBList* shown[3] = {listOf(40), listOf(5), nullptr};
    const auto showList = [&](ZBList* list) {
        ZBSkin::EntryGuard guard(mainSkin());
        if (auto* playlist = mainControl<ZBNodePlaylist>("playlist", -1))
            playlist->setList(list);
    };
    showList(shown[0]);
    ASSERT_TRUE(pumpUntil([&] { return state.main->presentCount.load() > 3 && extra->presentCount.load() > 3; },
                           std::chrono::seconds(60)));

    // A click on the extra screen's cue button presses the main window's, under the main lock.
    const auto click = [](ZBSkin& skin, const char* name, int32_t deck, int32_t button) {
        float x = 0, y = 0;
        {
            ZBSkin::EntryGuard guard(skin);
            ZBDrawNode* node = skin.findNamedNode(name, deck);
            if (!node)
                return;
            x = node->getAbsoluteX() + node->width / 2;
            y = node->getAbsoluteY() + node->height / 2;
        }
        skin.processPointerEvent(0, x, y, button, button == 0, 0.0f, 0);
        skin.processPointerEvent(1, x, y, button, false, 0.0f, 0);
    };
    click(extraSkin, "deck_cue", 0, 0);
    ASSERT_EQ(state.presses, 1) << "the mirror's press reached its master";
    EXPECT_EQ(state.pressesUnderMainLock, 1);

    // A worker changes the list the track lists show; they only mark it and reload when they draw.
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        ZBList* list = shown[0];
        int n = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            list->insertItem(ZBListItem(list->getItems().front().id), -1, true, true);
            list->removeItem(0, true);
            if (++n % 64 == 0)
                std::this_thread::yield();
        }
    });

    using Clock = std::chrono::steady_clock;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> across(-20.0f, 660.0f), down(-20.0f, 380.0f);
    const int32_t kinds[] = {0, 1, 5, 5, 5, 6, 18, 19, 20, 21};
    const int64_t mainBefore = state.main->presentCount.load(), extraBefore = extra->presentCount.load();
    const auto end = Clock::now() + std::chrono::seconds(stressSeconds());
    int reloads = 0, failedLoads = 0, events = 0;
    bool held = false;
    // Counted in rounds as well as time, so a slow or loaded build still mixes every kind of work:
    // at least three skin reloads and six menus, every third of which reloads from the menu.
    constexpr int kMinimumRounds = 24;
    for (int round = 0; round < kMinimumRounds || Clock::now() < end; ++round) {
        if (round % 8 == 0) {
            failedLoads += !load(state.main, reloads % 2);
            if (reloads % 3 == 0)
                failedLoads += !load(extra, (reloads + 1) % 2);
            ++reloads;
        }
        if (round % 4 == 2)
            showList(shown[round / 4 % 3]);
        for (int n = 0; n < 8; ++n, ++events) {
            ZBSkin& skin = n % 2 ? extraSkin : mainSkin();
            const int32_t kind = kinds[random() % std::size(kinds)];
            held = kind == 0 ? true : kind == 1 || kind == 21 ? false : held;
            skin.processPointerEvent(kind, across(random), down(random), int32_t(random() % 3), held,
                                     kind == 6 ? 1.5f : 0.0f, 0);
        }
        click(extraSkin, "deck_cue", 0, 0);
        if (round % 4 == 1)
            click(round % 3 ? mainSkin() : extraSkin, "deck_cue", 0, 1);   // the menu, from either window
        wxTheApp->ProcessPendingEvents();   // frame ticks
    }
    stop = true;
    worker.join();
    showList(nullptr);

    const int64_t mainFrames = state.main->presentCount.load() - mainBefore;
    const int64_t extraFrames = extra->presentCount.load() - extraBefore;
    state.menu.reset();
    state.main->Close(true);   // closes the extra screen first
    ASSERT_TRUE(pumpUntil([] { return ZBRenderWindow::getAllWindows().empty(); }, std::chrono::seconds(60)));

    EXPECT_EQ(failedLoads, 0);
    EXPECT_EQ(state.failedReloads, 0) << "reloads asked for from menus";
    EXPECT_GT(reloads, 1);
    EXPECT_GT(state.menuReloads, 0);
    EXPECT_GT(state.menuPicks, 0);
    EXPECT_EQ(state.pressesUnderMainLock, state.presses);
    EXPECT_GT(state.frameUpdates, 0);
    EXPECT_GT(mainFrames, 3);
    EXPECT_GT(extraFrames, 3);
    std::printf("stress: %lld + %lld frames, %d reloads (%d from menus), %d menu picks, %d presses, %d events, "
                "%d frame updates\n",
                static_cast<long long>(mainFrames), static_cast<long long>(extraFrames), reloads, state.menuReloads,
                state.menuPicks, state.presses, events, state.frameUpdates);
}
