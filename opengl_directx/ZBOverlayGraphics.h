#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <concurrentqueue.h>
#include <libxml/tree.h>

#include "common/ZBDateTime.h"
#include "opengl_directx/ZBOverlayGraphicsLayerBase.h"
#include "opengl_directx/ZBOverlayItem.h"

class ZBCurlRequest;
class ZBDrawContext;
class ZBThread;

// Timed overlay pages: a layer that plays a sequence of pages read from an overlay document
// (root "overlay"), one page at a time. Each page is a rectangle of the output whose items
// (texts, pictures, videos, tickers) appear and disappear at set times and may move, resize,
// fade and turn while shown. A page moves on when its duration has passed, when told to, or
// when an outside time base says so (syncTo); pages may be limited to time windows and may
// notify an address when they start.
//
// A loader thread ("overlayGraphics", idle priority, every 100 ms) reads the document from a
// local file or over http(s) whenever at most one page waits, so the pages play in a loop, and
// builds the pages (pictures decoded, texts rasterised) into the incoming queue. The render
// thread takes them from there, opens the next page's videos ahead, draws, and hands finished
// pages back through the retired queue; the loader deletes them. The two threads meet only in
// those two lock-free queues and the request flags.
//
// Threads: setSource, requestReload, skipPage and nextPage from any thread; render,
// resetAllGraphicsResourcesInUse, stop, releasePagesForStop, syncTo, getCurrentPageInfo and
// isPageActive on the render thread (syncTo and the queries between two frames);
// addNewPagesFromXML, loaderTick, dropQueuedPages and deleteRetiredPages on the loader thread.
// Delete the layer on any thread but those two: it lets the render thread release the pages'
// graphics at its next frame (waiting up to 100 ms), then stops the loader.
class ZBOverlayGraphics : public ZBOverlayGraphicsLayerBase {
public:
    // Longest document source and clips folder in UTF-8 bytes; longer ones are refused.
    static constexpr int32_t kMaxPathBytes = 4095;
    static constexpr int kLoaderPeriodMs = 100;
    // Fetching the document: the connection, the whole transfer, the body (a local document is
    // held to the same size).
    static constexpr unsigned kConnectTimeoutSec = 3;
    static constexpr long kFetchTimeoutMs = 10000;
    static constexpr size_t kMaxDocumentBytes = size_t(4) << 20;
    // syncTo with the current page's sync number keeps the page at least this long before its end.
    static constexpr double kSyncEndMarginMs = 50;
    // Elapsed times summed from frame times carry rounding: a page whose end is nearer than this
    // counts as ended, so a 1 s page at 30 frames a second ends on its 30th frame.
    static constexpr double kEndToleranceMs = 0.001;
    // Reload mode that takes only the clips folder of the document, no pages.
    static constexpr int kReloadClipsPathOnly = 2;

    // drawItem draws one item (renderOverlayItem in a program); user is handed to it unchanged.
    // The document source starts empty: nothing is loaded until setSource names one. startLoader
    // false leaves the loader thread out, so that a test runs loaderTick itself.
    ZBOverlayGraphics(ZBOverlayItemDraw drawItem, void* user, bool startLoader = true);
    ~ZBOverlayGraphics() override;

    ZBOverlayGraphics(const ZBOverlayGraphics&) = delete;
    ZBOverlayGraphics& operator=(const ZBOverlayGraphics&) = delete;

    // Any thread. Where the document comes from: a local file (when one exists at the path now)
    // or an http or https address; null or empty for none. A path longer than kMaxPathBytes is
    // refused (logged) and the source left as it was; a source that is neither an existing file
    // nor an http(s) address is logged and never fetched.
    void setSource(const char* path);
    // Any thread. Asks the loader to read the document again with this mode (2: only the clips
    // folder), replace (drop the pages queued) and replaceNow (replace, and leave the current
    // page on the next frame); wakeNow runs the loader at once.
    void requestReload(int mode, bool replace, bool replaceNow, bool wakeNow);
    // Any thread. Leave the current page for the one after the next one (the next one is dropped).
    void skipPage();
    // Any thread. Leave the current page for the next one.
    void nextPage();

