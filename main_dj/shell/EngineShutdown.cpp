#include "main_dj/shell/EngineShutdown.h"

#include <exception>

#include <wx/frame.h>

#include "codecs/ZBCodecBase.h"
#include "controllers/ZBControllerManager.h"
#include "common/ZBAppFolders.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBScreenSaver.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBThread.h"
#include "common/ZBVocabulary.h"
#include "database/ZBDatabase.h"
#include "dsp/analysis/ZBTrackAnalysisJob.h"
#include "dsp/effects/CEffect.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSingerNameDialog.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBArtworkCache.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "gui_nodes/ZBNodeSoundDisplay.h"
#include "main_dj/shell/ImageWindow.h"
#include "main_dj/deck/BeatGridWindows.h"
#include "main_dj/lists/BrowserBranches.h"
#include "main_dj/lists/BrowserLifecycle.h"
#include "main_dj/lists/KaraokeShopTap.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/EngineStartup.h"
#include "main_dj/preferences/PreferencesBringUp.h"
#include "main_dj/mixer/SamplerControls.h"
#include "main_dj/controllers/ShortcutFiles.h"
#include "main_dj/video/SongRequestConnector.h"
#include "main_dj/video/VideoControls.h"
#include "main_dj/video/VideoMixConnection.h"
#include "main_dj/video/VideoWindowState.h"
#include "net/ZBCurlGlobal.h"
#include "soundio/ZBAudioDevices.h"

#define APPLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

constexpr int kCloseWaitSteps = 200;
constexpr int kCloseWaitStepMs = 10;

ZBDrawNode* control(ZBSkin& skin, const char* name, int32_t deck)
{
    const int32_t id = getActionId(name);
    return id == kZBActionNone ? nullptr : skin.getControl(id, deck);
}

// Asks deck i to unload and waits for its worker to report the deck closed.
void closeDeck(int deck)
{
    CSoundSource* player = deckPlayers[deck];
    player->clearClosed();
    // The blank record keeps the library out of the empty request.
    TZBDatabaseTrack blank;
    blank.reset(true);
    bool asked = player->loadTrack(ZBCodecParams(), &blank) == 1;
    int step = 0;
    for (; step < kCloseWaitSteps; ++step) {
        if (asked && player->isClosed() && player->getLengthSamples() < 1)
            break;
        ZBThread::sleep(kCloseWaitStepMs);
        // A load still pending refuses the request: ask again once the worker took it.
        if (!asked)
            asked = player->loadTrack(ZBCodecParams(), &blank) == 1;
    }
    if (step == kCloseWaitSteps)
        APPLOG("error: deck %d close timeout", deck);
    APPLOG("deck %d is closed", deck);
}

// The video window's place, so that the next start opens it where the user left it.
void storeVideoWindowPlace(ZBPreferences& preferences)
{
    ZBMainWindow* video = mainWindow->getVideoWindow();
    if (!video)
        return;
    preferences.setInt("VideoEnabled", video->isShown() ? 1 : 0, false, ZBPreferences::Program);
    // Always stored as a window: a full-screen start on a screen that is gone cannot be left.
    preferences.setInt("VideoFullScreen", 0, false, ZBPreferences::Program);
    int x = 0, y = 0, width = 0, height = 0, outerWidth = 0, outerHeight = 0;
    video->getWindowRect(&x, &y, &outerWidth, &outerHeight);
    // The client size, as the window is opened with it: the frame's would grow by its borders
    // at every start.
    video->getClientSize(&width, &height);
    keepVideoWindowPlace(x, y, width, height);
}

void detachDeckDisplays(ZBSkin& skin)
{
    ZBSkin::LockGuard guard(skin);
    for (const char* name : {"sd_deck", "sd_deck_alt"})
        for (int deck = 0; deck < 2; ++deck)
            if (auto* display = dynamic_cast<ZBNodeSoundDisplay*>(control(skin, name, deck)))
                display->setPlayer(nullptr);
}

// The list views' display modes and which of the browser's branches are open.
void storeViewPreferences(ZBSkin& skin, ZBPreferences& preferences)
{
    ZBSkin::LockGuard guard(skin);
    if (auto* list = dynamic_cast<ZBNodePlaylist*>(control(skin, "playlist", -1)))
        preferences.setInt("UserInterfaceDisplayModeCurrentList", list->getViewMode(), false, ZBPreferences::Program);
    if (auto* list = dynamic_cast<ZBNodePlaylist*>(control(skin, "sidelist", -1)))
        preferences.setInt("UserInterfaceDisplayModeSideList", list->getViewMode(), false, ZBPreferences::Program);
    storeBrowserBranches(skin, preferences);
}

// The list views' column layouts, each to its file beside the library. A layout start-up never
// read (a start that stopped early) is not written over the file.
void saveListColumns(ZBSkin& skin)
{
    ZBSkin::LockGuard guard(skin);
    for (const auto& [name, file] : kListColumnFiles)
        if (auto* list = dynamic_cast<ZBNodePlaylist*>(control(skin, name, -1)); list && list->columnFileWasRead())
            list->saveColumns(getDatabaseFolder() + file);
}

void stopAnalyzeThread()
{
    try {
        delete analyzeThread;
    } catch (const std::exception&) {
        showMessageBox(ZBString("app closing error"), ZBString());
    }
    analyzeThread = nullptr;
}

