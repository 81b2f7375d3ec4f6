#include "opengl_directx/ZBTickerRenderer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <wx/image.h>

#include "common/ZBLogging.h"
#include "common/ZBTextUtils.h"
#include "common/ZBThread.h"
#include "common/ZBXMLHelpers.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBImageLoading.h"
#include "gui/ZBRenderContext.h"
#include "opengl_directx/ZBOpaquePictureScaling.h"
#include "opengl_directx/ZBTextRasterizing.h"

#define TICKERLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

constexpr int kWorkerPriority = 0;
constexpr int kWorkerPeriodMs = 70;
constexpr int kNormalPriority = 3;
constexpr int kWaitStepMs = 10;
// How long the destructor waits for the render thread to release the textures.
constexpr int kGraphicsWaitSteps = 10;
// How long it waits for the worker to free the items.
constexpr int kWorkerWaitSteps = 200;
// Room for the items of a few refills from each side, so the queues rarely grow.
constexpr size_t kQueueCapacity = 64;
// Outside input is parsed without network access and without libxml2's own error output.
constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

uint8_t colourByte(float value)
{
    return uint8_t(std::clamp<long>(std::lround(double(value) * 255.0), 0, 255));
}

// A path or face longer than the fields allow is refused rather than cut into another name.
std::string checkedText(const char* text, const char* what)
{
    const char* value = text ? text : "";
    const size_t bytes = std::strlen(value);
    if (bytes > size_t(ZBTickerRenderer::kMaxTextBytes)) {
        TICKERLOG("*** error: ZBTickerRenderer %s too long (%zu bytes), not used", what, bytes);
        return std::string();
    }
    return value;
}

// The attribute as UTF-8 text of at most the field's size, cut on a character boundary.
std::string attributeText(xmlNodePtr node, const char* name)
{
    xmlChar* raw = getXMLProp(node, name);
    if (!raw)
        return std::string();
    std::string text = utf8Prefix(reinterpret_cast<const char*>(raw), size_t(ZBTickerRenderer::kMaxTextBytes));
    xmlFree(raw);
    return text;
}

} // namespace

ZBTickerRenderer::ZBTickerRenderer(const char* filePathText, const char* fontFaceText, float fontSizeValue,
                                   int fontStyleValue, float redValue, float greenValue, float blueValue, float yValue,
                                   float heightValue, float spacingValue, double speedValue, int sourceModeValue,
                                   bool startWorker)
    : sourceMode(sourceModeValue),
      readyQueue(kQueueCapacity),
      releaseQueue(kQueueCapacity),
      filePath(checkedText(filePathText, "file path")),
      fontFace(checkedText(fontFaceText, "font face")),
      fontSize(fontSizeValue),
      fontStyle(fontStyleValue),
      red(redValue),
      green(greenValue),
      blue(blueValue),
      y(yValue),
      height(heightValue),
      spacing(spacingValue),
      speed(speedValue)
{
    // Keeps the shared font cache alive while the worker rasterises.
    ZBDrawContext::acquireShared();
    canvas = std::make_unique<ZBDrawContext>(kCanvasWidth, kCanvasHeight, 1.0f);
    canvas->setTextColor(1.0f, 1.0f, 1.0f, 1.0f);
    if (startWorker) {
        worker = std::make_unique<ZBThread>(
            [](void* self) {
                static_cast<ZBTickerRenderer*>(self)->workerTick();
                return true;
            },
            this, kWorkerPriority, kWorkerPeriodMs, "tickerRenderer");
    }
}

ZBTickerRenderer::~ZBTickerRenderer()
{
    // First hand-shake: the render thread deletes the textures it made at its next frame.
    if (!shuttingDown.exchange(true)) {
        for (int step = 0; step < kGraphicsWaitSteps && !graphicsReleased.load(std::memory_order_acquire); ++step)
            ZBThread::sleep(kWaitStepMs);
    }
    // Second hand-shake: the worker frees every item, textures the render thread kept included.
    stopRequested.store(true, std::memory_order_release);
    if (worker) {
        // An idle worker must not wait for idle time while its owner waits for it.
        worker->changePriority(kNormalPriority);
        worker->wakeUp();
        int step = 0;
        for (; step < kWorkerWaitSteps && !workerFinished.load(std::memory_order_acquire); ++step)
            ZBThread::sleep(kWaitStepMs);
        if (!workerFinished.load(std::memory_order_acquire))
            TICKERLOG("*** error: ZBTickerRenderer worker did not stop within %d ms, stopping it here",
                      kWorkerWaitSteps * kWaitStepMs);
        worker.reset();   // joins; a refill in progress gives up at its next entry
    }
    // Without a worker (or one that ended late) the stop path runs here.
    workerTick();
    canvas.reset();
    ZBDrawContext::releaseShared();
}

