#pragma once

#include <cstdint>
#include <memory>

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBNodePointerCallbacks.h"

// The skin element "video": a rectangle showing a texture produced elsewhere (the video mix, or a
// deck's video source), stretched into the node. In a mirror whose window cannot use the texture
// directly, the node opens its own shared copy of it once per new source. A shared texture is
// drawn only while its keyed mutex is held; a frame that does not get it within 5 ms skips it.
//
// Threads: the video subsystem hands textures over from the frame callback of the main window;
// a mirror's copy is opened, drawn and released on its own window's drawing thread, under its
// skin lock.
class ZBNodeVideo : public ZBDrawNode {
public:
    ZBNodeVideo(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck,
                int32_t callbackParam);
    ~ZBNodeVideo() override;

    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    // Deletes the node's own copy (never the producer's texture); the next frame opens a new one.
    void releaseTexture() override;
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    // The master's flip and callbacks; the mirror starts with no texture shown.
    void copyFromMaster() override;

    // The texture to show (null: none), drawn upside down when flip is set. Mirrors get the same
    // call for a null or unshared texture; a shared one is opened by each mirror at its next frame
    // unless it already shows a copy of it.
    void setVideoTexture(ZBTexture* newTexture, bool flip);

    // Registers the class for "video" elements. Start-up, GUI thread.
    static void registerMaker();

    ZBNodeControlCallback pressCallback = nullptr;
    ZBNodeControlCallback releaseCallback = nullptr;
    ZBNodeControlCallback rightPressCallback = nullptr;
    ZBNodeControlCallback rightReleaseCallback = nullptr;
    ZBNodeMoveCallback moveCallback = nullptr;
    ZBTexture* videoTexture = nullptr;    // the texture shown; ownCopy's when ownsTexture is set
    ZBTexture* pendingSource = nullptr;   // not owned: a shared texture to open a copy of
    ZBTexture* lastSource = nullptr;      // not owned: the source of the copy shown
    uint8_t ownsTexture = 0;
    uint8_t flipVertically = 0;

    // How long a frame waits for a shared texture's keyed mutex.
    static constexpr uint32_t kSyncTimeoutMs = 5;

private:
    // The node's own shared copy. Deleted only on the drawing thread: when it is no longer the
    // texture shown, when a new source replaces it, and when graphics are released.
    std::unique_ptr<ZBTexture> ownCopy;
};
