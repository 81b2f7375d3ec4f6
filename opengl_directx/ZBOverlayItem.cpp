/*
 * Turns overlay items into pixels on one thread and draws them on another. prepareOverlayItem
 * fills an item's pixelFrames from rasterised text or a loaded picture; later renderOverlayItem,
 * on the render thread, makes textures from those frames on the first draw, works out place and
 * shape, steps the animation and draws. Videos and tickers get no frames here and are drawn by
 * their own renderers. resetOverlayItemGraphics drops the textures but keeps the frames, so the
 * next draw rebuilds them, while releaseOverlayItem gives up textures first and contents second.
 */
#include "opengl_directx/ZBOverlayItem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "common/ZBLogging.h"
#include "common/ZBString.h"
#include "common/ZBTextUtils.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBImageLoading.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBTexture.h"
#include "opengl_directx/ZBOpaquePictureScaling.h"
#include "opengl_directx/ZBTextRasterizing.h"
#include "opengl_directx/ZBTickerRenderer.h"
#include "opengl_directx/ZBVideoSimpleRenderer.h"

#define OVERLAYLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

// Size of the canvas that a layer's text items share; text measuring larger than this is clipped
// and logged.
constexpr int32_t kCanvasWidth = 4096;
constexpr int32_t kCanvasHeight = 512;
// Pictures without alpha wider than this are scaled down to it.
constexpr uint32_t kMaxOpaqueWidth = 1024;

// The frame table has room for at least two entries, whatever the frame count.
std::vector<uint8_t>* makeFrameTable(int32_t frameCount)
{
    // The table comes from new[], so each owner must free it with delete[]. With nothrow a failed
    // allocation of the table gives null, which both callers test.
    return new (std::nothrow) std::vector<uint8_t>[size_t(std::max(2, frameCount))];
}

// Zero counts mark the item as having nothing to draw: ensureTextures then answers false and
// renderOverlayItem returns early. The caller frees the frame table itself.
void leaveWithoutFrames(ZBOverlayItem* item)
{
    item->textureCount = 0;
    item->pixelFrameCount = 0;
    item->textures[0] = nullptr;
}

// False when the picture was refused because it would pass maxPixelBytes.
bool loadPicture(ZBOverlayItem* item, bool padRows, bool forceRgba, uint64_t maxPixelBytes)
{
    std::vector<std::vector<uint8_t>> frames;
    int32_t frameCount = 0;
    uint8_t fourChannels = 0;
    uint32_t width = 0, height = 0;
    // Every decoded frame takes four bytes a pixel, whatever the picture's channels.
    ZBImageLimits limits;
    // The budget is in bytes, the loader's limit in pixels: 1,000,000 bytes allow 250,000 pixels.
    // Whichever is smaller applies, so the default budget of UINT64_MAX leaves the loader's own
    // limit in force.
    const bool budgetBinds = maxPixelBytes / 4 < limits.maxPixels;
    limits.maxPixels = std::min(limits.maxPixels, maxPixelBytes / 4);
    // The loader logs "- - - [ERROR offline] NOT loaded image '%s'" itself and keeps the toolkit quiet.
    if (!loadImageFromFile(item->text, padRows, forceRgba, frames, frameCount, fourChannels, width, height, false,
                           limits) ||
        frameCount < 1)
        return !budgetBinds;
    // The textures array has kMaxTextures slots, so frames past that number could never be shown;
    // dropping them here also frees their memory.
    if (frameCount > ZBOverlayItem::kMaxTextures) {
        OVERLAYLOG("image '%s' has %d frames: only the first %d are shown", item->text, int(frameCount),
                   int(ZBOverlayItem::kMaxTextures));
        frameCount = ZBOverlayItem::kMaxTextures;
        frames.resize(size_t(frameCount));
    }
    // Only frames[0] is scaled, which is why animations are kept out of this step. If scaling
    // fails the item gets no frames but the answer is still true, as the budget was not the
    // reason.
    if (!strEndsWithNoCase(item->text, "gif") && !fourChannels && width > kMaxOpaqueWidth &&
        !scaleOpaquePictureToWidth(frames[0], width, height, kMaxOpaqueWidth))
        return true;
    std::vector<uint8_t>* table = makeFrameTable(frameCount);
    if (!table) {
        OVERLAYLOG("*** error: can not allocate the frames of '%s'", item->text);
        return true;
    }
    // Moved, not copied, so the pixels are not held twice. A still picture fills only the first
    // entry and leaves the spare one empty.
    for (int32_t i = 0; i < frameCount; ++i)
        table[i] = std::move(frames[size_t(i)]);
    item->pixelFrames = table;
    item->pixelFrameCount = frameCount;
    item->textureCount = frameCount;
    item->pixelWidth = int32_t(width);
    item->pixelHeight = int32_t(height);
    item->fourBytePixels = fourChannels != 0;
    return true;
}

