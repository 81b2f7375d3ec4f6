#pragma once

#include <array>
#include <cstdint>

#include "gui/ZBDrawNode.h"
#include "gui/ZBWaveformView.h"
#include "gui_nodes/ZBControlCallback.h"

class CSoundSource;

// The node of the skin element "sounddisplay": the scrolling waveform of one deck around its play
// position. Up to three level bands of the track are drawn over each other as GPU lines, with the
// beat grid, the selected cue, the loop and a fixed play cursor; the first band flashes during
// the last 30 seconds of the track. Nothing is kept between frames: every frame reads the deck
// under the deck's lock. Pointer input goes to the bound callbacks (the deck control layer
// scratches or seeks with them); drops are accepted here and handled by the drop handler the
// application installs.
//
// Threads: setters and events on the GUI thread, draw on the drawing thread; they meet under the
// skin lock (the setters take it). draw holds the deck's lock (CSoundSource::lock) from the first
// read of the deck until the last line is handed to the render context, so a deck that loads or
// closes a track never frees the arrays under it.
class ZBNodeSoundDisplay : public ZBDrawNode {
public:
    using Colour = ZBWaveformView::Colour;
    static constexpr int32_t kBands = 3;
    // The flash starts when less than 30 s (in data units of 100 samples) are left, and toggles
    // every 0.33 s.
    static constexpr int32_t kFlashRemaining = 13230;
    static constexpr float kFlashPhaseSeconds = 0.33f;

    ZBNodeSoundDisplay(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);
    ~ZBNodeSoundDisplay() override;

    // The base's attributes, then the colours ("datacolor", "loopcolor", "cuecolor",
    // "cursorcolor", "dataflashcolor", "datacolor1..3", "beatcolor", "downbeatcolor",
    // "chosendownbeatcolor"), "drawmode", "dontshowcursor" and "cursorpos" (a column; negative
    // or past the display: a third of it).
    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    // Accepts every payload; the application's drop handler loads the track.
    bool dropCallback(ZBDropPayload payload, float px, float py, bool query) override;
    // The master's deck, zoom and callbacks.
    void copyFromMaster() override;

    // Data values per column at rate 1, clamped to 1..32, for the three bands; the mirrors follow.
    void setZoom(int32_t factor);
    int32_t getZoom() const { return views[0].zoom; }
    // The deck shown from the next frame on; null detaches the display at once, so it draws
    // nothing and keeps no pointer to a deck that is about to go. Repeated on every mirror.
    void setPlayer(CSoundSource* deckPlayer);
    CSoundSource* getPlayer() const { return pendingPlayer; }
    bool isFlashing() const { return flashTimer >= 0.0f; }
    const ZBWaveformView& getView(int32_t band) const { return views[size_t(band)]; }

    ZBControlCallback onPress = nullptr;
    ZBControlCallback onRelease = nullptr;
    ZBControlCallback onRightPress = nullptr;
    ZBControlCallback onRightRelease = nullptr;
    // Position callbacks: (vertical flag, x, y, pointer, tag, deck, node), x and y in whole
    // node-local units.
    ZBNodeMoveCallback onPointerPress = nullptr;
    ZBNodeMoveCallback onPointerMove = nullptr;
    // Further movement of the display; the node itself never raises it.
    ZBNodeMoveCallback onDisplayMove = nullptr;

    Colour dataColour{0, 0, 0, 1};
    Colour loopColour{0, 0, 0, 1};
    Colour cueColour{0, 0, 0, 1};
    Colour cursorColour{0, 0, 0, 1};
    Colour flashColour{0, 0, 0, 1};
    Colour dataColour1{0, 0, 0, 1}, dataColour2{0, 0, 0, 1}, dataColour3{0, 0, 0, 1};
    Colour beatColour{0.5f, 0.5f, 0.5f, 1};
    Colour downbeatColour{0.75f, 0.75f, 0.75f, 1};
    Colour chosenDownbeatColour{1.0f, 0.3f, 0.3f, 1};
    int32_t drawMode = -1;
    float flashTimer = -1.0f;         // seconds into the current flash phase; -1 when not flashing
    bool flashPhase = false;

private:
    // Size, orientation, place and cursor column of the three views, from the node as it stands
    // now and the place it is drawn at.
    void placeViews(float originX, float originY);
    // Reads the deck into the views; the caller holds the deck's lock.
    void readDeck(CSoundSource& deck);
    void stepFlash(float timeStep);

    CSoundSource* player = nullptr;
    CSoundSource* pendingPlayer = nullptr;
    std::array<ZBWaveformView, kBands> views;
    int32_t cursorPosition = -1;      // "cursorpos"
    bool hideCursor = false;
};
