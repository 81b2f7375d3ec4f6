/*
 * Keeps the video window and its preferences in step. openVideoWindow reads the stored state and
 * queues the opening on the main queue, keepVideoWindowPlace and setVideoEnabledPreference write
 * it back, and updateVideoButtonState and FEnableVideo bring the skin's button in line with what
 * is on screen. Posting goes through postMainTask, which a test can redirect by setting a poster.
 */
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/video/VideoWindowState.h"

#include <utility>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBPreferences.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/EngineGlobals.h"

namespace {

constexpr int32_t kDefaultX = 16, kDefaultY = 100, kDefaultWidth = 480, kDefaultHeight = 270;
// Before the engine runs, the window waits until start-up has surely finished: 4 s in 100-ns units.
constexpr int64_t kStartupDelay = 40'000'000;

// Created on first use and never deleted, so it outlives static destruction. It starts empty,
// which means the dispatcher is used.
ZBVideoTaskPoster& testPoster()
{
    static auto* poster = new ZBVideoTaskPoster;
    return *poster;
}

void postMainTask(std::function<void()> task, int64_t delay)
{
    if (testPoster()) {
        testPoster()(std::move(task), delay);
        return;
    }
    ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
    // The task is wrapped so that the dispatcher gets a callable that answers false after one run.
    auto body = [task = std::move(task)] {
        task();
        return false;
    };
    if (delay > 0)
        dispatch->async_timeout(std::move(body), &dispatch->mainQueue, delay);
    else
        dispatch->async(std::move(body), &dispatch->mainQueue);
}

bool videoWindowOnScreen()
{
    ZBMainWindow* video = mainWindow ? mainWindow->getVideoWindow() : nullptr;
    return video && video->isShown();
}

// enable_video offers the window while it is not on screen.
void showEnableVideoButton()
{
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return;
    // The lock is held from the lookup to the change, so the button found is still the skin's when
    // it is altered.
    ZBSkin::LockGuard guard(*skin);
    if (ZBDrawNode* button = skin->getControl(getActionId("enable_video"), -1))
        button->setVisible(!videoWindowOnScreen(), false);
}

}  // namespace

void openVideoWindow()
{
    ZBPreferences* preferences = getPreferences();
    if (!preferences)
        return;
    // A missing preference and a stored 0 both mean that the window is not wanted.
    int32_t enabled = 0;
    const bool wanted = preferences->getInt("VideoEnabled", &enabled) && enabled != 0;
    const int32_t x = getPreferenceInt("VideoX", kDefaultX);
    const int32_t y = getPreferenceInt("VideoY", kDefaultY);
    const int32_t width = getPreferenceInt("VideoW2", kDefaultWidth);
    const int32_t height = getPreferenceInt("VideoH2", kDefaultHeight);
    // The preferences are read now and travel with the task, so a change made during the start-up
    // delay does not reach it. mainWindow is looked up only when the task runs, as it may have
    // changed by then.
    postMainTask(
        [wanted, x, y, width, height] {
            if (mainWindow)
                mainWindow->openVideoWindow(wanted, x, y, width, height, false);
        },
        engineInitialized ? 0 : kStartupDelay);
}

bool setVideoEnabledPreference(bool on)
{
    if (ZBPreferences* preferences = getPreferences())
        preferences->setInt("VideoEnabled", on ? 1 : 0, false, ZBPreferences::Program);
    return on;
}

void keepVideoWindowPlace(int32_t x, int32_t y, int32_t width, int32_t height)
{
    ZBPreferences* preferences = getPreferences();
    if (!preferences)
        return;
    preferences->setInt("VideoX", x, false, ZBPreferences::Program);
    preferences->setInt("VideoY", y, false, ZBPreferences::Program);
    preferences->setInt("VideoW2", width, false, ZBPreferences::Program);
    preferences->setInt("VideoH2", height, false, ZBPreferences::Program);
}

void updateVideoButtonState(bool store)
{
    ZBMainWindow* video = mainWindow ? mainWindow->getVideoWindow() : nullptr;
    // A window that was never created leaves the preference alone.
    if (video && !video->isShown() && store)
        setVideoEnabledPreference(false);
    showEnableVideoButton();
}

void FEnableVideo(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FEnableVideo", value, tag, deck, node);
    // The preference's listener opens the window.
    if (ZBPreferences* preferences = getPreferences())
        preferences->setInt("VideoEnabled", 1, false, ZBPreferences::SkinControl);
    // The button follows the window as it is at this moment, so it stays visible until the window
    // is really up.
    showEnableVideoButton();
}

void setVideoTaskPosterForTesting(ZBVideoTaskPoster poster)
{
    testPoster() = std::move(poster);
}
