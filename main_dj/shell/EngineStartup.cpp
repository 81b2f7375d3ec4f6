/*
 * Brings the program up around an existing main window: controls, decks, channels, mixer and
 * engine first, then settings, controllers, library, samplers, worker threads and video.
 * InitializeApplication runs the helpers in a fixed order, because they hand their results on
 * through the engine globals and a later one dereferences what an earlier one made. Start-up can
 * end early, without a window, on a small display or when the window closes during a yield. The
 * frame callback and the output tap are attached near the end, and engineInitialized is set once
 * everything is in place.
 */
#include "main_dj/shell/EngineStartup.h"

#include <chrono>
#include <cmath>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include "codecs/ZBFFMpegSetup.h"
#include "controllers/ZBControllerManager.h"
#include "common/ZBAppFolders.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBPreferences.h"
#include "common/ZBThread.h"
#include "database/ZBBrowserPluginiTunes.h"
#include "database/ZBDatabase.h"
#include "dsp/engine/CLiveInputSource.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "dsp/engine/ZBMixerSetup.h"
#include "dsp/engine/ZBPreviewPlayer.h"
#include "dsp/engine/ZBSamplerPlayer.h"
#include "dsp/engine/ZBSimpleMixZone.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "integrations/beatlink/ZBBrowserPluginBeatLink.h"
#include "integrations/ZBServiceBrowserPlugins.h"
#include "gui_nodes/ZBNodeJogWheel.h"
#include "gui_nodes/ZBNodePlayLive.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/shell/ImageWindow.h"
#include "main_dj/mixer/Automix.h"
#include "main_dj/deck/BeatAndCrossfade.h"
#include "main_dj/deck/BeatGridWindows.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/controllers/ControllerFeedback.h"
#include "main_dj/deck/DeckCallbacks.h"
#include "main_dj/deck/DeckDisplays.h"
#include "main_dj/mixer/DeckEffectTable.h"
#include "main_dj/shell/EngineHooks.h"
#include "main_dj/video/KaraokeRotation.h"
#include "main_dj/lists/ListControls.h"
#include "main_dj/video/PreviewFillerPlayer.h"
#include "main_dj/video/VideoControls.h"
#include "main_dj/video/VideoMixConnection.h"
#include "main_dj/shell/ZBFrameUpdate.h"
#include "main_dj/preferences/PreferencesBringUp.h"
#include "main_dj/mixer/RecordingControls.h"
#include "soundio/ZBAudioDevices.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBScreenSaver.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "dsp/effects/ZBVectorOps.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/lists/BrowserLifecycle.h"
#include "main_dj/lists/KaraokeShopTap.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/controllers/HardwareControllerHooks.h"
#include "main_dj/mixer/SamplerControls.h"
#include "main_dj/mixer/SamplerRecorder.h"
#include "main_dj/controllers/ShortcutFiles.h"
#include "main_dj/video/SongRequestConnector.h"
#include "net/ZBCurlGlobal.h"

#define APPLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

constexpr int kMinimumDisplayWidth = 900;
constexpr int kMinimumDisplayHeight = 600;
constexpr int kLiveInputBufferFrames = 4410;
constexpr int kMixerMaxFrames = 22050;
constexpr int kOverlayWaits = 1000;

// Lets the toolkit handle what is pending once, with every window disabled meanwhile. Never
// called with the skin lock held: the events may need it. False when the window closed
// meanwhile: start-up then ends where it stands, the shutdown having taken the engine.
bool safeYield()
{
    // The second argument makes a yield inside another yield return quietly instead of raising an
    // assertion.
    if (wxTheApp)
        wxSafeYield(nullptr, true);
    return mainWindow && !shutdownStarted;
}

void createDeckPlayers()
{
    const ZBString stripes = getStripesFolder();
    ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
    // Only slots 0 and 1 get a player; 2 and 3 stay null, so code that walks all the slots must
    // test them.
    for (int deck = 0; deck < 2; ++deck) {
        deckPlayers[deck] = new CSoundSource(deck, stripes);
        deckPlayers[deck]->setLoadCallback(deckEventCallback, &dispatch->mainQueue);
    }
}

void createLiveInputsAndChannels()
{
    // Needs the deck players. Slots 0 and 1 get theirs, 2 and 3 get null, and slot 4, the
    // microphone, must not index deckPlayers, which ends at 3.
    for (int slot = 0; slot < kLiveInputSlots; ++slot)
        liveInputs[slot] = new CLiveInputSource(slot < kDeckPlayerSlots ? deckPlayers[slot] : nullptr,
                                                kLiveInputBufferFrames);
    // Made before the first channel; deleteMixerSources destroys it after the last one.
    createMixerChannelRegistry();
    for (int deck = 0; deck < 2; ++deck)
        deckChannels[deck] = new ZBMixerChannel(deckPlayers[deck], mainWindow, false);
    micChannel = new ZBMixerChannel(liveInputs[4], mainWindow, false);
    // The master channel has no source of its own, hence the null.
    masterChannel = new ZBMixerChannel(nullptr, mainWindow, true);
}

