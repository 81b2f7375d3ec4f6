/*
 * Plays timed pages read from an XML document, with the work split between a loader and a render
 * thread. loaderTick takes the pending request, fetches or opens the document and builds pages
 * into the incoming queue. render advances the current page's clock, lets switchPages pull pages
 * from that queue and draws the items whose time has come. Finished pages travel back through the
 * retired queue, because their graphics are released while rendering but the pages are deleted by
 * the loader. Shutdown keeps that order: pages are retired first, then one last loader tick
 * empties both queues.
 */
#include "opengl_directx/ZBOverlayGraphics.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include <libxml/parser.h>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "common/ZBThread.h"
#include "common/ZBXMLHelpers.h"
#include "gui/ZBDrawContext.h"
#include "net/ZBAsyncNotify.h"
#include "net/ZBCurlGlobal.h"
#include "net/ZBCurlRequest.h"
#include "net/ZBCurlTransport.h"
#include "opengl_directx/ZBTickerRenderer.h"
#include "opengl_directx/ZBVideoSimpleRenderer.h"

#define PAGESLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

// XML_PARSE_NONET keeps libxml2 from loading anything over the network while parsing; the other
// two silence its own messages, since a failed parse is logged here.
constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
constexpr int kLoaderPriority = 0;
// While the destructor waits for the loader, it must not wait for idle time.
constexpr int kStoppingPriority = 2;
constexpr int kReleaseWaitSteps = 10;
constexpr int kWaitStepMs = 10;
constexpr float kMinTickerSpeed = 0.01f;

// The type is tested first because the spaces and line breaks between elements are text nodes in
// the same child list. Names must match in case, unlike the words propCode compares.
bool isElement(xmlNodePtr node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The attribute's UTF-8 text; empty and found false when missing.
std::string propText(xmlNodePtr node, const char* name, bool* found)
{
    xmlChar* value = getXMLProp(node, name, found);
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    if (value)
        xmlFree(value);
    return text;
}

float propFloat(xmlNodePtr node, const char* name, float missing)
{
    bool found = false;
    const double value = getXMLPropFloat(node, name, &found);
    return found ? float(value) : missing;
}

struct NamedCode {
    const char* name;
    int32_t code;
};

// The code of the attribute's word, compared without case; fallback for any other or none.
template <size_t N>
int32_t propCode(xmlNodePtr node, const char* name, const NamedCode (&table)[N], int32_t fallback)
{
    bool found = false;
    const std::string text = propText(node, name, &found);
    for (const NamedCode& entry : table)
        if (strcasecmp(text.c_str(), entry.name) == 0)
            return entry.code;
    return fallback;
}

constexpr NamedCode kAlwaysOnTopModes[] = {{"music", 1}, {"marketing", 2}, {"overlays", 2}, {"both", 4}, {"all", 4}};
constexpr NamedCode kItemTypes[] = {{"text", kOverlayItemText},
                                    {"image", kOverlayItemImage},
                                    {"video", kOverlayItemVideo},
                                    {"ticker", kOverlayItemTicker},
                                    {"live", kOverlayItemLiveInput}};
constexpr NamedCode kFontStyles[] = {{"bold", 0}, {"italic", 1}, {"bolditalic", 2}, {"italicbold", 2}};

// A final value read from the attribute, when present, animates the property from its start.
void readAnimation(xmlNodePtr node, const char* name, double start, bool flip, bool& animate, float& from,
                   float& to)
{
    bool found = false;
    const double value = getXMLPropFloat(node, name, &found);
    if (!found)
        return;
    animate = true;
    from = float(start);
    // With flip the value gets the same turn as the item's y: finaltop 0.1 becomes 0.9, measured
    // like a start already stored as 1 - top.
    to = float(flip ? 1.0 - value : value);
}

void applyItemProperties(xmlNodePtr node, ZBOverlayItem* item, int32_t pageId, int32_t position)
{
    item->fontSize = getXMLPropInt(node, "fontsize");
    item->fontStyle = propCode(node, "fontstyle", kFontStyles, -1);
    float rgba[4];
    getXMLPropColour(node, "font-colour", rgba);
    item->fontRed = rgba[0];
    item->fontGreen = rgba[1];
    item->fontBlue = rgba[2];
    bool found = false;
    const std::string font = propText(node, "fontname", &found);
    if (found)
        copyOverlayItemText(item->fontName, sizeof item->fontName, font.c_str());
    // value and filename share item->text, and filename is read second, so it wins when both are
    // given.
    const std::string value = propText(node, "value", &found);
    if (found && !copyOverlayItemText(item->text, sizeof item->text, value.c_str()))
        PAGESLOG("overlay pages: text of page id=%d item %d cut to %d bytes", int(pageId), int(position),
                 int(ZBOverlayItem::kMaxTextBytes));
    const std::string file = propText(node, "filename", &found);
    if (!found)
        return;
    if (file.size() > size_t(ZBOverlayItem::kMaxTextBytes)) {
        // A shortened path would name another file.
        PAGESLOG("overlay pages: file name of page id=%d item %d too long (%zu bytes), refused", int(pageId),
                 int(position), file.size());
        // Clearing the text also drops any value read above; findItemFile then fails on the empty
        // name and buildItem discards an item that needs a file.
        item->text[0] = 0;
        return;
    }
    copyOverlayItemText(item->text, sizeof item->text, file.c_str());
}

}  // namespace

