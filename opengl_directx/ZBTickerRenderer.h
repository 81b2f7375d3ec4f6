#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <concurrentqueue.h>

#include "common/ZBString.h"
#include "opengl_directx/ZBOverlayGraphicsLayerBase.h"
#include "opengl_directx/ZBTickerItem.h"

class ZBDrawContext;
class ZBThread;

// The singer ticker: a row of short texts and pictures scrolling from right to left across the
// lower part of the video output (in the karaoke show, the upcoming singers).
//
// A worker of its own ("tickerRenderer", idle priority, every 70 ms) turns item sources into
// pixel buffers ahead of need and hands them to the render thread through a lock-free queue; the
// render thread only places, uploads, moves and draws. Items that scroll out go back to the
// worker through a second lock-free queue and are freed there.
//
// Where items come from (source mode): 0 the ticker XML file of the file path, read again at
// every refill; 1 the item provider; 2 the pending list that setItems replaces. Each refill
// queues the whole list again, so the entries cycle for as long as the list stays set.
//
// Pixel byte order handed to the texture upload (other layers and video sources rely on it):
// format 1 is R, G, B, A; format 2 is R, G, B, three bytes a pixel, red first on every back end
// (the Direct3D-shaped texture widens it to R, G, B, 255). Pictures without alpha are therefore
// kept R, G, B, never swapped to B, G, R.
//
// Threads: render, resetAllGraphicsResourcesInUse, stopRendering and releaseAllItems on the
// render thread; setItems, clearItems, setTextColor and setItemProvider from any thread;
// addItems and addNewItemsFromXML from any thread (they rasterise under the canvas lock). The
// owner takes the layer out of its container (or deletes it on the render thread after
// stopRendering) before deleting it.
class ZBTickerRenderer : public ZBOverlayGraphicsLayerBase {
public:
    using ItemProvider = std::function<void(std::vector<ZBTickerItemSource>&)>;

    // The canvas that text items are rasterised on, in pixels.
    static constexpr int32_t kCanvasWidth = 4096;
    static constexpr int32_t kCanvasHeight = 256;
    // Longest file path, font face and XML attribute text in UTF-8 bytes.
    static constexpr int32_t kMaxTextBytes = 2047;
    // Pictures without alpha are scaled down to this width.
    static constexpr int32_t kMaxOpaqueWidth = 1024;
    // A picture whose RGBA buffer would be larger than this is refused.
    static constexpr int64_t kMaxPictureBytes = int64_t(64) << 20;
    // The worker refills while fewer items than this wait to scroll in.
    static constexpr size_t kMinReadyItems = 3;

    // filePath: the XML file of source mode 0; fontFace, fontSize, fontStyle (-1 regular, 0 bold,
    // 1 italic, 2 bold italic): the font of text items; red, green, blue (0..1): their colour;
    // y: vertical centre of the row, fraction of the target height from the bottom edge; height:
    // of every item, fraction of the target height; spacing: gap after every item, fraction of
    // the target width; speed: hundredths of the target width per second. A path or face longer
    // than kMaxTextBytes is refused (logged) and left empty. startWorker false leaves the worker
    // out, so that a test calls workerTick itself.
    ZBTickerRenderer(const char* filePath, const char* fontFace, float fontSize, int fontStyle, float red, float green,
                     float blue, float y, float height, float spacing, double speed, int sourceMode,
                     bool startWorker = true);
    // Any thread but the worker. Waits at most about 100 ms for the render thread to let go of
    // the textures (nothing when stopRendering ran), then at most 2 s for the worker to free the
    // items.
    ~ZBTickerRenderer() override;

    ZBTickerRenderer(const ZBTickerRenderer&) = delete;
    ZBTickerRenderer& operator=(const ZBTickerRenderer&) = delete;

    // Render thread.
    void render(double dt, std::shared_ptr<ZBRenderContext> context, float width, float height) override;
    // Render thread. Deletes the textures of the items on screen; their pixels stay, so the next
    // frame uploads them again without rasterising anything.
    void resetAllGraphicsResourcesInUse() override;
    // Render thread. Draws nothing more from now on and deletes the textures, so that the
    // destructor does not wait for a frame.
    void stopRendering();
    // Render thread (or with rendering stopped). Every ready and active item goes to the worker
    // to be freed; the row starts again at the left edge.
    void releaseAllItems();