void createPlayers()
{
    previewPlayer = new ZBPreviewPlayer(0, true, false);
    previewPlayer->setNotifyFunction(closePreviewPlayer, nullptr);
    // Tenths of a second.
    const int32_t fadeTenths = getPreferenceInt("AutoMixFadeTime", 10);
    // The default of 10 tenths gives a fade of 1.0 second.
    mixZone = new ZBSimpleMixZone(nextMixZoneTrackCallback, float(fadeTenths) * 0.1f, false, -1, 1.5f, 0.5f);
    createRecordingObjects();
    mixer = new ZBMixer(kMixerMaxFrames);
    // The engine is handed the mixer and the live inputs, so both exist before it and are deleted
    // after it.
    audioEngine = new ZBAudioEngine(mixer, liveInputs, liveInputs[4]);
}

void wireMixer()
{
    ZBMixerSources sources;
    sources.decks[0] = deckChannels[0];
    sources.decks[1] = deckChannels[1];
    sources.preListen = previewPlayer;
    sources.filler = mixZone;
    for (int slot = 0; slot < kSamplerSlots; ++slot) {
        samplerPlayers[slot] = createSamplerPlayer(slot);
        sources.samplers[size_t(slot)] = samplerPlayers[slot];
    }
    sources.microphone = micChannel;
    sources.master = masterChannel;
    // A refused source is only logged, and start-up goes on with the mixer as it is.
    if (!setUpMixer(*mixer, sources))
        APPLOG("the mixer could not take every source");
    // These must agree with the numbers setUpMixer gives the pre-listen and filler sources; a
    // change of order there has to be repeated here.
    previewMixerSlot = 2;
    mixZoneMixerSlot = 3;
}

// The first control pass set the crossfader knob before the mixer existed, so its callback
// reached no mixer: hand the mixer the knob's value now (the start value without a skin).
void handCrossfaderToMixer(ZBSkin* skin)
{
    // This value also stands when the skin has no crossfader control.
    int32_t position = kCrossfaderStartValue;
    if (skin) {
        ZBSkin::LockGuard guard(*skin);
        const int32_t id = getActionId("crossfader");
        if (ZBDrawNode* knob = id == kZBActionNone ? nullptr : skin->getControl(id, -1))
            position = getValue(knob);
    }
    mixer->setCrossfader(position);
}

// The deck effect knobs start where the deck channels' effects stand.
void setFirstEffectKnobs(ZBSkin& skin)
{
    ZBSkin::LockGuard guard(skin);
    for (int deck = 0; deck < 2; ++deck)
        for (const ZBDeckEffect& effect : deckEffectTable) {
            ZBMixerChannel& channel = *deckChannels[deck];
            const float values[3] = {channel.getEffectAmount(effect.effectId),
                                     channel.getEffectParam1(effect.effectId),
                                     channel.getEffectParam2(effect.effectId)};
            // Pairs with values by index: amount, first parameter, second parameter. A knob the
            // skin lacks is skipped below.
            const char* knobs[3] = {effect.dryWet, effect.parameter1Knob, effect.parameter2Knob};
            for (int n = 0; n < 3; ++n) {
                const int32_t id = getActionId(knobs[n]);
                // Knobs count in thousandths: 0.5 becomes 500, and 0.2857 rounds to 286 where a
                // plain cast would give 285. The last argument notifies, so the knob's callback
                // runs as for a user's change.
                if (ZBDrawNode* node = id == kZBActionNone ? nullptr : skin.getControl(id, deck))
                    setValue(node, int32_t(std::lround(values[n] * 1000.0f)), true);
            }
        }
}

void scanDevices()
{
    installAudioDeviceLayer();
    scanAudioDevices();
    // A machine without audio devices still starts.
    if (getAudioDeviceCount(true) < 1)
        APPLOG("no audio devices found");
}

// Finds a global control (deck -1); null when the name is unknown or the skin lacks it. The
// callers hold the skin lock.
ZBDrawNode* control(ZBSkin& skin, const char* name)
{
    const int32_t id = getActionId(name);
    return id == kZBActionNone ? nullptr : skin.getControl(id, -1);
}