ZBOverlayGraphics::ZBOverlayGraphics(ZBOverlayItemDraw draw, void* userPointer, bool startLoader)
    : drawItem(std::move(draw)), user(userPointer)
{
    // libcurl's global state comes before the request object and, in the destructor, goes after
    // it. The loader starts last because its first tick may already use http.
    curlGlobalAcquire();
    http = std::make_unique<ZBCurlRequest>(false);
    http->setAbortFlag(abortFetch);
    http->setResponseLimits(kFetchTimeoutMs, kMaxDocumentBytes);
    if (startLoader)
        loaderThread = std::make_unique<ZBThread>([this](void*) { return loaderTick(); }, nullptr, kLoaderPriority,
                                                  kLoaderPeriodMs, "overlayGraphics");
}

ZBOverlayGraphics::~ZBOverlayGraphics()
{
    // From here on render only releases the pages. If stop() already did so, released is set and
    // the loop below does not wait at all.
    releasing.store(true);
    for (int step = 0; step < kReleaseWaitSteps && !released.load(); ++step)
        ZBThread::sleep(kWaitStepMs);
    if (!released.load()) {
        // No frame came: nothing draws the layer any more, so its graphics go from here.
        retirePage(current);
        retirePage(next);
        released.store(true);
    }
    // Set only after the pages are retired: the loader empties the queues once and then
    // acknowledges, so a page retired later would never be deleted.
    stopping.store(true);
    abortFetch->store(true);
    if (loaderThread) {
        loaderThread->changePriority(kStoppingPriority);
        loaderThread->wakeUp();
        while (!stopAcknowledged.load())
            ZBThread::sleep(kWaitStepMs);
        loaderThread.reset();
    } else {
        loaderTick();
    }
    textCanvas.reset();
    http.reset();
    curlGlobalRelease();
}

void ZBOverlayGraphics::setSource(const char* path)
{
    const std::string text = path ? path : "";
    if (text.size() > size_t(kMaxPathBytes)) {
        PAGESLOG("overlay pages: source of %zu bytes refused (at most %d)", text.size(), int(kMaxPathBytes));
        return;
    }
    // Existence is tested once, here and before the lock is taken: a file created later at this
    // path is not noticed until setSource is called again.
    const bool isLocal = !text.empty() && fileExistsA(text.c_str());
    if (!text.empty() && !isLocal && !isHttpAddress(text))
        PAGESLOG("overlay pages: source '%s' is neither a file nor an http(s) address: nothing is loaded",
                 urlWithoutQuery(text).c_str());
    const std::lock_guard guard(requestLock);
    source.path = text;
    source.isLocal = isLocal;
}

void ZBOverlayGraphics::requestReload(int mode, bool replace, bool replaceNow, bool wakeNow)
{
    {
        const std::lock_guard guard(requestLock);
        // There is one slot: a second request before the loader's next tick replaces the first,
        // flags included, rather than adding to it.
        reload = ReloadRequest{true, mode, replace, replaceNow};
    }
    if (wakeNow && loaderThread)
        loaderThread->wakeUp();
}

bool ZBOverlayGraphics::isReloadRequested() const
{
    const std::lock_guard guard(requestLock);
    return reload.requested;
}

void ZBOverlayGraphics::skipPage() { skipRequested.store(true); }

void ZBOverlayGraphics::nextPage() { nextRequested.store(true); }

