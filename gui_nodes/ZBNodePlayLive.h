#pragma once

#include <array>
#include <cstdint>

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

// The node of the skin element "playlive": a ring of 64 radial ticks that spins while the deck
// plays (a turn in two seconds, in whole tick steps) with a colour trail over half of it, and
// that works as a push button: the five button callbacks, a press flash, a learned MIDI message
// or key.
//
// Threads: setPlaying and events on the GUI thread, draw on the drawing thread; they meet under
// the skin lock (the setter takes it).
class ZBNodePlayLive : public ZBDrawNode {
public:
    static constexpr int32_t kTicks = 64;
    static constexpr int32_t kTrailTicks = 32;
    static constexpr double kDegreesPerSecond = 180.0;
    static constexpr double kFlashSeconds = 0.5;

    ZBNodePlayLive(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);
    ~ZBNodePlayLive() override;

    // The base's attributes, then "radius", "cursorsize", "cursorcolor" and "trailcursorcolor";
    // the ring starts again from its first tick.
    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    // The master's callbacks.
    void copyFromMaster() override;

    // A change starts the ring again from its first tick; the same value changes nothing.
    // Repeated on every mirror.
    void setPlaying(bool on);
    bool isPlaying() const { return playing; }
    // The angle the ring is drawn at: the spin rounded up to a whole tick step.
    double drawnAngle() const;

    double flashTimer = -1.0;      // seconds of press flash left; negative when none
    double tickStep = 360.0 / kTicks;
    double spinAngle = 0.0;
    bool ringDirty = false;
    bool playing = false;
    float radius = 0.0f;
    float cursorSize = 0.0f;
    std::array<float, 4> cursorColor{0, 0, 0, 1};
    std::array<float, 4> trailColor{0, 0, 0, 1};
    std::array<std::array<float, 4>, kTrailTicks> trailColors{};

    ZBControlCallback onPress = nullptr;
    ZBControlCallback onRelease = nullptr;
    ZBControlCallback onRightPress = nullptr;
    ZBControlCallback onRightRelease = nullptr;
    ZBControlCallback onDoubleClick = nullptr;

private:
    void call(ZBControlCallback callback) { if (callback) callback(-1, callbackParam, deck, this); }
    void paintRing();
};
