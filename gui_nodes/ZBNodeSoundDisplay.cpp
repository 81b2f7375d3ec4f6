/*
 * Shows the scrolling waveform of one deck by copying the deck's state into one view per band and
 * handing the views to the waveform drawing functions. Colours and zoom are written to the views
 * when they are set; geometry and deck data are refreshed by each draw. A new deck waits in
 * pendingPlayer until the next draw adopts it. The first view does extra work: it carries the
 * loop, the other bands' data and the colour that the flash switches.
 */
#include "gui_nodes/ZBNodeSoundDisplay.h"

#include <algorithm>
#include <cmath>

#include "common/ZBAttributeMap.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBLineBatch.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

// Positions and lengths of the deck are in samples; the level arrays hold one value per 100.
constexpr int32_t kSamplesPerValue = 100;
constexpr float kDarkerBand = 1.35f;
constexpr float kBrighterBand = 1.25f;

using Colour = ZBNodeSoundDisplay::Colour;

Colour readColour(const ZBAttributeMap& attributes, const char* name, const Colour& fallback)
{
    Colour colour{};
    attributes.getColour(name, colour.data(), fallback.data());
    return colour;
}

Colour scaledColour(const Colour& colour, float factor)
{
    return {std::min(1.0f, colour[0] * factor), std::min(1.0f, colour[1] * factor), std::min(1.0f, colour[2] * factor),
            colour[3]};
}

}  // namespace

ZBNodeSoundDisplay::ZBNodeSoundDisplay(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id,
                                       int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
    for (ZBWaveformView& view : views)
        initWaveformView(view);
    ZBNodeSoundDisplay::readAttributes(nullptr);
}

ZBNodeSoundDisplay::~ZBNodeSoundDisplay() = default;

// Null attributes keep the colours the node holds but still copy them to the views, end a running
// flash and place the views again.
void ZBNodeSoundDisplay::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (attributes) {
        const ZBAttributeMap& a = *attributes;
        const Colour black{0, 0, 0, 1};
        dataColour = readColour(a, "datacolor", black);
        loopColour = readColour(a, "loopcolor", black);
        cueColour = readColour(a, "cuecolor", black);
        cursorColour = readColour(a, "cursorcolor", black);
        flashColour = readColour(a, "dataflashcolor", black);
        drawMode = a.getInt("drawmode", -1);
        beatColour = readColour(a, "beatcolor", {0.5f, 0.5f, 0.5f, 1});
        downbeatColour = readColour(a, "downbeatcolor", {0.75f, 0.75f, 0.75f, 1});
        chosenDownbeatColour = readColour(a, "chosendownbeatcolor", {1.0f, 0.3f, 0.3f, 1});
        hideCursor = a.getBool("dontshowcursor", false);
        cursorPosition = a.getInt("cursorpos", -1);
        // The bands darken below and brighten above the base colour unless the skin sets them.
        dataColour1 = readColour(a, "datacolor1", scaledColour(dataColour, 1.0f / kDarkerBand));
        // With a base channel of 0.4 the first band defaults to about 0.3, this one to 0.4 and the
        // third to 0.5, so dataColour has to be read before the three.
        dataColour2 = readColour(a, "datacolor2", dataColour);
        dataColour3 = readColour(a, "datacolor3", scaledColour(dataColour, kBrighterBand));
    }
    const Colour* bandColours[kBands] = {&dataColour1, &dataColour2, &dataColour3};
    for (int32_t band = 0; band < kBands; ++band) {
        ZBWaveformView& view = views[size_t(band)];
        view.dataColour = *bandColours[band];
        view.loopColour = loopColour;
        view.cueColour = cueColour;
        view.cursorColour = cursorColour;
        view.beatColour = beatColour;
        view.downbeatColour = downbeatColour;
        view.chosenDownbeatColour = chosenDownbeatColour;
    }
    // The first view has just been given dataColour1 again, so the flash state goes back to idle
    // to match; stepFlash starts over if the end is still near.
    flashTimer = -1.0f;
    flashPhase = false;
    placeViews(x, y);
}