// For a page of 10000 ms, a time of 9990 becomes 9950, so the sync itself does not end the page. A
// lower number is a jump back: with pages 1, 2, 3 in a loop, current 3 and next 1 is the wrap and
// moves on, while current 2 and next 3 restarts page 2.
void ZBOverlayGraphics::syncTo(int32_t syncid, double ms)
{
    if (syncid < 0 || !current)
        return;
    if (syncid == current->syncid)
        current->elapsed = std::min(ms, double(current->duration) - kSyncEndMarginMs);
    else if (syncid > current->syncid)
        nextRequested.store(true);
    else if (next && next->syncid < current->syncid)
        nextRequested.store(true);
    else
        current->elapsed = 0;
}

void ZBOverlayGraphics::getCurrentPageInfo(int32_t* syncid, double* elapsed) const
{
    if (syncid)
        *syncid = current ? current->syncid : -1;
    if (elapsed)
        *elapsed = current ? current->elapsed : -1;
}

bool ZBOverlayGraphics::hasRunOut(const ZBOverlayPage* page) const
{
    return page->elapsed + kEndToleranceMs >= double(page->duration);
}

bool ZBOverlayGraphics::isPageActive(const ZBOverlayPage* page) const
{
    return page && page->id >= 0 && !hasRunOut(page) && page->schedule.isActive(now);
}

void ZBOverlayGraphics::stop()
{
    releasing.store(true);
    releasePagesForStop();
}

void ZBOverlayGraphics::releasePagesForStop()
{
    // released makes this run once, however often render is called while the layer is stopping.
    if (released.load())
        return;
    retirePage(current);
    retirePage(next);
    released.store(true);
}

void ZBOverlayGraphics::retirePage(ZBOverlayPage*& page)
{
    if (!page)
        return;
    // Graphics first: once queued, the page may be deleted by the loader at any moment, so nothing
    // may touch it after the enqueue.
    releaseOverlayPage(&page, true, false);
    retired.enqueue(page);
    page = nullptr;
}

void ZBOverlayGraphics::openVideosAhead(ZBOverlayPage* page)
{
    for (ZBOverlayItem* item : page->items) {
        ZBVideoSimpleRenderer* video = item->type == kOverlayItemVideo ? item->videoRenderer : nullptr;
        // Opened now, started when the page is drawn, so that its first picture is ready.
        if (video && !video->hasFile())
            video->openFile(item->text, double(item->duration) / 1000.0, false, false);
    }
}

// Moves next into current and refills next from the queue until current may be shown or the queue
// is empty. Starting with nothing, the first pass takes page A as next, the second makes A current
// and takes B. A skip with A current, B next and C queued retires A and B, and C becomes current.
void ZBOverlayGraphics::switchPages()
{
    // Cleared before the switch, so that a request arriving meanwhile is kept for the next frame.
    nextRequested.store(false);
    if (skipRequested.exchange(false))
        retirePage(next);
    // The time a page ran past its end belongs to the page after it.
    double carry = 0;
    // A page of 1000 ms left at 1016 ms hands 16 ms on, so late frames do not add up over many
    // pages. A page left early hands on nothing.
    if (current && current->duration > 0 && current->elapsed > double(current->duration))
        carry = current->elapsed - double(current->duration);
    do {
        retirePage(current);
        current = next;
        next = nullptr;
        if (!incoming.try_dequeue(next))
            break;
        openVideosAhead(next);
    } while (!isPageActive(current));
    if (!current)
        return;
    current->elapsed = carry;
    // A page that cannot be shown is never announced.
    if (current->trigger[0] && isPageActive(current))
        ZBAsyncNotify::get(current->trigger);
}

void ZBOverlayGraphics::render(double dt, std::shared_ptr<ZBRenderContext> context, float width, float height)
{
    if (releasing.load()) {
        releasePagesForStop();
        return;
    }
    // Read once a frame, so that every page tested during a switch is measured against the same
    // moment.
    now = getDateTimeNow();
    // dt is in seconds, elapsed in milliseconds. Time runs on even while the layer is invisible,
    // since visible only stops the drawing below.
    if (current)
        current->elapsed += dt * 1000.0;
    if (skipRequested.load() || nextRequested.load() || !isPageActive(current))
        switchPages();
    // With nothing left in the queue the switch can end on a page that may not be shown (out of
    // its windows, no time): it stays current until the next frame passes it over, undrawn.
    if (!isPageActive(current) || !drawItem || !visible.load())
        return;
    const double elapsed = current->elapsed;
    for (ZBOverlayItem* item : current->items) {
        const double showAt = item->showAtTime;
        // The window is half open: showAt 2000 with a duration of 3000 draws at 2000 ms and no
        // longer at 5000 ms.
        if (item->duration > 0 && (showAt > elapsed || elapsed >= showAt + double(item->duration)))
            continue;
        drawItem(item, current, user, dt, context, width, height);
    }
}