    // Render thread. Follows an outside time base: the same sync number as the current page
    // places it at ms (at most its duration less 50 ms); a higher one moves on; a lower one moves
    // on when the next page has a lower number too, else starts the current page again. Nothing
    // for a negative number or without a current page.
    void syncTo(int32_t syncid, double ms);
    // Render thread. The current page's sync number and elapsed ms; -1 and -1 without one.
    void getCurrentPageInfo(int32_t* syncid, double* elapsed) const;
    // Render thread. The page exists, its id is at least 0, it has time left and its schedule
    // allows it at the time read at the start of the last frame.
    bool isPageActive(const ZBOverlayPage* page) const;
    // Render thread. Releases the pages' graphics and draws nothing from now on.
    void stop();
    // Render thread. Once: releases the graphics of the current and next page and hands them to
    // the loader to be deleted.
    void releasePagesForStop();

    // Render thread.
    void render(double dt, std::shared_ptr<ZBRenderContext> context, float width, float height) override;
    void resetAllGraphicsResourcesInUse() override;

    // Loader thread. Reads the document from text when given (a fetched document), else from
    // the file at path, and queues its pages. See the source for the format.
    void addNewPagesFromXML(const char* path, const char* text, int mode, bool replace, bool replaceNow);
    // Loader thread: the body run every 100 ms or when woken. Returns true (the thread goes on).
    bool loaderTick();
    // Loader thread. Every page not yet taken by the render thread goes to be deleted.
    void dropQueuedPages();
    // Loader thread. Deletes the pages the render thread has finished with.
    void deleteRetiredPages();

    // What the layer holds, for its owner and tests. Render thread (pages) or any thread (counts,
    // approximate while both threads run); getClipsPath on the loader thread.
    const ZBOverlayPage* getCurrentPage() const { return current; }
    const ZBOverlayPage* getNextPage() const { return next; }
    size_t getIncomingCount() const { return incoming.size_approx(); }
    size_t getRetiredCount() const { return retired.size_approx(); }
    const std::string& getClipsPath() const { return clipsPath; }
    bool isReloadRequested() const;
    bool isSkipRequested() const { return skipRequested.load(); }
    bool isNextRequested() const { return nextRequested.load(); }

private:
    struct Source {
        std::string path;
        bool isLocal = false;
    };
    struct ReloadRequest {
        bool requested = false;
        int mode = 0;
        bool replace = false;
        bool replaceNow = false;
    };

    void takeClipsPath(xmlNodePtr root, bool fromFile);
    ZBOverlayPage* buildPage(xmlNodePtr node);
    // Null when the item is dropped (its file cannot be found).
    ZBOverlayItem* buildItem(xmlNodePtr node, const ZBOverlayPage& page, int32_t position);
    bool findItemFile(ZBOverlayItem* item) const;
    void fetchDocument(const Source& from, const ReloadRequest& request);
    // Render thread: releases the page's graphics and hands it to the loader; clears the slot.
    void retirePage(ZBOverlayPage*& page);
    void switchPages();
    void openVideosAhead(ZBOverlayPage* page);
    bool hasRunOut(const ZBOverlayPage* page) const;

    ZBOverlayItemDraw drawItem;
    void* user;
    moodycamel::ConcurrentQueue<ZBOverlayPage*> incoming;   // loader to render thread
    moodycamel::ConcurrentQueue<ZBOverlayPage*> retired;    // render thread to loader
    ZBOverlayPage* current = nullptr;                       // render thread
    ZBOverlayPage* next = nullptr;                          // render thread
    ZBDateTimeValue now = 0;                                // render thread
    std::atomic<bool> skipRequested{false};
    std::atomic<bool> nextRequested{false};
    std::string clipsPath;                                  // loader thread
    mutable std::mutex requestLock;                         // source and reload, never held by the render thread
    Source source;
    ReloadRequest reload;
    std::atomic<bool> stopping{false};
    std::atomic<bool> stopAcknowledged{false};
    std::atomic<bool> releasing{false};
    std::atomic<bool> released{false};
    std::shared_ptr<std::atomic<bool>> abortFetch = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<ZBCurlRequest> http;                    // loader thread
    std::unique_ptr<ZBDrawContext> textCanvas;              // loader thread
    std::unique_ptr<ZBThread> loaderThread;
};