// Rounds to the nearest byte and clamps, so a value outside 0..1 can't wrap around: 0.2 gives 51,
// 1.2 gives 306 and so 255, and a negative value gives 0.
uint8_t colourByte(float value) { return uint8_t(std::clamp<long>(lrintf(value * 255.0f), 0, 255)); }

}  // namespace

// One byte is set aside for the terminator. With a 4-byte field, "ab€" (2 + 3 bytes) is kept as
// "ab", because the euro sign does not fit whole, and false is returned. A null text counts as
// empty and gives true; a null or zero-sized field gives false.
bool copyOverlayItemText(char* field, size_t fieldSize, const char* text)
{
    if (!field || fieldSize == 0)
        return false;
    const std::string whole(text ? text : "");
    const std::string kept = utf8Prefix(whole, fieldSize - 1);
    std::memcpy(field, kept.data(), kept.size());
    field[kept.size()] = 0;
    return kept.size() == whole.size();
}

bool prepareOverlayItem(ZBOverlayItem* item, bool padRows, bool forceRgba, std::unique_ptr<ZBDrawContext>* canvasSlot,
                        uint64_t maxPixelBytes)
{
    if (!item)
        return true;
    // The old pointer is dropped without being freed, so an item that still owns frames must be
    // released before it is prepared again.
    item->pixelFrames = nullptr;
    bool withinBudget = true;
    if (item->type == kOverlayItemText)
        rasterizeOverlayText(item, canvasSlot);
    else if (item->type == kOverlayItemImage)
        withinBudget = loadPicture(item, padRows, forceRgba, maxPixelBytes);
    // Text is rasterised without a limit, so its size can only be held against the budget
    // afterwards. The frames are freed and the counts zeroed together, so that no count refers to
    // a missing table.
    if (overlayItemPixelBytes(*item) > maxPixelBytes) {
        delete[] item->pixelFrames;
        item->pixelFrames = nullptr;
        leaveWithoutFrames(item);
        withinBudget = false;
    }
    return withinBudget;
}

uint64_t overlayItemPixelBytes(const ZBOverlayItem& item)
{
    uint64_t bytes = 0;
    // Counts the bytes the buffers really hold, not width × height, so any row padding is
    // included. An item without a table, such as a video, counts as 0.
    for (int32_t i = 0; item.pixelFrames && i < item.pixelFrameCount; ++i)
        bytes += item.pixelFrames[i].size();
    return bytes;
}

void rasterizeOverlayText(ZBOverlayItem* item, std::unique_ptr<ZBDrawContext>* canvasSlot)
{
    if (!item || !canvasSlot)
        return;
    // The white text colour is set once, when the canvas is made, and the canvas is then reused.
    // Items sharing a slot must therefore be rasterised on one thread.
    if (!*canvasSlot) {
        *canvasSlot = std::make_unique<ZBDrawContext>(kCanvasWidth, kCanvasHeight, 1.0f);
        (*canvasSlot)->setTextColor(1, 1, 1, 1);
    }
    ZBDrawContext& canvas = **canvasSlot;
    std::vector<uint8_t>* table = makeFrameTable(1);
    if (!table) {
        leaveWithoutFrames(item);
        return;
    }
    const ZBTextColourBytes colour{colourByte(item->fontRed), colourByte(item->fontGreen),
                                   colourByte(item->fontBlue)};
    int32_t width = 0, height = 0;
    const bool drawn = rasterizeTextPixels(
        canvas, ZBString(item->text), ZBString(item->fontName), float(item->fontSize), item->fontStyle, colour,
        table[0], width, height, [](int32_t measuredWidth, int32_t measuredHeight) {
            OVERLAYLOG("overlay text of %dx%d pixels clipped to the %dx%d canvas", int(measuredWidth),
                       int(measuredHeight), int(kCanvasWidth), int(kCanvasHeight));
        });
    // The table is attached to the item only after a successful draw, so on failure it must be
    // freed here.
    if (!drawn) {
        delete[] table;
        leaveWithoutFrames(item);
        return;
    }
    item->pixelFrames = table;
    item->pixelFrameCount = 1;
    item->textureCount = 1;
    item->pixelWidth = width;
    item->pixelHeight = height;
    item->fourBytePixels = true;
}

