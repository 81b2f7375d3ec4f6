#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <concurrentqueue.h>

#include "opengl_directx/ZBOverlayGraphicsLayerBase.h"
#include "opengl_directx/ZBOverlayItem.h"
#include "opengl_directx/ZBOverlayItemTarget.h"

class ZBDrawContext;

// A layer that shows one flat list of overlay items (texts, pictures, videos) over the video
// output. Editing and drawing are apart: the caller thread builds a new list item by item and
// commits it whole; the render thread takes the committed list at the start of its next frame
// and draws it every frame until a newer one arrives.
//
// Items with an anchor code (align 0..8) are placed every frame from the output's aspect, so
// they stay in their corner at a fixed margin whatever the window's shape: 0 centre, 1 top,
// 2 top right, 3 right, 4 bottom right, 5 bottom, 6 bottom left, 7 left, 8 top left; -1 keeps
// the item's own x and y.
//
// Threads: addText, addImageOrVideo, setPixelBudget, clearItems and commit on one caller thread
// (the main thread, or the page loader's thread for the user's overlay page); render and resetAllGraphicsResourcesInUse on the render thread. They share only the
// hand-over queue and the committed flag. Delete the layer on the render thread (or once nothing
// draws any more): it releases the textures of the list on screen.
class ZBOverlayGraphicsSimple : public ZBOverlayGraphicsLayerBase, public ZBOverlayItemTarget {
public:
    // Margin of anchored items, as a fraction of the reference side of the output.
    static constexpr float kAnchorMargin = 0.02f;
    // A commit waits this many times this long for the render thread to take the previous list.
    static constexpr int kCommitTries = 20;
    static constexpr int kCommitWaitMs = 5;

    // drawItem draws one item (renderOverlayItem in the program); user is handed to it unchanged.
    ZBOverlayGraphicsSimple(ZBOverlayItemDraw drawItem, void* user);
    ~ZBOverlayGraphicsSimple() override;

    ZBOverlayGraphicsSimple(const ZBOverlayGraphicsSimple&) = delete;
    ZBOverlayGraphicsSimple& operator=(const ZBOverlayGraphicsSimple&) = delete;

    // Caller thread. A text item (UTF-8; font null for "Arial"), rasterised now. x, y: centre
    // (0..1, y upward); width, height: fractions of the output (the height is the reference, the
    // width follows the text's shape); r, g, b, opacity 0..1; rotation in degrees. False, adding
    // nothing, for a null or empty text. A text or font name too long for the item is cut at a
    // character boundary.
    bool addText(const char* text, float x, float y, float width, float height, int fontSize, const char* font,
                 float r, float g, float b, float opacity, float rotation, int fontStyle, int align) override;
    // Caller thread. A picture (loaded now) or a video file (played in a loop while shown). False,
    // adding nothing, for a null path, a missing file or a path too long for the item.
    bool addImageOrVideo(const char* path, float x, float y, float width, float height, float opacity,
                         float rotation, int align) override;
    // Caller thread. The most pixel bytes the items of one list may hold (none by default): an
    // item that would pass it is not added (its add call answers false) and counted.
    void setPixelBudget(uint64_t bytes) { pixelBudget = bytes; }
    // Caller thread. Items left out over the pixel budget since the last commit or clear.
    size_t getPendingOverBudget() const { return pendingOverBudget; }
    // Caller thread. Abandons the items added since the last commit.
    void clearItems();
    // Caller thread. Hands the items added since the last commit to the render thread as the new
    // list. Waits up to 100 ms while the previous list has not been taken; then the new list is
    // discarded (logged) and false returned.
    bool commit();

    // Render thread.
    void render(double dt, std::shared_ptr<ZBRenderContext> context, float width, float height) override;
    void resetAllGraphicsResourcesInUse() override;
    // No item on screen and no new list waiting.
    bool isStill() override;

    // Places an item by its anchor code for an output of that aspect (width / height).
    static void applyAnchor(ZBOverlayItem& item, float aspect);

    // For tests and the owner: items added and not committed (caller thread), items on screen
    // (render thread), whether a committed list waits.
    size_t getPendingCount() const { return pending.size(); }
    const std::vector<ZBOverlayItem>& getShownItems() const { return shown; }
    bool isCommitted() const { return committed.load(std::memory_order_acquire); }

private:
    static void releaseAll(std::vector<ZBOverlayItem>& items, bool releaseTextures);
    // Caller thread: makes the item's pixels within what is left of the budget and keeps it.
    bool addPrepared(ZBOverlayItem&& item);

    ZBOverlayItemDraw drawItem;
    void* user;
    std::vector<ZBOverlayItem> pending;   // caller thread
    uint64_t pixelBudget = UINT64_MAX;    // caller thread
    uint64_t pendingPixelBytes = 0;       // caller thread: held by pending
    size_t pendingOverBudget = 0;         // caller thread
    std::vector<ZBOverlayItem> shown;     // render thread
    moodycamel::ConcurrentQueue<std::vector<ZBOverlayItem>> handOver;
    // Set after a list is pushed, cleared after it is taken: a render that sees it set finds the list.
    std::atomic<bool> committed{false};
    std::unique_ptr<ZBDrawContext> textCanvas;   // caller thread; made by the first text item
};