// ---- render thread ----

void ZBTickerRenderer::placeItem(ZBTickerItem& item, double x, double aspect) const
{
    item.height = height;
    const double ratio = double(item.height) * double(item.pixelWidth) / double(item.pixelHeight);
    item.width = float(double(float(ratio)) / aspect);
    item.centreX = float((double(item.width) * 0.5 + x - 0.5) * 2.0);
    item.centreY = float((double(y) - 0.5) * 2.0);
    item.placed = true;
}

void ZBTickerRenderer::render(double dt, std::shared_ptr<ZBRenderContext> context, float width, float targetHeight)
{
    if (!visible.load())
        return;
    if (shuttingDown.load(std::memory_order_acquire)) {
        if (!graphicsReleased.load()) {
            resetAllGraphicsResourcesInUse();
            graphicsReleased.store(true, std::memory_order_release);
        }
        return;
    }
    if (!(width > 0.0f) || !(targetHeight > 0.0f))
        return;
    const double aspect = double(width) / double(targetHeight);
    double x = scrollOffset.load();

    // Place the row from the offset; an item whose right edge and gap lie left of the target
    // leaves, and the offset moves on to the item after it.
    ZBTickerItem** link = &activeHead;
    ZBTickerItem* last = nullptr;
    while (ZBTickerItem* item = *link) {
        placeItem(*item, x, aspect);
        const double step = double(item->width) + double(spacing);
        x += step;
        if (x < 0.0) {
            scrollOffset.store(scrollOffset.load() + step);
            item->texture.reset();
            *link = item->next;
            item->next = nullptr;
            releaseQueue.enqueue(item);
            continue;
        }
        last = item;
        link = &item->next;
    }

    // Fill up to the right edge; a new item starts where the row ends.
    while (x < 1.0) {
        ZBTickerItem* item = nullptr;
        if (!readyQueue.try_dequeue(item)) {
            refillRequested.store(true);
            break;
        }
        if (!item)
            continue;
        placeItem(*item, x, aspect);
        x += double(item->width) + double(spacing);
        item->next = nullptr;
        if (last)
            last->next = item;
        else
            activeHead = item;
        last = item;
    }

    // The row only moves while it shows something: an empty row waiting for a refill keeps its
    // place, so the items that come later are seen from the start.
    if (activeHead)
        scrollOffset.store(scrollOffset.load() - speed / 100.0 * dt);

    // Drawn where they were placed, before this frame's scroll.
    for (ZBTickerItem* item = activeHead; item; item = item->next) {
        if (!item->texture) {
            item->texture = ZBTexture::create(context, false, 1.0f);
            if (item->texture && !item->pixels.empty()) {
                const int32_t format = item->fourBytesPerPixel ? ZBTexture::kFormatRGBA : ZBTexture::kFormatRGB;
                // A texture that takes no pixels is made again at the next frame.
                if (!item->texture->initWithOrRefreshData(item->pixels.data(), item->pixelWidth, item->pixelHeight,
                                                          format, false, false))
                    item->texture.reset();
            }
        }
        if (item->texture && item->placed)
            context->drawTextureWithEffect(item->texture.get(), item->centreX, item->centreY, item->width,
                                           item->height, 0.0f, 1.0f, false, false);
    }
}

void ZBTickerRenderer::resetAllGraphicsResourcesInUse()
{
    for (ZBTickerItem* item = activeHead; item; item = item->next)
        item->texture.reset();
    TICKERLOG("*** ZBTickerRenderer::resetAllGraphicsResourcesInUse");
}

void ZBTickerRenderer::stopRendering()
{
    graphicsReleased.store(true, std::memory_order_release);
    shuttingDown.store(true, std::memory_order_release);
    resetAllGraphicsResourcesInUse();
}