void ZBNodeSoundDisplay::placeViews(float originX, float originY)
{
    const auto w = int32_t(width), h = int32_t(height);
    const bool vertical = width < height;
    const int32_t extent = vertical ? h : w;
    // An unset or out-of-range cursorpos falls back to a third of the display: on 600 columns, -1
    // and 600 both give 200, while 599 stands.
    const int32_t column = cursorPosition < 0 || cursorPosition >= extent ? extent / 3 : cursorPosition;
    for (ZBWaveformView& view : views) {
        view.width = w;
        view.height = h;
        view.vertical = vertical;
        view.mainOrigin = int32_t(vertical ? originY : originX);
        view.crossOrigin = int32_t(vertical ? originX : originY);
        view.cursorColumn = column;
        view.hideCursor = hideCursor;
    }
}

// The skin lock is released before the mirrors are called, because each mirror's setZoom takes the
// lock for itself. They get the raw factor and clamp it themselves.
void ZBNodeSoundDisplay::setZoom(int32_t factor)
{
    {
        ZBNodeSkinLock lock(skin);
        const int32_t zoom = std::clamp(factor, 1, 32);
        for (ZBWaveformView& view : views)
            view.zoom = zoom;
    }
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeSoundDisplay*>(mirror))
            other->setZoom(factor);
}

void ZBNodeSoundDisplay::setPlayer(CSoundSource* deckPlayer)
{
    {
        ZBNodeSkinLock lock(skin);
        pendingPlayer = deckPlayer;
        // Detaching takes effect at once: the deck may be freed before the next frame.
        if (!deckPlayer)
            player = nullptr;
    }
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeSoundDisplay*>(mirror))
            other->setPlayer(deckPlayer);
}

void ZBNodeSoundDisplay::copyFromMaster()
{
    ZBDrawNode::copyFromMaster();
    auto* from = dynamic_cast<ZBNodeSoundDisplay*>(master);
    if (!from)
        return;
    // Taking pendingPlayer and not player makes this display adopt the deck at its own next draw,
    // the same way as after setPlayer.
    pendingPlayer = from->pendingPlayer;
    for (ZBWaveformView& view : views)
        view.zoom = from->getZoom();
    onPress = from->onPress;
    onRelease = from->onRelease;
    onRightPress = from->onRightPress;
    onRightRelease = from->onRightRelease;
    onPointerPress = from->onPointerPress;
    onPointerMove = from->onPointerMove;
    onDisplayMove = from->onDisplayMove;
}

bool ZBNodeSoundDisplay::dropCallback(ZBDropPayload, float, float, bool)
{
    return true;
}

// Pointer events count as handled even with no callback bound. Pointers 0 and 1 have separate
// press and release callbacks; a press reports its position for pointer 0 only, a move for any
// pointer. Coordinates are cut toward zero, so 12.9 is reported as 12.
bool ZBNodeSoundDisplay::onEvent(int32_t kind, int32_t, float px, float py, int32_t pointer, int32_t, int32_t,
                                 int32_t, int32_t, int32_t, int16_t, int32_t)
{
    const auto call = [this](ZBControlCallback callback) {
        if (callback)
            callback(-1, callbackParam, deck, this);
    };
    const int32_t vertical = width < height;
    switch (kind) {
    case ZBNodeEventPointerDown:
        if (pointer == 0) {
            call(onPress);
            if (onPointerPress)
                onPointerPress(vertical, int32_t(px), int32_t(py), pointer, callbackParam, deck, this);
        } else if (pointer == 1) {
            call(onRightPress);
        }
        return true;
    case ZBNodeEventPointerUp:
        call(pointer == 0 ? onRelease : pointer == 1 ? onRightRelease : nullptr);
        return true;
    case ZBNodeEventPointerMove:
        if (onPointerMove)
            onPointerMove(vertical, int32_t(px), int32_t(py), pointer, callbackParam, deck, this);
        return true;
    case ZBNodeEventDoubleClick:
    case ZBNodeEventPointerEnter:
    case ZBNodeEventPointerLeave:
    case ZBNodeEventDragEnter:
    case ZBNodeEventDragLeave:
        return true;
    default:
        return false;
    }
}

