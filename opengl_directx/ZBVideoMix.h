#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class ZBAudioSource;
class ZBOverlayGraphicsLayers;
class ZBOverlayGraphicsShaderLayer;
class ZBRenderContext;
class ZBSkin;
class ZBTexture;
class ZBVideoRecorder;
class ZBVideoSourceRenderer;
struct ZBOverlayItem;

// The video mix: once per frame, on the render thread of the main window, each deck's current
// picture goes through the deck's effect shader into the deck's transition texture; the two
// transition textures are drawn through the transition shader in the crossfader's proportions
// into a 1280 x 720 output texture; the audio shader stands in for a deck without video; the
// overlay layers go on top; every second frame goes to the video recorder while it records. The
// skin's video nodes show the output and the decks' transition textures.
//
// Threads: the frame and device functions run on the main window's render thread. The setters
// run on the GUI thread and on controller threads: they store their values atomically and the
// render thread applies what changed at the start of its next frame, so no texture is touched
// from two threads.

// Render api numbers: 0 OpenGL (GLSL sources), 1 the Direct3D-shaped engine (its own dialect).
inline constexpr int32_t kVideoMixWidth = 1280;
inline constexpr int32_t kVideoMixHeight = 720;
inline constexpr int32_t kVideoOutputTextureTag = 4;

// ---- frame and device functions (render thread of the main window) ---------------------------

// One frame of the mix; dt in seconds. mainSkin is the main window's skin: without one (no main
// window, or the window is an extra screen) nothing happens.
void RenderVideoMix(double dt, const std::shared_ptr<ZBRenderContext>& context, ZBSkin* mainSkin);
// Creates both deck renderers once both decks exist.
void InitVideoSourceRenderers(const std::shared_ptr<ZBRenderContext>& context);
// The main window closes: renderers, output textures and the layer container go.
void DeinitVideoSourceRenderers();
// The main window's device is lost (before it goes): every texture the mix holds is deleted and
// the layers let go of theirs; the following frames make them again.
void releaseVideoMixTextures();
// The new device exists: the renderers get the chance to restore (they have nothing to do).
void restoreVideoMixTextures();
// A renderer (re)made its textures: its deck gets the stored effect and transition again.
void onDeckVideoTexturesCreated(ZBVideoSourceRenderer* renderer);
// Sets the transition of one deck's transition texture now (render thread).
void applyDeckTransition(int32_t api, int32_t deck, int32_t transitionIndex);

// ---- setters (any thread) --------------------------------------------------------------------

// 0 shows deck 0 only, 1 deck 1 only; the transition follows at the next frame.
void SetVideoCrossfader(float position);
float GetVideoCrossfader();
// Selects a deck's effect; the same index again does nothing unless forced.
void SetVideoEffect(int32_t api, int32_t deck, int32_t effectIndex, int32_t force);
// Selects the transition of both decks; the stored index again does nothing.
void SetVideoTransition(int32_t api, int32_t transitionIndex);
void SetVideoEffectAmount(int32_t api, int32_t deck, float amount);
void SetVideoTransitionMix(float value);
// The mix's own item array (none by default): taken over at the next frame. The caller keeps
// the array alive until it is replaced.
void SetVideoOverlayItems(ZBOverlayItem* items, int32_t count, int32_t replace);
void SetVideoOverlayItemsEnabled(int32_t enabled);
int32_t GetVideoOverlayItemCount();

// ---- names and queries (any thread) ----------------------------------------------------------

// dst becomes "" and then, for api 0 or 1 and an index 0..10, the name. dst may be null.
void GetVideoEffectName(int32_t api, int32_t index, char* dst);
void GetVideoTransitionName(int32_t api, int32_t index, char* dst);
int32_t GetVideoEffectCount(int32_t api);
int32_t GetVideoTransitionCount(int32_t api);
// Whether the deck the crossfader leans to plays a loaded track whose video (or the audio
// shader) is showing.
bool IsVideoOutputActive();
// The overlay layer container, made on first use (by the first frame or the first caller) and
// gone after DeinitVideoSourceRenderers. It borrows its layers: their owners keep them.
ZBOverlayGraphicsLayers* GetOverlayGraphicsLayers();
// Render thread: a deck's transition texture (transitionSide) or effect texture; null otherwise.
ZBTexture* GetDeckVideoTexture(int32_t deck, bool transitionSide);

// ---- start-up hand-over (GUI thread) ---------------------------------------------------------

// The decks whose videos are mixed and the recorder fed with the output; null clears them. A
// deck counts as playing when isDeckPlaying says so (start-up asks the deck players).
void setVideoMixDecks(ZBAudioSource* deck0, ZBAudioSource* deck1, std::function<bool(int32_t deck)> isDeckPlaying);
void setVideoMixRecorder(ZBVideoRecorder* recorder);
// The audio shader layer and whether it is drawn on top of everything (then the container draws
// it and the mix leaves it alone). The mix keeps its own reference while it draws.
void setVideoMixShaderLayer(std::shared_ptr<ZBOverlayGraphicsShaderLayer> layer, bool onTop);

// ---- test seams --------------------------------------------------------------------------------

// Makes a deck's renderer; by default the renderer of the deck's registered decoder.
using ZBVideoRendererMaker = std::function<std::unique_ptr<ZBVideoSourceRenderer>(
    int32_t deck, int32_t renderApi, ZBAudioSource* source, std::function<void(ZBVideoSourceRenderer*)> created)>;
void setVideoRendererMaker(ZBVideoRendererMaker maker);
// What a test may look at: the mix's render-thread state.
struct ZBVideoMixProbe {
    ZBTexture* mainTexture = nullptr;
    ZBTexture* shaderTexture = nullptr;
    ZBOverlayGraphicsLayers* container = nullptr;
    ZBVideoSourceRenderer* renderers[2] = {nullptr, nullptr};
    double totalTime = 0;
    float transitionValue = 0;
    int32_t transitionIndex = 0;
    int32_t effectIndex[2] = {0, 0};
    int32_t recorderFrames = 0;
};
ZBVideoMixProbe probeVideoMix();
// Back to the state of a fresh start (render thread stopped).
void resetVideoMix();