void ZBOverlayGraphics::resetAllGraphicsResourcesInUse()
{
    if (!current)
        return;
    for (ZBOverlayItem* item : current->items)
        resetOverlayItemGraphics(item);
}

// The render thread may be dequeuing at the same time; each page reaches just one of the two
// threads. Pages pass through retired, so that deleteRetiredPages stays the one place where they
// are deleted.
void ZBOverlayGraphics::dropQueuedPages()
{
    ZBOverlayPage* page = nullptr;
    while (incoming.try_dequeue(page))
        retired.enqueue(page);
}

void ZBOverlayGraphics::deleteRetiredPages()
{
    ZBOverlayPage* page = nullptr;
    while (retired.try_dequeue(page))
        releaseOverlayPage(&page, false, true);
}

bool ZBOverlayGraphics::loaderTick()
{
    if (stopping.load()) {
        if (!stopAcknowledged.load()) {
            // The last working tick: queued pages go to retired first, so the deletion that
            // follows covers both queues. Later ticks do nothing until the thread is gone.
            dropQueuedPages();
            deleteRetiredPages();
            stopAcknowledged.store(true);
        }
        return true;
    }
    Source from;
    ReloadRequest request;
    {
        // Request and source are copied out, so that the lock is not held during the fetch, which
        // may take seconds, and setSource and requestReload need not wait for it.
        const std::lock_guard guard(requestLock);
        if (!reload.requested) {
            if (incoming.size_approx() > 1) {
                deleteRetiredPages();
                return true;
            }
            // An ordinary refill must not inherit the mode or the replace flags of the last
            // request, so it starts from the defaults and only appends.
            reload = ReloadRequest{};
        }
        request = reload;
        reload.requested = false;
        from = source;
    }
    fetchDocument(from, request);
    deleteRetiredPages();
    return true;
}

void ZBOverlayGraphics::fetchDocument(const Source& from, const ReloadRequest& request)
{
    if (from.isLocal) {
        addNewPagesFromXML(from.path.c_str(), nullptr, request.mode, request.replace, request.replaceNow);
        return;
    }
    if (!isHttpAddress(from.path))
        return;
    // A failed fetch (no server, time-out, an error page, too large a body) is silent: the next
    // tick tries again.
    const int result = http->perform(from.path, nullptr, ZBCurlRequest::Get, nullptr, nullptr, std::string(), false,
                                     kConnectTimeoutSec, false, false, false);
    if (result != 0 || http->getResponseCode() != 200)
        return;
    const std::string text = http->getResponse();
    addNewPagesFromXML(nullptr, text.c_str(), request.mode, request.replace, request.replaceNow);
}

void ZBOverlayGraphics::addNewPagesFromXML(const char* path, const char* text, int mode, bool replace, bool replaceNow)
{
    xmlDocPtr document = nullptr;
    if (text)
        document = xmlReadMemory(text, int(std::strlen(text)), "overlays.xml", nullptr, kXmlOptions);
    else if (path)
        document = readXMLFile(path, kXmlOptions, "overlay pages", int64_t(kMaxDocumentBytes));
    if (!document) {
        PAGESLOG("XML not parsed successfully [addNewPagesFromXML]");
        return;
    }
    xmlNodePtr root = xmlDocGetRootElement(document);
    if (!root) {
        PAGESLOG("XML is empty [addNewPagesFromXML]");
        freeXMLDoc(document);
        return;
    }
    if (!isElement(root, "overlay")) {
        PAGESLOG("XML root node is NOT 'overlay' [addNewPagesFromXML]");
        freeXMLDoc(document);
        return;
    }
    // Taken before any page is built, because findItemFile looks into this folder. A null text
    // means that the document came from a local file.
    takeClipsPath(root, text == nullptr);
    const bool quiet = !replace && !replaceNow;
    int32_t pushed = 0;
    for (xmlNodePtr pages = root->children; pages && mode != kReloadClipsPathOnly; pages = pages->next) {
        if (!isElement(pages, "pages"))
            continue;
        for (xmlNodePtr node = pages->children; node; node = node->next) {
            if (!isElement(node, "page"))
                continue;
            // The page is built before the old queue is dropped, so that the old pages stay
            // available to the render thread until a replacement exists.
            ZBOverlayPage* page = buildPage(node);
            if (pushed == 0 && !quiet)
                dropQueuedPages();
            // ConcurrentQueue keeps the order of one producer only; as the loader alone fills this
            // queue, pages play in document order.
            incoming.enqueue(page);
            ++pushed;
        }
    }
    freeXMLDoc(document);
    // A document that gave no page still empties the queue when a replacement was asked for.
    if (pushed == 0 && !quiet)
        dropQueuedPages();
    // Set after the new pages are queued. It is a skip rather than a next, since the page the
    // render thread holds as next also comes from the old document.
    if (replaceNow)
        skipRequested.store(true);
}

