#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/ZBString.h"
#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

// The node of the skin element "wheel": a deck's platter. It turns with the play position as a
// record at 33 1/3 (or the given) rpm, can show the loaded track's cover picture under the
// platter image (turning with it and clipped to a circle when the skin asks), and turns left
// drags into touch, release and movement callbacks (movement in samples of the track).
//
// Threads: the setters and events run on the GUI thread, draw and releaseTexture on the drawing
// thread; they meet under the skin lock (the setters take it). A cover is decoded before the lock
// is taken and uploaded by the next draw.
class ZBNodeJogWheel : public ZBDrawNode {
public:
    ZBNodeJogWheel(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);
    ~ZBNodeJogWheel() override;

    // The base's attributes, then "positions", "transparentwheelx/y", "defimgx/y",
    // "showartwork", "spinartwork", "clipartwork" and "clipartworksize"; a shown cover is decoded
    // again at the new size.
    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    // The cover's texture goes and the cover stays away until it is set again.
    void releaseTexture() override;
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    // The master's angle, speed and callbacks.
    void copyFromMaster() override;

    // Turns the platter as a record at rpm (33 stands for 33 1/3) after seconds of play, in
    // steps of 360 / "positions" degrees when the skin asks for steps. The direct mirrors follow.
    void setPlayTime(double seconds, int32_t rpm);
    // Shows the cover picture embedded in the track file (decoded through the size-checked image
    // loader at scale × max(size, 64) a side). Only a decoded picture stores path and text; a
    // file without one keeps them and shows the default picture. Repeated on every mirror.
    void setArtworkFromFile(const ZBString& path, const ZBString& text);
    // No cover; path and text emptied. Repeated on every mirror.
    void clearArtwork();
    const ZBString& getArtworkFile() const { return artworkPath; }
    const ZBString& getArtworkText() const { return artworkText; }
    bool isArtworkLoaded() const { return artworkLoaded; }
    // Samples of the track one degree of platter stands for at the current speed.
    double samplesPerDegree() const;

    double platterAngle = 0.0;          // degrees, 0 to 360
    double lastPointerAngle = 0.0;      // degrees, counter-clockwise on screen
    int32_t rpm = 33;
    int32_t positions = -1;             // 1 or less: no steps
    float wheelImageX = 0.0f, wheelImageY = 0.0f;
    ZBString artworkPath;
    ZBString artworkText;
    bool showArtwork = false;
    bool spinArtwork = false;
    bool clipArtwork = false;
    bool artworkLoaded = false;
    float clipArtworkSize = 1.0f;
    std::unique_ptr<ZBTexture> artworkTexture;
    std::vector<uint8_t> artworkPixels;  // decoded cover waiting for its upload; empty otherwise
    int32_t artworkWidth = 0, artworkHeight = 0;
    uint8_t artworkLayout = 0;           // 1: four channels
    float defaultImageX = -1.0f, defaultImageY = -1.0f;
    bool clipMaskDirty = false;

    ZBControlCallback onPress = nullptr;     // touch: (-1, tag, deck, node)
    ZBControlCallback onRelease = nullptr;   // (-1, tag, deck, node)
    ZBNodeMoveCallback onMove = nullptr;     // (movement in samples, x, y, button, tag, deck, node)

private:
    // Decodes the picture at this node's size and hands the pixels over under the lock (an empty
    // picture stands for a file without one); repeated on every mirror when asked.
    void takeCoverPicture(const std::vector<uint8_t>& picture, const ZBString& path, const ZBString& text,
                          bool onMirrors);
    double pointerAngle(float px, float py) const;
    void drawCover(ZBRenderContext* renderContext, float originX, float originY);
};
