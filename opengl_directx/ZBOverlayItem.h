#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "opengl_directx/ZBOverlayPage.h"

class ZBDrawContext;
class ZBRenderContext;
class ZBTexture;
class ZBTickerRenderer;
class ZBVideoSimpleRenderer;

// Item types.
enum : int32_t {
    kOverlayItemNone = -1,
    kOverlayItemText = 0,
    kOverlayItemImage = 1,   // a still picture or an animated GIF
    kOverlayItemVideo = 2,
    kOverlayItemTicker = 3,
    kOverlayItemLiveInput = 4,   // drawn as nothing
};

// Events told to an item's event callable.
enum : int32_t {
    kOverlayItemGraphicsReleased = 1,
    kOverlayItemContentsReleased = 2,
};

// One thing drawn over the video output: a text, a still or animated picture, a video file or a
// nested ticker. Items are plain records copied by value from one list to the next; what they
// hold by pointer (pixel frames, textures, the video renderer, the ticker) travels with the copy,
// and exactly one copy at a time owns it: the layer that holds the list releases it
// (releaseOverlayItem) before the list is dropped.
//
// Pixel frames are made on the thread that builds the item (prepareOverlayItem); textures are
// made from them on the render thread by the first renderOverlayItem and made again after a
// device reset, so the frames are kept until the item is released.
struct ZBOverlayItem {
    // An animated picture keeps at most this many frames.
    static constexpr int32_t kMaxTextures = 300;
    // Longest text (or path) and font name in UTF-8 bytes; the arrays keep a terminating zero.
    static constexpr int32_t kMaxTextBytes = 1023;
    static constexpr int32_t kMaxFontNameBytes = 130;

    int32_t id = 0;
    int32_t type = kOverlayItemNone;
    float showAtTime = -1.0f;   // ms after the page starts
    float duration = -1.0f;     // ms over which animated values travel start to final; 0 or less: none
    int32_t alwaysOnTopMode = 0;   // 1: text and image items are not drawn
    int32_t align = -1;            // anchor code -1 or 0..8 (the simple layer places the item by it)
    // Centre (0..1 across the output, y upward), size as fractions of the output, opacity 0..1,
    // rotation in degrees about the centre.
    double x = 0.5, y = 0.5, width = 0.0, height = 0.0, opacity = 1.0, rotation = 0.0;
    bool animateX = false, animateY = false, animateWidth = false, animateHeight = false, animateOpacity = false,
         animateRotation = false;
    float startX = 0, startY = 0, startWidth = 0, startHeight = 0, startOpacity = 0, startRotation = 0;
    float finalX = 0, finalY = 0, finalWidth = 0, finalHeight = 0, finalOpacity = 0, finalRotation = 0;
    bool keepAspectRatio = false;
    bool useHeightAsReference = false;   // with keepAspectRatio: the height stays, the width follows
    int32_t frameNumber = 0;             // frame of an animation drawn next
    int32_t textureCount = 0;
    int32_t pixelFrameCount = 0;
    ZBTexture* textures[kMaxTextures] = {};
    int32_t pixelWidth = 0;    // the content's size: picture, rasterised text, or the video once known
    int32_t pixelHeight = 0;
    // pixelFrameCount buffers (the array has room for at least two). Each holds R, G, B, A a
    // pixel with fourBytePixels, else R, G, B in its first pixelWidth × pixelHeight × 3 bytes.
    std::vector<uint8_t>* pixelFrames = nullptr;
    bool fourBytePixels = false;
    char text[kMaxTextBytes + 1] = {};          // UTF-8 text, or the file path of a picture, video or ticker
    char fontName[kMaxFontNameBytes + 1] = {};
    int32_t fontStyle = -1;   // -1 normal, 0 bold, 1 italic, 2 bold italic, 3 underlined
    float fontRed = 0, fontGreen = 0, fontBlue = 0;
    ZBVideoSimpleRenderer* videoRenderer = nullptr;   // owned by the item
    ZBTickerRenderer* ticker = nullptr;               // owned by the item
    int32_t fontSize = 0;
    float tickerSpeed = 0;
    float tickerSeparatorWidth = 0;
    std::function<void(ZBOverlayItem*, int32_t)> onEvent;   // optional
};


// How a layer draws one item for one frame: (item, page or null, user pointer, dt in seconds,
// render context, output width and height in pixels).
using ZBOverlayItemDraw = std::function<void(ZBOverlayItem*, ZBOverlayPage*, void*, double,
                                             std::shared_ptr<ZBRenderContext>, float, float)>;

// Copies text into a fixed field, cut at a UTF-8 character boundary so that it fits with its
// terminator. True when it fitted whole.
bool copyOverlayItemText(char* field, size_t fieldSize, const char* text);

// The thread that builds the item: turns its content into pixel frames. Text items are rasterised
// on the canvas in canvasSlot (made on first use, shared by one layer's text items); pictures are
// loaded (a path ending in "gif" as an animation). padRows keeps the picture's row stride for
// narrow animation frames; forceRgba makes every frame four bytes a pixel. Content whose frames
// would hold more than maxPixelBytes is left out (a picture is refused from its header, before it
// is decoded); the item then has no frames and false is answered (true otherwise, also for
// content that failed for another reason).
bool prepareOverlayItem(ZBOverlayItem* item, bool padRows, bool forceRgba,
                        std::unique_ptr<ZBDrawContext>* canvasSlot, uint64_t maxPixelBytes = UINT64_MAX);
// Bytes held by the item's pixel frames.
uint64_t overlayItemPixelBytes(const ZBOverlayItem& item);
// Text rasterising alone: white on black on the shared 4096 × 512 canvas, cut out at the
// measured size; the grey level becomes alpha and the item's colour its colour.
void rasterizeOverlayText(ZBOverlayItem* item, std::unique_ptr<ZBDrawContext>* canvasSlot);

// Render thread: draws one item for one frame (see ZBOverlayItemDraw for the arguments).
void renderOverlayItem(ZBOverlayItem* item, ZBOverlayPage* page, void* user, double dt,
                       std::shared_ptr<ZBRenderContext> context, float width, float height);

// Render thread, after the device was lost: the video renderer and the ticker drop their GPU
// resources and the item's textures are deleted; texture counts and pixel frames stay, so the
// next draw makes the textures again.
void resetOverlayItemGraphics(ZBOverlayItem* item);

// Gives back what the item holds. releaseTextures (render thread): event 1, the video stops
// drawing for good, the ticker stops, textures deleted. releaseContents: event 2, video renderer,
// ticker and pixel frames deleted. deleteItem (with releaseContents): the record is deleted and
// the slot cleared.
void releaseOverlayItem(ZBOverlayItem** itemSlot, bool releaseTextures, bool releaseContents, bool deleteItem);
// The same for every item of the page; with releaseAll the page is deleted too.
void releaseOverlayPage(ZBOverlayPage** pageSlot, bool releaseTextures, bool releaseAll);