// Works with a null skin or browser too. The skin lock is taken in short stretches around the
// control lookups and never across the reading of the library file.
void loadLibrary(ZBSkin* skin)
{
    const ZBString databaseFolder = getDatabaseFolder();
    ZBDatabase* library = ZBDatabase::getInstance();
    ZBNodeBrowser* browser = nullptr;
    if (skin) {
        ZBSkin::LockGuard guard(*skin);
        browser = dynamic_cast<ZBNodeBrowser*>(control(*skin, "browser"));
    }
    // The library reads its file without the skin lock: the drawing goes on meanwhile. A program
    // started again in this process (tests) gets back the worker its last shutdown ended.
    startBrowserPlugins(browser);
    if (library) {
        library->resumeWorker();
        // The browser comes back to createDatabaseList as its last argument; when it is null, that
        // factory makes no list.
        library->load(databaseFolder + "database.xml", createDatabaseList, browser);
    }
    initBrowserServicesAndFavorites(browser);
    if (skin) {
        ZBSkin::LockGuard guard(*skin);
        // Shutdown saves the columns only of lists whose file was read, so a list left out here
        // would lose the user's layout changes at exit.
        for (const auto& [name, file] : kListColumnFiles)
            if (auto* list = dynamic_cast<ZBNodePlaylist*>(control(*skin, name)))
                list->loadColumns(databaseFolder + file);
    }
    APPLOG("dbg5-1");

    if (skin)
        bindListControls(*skin);
    if (skin && mainWindow)
        mainWindow->setDropCallbacks(ZBDropCallbacks{
            // The window passes the names first, onFilesDropped takes the point first. The two
            // handlers after it return the suggested drag result unchanged.
            [](const std::vector<ZBString>& names, int x, int y) { onFilesDropped(x, y, names); },
            [](int, int, int suggestion) { return suggestion; }, [](int, int, int suggestion) { return suggestion; },
            nullptr});
    APPLOG("dbg5-2");

    // A browser is found only through the skin, so skin is not null inside this block.
    if (library && browser) {
        ZBSkin::LockGuard guard(*skin);
        library->setHistoryList(browser->getSpecialList(2));
    }
    APPLOG("dbg5-3");
}

void setFirstDeckStates(ZBSkin& skin)
{
    ZBSkin::LockGuard guard(skin);
    if (ZBDrawNode* playlist = control(skin, "playlist"))
        skin.setFocusNode(playlist);
    // The casts pass over a deck whose control is missing or is drawn by another kind of node.
    for (int deck = 0; deck < 2; ++deck) {
        const int32_t wheel = getActionId("deck_wheel");
        if (auto* node = dynamic_cast<ZBNodeJogWheel*>(skin.getControl(wheel, deck)))
            node->setPlayTime(0.0, 33);
        if (auto* live = dynamic_cast<ZBNodePlayLive*>(skin.getControl(getActionId("deck_playlive"), deck)))
            live->setPlaying(false);
    }
}

// Called late, when the decks and the library that the ticks work on are in place. Both ticks
// return true, so the threads run until they are deleted.
void startWorkerThreads()
{
    ZBThread::setCurrentThreadName("mainThread");
    scratchThread = new ZBThread(scratchThreadTick, nullptr, 4, 25, "scratch");
    analyzeThread = new ZBThread(analyzeThreadTick, nullptr, 0, 340, "analyze");
}

}  // namespace

// Ignores its argument: the calls mark the phases for the reader and change nothing at run time.
void startupStage(const char*) {}