void ZBTickerRenderer::releaseAllItems()
{
    ZBTickerItem* item = nullptr;
    while (readyQueue.try_dequeue(item))
        if (item)
            releaseQueue.enqueue(item);
    while (activeHead) {
        item = activeHead;
        activeHead = item->next;
        item->next = nullptr;
        releaseQueue.enqueue(item);
    }
    scrollOffset.store(0.0);
}

size_t ZBTickerRenderer::getActiveCount() const
{
    size_t count = 0;
    for (const ZBTickerItem* item = activeHead; item; item = item->next)
        ++count;
    return count;
}

// ---- any thread ----

void ZBTickerRenderer::setItems(const std::vector<ZBTickerItemSource>& items)
{
    const std::lock_guard guard(pendingLock);
    if (&items != &pendingItems)
        pendingItems = items;
}

void ZBTickerRenderer::clearItems()
{
    const std::lock_guard guard(pendingLock);
    pendingItems.clear();
}

void ZBTickerRenderer::setTextColor(float redValue, float greenValue, float blueValue)
{
    red.store(redValue);
    green.store(greenValue);
    blue.store(blueValue);
}

void ZBTickerRenderer::setItemProvider(ItemProvider provider)
{
    const std::lock_guard guard(pendingLock);
    itemProvider = std::move(provider);
}

bool ZBTickerRenderer::addItems(const std::vector<ZBTickerItemSource>& items)
{
    prepareAndQueue(items);
    return true;
}

bool ZBTickerRenderer::addNewItemsFromXML(const char* path, const char* buffer)
{
    xmlDocPtr document = nullptr;
    if (buffer) {
        const size_t length = std::strlen(buffer);
        if (length <= size_t(INT_MAX))
            document = xmlReadMemory(buffer, int(length), "file.xml", nullptr, kXmlOptions);
    } else if (path && *path) {
        if (std::strlen(path) > size_t(kMaxTextBytes)) {
            TICKERLOG("*** error: ZBTickerRenderer file path too long (%zu bytes), not read", std::strlen(path));
            return false;
        }
        document = readXMLFile(path, kXmlOptions, "ticker items");
    } else {
        return false;
    }
    if (!document) {
        TICKERLOG("XML not parsed successfully [addNewItemsFromXML]");
        return false;
    }
    xmlNodePtr root = xmlDocGetRootElement(document);
    if (!root) {
        TICKERLOG("XML is empty [addNewItemsFromXML]");
        freeXMLDoc(document);
        return false;
    }
    if (std::strcmp(reinterpret_cast<const char*>(root->name), "items") != 0) {
        TICKERLOG("XML root node is NOT 'items' [addNewItemsFromXML]");
        freeXMLDoc(document);
        return false;
    }
    std::vector<ZBTickerItemSource> entries;
    for (xmlNodePtr node = root->children; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(node->name), "item") != 0)
            continue;
        const std::string type = attributeText(node, "type");
        // "video" and "ticker" are known types a ticker does not show; like any other they add nothing.
        if (strcasecmp(type.c_str(), "text") == 0)
            entries.push_back({0, attributeText(node, "value")});
        else if (strcasecmp(type.c_str(), "image") == 0)
            entries.push_back({1, attributeText(node, "filename")});
    }
    freeXMLDoc(document);
    prepareAndQueue(entries);
    return true;
}

// ---- preparing items ----

bool ZBTickerRenderer::prepareItem(ZBTickerItem* item, const char* text, int type)
{
    if (!item || !text)
        return false;
    const std::lock_guard guard(canvasLock);
    if (!canvas || !canvas->hasPixels())
        return false;
    bool prepared = false;
    if (type == 0)
        prepared = prepareText(item, text);
    else if (type == 1)
        prepared = preparePicture(item, text);
    if (prepared)
        preparedCount.fetch_add(1);
    return prepared;
}

bool ZBTickerRenderer::prepareText(ZBTickerItem* item, const char* text)
{
    const ZBTextColourBytes colour{colourByte(red.load()), colourByte(green.load()), colourByte(blue.load())};
    const auto logClipOnce = [this](int32_t measuredWidth, int32_t measuredHeight) {
        if (!clipLogged.exchange(true))
            TICKERLOG("*** ZBTickerRenderer text of %dx%d pixels clipped to the %dx%d canvas", measuredWidth,
                      measuredHeight, kCanvasWidth, kCanvasHeight);
    };
    const ZBString content(text);
    int32_t pixelWidth = 0, pixelHeight = 0;
    bool drawn = false;
    try {
        drawn = rasterizeTextPixels(*canvas, content, fontFace, fontSize, fontStyle, colour, item->pixels,
                                    pixelWidth, pixelHeight, logClipOnce);
    } catch (const std::bad_alloc&) {
        TICKERLOG("*** error: ZBTickerRenderer can not allocate the pixels of a text");
        return false;
    }
    if (!drawn)
        return false;
    item->pixelWidth = pixelWidth;
    item->pixelHeight = pixelHeight;
    item->fourBytesPerPixel = true;
    return true;
}