    // Any thread. The entries of source mode 2 from the next refill on; items already prepared
    // keep scrolling.
    void setItems(const std::vector<ZBTickerItemSource>& items);
    // Any thread. Empties the entries of source mode 2.
    void clearItems();
    // Any thread. The colour (0..1) of text items prepared from now on.
    void setTextColor(float red, float green, float blue);
    // Any thread. Where source mode 1 takes its entries from.
    void setItemProvider(ItemProvider provider);
    // Any thread. Prepares every usable entry now, on the calling thread, and queues it to scroll
    // in, in list order. Returns true.
    bool addItems(const std::vector<ZBTickerItemSource>& items);
    // Any thread. Reads ticker XML from the buffer (zero-terminated) when one is given, else from
    // the file, and prepares and queues its items. False when neither is given, the text does not
    // parse or its root is not "items" (logged); true otherwise, also when no item was usable.
    bool addNewItemsFromXML(const char* filePath, const char* buffer);

    // Worker (or the calling thread while it has the item). Rasterises a text or loads a picture
    // into the item's pixels; false, with the reason logged, when nothing can be shown.
    bool prepareItem(ZBTickerItem* item, const char* text, int type);
    // The worker's body: refills by the source mode when asked or while fewer than
    // kMinReadyItems wait, frees what scrolled out, and frees everything once stopping.
    void workerTick();
    // Worker. Deletes every item that scrolled out.
    void freeReleasedItems();
    // Render thread. Places the item with its left edge at x (fraction of the target width) for a
    // target of that aspect (width / height).
    void placeItem(ZBTickerItem& item, double x, double aspect) const;

    // What the ticker is doing, for its owner and tests. Any thread, approximate while it runs.
    size_t getReadyCount() const { return readyQueue.size_approx(); }
    size_t getReleasedCount() const { return releaseQueue.size_approx(); }
    double getScrollOffset() const { return scrollOffset.load(); }
    bool isRefillRequested() const { return refillRequested.load(); }
    bool isWorkerFinished() const { return workerFinished.load(); }
    int32_t getPreparedCount() const { return preparedCount.load(); }
    int32_t getRefillCount() const { return refillCount.load(); }
    // Render thread: the items on screen, left to right.
    size_t getActiveCount() const;

private:
    using ItemQueue = moodycamel::ConcurrentQueue<ZBTickerItem*>;

    bool prepareText(ZBTickerItem* item, const char* text);
    bool preparePicture(ZBTickerItem* item, const char* path);
    // Prepares and queues the usable entries in order; stops early once stopping.
    void prepareAndQueue(const std::vector<ZBTickerItemSource>& items);
    void refill();
    // The worker's stop path: everything to the release queue, then freed.
    void stopWorkerSide();

    ItemProvider itemProvider;               // under pendingLock
    const int sourceMode;
    ItemQueue readyQueue;                    // worker to render thread
    ItemQueue releaseQueue;                  // render thread to worker
    ZBTickerItem* activeHead = nullptr;      // render thread (and the worker's stop path)
    std::mutex pendingLock;
    std::vector<ZBTickerItemSource> pendingItems;   // under pendingLock
    std::mutex canvasLock;                   // held while an item is rasterised or loaded
    std::unique_ptr<ZBDrawContext> canvas;
    std::string filePath;
    ZBString fontFace;
    const float fontSize;
    const int fontStyle;
    std::atomic<float> red, green, blue;
    const float y;
    const float height;
    const float spacing;
    const double speed;
    std::atomic<double> scrollOffset{0.0};
    std::atomic<bool> refillRequested{true};
    std::unique_ptr<ZBThread> worker;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> workerFinished{false};
    std::atomic<bool> shuttingDown{false};
    std::atomic<bool> graphicsReleased{false};
    std::atomic<bool> clipLogged{false};
    std::atomic<int32_t> preparedCount{0};
    std::atomic<int32_t> refillCount{0};
};
