/*
 * Connects the skin's video drop-downs and switches with the layers drawn over the video: karaoke
 * message, singers ticker, shader and overlay page. Control callbacks remember a choice and
 * forward it through the replaceable video mix link, while list changes and preferences lead to
 * full rebuilds of the karaoke layers, which are made on first need. The layers are owned here by
 * shared pointers and the container is given raw ones, so releaseVideoControls removes them from
 * it before dropping them. Code that looks up skin controls does so under the skin lock.
 */
#include "main_dj/video/VideoControls.h"

#include <algorithm>
#include <atomic>

#include <wx/checklst.h>
#include <wx/window.h>

#include "common/ZBAppFolders.h"
#include "common/ZBFileSystem.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBTextUtils.h"
#include "common/ZBVocabulary.h"
#include "codecs/TagField.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBList.h"
#include "database/ZBListItem.h"
#include "database/ZBNotifyListRefresh.h"
#include "database/mediaFileTypes.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "integrations/runtime/ZBServiceConfig.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/video/KaraokeOverlaysHook.h"
#include "main_dj/shell/MainSkinLock.h"
#include "opengl_directx/ZBOverlayGraphicsLayers.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"
#include "opengl_directx/ZBOverlayGraphicsSimple.h"
#include "opengl_directx/ZBOverlayItem.h"
#include "opengl_directx/ZBOverlayList.h"
#include "opengl_directx/ZBOverlayPageLoader.h"
#include "opengl_directx/ZBTickerRenderer.h"
#include "opengl_directx/ZBVideoMix.h"

std::shared_ptr<ZBOverlayGraphicsSimple> karaokeMessageLayer;
std::shared_ptr<ZBOverlayGraphicsShaderLayer> shaderOverlayLayer;
std::shared_ptr<ZBTickerRenderer> singerTicker;
std::shared_ptr<ZBOverlayGraphicsSimple> overlayListLayer;
// Set once a page has really been read. saveOverlayList writes only then, so a file that failed to
// load is not replaced by an empty list.
bool overlayListLoaded = false;
// Full paths, position for position with the rows of the overlay drop-down; FVideoOverlaysOnChange
// uses the chosen row as an index into it.
std::vector<ZBString> overlayPageFiles;