// Each early return leaves engineInitialized false, so the per-frame update does not start on a
// half-built engine.
void InitializeApplication()
{
    startupStage("init-starting");
    detectCpuFeatures();
    // Acquired before the service plugins are registered; UninitializeApplication releases it
    // after they have shut down.
    curlGlobalAcquire();

    std::fill(std::begin(deckTrackLoadFlags), std::end(deckTrackLoadFlags), 0);
    // Only the pointers are cleared, nothing is deleted. When start-up runs again in one process,
    // the earlier objects must already have been freed, or they leak.
    std::fill(std::begin(deckPlayers), std::end(deckPlayers), nullptr);
    mixer = nullptr;
    std::fill(std::begin(automixFadeState), std::end(automixFadeState), 0);
    resetBeatAndCrossfade();
    resetAutomix();
    resetFillerPlayer();
    installKaraokeRotation();
    // The browser the skin makes shows the iTunes playlists in its plugin position, and a
    // branch for each configured, enabled streaming service.
    registerITunesBrowserPlugin();
    registerServiceBrowserPlugins();
    installKaraokeShopTap();
    // The Beatport and Beatsource clients may demand that their tracks stop playing.
    ZBBrowserPluginBeatLink::setDeckStopper(stopDecksPlayingTrack);

    // The cast keeps the low 32 bits of the clock, the ones that change fastest, so two starts get
    // different seeds.
    randomGenerator.seed(uint32_t(std::chrono::system_clock::now().time_since_epoch().count()));

    if (!mainWindow)
        return;
    int displayWidth = 0, displayHeight = 0;
    mainWindow->getDisplaySize(&displayWidth, &displayHeight);
    // Either side alone is enough to refuse: 1920 × 599 stops here, 900 × 600 passes.
    if (displayWidth < kMinimumDisplayWidth || displayHeight < kMinimumDisplayHeight) {
        // No lock is held here: the message runs its own event loop.
        showMessageBox(getLanguageText(getTextId("txt_screenres_low")), ZBString());
        // engineStartupBegun is still false, so the shutdown that follows writes no preferences or
        // library.
        mainWindow->close(true);
        return;
    }

    // Set before the first engine object is made. If the window closes during a yield below,
    // shutdown reads this flag and saves; the library and the list columns have checks of their
    // own for files that were not read yet.
    engineStartupBegun = true;
    initFFmpeg();
    disableScreenSaver();

    ZBSkin* skin = mainWindow->getSkin();
    if (!skin)
        APPLOG("the main window has no skin engine: no controls are bound");
    // The engine globals are still null here, so callbacks that fire during this pass must cope
    // with that.
    if (skin)
        bindControlsFirstPass(*skin);

    startupStage("init-controls1");
    // This also clears the learned shortcuts, so it has to come before the two loadShortcutFile
    // calls, whose entries it would wipe.
    resetEngineTables();

    // The order is fixed: the live inputs and channels take the deck players, the engine takes the
    // live inputs, and wireMixer needs all of them.
    createDeckPlayers();
    createLiveInputsAndChannels();
    createPlayers();
    wireMixer();
    handCrossfaderToMixer(skin);
    if (skin)
        setFirstEffectKnobs(*skin);
    scanDevices();

    startupStage("init-audio");
    APPLOG("dbg1");
    if (!buildPreferencesDialog(mainWindow, getSettingsFolder() + "preferences.xml"))
        APPLOG("error: the settings could not be brought up");
    // After a false answer nothing below may run, since the later steps use globals that shutdown
    // has freed and cleared.
    if (!safeYield())
        return;
    APPLOG("dbg11");
    // The controllers: their scripts' catalogue, the MIDI and HID devices, one controller each.
    installHardwareControllerHooks();
    controllersInit();
    APPLOG("dbg12");
    loadShortcutFile(ZBShortcutFile::Keyboard);
    APPLOG("dbg2");
    loadShortcutFile(ZBShortcutFile::Midi);
    APPLOG("dbg3");

    startupStage("init-controllers");
    if (!safeYield())
        return;
    APPLOG("dbg5");

    startupStage("init-db-loading");
    loadLibrary(skin);

    startupStage("init-db-done");
    if (skin)
        setFirstDeckStates(*skin);
    APPLOG("dbg6");
    // The splash stays up until the library is loaded. Closing a frame normally destroys it, so
    // the pointer is dropped at once.
    if (splashWindow) {
        splashWindow->Close(false);
        splashWindow = nullptr;
    }
    APPLOG("dbg7");
    if (skin)
        bindControlsSecondPass(*skin);
    APPLOG("dbg8");

    startupStage("init-controls2");
    installBeatGridWindows();
    // Effects start-up comes with the effect hooks.
    APPLOG("dbg9");
    APPLOG("dbg10");
    setSamplerRecorderFactory(createSamplerRecorder);
    setLiveDeckProvider(getLiveDeckPlayer);
    loadSamplerSettings();
    APPLOG("dbg11");

    startupStage("init-samplers");
    startWorkerThreads();
    APPLOG("dbg12");
    openVideoWindow();
    APPLOG("dbg13 (init finished ok)");

    // Frames may arrive from here on; they wait until engineInitialized is set below.
    mainWindow->setFrameCallback(mainFrameCallback);
    if (!mainWindow->isActive())
        mainWindow->raise();
    // audioOutputCallback casts the second argument back to ZBVideoRecorder, so the type must
    // stay. The pointer is taken as it is now: a recorder made later would not reach the tap,
    // while audioBroadcast is read anew for each block.
    if (audioEngine)
        audioEngine->setOutputCallback(audioOutputCallback, videoRecorder);
    connectVideoMix();
    // The overlay layers are made at once, so nothing waits for them here.
    startVideoControls();
    // The song-request client signs in from its stored tokens on its own queue.
    startSongRequestService();
    armStartupTimer();
    // Comes after all the set-up, so a thread that sees true finds the engine complete.
    engineInitialized = true;
    startupStage("init-finished");
}
