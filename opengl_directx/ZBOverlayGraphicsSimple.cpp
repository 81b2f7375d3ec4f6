/*
 * Collects text, image and video items into a pending list and hands the whole list to the render
 * thread, which draws it until the next one arrives. The add methods prepare each item within a
 * pixel budget, and commit passes the list through a queue guarded by one flag: set means a list
 * waits, clear means the next may be sent. Each item has one owner at a time: the pending list,
 * the queue or the shown list. The pending list has no lock, so adding, clearing and committing
 * must not overlap, while the shown list belongs to the render thread.
 */
#include "opengl_directx/ZBOverlayGraphicsSimple.h"

#include <cstring>
#include <utility>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "common/ZBString.h"
#include "common/ZBThread.h"
#include "database/mediaFileTypes.h"
#include "gui/ZBDrawContext.h"
#include "opengl_directx/ZBVideoSimpleRenderer.h"

#define OVERLAYLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

// Video items play their file over and over for as long as they are shown.
constexpr float kVideoPlayTimeMs = 2147483648.0f;

// The fields both kinds of item share.
ZBOverlayItem makeItem(int32_t type, float x, float y, float width, float height, float opacity, float rotation,
                       int align)
{
    ZBOverlayItem item;
    item.id = 0;
    item.type = type;
    item.showAtTime = -1.0f;
    item.duration = -1.0f;
    item.alwaysOnTopMode = 0;
    item.align = align;
    item.x = x;
    item.y = y;
    item.width = width;
    item.height = height;
    item.opacity = opacity;
    item.rotation = rotation;
    item.keepAspectRatio = true;
    item.useHeightAsReference = true;
    return item;
}

}  // namespace

ZBOverlayGraphicsSimple::ZBOverlayGraphicsSimple(ZBOverlayItemDraw draw, void* userPointer)
    : drawItem(std::move(draw)), user(userPointer)
{
}

// Items can still sit in three places: the pending list, a list committed but not yet taken by a
// render, and the list on screen. Each is emptied in turn, and no render may run meanwhile.
ZBOverlayGraphicsSimple::~ZBOverlayGraphicsSimple()
{
    clearItems();
    textCanvas.reset();
    // Lists never drawn hold no textures; the one on screen does.
    std::vector<ZBOverlayItem> queued;
    while (handOver.try_dequeue(queued))
        releaseAll(queued, false);
    releaseAll(shown, true);
}

void ZBOverlayGraphicsSimple::releaseAll(std::vector<ZBOverlayItem>& items, bool releaseTextures)
{
    for (ZBOverlayItem& item : items) {
        // The release call takes the address of a pointer, so it gets a local one; the item itself
        // stays in the vector until the clear below.
        ZBOverlayItem* slot = &item;
        releaseOverlayItem(&slot, releaseTextures, true, false);
    }
    items.clear();
}

bool ZBOverlayGraphicsSimple::addText(const char* text, float x, float y, float width, float height, int fontSize,
                                      const char* font, float r, float g, float b, float opacity, float rotation,
                                      int fontStyle, int align)
{
    // Null and empty text are refused before anything is allocated, and do not count as over
    // budget.
    if (!text || !*text)
        return false;
    ZBOverlayItem item = makeItem(kOverlayItemText, x, y, width, height, opacity, rotation, align);
    copyOverlayItemText(item.text, sizeof item.text, text);
    copyOverlayItemText(item.fontName, sizeof item.fontName, font ? font : "Arial");
    item.fontStyle = fontStyle;
    item.fontRed = r;
    item.fontGreen = g;
    item.fontBlue = b;
    item.fontSize = fontSize;
    return addPrepared(std::move(item));
}

bool ZBOverlayGraphicsSimple::addImageOrVideo(const char* path, float x, float y, float width, float height,
                                              float opacity, float rotation, int align)
{
    if (!path || !fileExistsA(path))
        return false;
    if (std::strlen(path) > size_t(ZBOverlayItem::kMaxTextBytes)) {
        // A shortened path would name another file.
        OVERLAYLOG("error: overlay file path too long (%zu bytes), not added", std::strlen(path));
        return false;
    }
    // Only an answer of exactly 1 makes a video; other files are treated as images.
    const bool video = isVideoFile(ZBString(path)) == 1;
    ZBOverlayItem item =
        makeItem(video ? kOverlayItemVideo : kOverlayItemImage, x, y, width, height, opacity, rotation, align);
    copyOverlayItemText(item.text, sizeof item.text, path);
    item.fontStyle = -1;
    if (video) {
        // About 24.8 days, in place of the -1 that makeItem sets.
        item.duration = kVideoPlayTimeMs;
        item.videoRenderer = new ZBVideoSimpleRenderer(-1);
    }
    return addPrepared(std::move(item));
}