void ZBOverlayGraphics::takeClipsPath(xmlNodePtr root, bool fromFile)
{
    bool found = false;
    std::string folder = propText(root, "ClipsPath", &found);
    // Without the attribute the folder of an earlier document stays in force; an empty one clears
    // it, which ends the second lookup in findItemFile.
    if (!found)
        return;
    if (!fromFile) {
        // Which local folders are read is the user's choice, never a server's.
        PAGESLOG("overlay pages: ClipsPath of a fetched document ignored");
        return;
    }
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    if (folder.size() > size_t(kMaxPathBytes)) {
        PAGESLOG("overlay pages: ClipsPath of %zu bytes refused (at most %d)", folder.size(), int(kMaxPathBytes));
        return;
    }
    clipsPath = folder;
}

ZBOverlayPage* ZBOverlayGraphics::buildPage(xmlNodePtr node)
{
    auto* page = new ZBOverlayPage;
    // Raised to at least 0 because isPageActive refuses negative ids.
    page->id = std::max(0, int(getXMLPropInt(node, "id")));
    page->syncid = getXMLPropInt(node, "syncid");
    // Without a duration the page gets -1, which hasRunOut counts as ended at once, so such a page
    // is passed over undrawn.
    page->duration = propFloat(node, "duration", -1.0f);
    page->referencewidth = getXMLPropInt(node, "referencewidth");
    if (page->referencewidth < 100)
        page->referencewidth = ZBOverlayPage::kDefaultReferenceWidth;
    page->referenceheight = getXMLPropInt(node, "referenceheight");
    if (page->referenceheight < 100)
        page->referenceheight = ZBOverlayPage::kDefaultReferenceHeight;
    const std::string trigger = propText(node, "trigger", nullptr);
    if (trigger.size() > size_t(ZBOverlayPage::kMaxTriggerBytes))
        PAGESLOG("overlay pages: trigger of page id=%d refused: %zu bytes (at most %d)", int(page->id),
                 trigger.size(), int(ZBOverlayPage::kMaxTriggerBytes));
    else
        std::memcpy(page->trigger, trigger.c_str(), trigger.size() + 1);
    page->left = propFloat(node, "left", 0.0f);
    page->top = propFloat(node, "top", 0.0f);
    page->width = propFloat(node, "width", 1.0f);
    page->height = propFloat(node, "height", 1.0f);
    page->opacity = propFloat(node, "opacity", 1.0f);

    int32_t position = 0;
    bool full = false;
    for (xmlNodePtr list = node->children; list && !full; list = list->next) {
        if (!isElement(list, "items"))
            continue;
        for (xmlNodePtr element = list->children; element; element = element->next) {
            if (!isElement(element, "item"))
                continue;
            // Only items that were built count towards the limit; dropped ones use no place.
            if (page->items.size() >= size_t(ZBOverlayPage::kMaxItems)) {
                PAGESLOG("overlay pages: page id=%d holds %d items: the others are ignored", int(page->id),
                         int(ZBOverlayPage::kMaxItems));
                full = true;
                break;
            }
            if (ZBOverlayItem* item = buildItem(element, *page, position))
                page->items.push_back(item);
            // Dropped items are counted too, so the number in the log is the item's place in the
            // document.
            ++position;
        }
    }
    ZBSchedule::loadFromXML(node, &page->schedule);
    return page;
}