namespace {

// Makes the textures of a text or picture item from its pixel frames; false when there is
// nothing to draw.
bool ensureTextures(ZBOverlayItem* item, const std::shared_ptr<ZBRenderContext>& context)
{
    // The first texture stands for the whole set. Once it exists nothing is uploaded again, until
    // resetOverlayItemGraphics clears it and the next draw comes back here to rebuild from
    // pixelFrames.
    if (item->textures[0])
        return true;
    // Content that failed to load or rasterise ends here on every draw. This also keeps count
    // above zero for the modulo below.
    if (item->textureCount < 1) {
        item->frameNumber = 0;
        return false;
    }
    const int32_t count = std::min(item->textureCount, ZBOverlayItem::kMaxTextures);
    const int32_t format = item->fourBytePixels ? ZBTexture::kFormatRGBA : ZBTexture::kFormatRGB;
    for (int32_t i = 0; i < count; ++i) {
        if (item->textures[i])
            continue;   // kept from an earlier attempt
        std::unique_ptr<ZBTexture> texture = ZBTexture::create(context, false, 1.0f);
        if (!texture)
            break;
        if (item->pixelFrames && i < item->pixelFrameCount && !item->pixelFrames[i].empty())
            texture->initWithOrRefreshData(item->pixelFrames[i].data(), item->pixelWidth, item->pixelHeight, format,
                                           false, false);
        // The item now owns the texture through a raw pointer; it is deleted by
        // resetOverlayItemGraphics or releaseOverlayItem.
        item->textures[i] = texture.release();
    }
    item->frameNumber %= count;
    return item->textures[0] != nullptr;
}

// dt is in seconds and duration in milliseconds. With duration 2000 and dt 0.02 the step is 0.01,
// so an x animated from 0.2 to 0.8 grows by 0.006 a frame. The start and final values give only
// the rate: the step is added to the current value, which must already hold the start value.
void stepAnimation(ZBOverlayItem* item, double dt)
{
    if (!(item->duration > 0))
        return;
    const double step = dt / (double(item->duration) * 0.001);
    // No stop at the final value: the property keeps its rate for as long as the item is drawn.
    if (item->animateX)
        item->x += (double(item->finalX) - item->startX) * step;
    if (item->animateY)
        item->y += (double(item->finalY) - item->startY) * step;
    if (item->animateWidth)
        item->width += (double(item->finalWidth) - item->startWidth) * step;
    if (item->animateHeight)
        item->height += (double(item->finalHeight) - item->startHeight) * step;
    if (item->animateOpacity)
        item->opacity += (double(item->finalOpacity) - item->startOpacity) * step;
    if (item->animateRotation)
        item->rotation += (double(item->finalRotation) - item->startRotation) * step;
}

}  // namespace

void renderOverlayItem(ZBOverlayItem* item, ZBOverlayPage* page, void*, double dt,
                       std::shared_ptr<ZBRenderContext> context, float width, float height)
{
    if (!item)
        return;
    const bool picture = item->type == kOverlayItemText || item->type == kOverlayItemImage;
    if (picture && !ensureTextures(item, context))
        return;

    ZBVideoSimpleRenderer* video = item->type == kOverlayItemVideo ? item->videoRenderer : nullptr;
    // Asked on each draw until the video knows its size, and before the aspect calculation below,
    // so the video can be shown in the same frame in which its size arrives.
    if (video && item->pixelWidth <= 0 && video->isOpen()) {
        int32_t videoWidth = 0, videoHeight = 0;
        if (video->getTextureSize(videoWidth, videoHeight) && videoWidth > 0) {
            item->pixelWidth = videoWidth;
            item->pixelHeight = videoHeight;
        }
    }

    double X = item->x, Y = item->y, W = item->width, H = item->height, A = item->opacity;
    // Item values are relative to the page here: with page left 0.25 and width 0.5, an item x of
    // 0.5 becomes 0.5 of the output. The results go into locals, so the item keeps its
    // page-relative values for the next frame.
    if (page) {
        X = double(page->left) + double(page->width) * item->x;
        Y = double(page->top) + double(page->height) * item->y;
        W = double(page->width) * item->width;
        H = double(page->height) * item->height;
        A = double(page->opacity) * item->opacity;
    }
    // Content of unknown size (a video before its first frame) has no shape yet: it is not drawn
    // until the size is known.
    bool sizeKnown = true;
    if (item->keepAspectRatio) {
        if (item->pixelWidth > 0 && item->pixelHeight > 0 && width > 0 && height > 0) {
            // W and H are fractions of different sides, so the output's aspect has to be divided
            // out. A 400 × 300 picture with H 0.3 on 1920 × 1080 gets W = 0.3 × 1.333 / 1.778 =
            // 0.225, which is 432 × 324 pixels and again 4:3.
            const double out = double(width) / double(height);
            const double pictureAspect = double(item->pixelWidth) / double(item->pixelHeight);
            if (item->useHeightAsReference)
                W = H * pictureAspect / out;
            else
                H = W / pictureAspect * out;
        } else {
            sizeKnown = false;
        }
    }

    // Position, size and opacity were copied above, so their new values show from the next frame;
    // rotation is read below and shows the step at once.
    stepAnimation(item, dt);

    // Maps 0..1 to the range -1..1 around the centre: 0.5 becomes 0 and 0.75 becomes 0.5. Width
    // and height are passed on as fractions.
    const float cx = float(2.0 * (X - 0.5));
    const float cy = float(2.0 * (Y - 0.5));
    const float rotation = float(item->rotation);
    switch (item->type) {
    case kOverlayItemText:
    case kOverlayItemImage:
        if (item->alwaysOnTopMode != 1 && sizeKnown)
            context->drawTextureWithEffect(item->textures[item->frameNumber], cx, cy, float(W), float(H), rotation,
                                           float(A), false, false);
        // Moves on one frame per call, whatever dt is, and wraps at the end, so an animation's
        // speed follows the draw rate. It advances even when the item is not drawn.
        item->frameNumber = (item->frameNumber + 1) % std::min(item->textureCount, ZBOverlayItem::kMaxTextures);
        break;
    case kOverlayItemVideo:
        if (video) {
            // Opening takes the worker a while and may fail: the file is asked for once.
            if (video->hasFile())
                video->setPlaying(true);
            else
                video->openFile(item->text, double(item->duration) / 1000.0, true, false);
            // Until its first frame gives the video its shape it is kept playing but not shown.
            if (sizeKnown)
                video->setGeometry(cx, cy, float(W), float(H), rotation, float(A));
            else
                video->setGeometry(cx, cy, 0.0f, 0.0f, rotation, 0.0f);
            video->render(dt, context, width, height);
        }
        break;
    case kOverlayItemTicker:
        // The ticker gets only the output size; the position, size and opacity worked out above
        // are not passed to it.
        if (item->ticker)
            item->ticker->render(dt, context, width, height);
        break;
    case kOverlayItemNone:
    case kOverlayItemLiveInput:
        break;
    default:
        OVERLAYLOG("unknown item type");
        break;
    }
}

