#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/ZBString.h"
#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBNodeCallbacks.h"

// The skin element "image" and the root of every skin: a rectangle of the skin's main image,
// optionally cut by a mask and rotated, or the cover picture of a track file in its place. Plain
// child images without a picture of their own are containers that draw only their children. A
// splitter reports pointer drags as whole-unit deltas while showing a resize cursor.
//
// Threads: the setters run on the GUI thread, draw on the drawing thread; what they share changes
// only under the skin lock. A cover is decoded before the lock is taken, so drawing never waits
// for a decoder.
class ZBNodeBackImage : public ZBDrawNode {
public:
    ZBNodeBackImage(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck,
                    int32_t callbackParam);
    ~ZBNodeBackImage() override;

    // The base's attributes, then "issplitter"; a child reads "upx"/"upy" again without falling
    // back to its position, so without them it has no picture. A shown cover is decoded again at
    // the new size.
    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    // The cover's texture goes and the cover is not shown again until it is set again.
    void releaseTexture() override;
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    // The master's rotation, cover and callbacks.
    void copyFromMaster() override;

    // Shows the cover picture embedded in the track file, decoded at scale × max(width, 64) by
    // scale × max(height, 64) pixels. A file that does not open, has no picture or whose picture
    // does not decode shows the skin picture again and keeps the earlier path and info. Repeated
    // on every mirror.
    void setArtworkFromFile(const ZBString& path, const ZBString& info);
    // Back to the skin picture; the path and info are emptied. Repeated on every mirror.
    void clearArtwork();
    // Degrees by which the picture is drawn rotated (0 or less: unrotated). Repeated on every mirror.
    void setMaskValue(float value);
    // Moves the point from which the next splitter delta is measured (the application moved the
    // splitter itself).
    void addSplitterOffset(float dx, float dy);

    // Registers the class for "image" elements and as the skin's root. Start-up, GUI thread.
    static void registerMaker();

    ZBNodeControlCallback pressCallback = nullptr;
    ZBNodeControlCallback releaseCallback = nullptr;
    ZBNodeControlCallback rightPressCallback = nullptr;
    ZBNodeControlCallback rightReleaseCallback = nullptr;
    ZBNodeMoveCallback moveCallback = nullptr;
    ZBNodeMoveCallback splitterCallback = nullptr;
    ZBNodeMoveCallback doubleClickCallback = nullptr;
    float maskValue = 0.0f;
    ZBString artworkPath;
    ZBString artworkInfo;
    uint8_t hasArtwork = 0;
    std::unique_ptr<ZBTexture> artworkTexture;
    std::vector<uint8_t> artworkPixels;   // decoded cover waiting for its upload; empty otherwise
    uint32_t artworkWidth = 0;
    uint32_t artworkHeight = 0;
    uint8_t artworkIsRGBA = 0;
    uint8_t isSplitter = 0;
    uint8_t splitterHeld = 0;   // pressed with the first pointer, not yet released
    float dragX = 0.0f;
    float dragY = 0.0f;

private:
    // Decodes the picture's bytes at this node's size and hands the pixels over under the lock
    // (an empty picture stands for a file without one); repeated on every mirror when asked.
    void takeCoverPicture(const std::vector<uint8_t>& picture, const ZBString& path, const ZBString& info,
                          bool onMirrors);
    // The mask texture and the y inside it, from the integer part of maskY.
    ZBTexture* maskTexture(float& yInside) const;
};