ZBOverlayItem* ZBOverlayGraphics::buildItem(xmlNodePtr node, const ZBOverlayPage& page, int32_t position)
{
    auto* item = new ZBOverlayItem;
    item->id = getXMLPropInt(node, "id");
    const int32_t showAt = std::max(0, int(getXMLPropInt(node, "showat")));
    int32_t duration = getXMLPropInt(node, "duration");
    item->showAtTime = float(showAt);
    // An item without its own duration lasts to the page's end: a page of 10000 ms and showat 2000
    // give 8000 ms.
    item->duration = duration > 0 ? float(duration) : page.duration - float(showAt);
    item->alwaysOnTopMode = propCode(node, "alwaysontop", kAlwaysOnTopModes, 0);
    item->type = propCode(node, "type", kItemTypes, kOverlayItemNone);
    item->x = getXMLPropFloat(node, "left");
    // The document measures top downwards, the item's y upwards: top 0.25 becomes y 0.75.
    item->y = 1.0 - getXMLPropFloat(node, "top");
    item->width = getXMLPropFloat(node, "width");
    item->height = getXMLPropFloat(node, "height");
    item->opacity = getXMLPropFloat(node, "opacity");
    item->rotation = getXMLPropFloat(node, "rotation");
    readAnimation(node, "finalleft", item->x, false, item->animateX, item->startX, item->finalX);
    readAnimation(node, "finaltop", item->y, true, item->animateY, item->startY, item->finalY);
    readAnimation(node, "finalwidth", item->width, false, item->animateWidth, item->startWidth, item->finalWidth);
    readAnimation(node, "finalheight", item->height, false, item->animateHeight, item->startHeight, item->finalHeight);
    readAnimation(node, "finalopacity", item->opacity, false, item->animateOpacity, item->startOpacity,
                  item->finalOpacity);
    readAnimation(node, "finalrotation", item->rotation, false, item->animateRotation, item->startRotation,
                  item->finalRotation);
    // A zero or negative speed is raised to the minimum, so the ticker is given a positive one in
    // any case.
    item->tickerSpeed = std::max(kMinTickerSpeed, float(getXMLPropFloat(node, "speed")));
    item->tickerSeparatorWidth = std::max(0.0f, float(getXMLPropFloat(node, "separatorwidth")));
    item->keepAspectRatio = getXMLPropBool(node, "maintainaspectratio");
    item->useHeightAsReference = getXMLPropBool(node, "useheightasreference");
    // Must come before the file lookup: it fills the text that holds the file name, and the font
    // the ticker is built with.
    for (xmlNodePtr child = node->children; child; child = child->next)
        if (isElement(child, "item-properties"))
            applyItemProperties(child, item, page.id, position);

    const bool usesFile =
        item->type == kOverlayItemImage || item->type == kOverlayItemVideo || item->type == kOverlayItemTicker;
    if (usesFile && !findItemFile(item)) {
        PAGESLOG("**     error -- page id=%d item %d NOT loaded, skipping", int(page.id), int(position));
        delete item;
        return nullptr;
    }
    switch (item->type) {
    case kOverlayItemText:
    case kOverlayItemImage:
        prepareOverlayItem(item, false, false, &textCanvas);
        break;
    case kOverlayItemVideo:
        // Only the object is made here; openVideosAhead opens the file on the render thread once
        // the page becomes next.
        item->videoRenderer = new ZBVideoSimpleRenderer(-1);
        break;
    case kOverlayItemTicker:
        item->ticker = new ZBTickerRenderer(item->text, item->fontName, float(item->fontSize), item->fontStyle,
                                            item->fontRed, item->fontGreen, item->fontBlue, float(item->y),
                                            float(item->height), item->tickerSeparatorWidth, item->tickerSpeed, 0);
        break;
    default:
        break;   // live input and items of no type stay without resources
    }
    return item;
}

// The name is tried as given first, then inside the clips folder: "/clips/" and "a.png" give
// "/clips/a.png". The path found replaces item->text, so later users need not know the folder. A
// joined path too long for the field counts as not found, since a cut one would name another file.
bool ZBOverlayGraphics::findItemFile(ZBOverlayItem* item) const
{
    if (item->text[0] && fileExistsA(item->text))
        return true;
    const std::string inClips = clipsPath + item->text;
    if (clipsPath.empty() || !item->text[0] || inClips.size() > size_t(ZBOverlayItem::kMaxTextBytes) ||
        !fileExistsA(inClips.c_str()))
        return false;
    copyOverlayItemText(item->text, sizeof item->text, inClips.c_str());
    return true;
}