// The budget covers the whole pending list, so each item may use only what the earlier ones left:
// with a budget of 100 and 60 taken, the next gets 40. A refused item never enters the list, so it
// is released here; no later clear would reach it.
bool ZBOverlayGraphicsSimple::addPrepared(ZBOverlayItem&& item)
{
    if (!prepareOverlayItem(&item, false, false, &textCanvas, pixelBudget - pendingPixelBytes)) {
        ZBOverlayItem* slot = &item;
        releaseOverlayItem(&slot, false, true, false);
        ++pendingOverBudget;
        return false;
    }
    pendingPixelBytes += overlayItemPixelBytes(item);
    pending.push_back(std::move(item));
    return true;
}

// Drops only what has not been committed; the items on screen stay. To empty the screen, an empty
// list must be committed.
void ZBOverlayGraphicsSimple::clearItems()
{
    releaseAll(pending, false);
    pendingPixelBytes = 0;
    pendingOverBudget = 0;
}

// Waits up to kCommitTries times kCommitWaitMs for the render thread to take the previous list. If
// it does not, the new items are discarded and the earlier list stays queued.
bool ZBOverlayGraphicsSimple::commit()
{
    for (int tries = 0; tries < kCommitTries && committed.load(std::memory_order_acquire); ++tries)
        ZBThread::sleep(kCommitWaitMs);
    if (committed.load(std::memory_order_acquire)) {
        OVERLAYLOG("error: graphics layer cannot commit changes - discarding all items");
        clearItems();
        return false;
    }
    // The resources travel with the list: pending owns nothing from here on.
    handOver.enqueue(std::move(pending));
    // Set after the enqueue, with release order, so that a render that sees the flag also finds
    // the list in the queue.
    committed.store(true, std::memory_order_release);
    pending = std::vector<ZBOverlayItem>();
    pendingPixelBytes = 0;
    pendingOverBudget = 0;
    return true;
}

// Turns an anchor number into a centre position: 0 is the middle, 1 the top centre, then clockwise
// to 8 at the top left. Any other value keeps the caller's x and y.
void ZBOverlayGraphicsSimple::applyAnchor(ZBOverlayItem& item, float aspect)
{
    if (item.align < 0 || item.align > 8)
        return;
    float w = float(item.width), h = float(item.height);
    float mx = kAnchorMargin, my = kAnchorMargin;
    if (item.keepAspectRatio) {
        if (item.pixelWidth <= 0 || item.pixelHeight <= 0)
            return;   // no shape yet (a video before its first frame): placed once it is known
        const float pictureAspect = float(item.pixelWidth) / float(item.pixelHeight);
        if (item.useHeightAsReference) {
            // Sizes are fractions of the view, so the width is divided by the view's aspect. A
            // 100x50 picture at height 0.2 in a 200x100 view gets 2 * 0.2 / 2 = 0.2, which is
            // 40x20 pixels. The side margin is scaled likewise, to match the vertical one in
            // pixels.
            w = pictureAspect * h / aspect;
            mx = kAnchorMargin / aspect;
        } else {
            h = w / pictureAspect * aspect;
            my = kAnchorMargin * aspect;
        }
    }
    const float left = mx + w / 2, right = 1 - mx - w / 2;
    const float bottom = my + h / 2, top = 1 - my - h / 2;
    float x = float(item.x), y = float(item.y);
    switch (item.align) {
    case 0: x = 0.5f; y = 0.5f; break;
    case 1: x = 0.5f; y = top; break;
    case 2: x = right; y = top; break;
    case 3: x = right; y = 0.5f; break;
    case 4: x = right; y = bottom; break;
    case 5: x = 0.5f; y = bottom; break;
    case 6: x = left; y = bottom; break;
    case 7: x = left; y = 0.5f; break;
    case 8: x = left; y = top; break;
    default: break;
    }
    item.x = x;
    item.y = y;
}

void ZBOverlayGraphicsSimple::render(double dt, std::shared_ptr<ZBRenderContext> context, float width, float height)
{
    // Done before the visibility test, so a hidden layer still takes new lists and commit does not
    // run into its time limit. The old items are released here because their textures belong to
    // this thread's drawing.
    if (committed.load(std::memory_order_acquire)) {
        releaseAll(shown, true);
        if (!handOver.try_dequeue(shown))
            OVERLAYLOG("error: cannot get new items for overlay graphics layer");
        committed.store(false, std::memory_order_release);
    }
    if (!visible.load() || !drawItem)
        return;
    const float aspect = float(double(width) / double(height));
    for (ZBOverlayItem& item : shown) {
        // Repeated each frame, since the view may change shape and a video's size may become known
        // later.
        applyAnchor(item, aspect);
        drawItem(&item, nullptr, user, dt, context, width, height);
    }
}

bool ZBOverlayGraphicsSimple::isStill()
{
    // A waiting list counts as movement even if it is empty: a render must still run to take the
    // old items off the screen.
    return shown.empty() && !committed.load(std::memory_order_acquire);
}

void ZBOverlayGraphicsSimple::resetAllGraphicsResourcesInUse()
{
    // Only shown items are reset, as lists not yet drawn hold no textures. The items stay in the
    // list for later frames.
    for (ZBOverlayItem& item : shown)
        resetOverlayItemGraphics(&item);
}
