#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "common/ZBString.h"

class ZBBrowserClock;
class ZBBrowserHost;

// Decodes a logo picture into width × height four-channel pixels (R, G, B, A; B, G, R, A with
// swapRedBlue), scaled to exactly that size; false when it cannot. The picture decoder lives
// above this library: gui/ installs it at start-up (installBrowserLogoDecoder). Until it does,
// every logo fails to decode. Any thread.
using ZBBrowserLogoDecoder = bool (*)(const uint8_t* data, size_t size, int32_t width, int32_t height,
                                      bool swapRedBlue, std::vector<uint8_t>& pixels);
void setBrowserLogoDecoder(ZBBrowserLogoDecoder decoder);

// The base of every browser plugin: a branch of rows in the library browser (a root row with
// the plugin's logo and rows whose lists the plugin fills). The browser host owns its plugins,
// creates them (see ZBBrowserPluginMakers.h), and drives them through the virtual operations
// below, which keep this order (the slot order of the plugin interface):
//   constructor, createRootNode; at start-up start, then init; while running getLogo (each time
//   the root row is drawn), onNodeActivated, supportsSearch and search, getRootNodeId,
//   getTypeId, onMenuCommand; at shutdown (finishBrowserPluginsInit / ...Deinit) isInitDone
//   until true, deinit, then stop and isDeinitDone until true; finally the destructor.
// The browser calls its plugins on the GUI thread, under the skin lock, and from application
// start-up and shutdown. The base takes no lock except the registry's.
//
// Every plugin is registered, in construction order, in a process-wide registry that finds a
// plugin by type id or by track link; the destructor takes it out again, so no look-up ever
// returns a plugin that is gone.
class ZBBrowserPlugin {
public:
    // Type ids (getTypeId).
    static constexpr int32_t kTypeBase = 0;
    static constexpr int32_t kTypeITunes = 1;
    static constexpr int32_t kTypeMuvika = 4;
    static constexpr int32_t kTypeKaraokeNet = 5;   // the Party Tyme song shop
    static constexpr int32_t kTypeSoundCloud = 6;
    static constexpr int32_t kTypeBPMSupreme = 7;
    static constexpr int32_t kTypeBeatport = 8;
    static constexpr int32_t kTypeBeatsource = 9;
    static constexpr int32_t kTypeKCP = 10;          // Karaoke Cloud Pro
    static constexpr int32_t kTypeTidal = 11;
    static constexpr int32_t kTypeMusicWorx = 12;

    // browser: the host that creates and owns the plugin (not owned here; may be null in tests
    // of the base alone). Registers the plugin.
    explicit ZBBrowserPlugin(ZBBrowserHost* browser);
    ZBBrowserPlugin(const ZBBrowserPlugin&) = delete;
    ZBBrowserPlugin& operator=(const ZBBrowserPlugin&) = delete;

    // 0: unregisters the plugin and frees the cached logo.
    virtual ~ZBBrowserPlugin();
    // 1: a text describing the plugin ("iTunes plugin"); used in log lines.
    virtual ZBString getDescription() = 0;
    // 2: the type id; the base answers 0.
    virtual int32_t getTypeId();
    // 3: whether the browser may hand this plugin its search text.
    virtual bool supportsSearch() = 0;
    // 4: runs a search; called only while the selected row is the plugin's search list (kind 8)
    // and supportsSearch answered true.
    virtual void search(ZBString text) = 0;
    // 5: adds the plugin's root row under parentNodeId (storing its id in rootNodeId) and any
    // rows below. Called once, right after the browser made its plugins.
    virtual void createRootNode(int32_t parentNodeId) = 0;
    // 6: at application start, before init; the base does nothing.
    virtual void start(int32_t browserRootId);
    // 7: at application start; a service plugin makes its client and its rows here. The base
    // does nothing.
    virtual void init(int32_t browserRootId);
    // 8: at shutdown, once every plugin reported isInitDone; a service plugin releases its
    // client. The base does nothing.
    virtual void deinit();
    // 9: at shutdown, after deinit and before the wait for isDeinitDone; the base does nothing.
    virtual void stop();
    // 10, 11: polled at shutdown; a plugin that works in the background answers false while it
    // is busy. The base answers true.
    virtual bool isInitDone();
    virtual bool isDeinitDone();
    // 12: one of the plugin's rows was selected (rightClick false, x = y = -1) or right-clicked
    // (rightClick true, pointer at x, y in skin coordinates). row indexes the host's visible rows.
    virtual void onNodeActivated(int32_t row, bool rightClick, float x, float y) = 0;
    // 13: the file name of the logo picture in the program's "images" folder, or null (the base).
    virtual const char* getLogoFileName();
    // 14: the logo at width × height, four channels (R, G, B, A; red and blue exchanged with
    // swap), or null. Only for nodeId -1 or the root row's id and sizes of at least 2. The
    // pixels stay the plugin's: valid until getLogo is asked for another size or the plugin
    // goes. Same size as last time: the cached answer (also a remembered failure to decode).
    // A missing file is looked for again at most once a second.
    virtual const uint8_t* getLogo(int32_t width, int32_t height, bool swap, int32_t nodeId);
    // 15: rootNodeId.
    virtual int32_t getRootNodeId();
    // 16: whether the track location is one of this plugin's track links.
    virtual bool ownsTrackUrl(const ZBString& url) = 0;
    // 17: whether the plugin resolves its track links itself.
    virtual bool resolvesTrackUrls() = 0;
    // 18: prepares the tracks of those locations before use (keep them offline, or let them go
    // when keep is false).
    virtual bool prepareTracks(const std::list<ZBString>& urls, bool keep) = 0;
    // 19: flag; nothing in the browser sets or reads it.
    virtual bool getFlag();

    // A pick from the plugin's context menu (values 500 to 591), which the browser passes to
    // the plugin whose menu it showed (ZBBrowserHost::showPluginMenu). The base does nothing.
    virtual void onMenuCommand(int32_t value);

    // The first registered plugin whose getTypeId is typeId, or null. GUI thread (the look-up
    // itself is locked; a plugin is destroyed on the GUI thread by its host). Both look-ups ask
    // the plugins under the registry's lock: getTypeId, resolvesTrackUrls and ownsTrackUrl must
    // not make, destroy or look up plugins.
    static ZBBrowserPlugin* findByTypeId(int32_t typeId);
    // The first registered plugin whose resolvesTrackUrls is true and whose ownsTrackUrl accepts
    // the url, or null. Same thread rule.
    static ZBBrowserPlugin* findByTrackUrl(const ZBString& url);

    ZBBrowserHost* getBrowser() const { return browser; }
    // The clock of the missing-file retry; null puts the real one back (tests).
    void setClockForTesting(ZBBrowserClock* clock);

protected:
    bool flag = false;
    ZBBrowserHost* browser = nullptr;
    int32_t rootNodeId = -1;

private:
    std::vector<uint8_t> logoPixels;   // empty: none (or a remembered decoding failure)
    int32_t logoWidth = -1;
    int32_t logoHeight = -1;
    bool logoFileMissing = false;      // the last attempt found no file
    int64_t logoMissingSinceMs = 0;
    ZBBrowserClock* clock = nullptr;
};
