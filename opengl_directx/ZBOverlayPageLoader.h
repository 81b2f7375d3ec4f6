#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "opengl_directx/ZBOverlayList.h"

class ZBOverlayGraphicsSimple;

// Builds the user's overlay page into the simple overlay layer on a thread of its own, so that
// rasterising its texts and loading its pictures never holds the GUI thread. The page is shown
// whole once it is ready: the layer gets its items only through one commit. A page asked for
// while another is being built replaces it; the superseded one is abandoned between two entries
// and never shown.
//
// A page is capped at kMaxEntries enabled entries and kMaxPixelBytes of pixels; what is left
// out is logged once per page load, with the file and the counts.
//
// Threads: show and the constructor and destructor on the GUI thread; isIdle on any thread.
// From construction on, the page thread is the layer's only caller thread (addText,
// addImageOrVideo, clearItems, commit); the GUI thread may still switch its visibility.
class ZBOverlayPageLoader {
public:
    // Hand-made pages hold a few dozen entries at most; 300 leaves room for generous ones while a
    // runaway file (thousands of entries) costs a bounded time and memory.
    static constexpr int kMaxEntries = 300;
    // About 16 full-HD pictures with alpha: far beyond a real page, and small enough that a page
    // of huge pictures cannot take the machine's memory.
    static constexpr uint64_t kMaxPixelBytes = uint64_t(256) << 20;

    explicit ZBOverlayPageLoader(std::shared_ptr<ZBOverlayGraphicsSimple> layer);
    // Abandons a page not yet shown and waits for the page thread to end.
    ~ZBOverlayPageLoader();

    ZBOverlayPageLoader(const ZBOverlayPageLoader&) = delete;
    ZBOverlayPageLoader& operator=(const ZBOverlayPageLoader&) = delete;

    // GUI thread; returns at once. Shows the list's enabled entries in place of the page on
    // screen. source names the page's file in the log; newlyLoaded says the list was just read
    // from it (only then is what was left out logged, not again at every edit).
    void show(const ZBOverlayList& list, const ZBString& source, bool newlyLoaded);
    // Any thread. No page waits to be built or is being built.
    bool isIdle() const;

    // Tests: called on the page thread before each entry is built, with its index in the page
    // (may block to hold the page there).
    void setBeforeEntry(std::function<void(size_t entry)> hook);

private:
    struct Page {
        std::vector<ZBOverlayListEntry> entries;   // the enabled ones, in order, at most kMaxEntries
        size_t enabledCount = 0;                   // before the cap
        std::string source;
        bool newlyLoaded = false;
    };

    void run();   // page thread
    void build(const Page& page, uint64_t generation, const std::function<void(size_t)>& hook);   // page thread
    bool superseded(uint64_t generation);                 // page thread

    std::shared_ptr<ZBOverlayGraphicsSimple> layer;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::optional<Page> waiting;   // the newest page asked for, not yet started
    uint64_t requested = 0;        // counts show calls; a build whose count is behind is superseded
    bool building = false;
    bool stopping = false;
    std::function<void(size_t)> beforeEntry;
    std::thread thread;   // last: starts once the rest is ready
};