bool ZBTickerRenderer::preparePicture(ZBTickerItem* item, const char* text)
{
    const std::string path(text);
    if (path.size() > size_t(kMaxTextBytes)) {
        TICKERLOG("*** error: ZBTickerRenderer picture path too long (%zu bytes), not loaded", path.size());
        return false;
    }
    if (strEndsWithNoCase(path.c_str(), "gif")) {
        TICKERLOG("GIF files are not supported for tickers");
        return false;
    }
    // Every picture ends up in a buffer of four bytes a pixel, so that bounds what may be decoded.
    ZBImageLimits limits;
    limits.maxPixels = uint64_t(kMaxPictureBytes) / 4;
    limits.maxFrames = 1;
    std::vector<std::vector<uint8_t>> frames;
    int32_t frameCount = 0;
    uint8_t fourChannels = 0;
    uint32_t width = 0, pictureHeight = 0;
    // Logs "- - - [ERROR offline] NOT loaded image '%s'" when the file does not decode.
    if (!loadImageFromFile(path.c_str(), false, false, frames, frameCount, fourChannels, width, pictureHeight, false,
                           limits) ||
        frameCount < 1 || width == 0 || pictureHeight == 0)
        return false;
    std::vector<uint8_t>& decoded = frames[0];
    if (!fourChannels && !scaleOpaquePictureToWidth(decoded, width, pictureHeight, uint32_t(kMaxOpaqueWidth)))
        return false;
    item->pixels = std::move(decoded);
    item->pixelWidth = int32_t(width);
    item->pixelHeight = int32_t(pictureHeight);
    item->fourBytesPerPixel = fourChannels != 0;
    return true;
}

void ZBTickerRenderer::prepareAndQueue(const std::vector<ZBTickerItemSource>& items)
{
    for (const ZBTickerItemSource& source : items) {
        if (stopRequested.load())
            return;   // the owner waits: the rest of the list is not needed any more
        if ((source.type != 0 && source.type != 1) || source.text.empty())
            continue;
        auto* item = new ZBTickerItem;
        item->type = source.type;
        if (prepareItem(item, source.text.c_str(), source.type))
            readyQueue.enqueue(item);
        else
            delete item;
    }
}

// ---- worker ----

void ZBTickerRenderer::workerTick()
{
    if (stopRequested.load(std::memory_order_acquire)) {
        if (!workerFinished.load())
            stopWorkerSide();
        return;
    }
    if (refillRequested.load() || readyQueue.size_approx() < kMinReadyItems) {
        refill();
        refillRequested.store(false);
    }
    freeReleasedItems();
}

void ZBTickerRenderer::refill()
{
    refillCount.fetch_add(1);
    switch (sourceMode) {
    case 0:
        if (!addNewItemsFromXML(filePath.c_str(), nullptr))
            TICKERLOG("*** error: ZBTickerRenderer can not add new items from file '%s'", filePath.c_str());
        break;
    case 1: {
        ItemProvider provider;
        {
            const std::lock_guard guard(pendingLock);
            provider = itemProvider;
        }
        if (provider) {
            std::vector<ZBTickerItemSource> items;
            provider(items);
            prepareAndQueue(items);
        }
        break;
    }
    case 2: {
        std::vector<ZBTickerItemSource> items;
        {
            const std::lock_guard guard(pendingLock);
            items = pendingItems;
        }
        prepareAndQueue(items);
        break;
    }
    default:
        break;
    }
}

void ZBTickerRenderer::stopWorkerSide()
{
    releaseAllItems();
    freeReleasedItems();
    workerFinished.store(true, std::memory_order_release);
}

void ZBTickerRenderer::freeReleasedItems()
{
    ZBTickerItem* item = nullptr;
    while (releaseQueue.try_dequeue(item))
        delete item;   // its texture and pixels go with it
}