namespace {

constexpr const char* kNoLayersMessage = "error: overlay graphics layers object does not exist";
// Limits the rows of the list that are looked at for the message, not the lines drawn: a skipped
// row uses up one of the ten.
constexpr int kSingerPositions = 10;
// Both limits count UTF-8 bytes, not characters, so a name in a script with multi-byte characters
// is cut after fewer letters.
constexpr size_t kNameBytes = 24;
constexpr size_t kSongBytes = 15;
constexpr int32_t kOverlayListBoxId = 10182;

// Builds the overlay list's page into overlayListLayer off the GUI thread; made with the layer.
std::unique_ptr<ZBOverlayPageLoader> overlayPageLoader;
// The list's load count when it was last shown: a newer one is a page just read from its file.
uint64_t shownOverlayListLoad = 0;

// The shader layer as the audio tap sees it: set once the layer exists, cleared before it goes.
std::atomic<ZBOverlayGraphicsShaderLayer*> tappedShaderLayer{nullptr};

// Until the video mix provides its own, the layers live in this container.
std::unique_ptr<ZBOverlayGraphicsLayers>& ownContainer()
{
    // Returned by reference so that the link's default function can fill it on first use; it stays
    // empty when another container is installed before that.
    static std::unique_ptr<ZBOverlayGraphicsLayers> container;
    return container;
}

std::string utf8(const ZBString& text)
{
    return text.toStdString();
}

// Callers hold the skin lock.
ZBDrawNode* control(const char* name)
{
    ZBSkin* skin = mainWindowSkin();
    // A missing skin and an unknown name both end in null, so callers test the result rather than
    // the name.
    const int32_t id = getActionId(name);
    return skin && id != kZBActionNone ? skin->getControl(id, -1) : nullptr;
}

ZBNodeDropDown* dropDown(const char* name)
{
    return dynamic_cast<ZBNodeDropDown*>(control(name));
}

ZBOverlayGraphicsLayers* layerContainer()
{
    auto& link = videoMixLink();
    return link.overlayGraphicsLayers ? link.overlayGraphicsLayers() : nullptr;
}

// Without the video mix nothing draws our own container, so its layers' committed lists are taken
// here: a commit must never wait for a frame that will not come.
void takeUndrawnLists()
{
    // Acts only while our own container is the one in use. Once the link supplies another, this
    // returns at once and the drawing takes the lists.
    if (!ownContainer() || layerContainer() != ownContainer().get())
        return;
    for (ZBOverlayGraphicsSimple* layer : {karaokeMessageLayer.get(), overlayListLayer.get()})
        if (layer && layer->isCommitted()) {
            const bool visible = layer->isVisible() != 0;
            // The layer is hidden for this render, which has no context and a size of 1 by 1. Its
            // visibility is put back afterwards, so the state chosen with the overlays switch
            // survives.
            layer->setVisible(false);
            layer->render(0, nullptr, 1, 1);
            layer->setVisible(visible);
        }
}

void drawOverlayItem(ZBOverlayItem* item, ZBOverlayPage* page, void* user, double dt,
                     std::shared_ptr<ZBRenderContext> context, float width, float height)
{
    renderOverlayItem(item, page, user, dt, std::move(context), width, height);
}

// The effect of each deck and the transition last chosen, shown again after a skin load.
int32_t chosenVideoEffect[2] = {0, 0};
int32_t chosenVideoTransition = 0;

void fillNames(ZBNodeDropDown* node, const std::vector<std::string>& names, int32_t selected)
{
    if (!node)
        return;
    node->clearItems();
    for (size_t n = 0; n < names.size(); ++n)
        node->addItem(ZBString(names[n]), int64_t(n));
    node->setSelection(selected, false);
}

void reselectRunningShader(ZBNodeDropDown* shaders)
{
    // Row 0 is "No shader", so shader n sits on row n + 1, and a current shader of -1 selects row
    // 0.
    if (shaders && shaderOverlayLayer)
        shaders->setSelection(shaderOverlayLayer->getCurrentShader() + 1, false);
}

void rebuildShaderDropDown(ZBNodeDropDown* shaders)
{
    // With three shaders the rows are 0 for none, 1 to 3 for the shaders, 4 blank, 5 to edit and 6
    // to add. FVideoShaderOnChange relies on this order and treats rows above the shader count as
    // commands. The caller must have tested both the node and the shader layer.
    shaders->clearItems();
    shaders->addItem(ZBString("No shader"), 0);
    const int32_t count = shaderOverlayLayer->getShaderCount();
    for (int32_t n = 0; n < count; ++n)
        shaders->addItem(shaderOverlayLayer->getShaderName(n), n + 1);
    shaders->addItem(ZBString(""), 0);
    shaders->addItem(ZBString("Edit shaders ..."), kShaderItemEdit);
    shaders->addItem(ZBString("Add a new shader ..."), kShaderItemAdd);
}

// The karaoke preferences, read once per rebuild.
struct KaraokeSettings {
    // The member initialisers read the preferences, so constructing the struct takes one snapshot;
    // a rebuild uses the same one for the message and the ticker.
    int32_t singersShown = getPreferenceInt("BMQSingersNum", 0);
    bool showEmptySingers = getPreferenceInt("BMQShowEmptySingers", 0) == 1;
    std::string pickSong =
        utf8(getPreferenceString("BMQCustomMessagePickSong", languageTextOrName("txt_karaoke_pick_a_song")));
    std::string nowAppearing =
        utf8(getPreferenceString("BMQCustomMessageNowAppearing", languageTextOrName("txt_karaoke_now_appearing")));
    std::string upcoming =
        utf8(getPreferenceString("BMQCustomMessageUpcoming", languageTextOrName("txt_karaoke_upcoming")));
    std::string nextSinger =
        utf8(getPreferenceString("BMQCustomMessageNextSinger", languageTextOrName("txt_karaoke_next_singer")));
    std::string custom = utf8(getPreferenceString("BMQTickerCustomMessage", ZBString()));
};

// One entry of the singer list: the item and, when it has one, its track's artist and title.
struct SingerEntry {
    bool hasTrack = false;
    std::string singer;
    bool needsApproval = false;
    bool current = false;
    std::string artist;
    std::string title;
};

std::vector<SingerEntry> readSingers(ZBList* list)
{
    std::vector<SingerEntry> entries;
    const int count = list->getCount();
    // A negative count would turn into a huge size_t and make the reserve fail, hence the lower
    // bound of zero.
    entries.reserve(size_t(std::max(count, 0)));
    for (int row = 0; row < count; ++row) {
        ZBListItem item;
        TZBDatabaseTrack record;
        SingerEntry entry;
        // A row whose track can be read gives artist and title; otherwise the item alone gives an
        // entry without a track. A row that yields neither is left out, so positions in the result
        // can be lower than rows of the list.
        if (list->getTrackAt(row, &item, &record)) {
            entry.hasTrack = true;
            entry.artist = utf8(record.tag(TAG_ARTIST));
            entry.title = utf8(record.tag(TAG_TITLE));
        } else if (!list->getItemAt(row, &item)) {
            continue;
        }
        entry.singer = utf8(item.singerName);
        entry.needsApproval = item.needsApproval;
        entry.current = item.currentSinger;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<ZBTickerItemSource> tickerItems(const std::vector<SingerEntry>& singers, const KaraokeSettings& settings)
{
    std::vector<ZBTickerItemSource> items;
    // The singer on stage opens the ticker, once at most: the first current line that has a name,
    // a song and no pending approval.
    for (const SingerEntry& entry : singers)
        if (entry.hasTrack && !entry.singer.empty() && !entry.needsApproval && entry.current) {
            items.push_back({0, settings.nowAppearing + " " + entry.singer + " (" + entry.title + ")"});
            break;
        }
    // At least three upcoming singers are allowed for, so a setting of 0 still lists up to three,
    // while 5 lists up to five.
    const int limit = std::max(settings.singersShown, 3);
    int number = 0;
    for (size_t n = 0; n < singers.size() && number < limit; ++n) {
        const SingerEntry& entry = singers[n];
        if (entry.singer.empty() || entry.needsApproval || entry.current)
            continue;
        if (!entry.hasTrack && !settings.showEmptySingers)
            continue;
        // Only listed singers are counted, so rows skipped above leave no gap in the numbers.
        ++number;
        std::string text = number == 1 ? settings.upcoming + " " : std::string();
        text += std::to_string(number) + ". " + entry.singer + " (" + (entry.hasTrack ? entry.title : settings.pickSong);
        // The last row of the list, or the one that reaches the limit, closes without a comma. Two
        // waiting singers in two rows give the upcoming text with "1. Ann (Song A), " and then "2.
        // Bob (Song B)".
        text += n + 1 == singers.size() || number == limit ? ")" : "), ";
        items.push_back({0, std::move(text)});
    }
    // The custom text comes last. The plain separator "* * *" is dropped when there are no
    // singers, as it would then stand alone.
    if (!settings.custom.empty() && !(singers.empty() && settings.custom == "* * *"))
        items.push_back({0, settings.custom});
    return items;
}

}  // namespace

std::vector<ZBTickerItemSource> singerTickerItems(ZBList* list)
{
    if (!list)
        return {};
    return tickerItems(readSingers(list), KaraokeSettings());
}

namespace {

// The list the side list shows (the singer rotation in karaoke use); null without one.
ZBList* shownSingerList()
{
    MainSkinLock lock;
    auto* sidelist = dynamic_cast<ZBNodePlaylist*>(control("sidelist"));
    return sidelist ? sidelist->getList() : nullptr;
}

// The shader-sharing service's settings, as the service clients read theirs.
ZBShaderServiceSettings shaderServiceSettings()
{
    const ZBServiceConfig config = getServiceConfig("ShaderSharing");
    return {config.get("ApiBase"), config.get("Key"), config.caFile, config.stallSeconds};
}

// The first call's layers: the message layer, the shader layer and, when asked for, the ticker.
bool createKaraokeLayers(ZBOverlayGraphicsLayers& container)
{
    karaokeMessageLayer = std::make_shared<ZBOverlayGraphicsSimple>(drawOverlayItem, nullptr);
    ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
    shaderOverlayLayer = std::make_shared<ZBOverlayGraphicsShaderLayer>(FVideoShaderCallback, &dispatch->mainQueue);
    // Published only once the layer is fully built. The release store pairs with the acquire load
    // in pushAudioToShaderLayer, so a thread that sees the pointer also sees a finished object.
    tappedShaderLayer.store(shaderOverlayLayer.get(), std::memory_order_release);
    // This preference is read only when the layers are made, so a later change has no effect until
    // they have been released and made again.
    if (getPreferenceInt("BMQEnableSingersTicker", 0) != 0 && !singerTicker) {
        float colour[4];
        parseColour(getPreferenceString("BMQTickerTextColor", ZBString("#FFFFFF")), colour);
        singerTicker = std::make_shared<ZBTickerRenderer>("filename", "Arial", 36.0f, -1, colour[0], colour[1],
                                                          colour[2], 0.06f, 0.06f, 0.015f, 8.0, 2);
    }
    container.addLayer(karaokeMessageLayer.get(), nullptr);
    if (singerTicker)
        container.addLayer(singerTicker.get(), nullptr);
    // Comes after the message layer was added, because placeShaderLayer puts the shader layer in
    // relation to it and needs both to exist.
    placeShaderLayer(getPreferenceInt("ShadersOnTop", 0) != 0);
    return karaokeMessageLayer != nullptr;
}

class SingerListObserver : public ZBNotifyListRefresh {
public:
    void notify(int code) override
    {
        // The rebuild is posted rather than run here, so it does not read the list from inside
        // that list's own notification.
        if (code == kEntriesChanged)
            ZBGlobalTaskDispatch::getInstance()->postToMain([] { updateKaraokeOverlays(); });
    }
};

// Lets the overlay list fill a toolkit check list through its own row interface. It keeps a
// reference to the box, so it must not outlive it; updateOverlaysVisibility uses it as a local.
class CheckListRows : public ZBOverlayListRows {
public:
    explicit CheckListRows(wxCheckListBox& box) : box(box) {}
    void appendRow(const ZBString& text, bool checked) override
    {
        const int row = box.Append(text.toWxString());
        box.Check(row, checked);
    }

private:
    wxCheckListBox& box;
};

}  // namespace

ZBOverlayList& overlayList()
{
    static ZBOverlayList list;
    return list;
}

namespace {

ZBVideoMixLink& linkStorage()
{
    static ZBVideoMixLink link;
    return link;
}

void fillLinkDefaults(ZBVideoMixLink& link)
{
    // Defaults that do nothing let callers use the link before a video mix has filled it; only the
    // layer container needs a real object behind it.
    link.setVideoEffect = [](int32_t, int32_t, int32_t, int32_t) {};
    link.setVideoTransition = [](int32_t, int32_t) {};
    link.overlayGraphicsLayers = [] {
        if (!ownContainer())
            ownContainer() = std::make_unique<ZBOverlayGraphicsLayers>(false);
        return ownContainer().get();
    };
    link.isVideoOutputActive = [] { return false; };
    link.setShaderLayer = [](ZBOverlayGraphicsShaderLayer*, bool) {};
}

}  // namespace

ZBVideoMixLink& videoMixLink()
{
    // The static's initialiser runs the fill once, on the first call, and the comma expression
    // turns it into a bool. Functions installed later therefore stay in place until
    // resetVideoMixLink.
    static const bool filled = (fillLinkDefaults(linkStorage()), true);
    (void)filled;
    return linkStorage();
}

void resetVideoMixLink()
{
    fillLinkDefaults(videoMixLink());
}

namespace {

// The overlay page drop-down back on the current page (nothing selected when it is not listed).
void reselectCurrentOverlayPage()
{
    const ZBString current = currentOverlaysFilename();
    const auto found = std::find(overlayPageFiles.begin(), overlayPageFiles.end(), current);
    const int32_t index = found == overlayPageFiles.end() ? -1 : int32_t(found - overlayPageFiles.begin());
    MainSkinLock lock;
    if (ZBNodeDropDown* pages = dropDown("dropdown_video_overlay"))
        pages->setSelection(index, false);
}

std::vector<std::string> mixNames(int32_t count, void (*name)(int32_t, int32_t, char*))
{
    std::vector<std::string> names;
    char text[64];
    for (int32_t n = 0; n < count; ++n) {
        name(kVideoRenderApi, n, text);
        names.emplace_back(text);
    }
    return names;
}

}  // namespace

const std::vector<std::string>& videoEffectNames()
{
    // Read once on first use and kept for the life of the process. The position in the vector
    // becomes the drop-down item's value.
    static const std::vector<std::string> names = mixNames(GetVideoEffectCount(kVideoRenderApi), GetVideoEffectName);
    return names;
}

const std::vector<std::string>& videoTransitionNames()
{
    static const std::vector<std::string> names =
        mixNames(GetVideoTransitionCount(kVideoRenderApi), GetVideoTransitionName);
    return names;
}

std::string cutWithEllipsis(const std::string& text, size_t maxBytes)
{
    // A text exactly at the limit stays whole. The dots are added on top of it, so with a limit of
    // 15 a text of 16 bytes can come back as 18.
    if (text.size() <= maxBytes)
        return text;
    return utf8Prefix(text, maxBytes) + "...";
}

// ---- control callbacks ----------------------------------------------------------------------

void FVideoFXOnChange(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FVideoFXOnChange", value, tag, deck, node);
    ZBLOG("FVideoFXOnChange param=%d, tag=%d, deck=%d", value, tag, deck);
    // Only decks 0 and 1 have a remembered effect, which refillVideoDropDowns selects again; any
    // other number is still forwarded but must not index the array.
    if (deck == 0 || deck == 1)
        chosenVideoEffect[deck] = value;
    if (videoMixLink().setVideoEffect)
        videoMixLink().setVideoEffect(kVideoRenderApi, deck, value, 0);
}

void FVideoTransitionOnChange(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FVideoTransitionOnChange", value, tag, deck, node);
    ZBLOG("FVideoTransitionOnChange param=%d, tag=%d, deck=%d", value, tag, deck);
    chosenVideoTransition = value;
    if (videoMixLink().setVideoTransition)
        videoMixLink().setVideoTransition(kVideoRenderApi, value);
}

void FVideoOverlaysOnChange(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FVideoOverlaysOnChange", value, tag, deck, node);
    ZBLOG("FVideoOverlaysOnChange param=%d, tag=%d, deck=%d", value, tag, deck);
    // This also catches the "- none -" row, which is shown at position 0 while the path list is
    // empty.
    if (value < 0 || size_t(value) >= overlayPageFiles.size())
        return;
    const ZBString file = overlayPageFiles[size_t(value)];
    // The drop-down lists every XML file of the folder: one that is no overlay page stays where
    // it is, untouched, and the page on screen stays current (it is saved under its own name).
    if (!overlayList().loadFromXml(file, ZBString(), false)) {
        // After the drop-down (and its mirrors) took the choice, and outside the skin lock.
        ZBGlobalTaskDispatch::getInstance()->postToMain([file] {
            reselectCurrentOverlayPage();
            showMessageBox(ZBString("The overlay page could not be read from\n") + file, ZBString());
        });
        return;
    }
    overlayListLoaded = true;
    // The name is stored before updateOverlaysVisibility runs, because that reads it back through
    // currentOverlaysFilename to show the page under the right file.
    if (ZBPreferences* preferences = getPreferences())
        preferences->setStringZB("CurrentOverlaysFilename", file, false, ZBPreferences::Program);
    updateOverlaysVisibility(nullptr, -1, false);
}

void FVideoShaderOnChange(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FVideoShaderOnChange", value, tag, deck, node);
    if (!shaderOverlayLayer)
        return;
    // value is a row built by rebuildShaderDropDown: with three shaders, row 0 switches off, row 2
    // runs shader 1, and rows 4 to 6 are commands.
    const int32_t count = shaderOverlayLayer->getShaderCount();
    if (value <= 0) {
        shaderOverlayLayer->setCurrentShader(-1);
        return;
    }
    if (value <= count) {
        shaderOverlayLayer->setCurrentShader(value - 1);
        return;
    }
    // The command is read first, then the drop-down goes back to the running shader, since a
    // command row is not a lasting choice. The inner scope releases this function's lock before a
    // dialog can open.
    int64_t command = 0;
    {
        MainSkinLock lock;
        ZBNodeDropDown* shaders = dropDown("dropdown_video_shader");
        if (shaders)
            command = shaders->getItemValue(value);
        reselectRunningShader(shaders);
    }
    if (command == kShaderItemAdd)
        addNewShader();
    else if (command == kShaderItemEdit)
        editShaders();
    else
        ZBLOG("FVideoShaderOnChange: unknown value");
}

void FEnableVideoOverlays(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FEnableVideoOverlays", value, tag, deck, node);
    if (!overlayListLayer)
        return;
    overlayListLayer->setVisible(value != 0);
    // Read back when updateOverlaysVisibility next makes the layer, so the switch keeps its state
    // across a restart.
    if (ZBPreferences* preferences = getPreferences())
        preferences->setInt("CurrentOverlaysVisible", value != 0 ? 1 : 0, false, ZBPreferences::SkinControl);
}

bool FVideoShaderCallback(int32_t event)
{
    // Events come through the main queue and can arrive after releaseVideoControls has dropped the
    // layer; false then reports them as not handled.
    if (!shaderOverlayLayer)
        return false;
    if (event == ZBOverlayGraphicsShaderLayer::shaderRefused) {
        // The selection has gone back, and its event, which came first, has put the drop-down
        // on it; the box opens outside the skin lock.
        const ZBString message = shaderOverlayLayer->getRefusalMessage();
        showMessageBox(message, ZBString());
        return true;
    }
    MainSkinLock lock;
    ZBNodeDropDown* shaders = dropDown("dropdown_video_shader");
    if (event == ZBOverlayGraphicsShaderLayer::shaderListChanged) {
        if (shaders)
            rebuildShaderDropDown(shaders);
        // Follows the rebuild because the rows may have moved: removing an earlier shader, for
        // example, shifts the running one up by a row.
        reselectRunningShader(shaders);
    } else if (event == ZBOverlayGraphicsShaderLayer::currentShaderChanged) {
        reselectRunningShader(shaders);
    } else {
        ZBLOG("FVideoShaderCallback: unknown event");
    }
    return true;
}

// ---- shader dialogs --------------------------------------------------------------------------

void downloadShader(const ZBString& address, int32_t flag, ZBShaderDownloadDone done)
{
    ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
    if (shaderOverlayLayer) {
        // Read at each download, so that a changed setting counts without a restart.
        shaderOverlayLayer->setServiceSettings(shaderServiceSettings());
        shaderOverlayLayer->downloadShader(address, flag != 0, std::move(done), &dispatch->mainQueue);
        return;
    }
    // No layer: the same answer as a layer that has not drawn yet.
    if (done)
        dispatch->postToMain([done] { done(0, 0.0, false, ZBString("error: texture is not available")); });
}

void addNewShader()
{
    const ZBString address =
        getTextFromUser(ZBString("Enter the full address (https://...) of a shader's page on the "
                                 "shader-sharing site:"),
                        ZBString("Add a new shader"), ZBString(), nullptr);
    if (address.isEmpty())
        return;
    // Only a failure is shown to the user. The callback may run after this function has returned,
    // so it captures nothing from it.
    downloadShader(address, 1, [](int32_t, double, bool success, const ZBString& message) {
        if (!success)
            showMessageBox(message, ZBString());
        return true;
    });
}

// ---- layers ----------------------------------------------------------------------------------

void placeShaderLayer(bool onTop)
{
    ZBOverlayGraphicsLayers* container = layerContainer();
    if (container && karaokeMessageLayer && shaderOverlayLayer) {
        // The layer is taken out in either case, so moving it can never leave it in the container
        // twice. When it is not on top it stays out of the container, and only the link's
        // setShaderLayer is told about it.
        container->removeLayer(shaderOverlayLayer.get());
        if (onTop)
            container->addLayer(shaderOverlayLayer.get(), karaokeMessageLayer.get());
    }
    if (videoMixLink().setShaderLayer)
        videoMixLink().setShaderLayer(shaderOverlayLayer.get(), onTop);
}

void updateKaraokeOverlays()
{
    // A rebuild posted by the list observer may still be queued at shutdown; without this test it
    // could make the layers again after their release.
    if (shutdownStarted.load())
        return;
    takeUndrawnLists();
    if (!karaokeMessageLayer) {
        ZBOverlayGraphicsLayers* container = layerContainer();
        if (!container) {
            ZBLOG("%s", kNoLayersMessage);
            return;
        }
        if (!createKaraokeLayers(*container))
            return;
    }
    const KaraokeSettings settings;
    ZBList* list = shownSingerList();
    const std::vector<SingerEntry> singers = list ? readSingers(list) : std::vector<SingerEntry>();

    bool noSinger = true;
    // One row with both a singer and a song is enough. Singers without songs do not bring up the
    // screen by themselves, even when empty singers are to be shown.
    for (size_t n = 0; n < singers.size() && n < size_t(kSingerPositions); ++n)
        if (singers[n].hasTrack && !singers[n].singer.empty()) {
            noSinger = false;
            break;
        }
    const bool nothingToShow = noSinger || settings.singersShown <= 0;
    if (nothingToShow)
        karaokeMessageLayer->clearItems();

    // Updated before the early exit below, so the ticker follows the list even while the message
    // has nothing to show. Without a list it keeps its last items.
    if (singerTicker && list)
        singerTicker->setItems(tickerItems(singers, settings));

    // Comes after the clear above, so a configured background is shown even with no singers. The
    // black picture is added only behind an actual list, and a configured file that does not exist
    // adds no picture at all.
    if (getPreferenceInt("BMQBackgroundEnabled", 0) != 0) {
        const ZBString background = getPreferenceString("BMQBackgroundFile", ZBString());
        if (!background.isEmpty() && fileExists(background))
            karaokeMessageLayer->addImageOrVideo(utf8(background).c_str(), 0.5f, 0.5f, 1, 1, 1, 0, -1);
    } else if (!nothingToShow) {
        const ZBString black = getProgramFilePath(ZBString("images")) + ZBString("black160x90.png");
        karaokeMessageLayer->addImageOrVideo(utf8(black).c_str(), 0.5f, 0.5f, 1, 1, 1, 0, -1);
    }
    // The commit is still needed here: it puts the cleared layer, or the background alone, in
    // place of the previous list.
    if (nothingToShow) {
        karaokeMessageLayer->commit();
        return;
    }

    karaokeMessageLayer->addText(settings.nextSinger.c_str(), 0.5f, 0.81f, 0.09f, 0.09f, 72, "Arial", 0.6f, 0.6f,
                                 1, 1, 0, -1, -1);
    // The lines share a height of 0.6. Five singers give a step of 0.12 and lines at 0.6, 0.48,
    // 0.36, 0.24 and 0.12; the minimum of three keeps the step at 0.2 or below.
    const float lineStep = 0.6f / float(std::max(settings.singersShown, 3));
    int shown = 0;
    // shown counts drawn lines against this limit while n counts rows looked at, so rows that are
    // skipped do not use up lines.
    const int limit = std::min(settings.singersShown, int(singers.size()));
    for (size_t n = 0; n < singers.size() && n < size_t(kSingerPositions) && shown < limit; ++n) {
        const SingerEntry& entry = singers[n];
        if (entry.singer.empty() || entry.needsApproval || entry.current)
            continue;
        // The number is taken before it is known whether the row will be drawn. A row given up
        // below leaves shown as it was, so the next one gets the same number.
        std::string line = std::to_string(shown + 1) + ". " + cutWithEllipsis(entry.singer, kNameBytes) + ": ";
        if (entry.hasTrack)
            line += cutWithEllipsis(entry.artist, kSongBytes) + " - " + cutWithEllipsis(entry.title, kSongBytes);
        else if (settings.showEmptySingers)
            line += cutWithEllipsis(settings.pickSong, kNameBytes);
        else
            continue;
        karaokeMessageLayer->addText(line.c_str(), 0.5f, 0.6f - lineStep * float(shown), 0.06f, 0.06f, 48, "Arial",
                                     1, 1, 1, 1, 0, -1, -1);
        ++shown;
    }
    // Every row may have been skipped, for instance when the only singer with a song is the one on
    // stage. The heading and picture added above are then dropped too, and an empty layer is
    // committed.
    if (shown == 0)
        karaokeMessageLayer->clearItems();
    karaokeMessageLayer->commit();
}

void updateOverlaysVisibility(wxWindow* dialog, int32_t index, bool select)
{
    if (shutdownStarted.load())
        return;
    takeUndrawnLists();
    // The layer and its page loader are made together and released together, so the loader used
    // below exists whenever the layer does.
    if (!overlayListLayer) {
        ZBOverlayGraphicsLayers* container = layerContainer();
        if (!container) {
            ZBLOG("%s", kNoLayersMessage);
            return;
        }
        overlayListLayer = std::make_shared<ZBOverlayGraphicsSimple>(drawOverlayItem, nullptr);
        // Set before the layer joins the container, so a page the user had switched off does not
        // appear for a moment.
        overlayListLayer->setVisible(getPreferenceInt("CurrentOverlaysVisible", 1) != 0);
        container->addLayer(overlayListLayer.get(), nullptr);
        overlayPageLoader = std::make_unique<ZBOverlayPageLoader>(overlayListLayer);
    }
    // A changed load count tells a page just read from one that was merely edited. The count is
    // stored at once, so the next call after an edit passes false.
    const bool newlyLoaded = overlayList().getLoadCount() != shownOverlayListLoad;
    shownOverlayListLoad = overlayList().getLoadCount();
    overlayPageLoader->show(overlayList(), currentOverlaysFilename(), newlyLoaded);
    if (!dialog)
        return;
    auto* box = dynamic_cast<wxCheckListBox*>(dialog->FindWindow(kOverlayListBoxId));
    if (!box)
        return;
    box->Clear();
    CheckListRows rows(*box);
    overlayList().fillListBox(&rows);
    // The index comes from before the refill and may lie past the end once an item has been
    // removed, so it is checked against the new row count.
    if (select && index >= 0 && index < int32_t(box->GetCount()))
        box->SetSelection(index);
}

ZBString currentOverlaysFilename()
{
    ZBString fallback = getOverlaysFolder();
    fallback.addSeparatorAtEnd();
    return getPreferenceString("CurrentOverlaysFilename", fallback + ZBString("default.xml"));
}

void fillOverlayPageList(const ZBString& folder, bool selectCurrent)
{
    MainSkinLock lock;
    ZBNodeDropDown* pages = dropDown("dropdown_video_overlay");
    // Taken before the rows are cleared: without selectCurrent this row is selected again at the
    // end.
    const int32_t previous = pages ? pages->getSelection() : -1;
    if (pages)
        pages->clearItems();
    overlayPageFiles.clear();
    const ZBString current = currentOverlaysFilename();
    int32_t currentIndex = -1;
    if (!folder.isEmpty()) {
        ZBString base = folder;
        base.addSeparatorAtEnd();
        ZBFileList* listing = nullptr;
        ZBString name;
        bool isFolder = false;
        for (bool more = findFirstFile(folder, ZBString("*.xml"), &listing, &name, &isFolder); more;
             more = findNextFile(listing, &name, &isFolder)) {
            const ZBString path = base + name;
            // The ending is tested again after the pattern match, and folders whose names end in
            // .xml are left out.
            if (isFolder || !path.endsWith(ZBString(".xml")))
                continue;
            // The size before the push is the index this path is about to get.
            if (path == current)
                currentIndex = int32_t(overlayPageFiles.size());
            overlayPageFiles.push_back(path);
            if (pages)
                pages->addItem(name.getName(), int64_t(overlayPageFiles.size() - 1));
        }
        if (listing)
            freeFileList(listing);
    }
    int32_t selection = previous;
    // The placeholder row has no path behind it; the path list stays empty, so choosing the row
    // does nothing.
    if (overlayPageFiles.empty()) {
        if (pages)
            pages->addItem(ZBString("- none -"), 0);
        selection = 0;
    } else if (selectCurrent) {
        // A current page from another folder gets an extra row, so it stays visible and
        // selectable: after four listed pages it takes index 4. If its file is missing, the index
        // stays -1 and nothing is selected.
        if (currentIndex < 0 && fileExists(current)) {
            currentIndex = int32_t(overlayPageFiles.size());
            overlayPageFiles.push_back(current);
            if (pages)
                pages->addItem(current.getName(), int64_t(currentIndex));
        }
        selection = currentIndex;
    }
    if (pages)
        pages->setSelection(selection, false);
}

void refillVideoDropDowns()
{
    {
        // New drop-downs start without their contents, so effects and transition are filled from
        // the remembered choices. The inner scope ends before the later steps, which take the lock
        // themselves.
        MainSkinLock lock;
        if (ZBSkin* skin = mainWindowSkin())
            for (int32_t deck : {0, 1})
                fillNames(dynamic_cast<ZBNodeDropDown*>(skin->getControl(getActionId("dropdown_video_fx"), deck)),
                          videoEffectNames(), chosenVideoEffect[deck]);
        fillNames(dropDown("dropdown_video_transition"), videoTransitionNames(), chosenVideoTransition);
    }
    fillOverlayPageList(getOverlaysFolder(), true);
    // Running the handler directly, as if the layer had reported a change, rebuilds the shader
    // rows and selects the running shader.
    FVideoShaderCallback(ZBOverlayGraphicsShaderLayer::shaderListChanged);
}

void scanLinkedVideoFolder(const ZBString& folder)
{
    // List and position are reset before the empty test, so an empty folder name leaves no linked
    // videos, and the old position is never applied to a new list.
    linkedVideoFiles.clear();
    linkedVideoNext = 0;
    if (folder.isEmpty())
        return;
    ZBString base = folder;
    base.addSeparatorAtEnd();
    ZBFileList* listing = nullptr;
    ZBString name;
    for (bool more = findFirstFile(folder, ZBString("*"), &listing, &name, nullptr); more;
         more = findNextFile(listing, &name, nullptr)) {
        const ZBString path = base + name;
        if (isVideoFile(path))
            linkedVideoFiles.push_back(path);
    }
    if (listing)
        freeFileList(listing);
}

// ---- start-up, frame and shutdown ------------------------------------------------------------

void startVideoControls()
{
    setKaraokeOverlaysRefresh(updateKaraokeOverlays);
    updateKaraokeOverlays();
    fillOverlayPageList(getOverlaysFolder(), true);
    // A file that is not read stays where it is: the list is then never saved over it, and the
    // setting may still name another program's file picked before such picks were refused.
    if (overlayList().loadFromXml(currentOverlaysFilename(), ZBString(), false))
        overlayListLoaded = true;
    // Called after the load attempt, so that the first page handed to the loader already holds the
    // items read from the file.
    updateOverlaysVisibility(nullptr, -1, false);
    observeSingerListForOverlays();
}

void loadDefaultOverlays()
{
    ZBString folder = getOverlaysFolder();
    folder.addSeparatorAtEnd();
    if (overlayList().loadFromXml(folder + ZBString("default.xml"), folder))
        overlayListLoaded = true;
    updateOverlaysVisibility(nullptr, -1, false);
}

void updateVideoOverlayFrame()
{
    takeUndrawnLists();
    if (karaokeMessageLayer) {
        // An unset link function counts as no active output, which leaves the karaoke message
        // visible.
        const bool outputActive = videoMixLink().isVideoOutputActive && videoMixLink().isVideoOutputActive();
        karaokeMessageLayer->setVisible(!outputActive);
    }
    if (!overlayListLayer)
        return;
    MainSkinLock lock;
    // The button is set from the layer each time, so it also follows visibility that was restored
    // from the preferences or belongs to a newly loaded skin.
    if (ZBDrawNode* button = control("enable_video_overlays"))
        setSwitchState(button, overlayListLayer->isVisible() != 0, false);
}

void observeSingerListForOverlays()
{
    // The list keeps a pointer to the observer, which is therefore static. Remembering the
    // observed list stops repeated calls from registering twice, which would post two rebuilds for
    // each change.
    static SingerListObserver observer;
    static ZBList* observed = nullptr;
    ZBList* list = nullptr;
    {
        MainSkinLock lock;
        if (auto* browser = dynamic_cast<ZBNodeBrowser*>(control("browser")))
            list = browser->getSpecialList(ZBNodeBrowser::Automix);
    }
    if (!list || list == observed)
        return;
    list->addObserver(&observer);
    observed = list;
}

void saveOverlayList()
{
    if (overlayListLoaded)
        overlayList().saveToXml(currentOverlaysFilename());
}

void releaseVideoControls()
{
    setKaraokeOverlaysRefresh(nullptr);
    // Cleared before anything else is taken down, so that audio arriving later finds null instead
    // of a released layer.
    tappedShaderLayer.store(nullptr, std::memory_order_release);
    // The container's raw pointers must go while the objects still exist. The casts give the four
    // layer types one common base for the loop, and layers that were never made are skipped as
    // null.
    if (ZBOverlayGraphicsLayers* container = layerContainer())
        for (ZBOverlayGraphicsLayerBase* layer : {static_cast<ZBOverlayGraphicsLayerBase*>(karaokeMessageLayer.get()),
                                                  static_cast<ZBOverlayGraphicsLayerBase*>(shaderOverlayLayer.get()),
                                                  static_cast<ZBOverlayGraphicsLayerBase*>(singerTicker.get()),
                                                  static_cast<ZBOverlayGraphicsLayerBase*>(overlayListLayer.get())})
            if (layer)
                container->removeLayer(layer);
    if (videoMixLink().setShaderLayer)
        videoMixLink().setShaderLayer(nullptr, false);
    overlayPageLoader.reset();   // before the layer it builds into
    karaokeMessageLayer.reset();
    shaderOverlayLayer.reset();
    singerTicker.reset();
    overlayListLayer.reset();
    // The list and the flag are reset together: with the flag left on, a later save would write
    // the emptied list over the page file. Any save therefore has to come before this call.
    overlayList().clear();
    overlayListLoaded = false;
    overlayPageFiles.clear();
    chosenVideoEffect[0] = chosenVideoEffect[1] = chosenVideoTransition = 0;
}

void pushAudioToShaderLayer(const float* samples, int32_t frames)
{
    // Without a published layer the samples are dropped. No lock is taken here, so the audio side
    // does not wait for the GUI thread at this point.
    if (ZBOverlayGraphicsShaderLayer* layer = tappedShaderLayer.load(std::memory_order_acquire))
        layer->pushAudio(samples, frames);
}