void saveLibrary()
{
    ZBDatabase* library = ZBDatabase::getInstance();
    if (!library)
        return;
    // A library that start-up never read (a start that stopped early) is not ours to write.
    if (!library->wasLoadAttempted())
        return;
    library->saveIfChanged(getDatabaseFolder() + "database.xml", true);
}

}  // namespace

void closeAllOpenedDecks(bool streamingOnly)
{
    APPLOG(" - - - closeAllOpenedDecks - - - ");
    for (int deck = 0; deck < 2 && deckPlayers[deck]; ++deck) {
        CSoundSource* player = deckPlayers[deck];
        if ((!streamingOnly || player->isStreamingTrack()) && player->getLengthSamples() > 0)
            closeDeck(deck);
    }
}

void UninitializeApplication()
{
    startupStage("deinit-starting");
    shutdownStarted = true;
    engineInitialized = false;
    closeAllOpenedDecks(false);
    removeBeatGridWindows();

    // After a start that stopped at the display check nothing changed that is worth a file.
    const bool saving = engineStartupBegun;
    engineStartupBegun = false;
    ZBPreferences* preferences = saving ? getPreferences() : nullptr;
    if (mainWindow && preferences)
        storeVideoWindowPlace(*preferences);
    // The cover worker stops before the library it reads tracks of goes.
    ZBArtworkCache::getInstance()->shutdown();

    APPLOG("UninitializeApplication 1\n");
    if (!mainWindow)
        return;
    APPLOG("UninitializeApplication 12\n");
    APPLOG("UninitializeApplication 13\n");
    wxFrame* savingWindow = showImageWindow(ZBString("Saving..."), ZBString("Saving database and settings. Please wait."),
                                            ZBString("saving.png"), 2, 1);
    APPLOG("UninitializeApplication 14\n");
    APPLOG("UninitializeApplication 15\n");
    // The controllers stop before the dispatcher, which their messages reach.
    controllersDeinit();
    // The song-request client's clean-up runs on its queue, which needs the dispatcher.
    stopSongRequestService();
    APPLOG("UninitializeApplication 16\n");
    ZBNodeBrowser* browser = mainBrowser(mainWindow->getSkin());
    waitBrowserPluginsInit(browser);

    startupStage("deinit-audio");
    ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
    dispatch->runMainQueue();
    dispatch->runGUIQueue();
    dispatch->stop(true);

    startupStage("deinit-gd");
    APPLOG("UninitializeApplication 17\n");
    ZBSkin* skin = mainWindow->getSkin();
    if (skin)
        detachDeckDisplays(*skin);
    if (saving)
        saveBrowserFavorites(browser);
    if (skin)
        saveListColumns(*skin);
    APPLOG("UninitializeApplication 18\n");
    finishShortcutFiles();
    if (preferences && skin)
        storeViewPreferences(*skin, *preferences);
    destroyPreferencesDialog();
    if (preferences)
        preferences->save(nullptr);
    uninitializeEffects();
    saveSamplerSettings();
    saveSingersListIfChanged();
    saveOverlayList();
    deletePreferences();

    APPLOG("UninitializeApplication 21\n");
    stopAnalyzeThread();
    APPLOG("UninitializeApplication 22\n");
    delete scratchThread;
    scratchThread = nullptr;
    APPLOG("UninitializeApplication 23\n");
    APPLOG("UninitializeApplication 24\n");
    mainWindow = nullptr;
    activeListNode = nullptr;

    startupStage("deinit-threads");
    APPLOG("UninitializeApplication 25\n");
    delete trackAnalysisJob;
    trackAnalysisJob = nullptr;
    APPLOG("UninitializeApplication 3\n");
    deleteAudioEngine();
    // The audio tap is gone: the overlay layers can go. Nothing draws any more: the video mix
    // lets go of the layers, the decks and the recorder.
    releaseVideoControls();
    disconnectVideoMix();
    APPLOG("UninitializeApplication 4\n");
    deleteMixer();
    APPLOG("UninitializeApplication 41\n");
    APPLOG("UninitializeApplication 42\n");
    APPLOG("UninitializeApplication 43\n");
    deleteMixerSources();
    APPLOG("UninitializeApplication 5\n");
    deleteDecksAndLiveInputs();
    APPLOG("UninitializeApplication 51\n");
    // Cached stem-separation models are released here once they exist.
    APPLOG("UninitializeApplication 52\n");
    freeAudioDevices();

    startupStage("deinit-audio2");
    // The library worker may be adding files: it ends between two of them, before the save
    // reads the library.
    if (ZBDatabase* library = ZBDatabase::getInstance())
        library->stopWorker();
    APPLOG("saving DB start");
    if (saving)
        saveLibrary();
    // The browser plugins shut down here, releasing their service clients: after the decks let
    // go of their streamed tracks (closeAllOpenedDecks above) and before libcurl's global state
    // goes. A client that still runs a download ends it at once, so this never hangs.
    removeKaraokeShopTap();
    deinitBrowserPlugins(browser);

    startupStage("deinit-db");
    APPLOG("UninitializeApplication 6\n\n");
    curlGlobalRelease();
    APPLOG("UninitializeApplication 7 -- the END\n\n");
    restoreScreenSaver();
    if (savingWindow)
        savingWindow->Close(false);

    startupStage("deinit-finished");
    APPLOG("UninitializeApplication finished ok");
}