void resetOverlayItemGraphics(ZBOverlayItem* item)
{
    if (!item)
        return;
    if (item->videoRenderer)
        item->videoRenderer->resetAllGraphicsResourcesInUse();
    if (item->ticker)
        item->ticker->resetAllGraphicsResourcesInUse();
    // Goes through all the slots rather than textureCount; deleting a null one does nothing.
    // Clearing each slot is what makes ensureTextures create it again.
    for (ZBTexture*& texture : item->textures) {
        delete texture;
        texture = nullptr;
    }
}

// Textures go first because that part still uses the video renderer and ticker that the second
// part deletes. Each event is sent before its part is released, so the callable still sees what
// the item holds. An item that has been drawn needs releaseTextures before its record is deleted,
// since the contents part leaves textures alone.
void releaseOverlayItem(ZBOverlayItem** itemSlot, bool releaseTextures, bool releaseContents, bool deleteItem)
{
    if (!itemSlot || !*itemSlot)
        return;
    ZBOverlayItem* item = *itemSlot;
    if (releaseTextures) {
        if (item->onEvent)
            item->onEvent(item, kOverlayItemGraphicsReleased);
        if (item->videoRenderer)
            item->videoRenderer->releaseGraphics();
        if (item->ticker)
            item->ticker->stopRendering();
        const int32_t count = std::clamp(item->textureCount, 0, ZBOverlayItem::kMaxTextures);
        for (int32_t i = 0; i < count; ++i) {
            delete item->textures[i];
            item->textures[i] = nullptr;
        }
        // With the count at zero a later draw can't rebuild the textures, even if the pixel frames
        // are still there; this is the difference from a reset.
        item->textureCount = 0;
    }
    if (releaseContents) {
        if (item->onEvent)
            item->onEvent(item, kOverlayItemContentsReleased);
        delete item->videoRenderer;
        item->videoRenderer = nullptr;
        delete item->ticker;
        item->ticker = nullptr;
        delete[] item->pixelFrames;
        item->pixelFrames = nullptr;
        item->pixelFrameCount = 0;
        // Only for records made with new; items held by value in a list must be released with
        // deleteItem false. Without releaseContents the flag has no effect.
        if (deleteItem) {
            delete item;
            *itemSlot = nullptr;
        }
    }
}

void releaseOverlayPage(ZBOverlayPage** pageSlot, bool releaseTextures, bool releaseAll)
{
    if (!pageSlot || !*pageSlot)
        return;
    ZBOverlayPage* page = *pageSlot;
    // The loop variable refers to the slot in the page's list, so a deleted item leaves null
    // there, not a dangling pointer. Without releaseAll the items and the page stay.
    for (ZBOverlayItem*& item : page->items) {
        releaseOverlayItem(&item, releaseTextures, releaseAll, releaseAll);   // clears the slot when deleted
    }
    if (releaseAll) {
        page->items.clear();
        delete page;
        *pageSlot = nullptr;
    }
}