// Fills the views from the deck, turning samples into level indexes: a length of 441000 samples is
// 4410 values. The level pointers are borrowed from the deck and must not be used once its lock is
// released.
void ZBNodeSoundDisplay::readDeck(CSoundSource& source)
{
    const int32_t length = source.getLengthSamples() / kSamplesPerValue;
    // A band never reads past its own end, whatever the length says while a track changes.
    const int32_t count = std::min(length, source.getDisplayLevelCount());
    const int32_t position = source.getDisplayPosition() / kSamplesPerValue;
    const int32_t cue = source.getCuePosition(-1) / kSamplesPerValue;
    const float gain = source.getNormalisationGain();
    const double rate = std::fabs(source.getDisplayRate());
    for (int32_t band = 0; band < kBands; ++band) {
        ZBWaveformView& view = views[size_t(band)];
        view.data = source.getDisplayLevels(band);
        view.dataCount = std::max(0, count);
        view.gain = gain;
        view.position = position;
        view.cuePosition = cue;
        view.rate = rate;
        view.drawMode = drawMode;
    }
    ZBWaveformView& first = views[0];
    first.data2 = views[1].data;
    first.data3 = views[2].data;
    first.loopActive = source.isLoopActive();
    first.loopPending = source.isLoopPending();
    first.loopStart = source.getLoopStart() / kSamplesPerValue;
    first.loopEnd = source.getLoopEnd() / kSamplesPerValue;
}

// A flashTimer below 0 means idle. The flash begins with fewer than 13230 values left: in a track
// of 20000, position 6770 leaves exactly 13230 and stays idle, while 6771 starts it. Seeking back
// out of that range ends it and restores dataColour1.
void ZBNodeSoundDisplay::stepFlash(float timeStep)
{
    ZBWaveformView& first = views[0];
    const int32_t length = first.dataCount;
    const bool nearTheEnd = length > 0 && length - first.position < kFlashRemaining;
    if (flashTimer < 0.0f) {
        if (nearTheEnd) {
            flashTimer = 0.0f;
            flashPhase = true;
            first.dataColour = flashColour;
        }
        return;
    }
    if (!nearTheEnd) {
        flashTimer = -1.0f;
        flashPhase = false;
        first.dataColour = dataColour1;
        return;
    }
    flashTimer += timeStep;
    // A long frame can span several toggles. With 0.1 s on the timer and a step of 0.7 s, two
    // toggles have passed: they cancel out, the phase stays and about 0.14 s is carried over.
    const auto toggles = int32_t(flashTimer / kFlashPhaseSeconds);
    if (toggles > 0) {
        flashTimer -= float(toggles) * kFlashPhaseSeconds;
        if (toggles % 2 != 0)
            flashPhase = !flashPhase;
        first.dataColour = flashPhase ? flashColour : dataColour1;
    }
}

void ZBNodeSoundDisplay::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    if (pendingPlayer != player)
        player = pendingPlayer;
    if (!player)
        return;
    setWaveformDrawScale(scale);
    placeViews(originX, originY);
    // readDeck comes before stepFlash, which needs this frame's count and position. The first band
    // is drawn before the others, which lie over it, and the markers go on top. The lock is kept
    // until the last of these calls because the views point into the deck's arrays.
    player->lock();
    readDeck(*player);
    stepFlash(timeStep);
    drawDeckWaveform(renderContext, views[0]);
    for (int32_t band = 1; band < kBands; ++band)
        if (views[size_t(band)].data)
            drawDeckWaveform(renderContext, views[size_t(band)]);
    drawDeckWaveformMarkers(renderContext, views[0]);
    player->unlock();
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}
