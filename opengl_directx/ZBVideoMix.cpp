/*
 * Composes the two decks' pictures, the shader layer, the overlay items and the overlay container
 * into one output texture, which the skin's preview node and the video window then show. The
 * setters only leave values and pending flags in atomics; RenderVideoMix takes them on the render
 * thread, where the textures live. A frame updates the deck renderers, applies the requests, draws
 * each deck through its effect into its transition texture, and then layers everything into the
 * output. A picture in which nothing moves is composed once and kept. No renderer exists until
 * setVideoMixDecks has handed over both decks.
 */
#include "opengl_directx/ZBVideoMix.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "codecs/ZBVideoRecorder.h"
#include "common/ZBLogRepeatLimit.h"
#include "common/ZBLogging.h"
#include "common/ZBVocabulary.h"
#include "dsp/engine/ZBAudioSource.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBSkin.h"
#include "gui/ZBTexture.h"
#include "gui_nodes/ZBNodeVideo.h"
#include "opengl_directx/ZBOverlayGraphicsLayers.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"
#include "opengl_directx/ZBOverlayItem.h"
#include "opengl_directx/ZBShaderSources.h"
#include "opengl_directx/ZBVideoFrameServices.h"
#include "opengl_directx/ZBVideoSourceRenderer.h"

#define MIXLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

// This is fifty whole turns of 2 pi, so a sine of the time does not jump when the wrap subtracts
// it.
constexpr double kTotalTimeWrap = 314.1592653589793;   // 100 pi: keeps the shaders' phases precise
// Smaller moves of the mix value are not passed on to the textures: from 0.5 to 0.5004 nothing is
// set, from 0.5 to 0.502 it is.
constexpr float kTransitionStep = 0.001f;
// When the output cannot be acquired within this time, the frame is given up and the next one
// tries again.
constexpr uint32_t kOutputSyncTimeoutMs = 50;
// At 1280 x 720 and four bytes a pixel this is 3,686,400 bytes for each recorded frame.
constexpr size_t kRecordedFrameBytes = size_t(kVideoMixWidth) * kVideoMixHeight * 4;

// The position is the effect index that the shader getters take as well, so the order must match
// theirs; mixIsStill relies on 0 being "None".
const char* const kEffectNames[kVideoEffectCount] = {"None", "Water", "ZoomBlur", "Invert", "Toon", "Tiles",
                                                      "Red",  "Green", "Blue",     "B/W",    "Sepia"};
const char* const kTransitionNames[kVideoTransitionCount] = {"Fade",    "Cut",     "Slide H",  "Slide V",
                                                              "Wave",    "Circle",  "Swipe H",  "Swipe V",
                                                              "Pixelate", "Blinds", "Blur"};

// What the setters leave for the render thread. Written by any thread, taken by the render thread
// at its next frame.
struct Requests {
    // Read directly at each composed frame, so it needs no pending flag: 0 gives the whole share
    // to deck 0, 1 to deck 1.
    std::atomic<double> crossfader{0.5};
    // Kept after it was applied: onDeckVideoTexturesCreated reads it again to put the effect on
    // new textures.
    std::atomic<int32_t> effectIndex[2] = {0, 0};
    std::atomic<int32_t> effectApi[2] = {1, 1};
    // Set after the index and the api, so that a render thread that sees the flag also sees the
    // values that belong to it.
    std::atomic<bool> effectPending[2] = {false, false};
    std::atomic<float> effectAmount[2] = {1.0f, 1.0f};
    std::atomic<bool> amountPending[2] = {false, false};
    std::atomic<int32_t> transitionIndex{0};
    std::atomic<int32_t> transitionApi{1};
    std::atomic<bool> transitionPending{false};
    std::atomic<float> transitionMix{0.5f};
    std::atomic<bool> transitionMixPending{false};

    // The array is not copied. The render thread works on the caller's items in place, so they
    // must live as long as they are drawn.
    std::atomic<ZBOverlayItem*> pendingItems{nullptr};
    std::atomic<int32_t> pendingCount{0};
    std::atomic<bool> replaceRequest{false};
    std::atomic<bool> ownItemsEnabled{true};
    // Written by the render thread when it takes an array over, so that other threads can ask for
    // the count.
    std::atomic<int32_t> ownCount{0};
};

// What start-up hands over.
struct Sources {
    std::atomic<ZBAudioSource*> decks[2] = {nullptr, nullptr};
    // Has no lock or atomic around it, so it must be set and called on the same thread.
    std::function<bool(int32_t)> isDeckPlaying;   // GUI thread
    std::atomic<ZBVideoRecorder*> recorder{nullptr};
    // Loading it gives the frame a reference of its own, which keeps the layer alive even if a
    // setter replaces it meanwhile.
    std::atomic<std::shared_ptr<ZBOverlayGraphicsShaderLayer>> shaderLayer;
    std::atomic<bool> shadersOnTop{false};
    // Owned here: made by makeContainerOnce, deleted when the renderers are taken down.
    std::atomic<ZBOverlayGraphicsLayers*> container{nullptr};
    // After the window closed no container is made again until renderers exist once more.
    std::atomic<bool> containerClosed{false};
    // What the render thread last saw of each deck's renderer, for the GUI thread's questions.
    std::atomic<bool> rendererRunning[2] = {false, false};
};

// What a composed picture depends on while nothing in it moves: the same values and textures give
// the same picture.
struct StillMix {
    // Textures are compared by address only. A new texture can get the address of a deleted one,
    // which is why releaseMainTexture, deleteRenderers and onDeckVideoTexturesCreated also clear
    // composedStill.
    ZBTexture* output = nullptr;
    ZBTexture* shaderTexture = nullptr;
    ZBTexture* sides[2] = {nullptr, nullptr};
    ZBTexture* effects[2] = {nullptr, nullptr};
    double crossfader = -1.0;
    float transitionValue = -1.0f;
    int32_t transitionIndex = -1;
    int32_t effectIndex[2] = {-1, -1};
    float effectAmount[2] = {-1.0f, -1.0f};
    float scale = 0.0f;

    // Compares member by member and exactly, so a further input of the mix must become a field
    // here, or a change of it would leave the old picture standing.
    bool operator==(const StillMix&) const = default;
};

// Render thread only.
struct RenderState {
    std::unique_ptr<ZBVideoSourceRenderer> renderers[2];
    std::unique_ptr<ZBTexture> mainTexture;
    std::unique_ptr<ZBTexture> shaderTexture;
    double totalTime = 0;
    // The value last given to the transition textures; applyDeckTransition gives it to textures
    // that are made later.
    float transitionValue = 0.5f;
    // Advances only while a recording runs; whether it is odd or even decides which frames are
    // recorded.
    int32_t recorderFrames = 0;
    ZBOverlayItem* ownItems = nullptr;
    int32_t ownCount = 0;
    // The textures last handed to the skin's video nodes, so that the nodes are set only on change.
    ZBDrawNode* previewNode = nullptr;
    ZBTexture* previewTexture = nullptr;
    ZBDrawNode* deckNodes[2] = {nullptr, nullptr};
    ZBTexture* deckTextures[2] = {nullptr, nullptr};
    // The skin scale the output textures were made for. Kept here, not read back from the
    // textures: the Direct3D-shaped back end draws in pixels and keeps every texture at scale 1,
    // so a skin at another scale (the 1024 x 576 picture set) would never match: the outputs would
    // be made again every frame and the preview cleared each time.
    float outputScale = 0.0f;
    // The output holds a picture composed while the mix was still, from these inputs.
    bool composedStill = false;
    // Means something only while composedStill is true.
    StillMix composedFrom;
};

// Built at the first call, which C++ guards against several threads at once, so a setter may run
// before the first frame.
Requests& requests()
{
    static Requests value;
    return value;
}

Sources& sources()
{
    static Sources value;
    return value;
}

RenderState& state()
{
    static RenderState value;
    return value;
}

// An empty maker means that InitVideoSourceRenderers builds plain ZBVideoSourceRenderer objects.
ZBVideoRendererMaker& rendererMaker()
{
    static ZBVideoRendererMaker maker;
    return maker;
}

// Also turns away the -1 that onDeckVideoTexturesCreated uses for a null renderer.
bool validDeck(int32_t deck)
{
    return deck == 0 || deck == 1;
}

// Api 0 takes the GLSL texts and api 1 the HLSL texts; other values have no shaders, names or
// counts.
bool knownApi(int32_t api)
{
    return api == 0 || api == 1;
}

// The shaders follow the engine that draws them: a request made for the other engine gets the
// renderer's own engine's text (once noted in the log).
int32_t shaderApiFor(int32_t api, const ZBVideoSourceRenderer& renderer)
{
    const int32_t own = renderer.getRenderApi();
    // Shared by both decks. The flag is tested only after a mismatch, so matching requests do not
    // use up the one log line.
    static std::atomic_flag logged = ATOMIC_FLAG_INIT;
    if (api != own && !logged.test_and_set())
        MIXLOG("video shaders asked for render api %d, deck %d draws with api %d: using its own", api,
               renderer.getSourceIndex(), own);
    return own;
}

// Puts the effect's shader and amount on the deck's effect texture. Without a texture it does
// nothing and loses nothing, because onDeckVideoTexturesCreated applies the stored index again
// once there is one.
void applyDeckEffect(int32_t api, int32_t deck, int32_t effectIndex)
{
    ZBVideoSourceRenderer* renderer = state().renderers[deck].get();
    ZBTexture* texture = renderer ? renderer->getEffectTexture() : nullptr;
    if (!texture)
        return;
    if (knownApi(api)) {
        const char* source = shaderApiFor(api, *renderer) == 0 ? getVideoEffectShaderGLSL(effectIndex)
                                                                : getVideoEffectShaderHLSL(effectIndex);
        // An index without a shader text leaves the previous shader in place.
        if (source)
            texture->setShaderEffect(source, "effect");
    }
    // Sent even when the shader stayed as it was, so an effect request covers a waiting amount
    // request too.
    texture->setMix(requests().effectAmount[deck].load());
}

// Remembers the value before looking for textures, so a deck that has none yet gets it later
// through applyDeckTransition.
void setTransitionMix(float value)
{
    RenderState& render = state();
    render.transitionValue = value;
    for (auto& renderer : render.renderers)
        if (ZBTexture* texture = renderer ? renderer->getTransitionTexture() : nullptr)
            texture->setMix(value);
}

// The setters' requests, taken at the start of a frame in which both renderers exist.
void applyRequests()
{
    Requests& asked = requests();
    for (int32_t deck = 0; deck < 2; ++deck) {
        // The flag is cleared before the values are read. A setter that comes in between raises it
        // again, and its request is taken at the next frame instead of being lost.
        if (asked.effectPending[deck].exchange(false)) {
            // applyDeckEffect sets the amount as well, so a separate amount request is already
            // answered by it.
            asked.amountPending[deck].store(false);
            applyDeckEffect(asked.effectApi[deck].load(), deck, asked.effectIndex[deck].load());
        } else if (asked.amountPending[deck].exchange(false)) {
            ZBVideoSourceRenderer* renderer = state().renderers[deck].get();
            if (ZBTexture* texture = renderer ? renderer->getEffectTexture() : nullptr)
                texture->setMix(asked.effectAmount[deck].load());
        }
    }
    // One transition serves both decks: each gets its own side of the same index.
    if (asked.transitionPending.exchange(false))
        for (int32_t deck = 0; deck < 2; ++deck)
            applyDeckTransition(asked.transitionApi.load(), deck, asked.transitionIndex.load());
    if (asked.transitionMixPending.exchange(false)) {
        const float value = asked.transitionMix.load();
        if (std::fabs(state().transitionValue - value) >= kTransitionStep)
            setTransitionMix(value);
    }
}

// Can be reached by the render thread and by callers of GetOverlayGraphicsLayers at the same time.
// Whoever stores its container first wins, and the other deletes its own and uses the winner's.
ZBOverlayGraphicsLayers* makeContainerOnce()
{
    Sources& shared = sources();
    ZBOverlayGraphicsLayers* existing = shared.container.load();
    // After closing, this returns null, because the container was taken out when the renderers
    // went.
    if (existing || shared.containerClosed.load())
        return existing;
    auto* fresh = new ZBOverlayGraphicsLayers(false);
    // On failure the call writes the pointer it found into existing, which is what gets returned
    // below.
    if (!shared.container.compare_exchange_strong(existing, fresh)) {
        delete fresh;
        return existing;
    }
    return fresh;
}

// The order matters: the published pointer is cleared, the copies made from the output are
// released, and only then is the texture deleted. The kept still picture goes with it.
void releaseMainTexture()
{
    state().composedStill = false;
    // The video window draws a copy of the output: it lets go first.
    videoMixOutputTexture().store(nullptr);
    releaseVideoMixOutputCopies();
    state().mainTexture.reset();
}

// A null node, or one that is not a video node, is passed over, since the cast then gives null.
void setNodeTexture(ZBDrawNode* node, ZBTexture* texture, bool flip)
{
    if (auto* video = dynamic_cast<ZBNodeVideo*>(node))
        video->setVideoTexture(texture, flip);
}

// Step 3: the skin's video nodes show the output and each deck's transition texture.
void handTexturesToSkin(ZBSkin& skin)
{
    // The name is looked up once; later frames reuse the id.
    static const int32_t previewId = getActionId("video_preview");
    static const int32_t deckVideoId = getActionId("deck_video");
    RenderState& render = state();
    // Held across the lookups and the settings, so that the nodes found stay valid against a
    // thread that takes the same lock.
    ZBSkin::LockGuard guard(skin);
    ZBDrawNode* preview = skin.getControl(previewId, -1);
    // A missing output texture is handed over too, as null, so the preview does not keep a deleted
    // one.
    if (preview && (preview != render.previewNode || render.mainTexture.get() != render.previewTexture))
        setNodeTexture(preview, render.mainTexture.get(), true);
    // Stored even when it is null: a node that disappears and comes back then counts as changed
    // and gets its texture again.
    render.previewNode = preview;
    render.previewTexture = render.mainTexture.get();
    for (int32_t deck = 0; deck < 2; ++deck) {
        ZBDrawNode* node = skin.getControl(deckVideoId, deck);
        ZBVideoSourceRenderer* renderer = render.renderers[deck].get();
        ZBTexture* texture = renderer ? renderer->getTransitionTexture() : nullptr;
        // A deck without a renderer leaves its node alone; a renderer without a texture sets the
        // node to null.
        if (node && renderer && (node != render.deckNodes[deck] || texture != render.deckTextures[deck]))
            setNodeTexture(node, texture, false);
        render.deckNodes[deck] = node;
        render.deckTextures[deck] = texture;
    }
}

// Must run before the output is deleted, or the node would go on pointing at it. Forgetting
// previewTexture makes handTexturesToSkin hand over the next output.
void clearPreviewNode(ZBSkin& skin)
{
    RenderState& render = state();
    ZBSkin::LockGuard guard(skin);
    if (ZBDrawNode* preview = skin.getControl(getActionId("video_preview"), -1))
        setNodeTexture(preview, nullptr, true);
    render.previewTexture = nullptr;
}

// Leaves a ready texture in the slot, or an empty slot on failure, so callers need only test the
// slot and an empty one is tried again at the next composed frame.
bool makeOutputTexture(std::unique_ptr<ZBTexture>& slot, const std::shared_ptr<ZBRenderContext>& context,
                       float scale, bool shared, const char* error)
{
    slot = ZBTexture::create(context, true, scale);
    if (slot) {
        slot->setTag(kVideoOutputTextureTag);
        if (slot->initDrawToTexture(kVideoMixWidth, kVideoMixHeight, ZBTexture::kFormatRGBA, shared))
            return true;
    }
    // Tried again every frame while it fails: the line is written once an interval.
    ZBLOG_LIMITED("%s", error);
    // Drops a texture that was created but could not be initialised, so a filled slot is one that
    // can be drawn to.
    slot.reset();
    return false;
}

// False for an empty slot. The scale is compared exactly, which works because outputScale is
// stored from the same conversion.
bool fitsOutput(const std::unique_ptr<ZBTexture>& texture, float scale)
{
    return texture && texture->getWidth() == kVideoMixWidth && texture->getHeight() == kVideoMixHeight &&
           state().outputScale == scale;
}

// Step 8: both output textures exist at 1280 x 720 and the skin's scale.
void prepareOutputTextures(const std::shared_ptr<ZBRenderContext>& context, ZBSkin& skin)
{
    RenderState& render = state();
    const float scale = float(skin.getScaleFactor());
    // A skin going from scale 1 to 0.8 ends up here even though the pixel size stays the same.
    if (render.mainTexture && !fitsOutput(render.mainTexture, scale)) {
        // The renderers are used without a null test: RenderVideoMix gets this far only when both
        // exist.
        for (auto& renderer : render.renderers)
            if (ZBTexture* texture = renderer->getTransitionTexture())
                texture->scale = scale;
        clearPreviewNode(skin);
        releaseMainTexture();
    }
    // Published only after initialisation succeeded, so the video window does not meet a half-made
    // texture.
    if (!render.mainTexture &&
        makeOutputTexture(render.mainTexture, context, scale, true,
                          "error: mainVideoRenderTexture: can not init mainVideoRenderTexture special texture"))
        videoMixOutputTexture().store(render.mainTexture.get());
    // Must come before outputScale is updated, because fitsOutput compares with the scale the old
    // texture was made for.
    if (render.shaderTexture && !fitsOutput(render.shaderTexture, scale))
        render.shaderTexture.reset();
    // Stored only after both checks. Earlier, it would make textures of the old scale look as if
    // they fitted.
    render.outputScale = scale;
    if (!render.shaderTexture)
        makeOutputTexture(render.shaderTexture, context, scale, false,
                          "error: shaderRenderTexture: can not init shaderRenderTexture special texture");
}

// Step 15: the mix's own items, normally none.
void drawOwnItems(double dt, const std::shared_ptr<ZBRenderContext>& context)
{
    Requests& asked = requests();
    RenderState& render = state();
    // Pairs with the release store in SetVideoOverlayItems, which writes the count first, so the
    // count read below is at least as new as this pointer.
    ZBOverlayItem* pending = asked.pendingItems.load(std::memory_order_acquire);
    // A different pointer is a change in itself; the flag is needed to have the same array taken
    // over again.
    if (asked.replaceRequest.load() || pending != render.ownItems) {
        // Runs with the old count, before the pointer and the count are overwritten.
        for (int32_t n = 0; n < render.ownCount; ++n) {
            ZBOverlayItem* item = &render.ownItems[n];
            releaseOverlayItem(&item, true, true, false);
        }
        render.ownItems = pending;
        render.ownCount = asked.pendingCount.load();
        asked.ownCount.store(render.ownCount);
        asked.replaceRequest.store(false);
    }
    // Switched off, the items are still taken over and counted; only their drawing is left out.
    if (!asked.ownItemsEnabled.load())
        return;
    for (int32_t n = 0; n < render.ownCount; ++n)
        renderOverlayItem(&render.ownItems[n], nullptr, nullptr, dt, context, float(kVideoMixWidth),
                          float(kVideoMixHeight));
}

// Step 17: every second frame of a recording goes to the recorder, which takes the buffer.
void feedRecorder(const std::shared_ptr<ZBRenderContext>& context)
{
    RenderState& render = state();
    ZBVideoRecorder* recorder = sources().recorder.load();
    if (!recorder || !recorder->isRecording())
        return;
    // The counter is raised before the test, so counting from 0, frames 1, 3 and 5 are recorded
    // and 2 and 4 are skipped.
    if (++render.recorderFrames % 2 == 0)
        return;
    // Without memory the recording loses one frame, and no exception ends the render thread.
    auto* buffer = new (std::nothrow) uint8_t[kRecordedFrameBytes];
    if (!buffer)
        return;
    const bool read = context->readPixels(render.mainTexture.get(), buffer, kVideoMixWidth, kVideoMixHeight);
    // The recorder owns the buffer only after addVideoFrame returned true; after a failed read or
    // a refusal it is freed here.
    if (!read || !recorder->addVideoFrame(buffer, kVideoMixWidth, kVideoMixHeight, context->engine == 0 ? 1 : 0))
        delete[] buffer;
}

// Called before composing to compare and after composing to remember. Both renderers must exist.
StillMix stillMixNow(float scale)
{
    RenderState& render = state();
    Requests& asked = requests();
    StillMix now;
    now.output = render.mainTexture.get();
    now.shaderTexture = render.shaderTexture.get();
    for (int32_t deck = 0; deck < 2; ++deck) {
        now.sides[deck] = render.renderers[deck]->getTransitionTexture();
        now.effects[deck] = render.renderers[deck]->getEffectTexture();
        now.effectIndex[deck] = asked.effectIndex[deck].load();
        now.effectAmount[deck] = asked.effectAmount[deck].load();
    }
    now.crossfader = asked.crossfader.load();
    // Taken from the render state and not from the request, because this is the value the textures
    // really have.
    now.transitionValue = render.transitionValue;
    now.transitionIndex = asked.transitionIndex.load();
    now.scale = scale;
    return now;
}

// Nothing the mix shows moves: no deck shows a video, both decks have the first effect ("None"),
// no shader draws, no item or overlay shows or waits, nothing records, and the output textures
// need not be made again.
bool mixIsStill(const std::shared_ptr<ZBOverlayGraphicsShaderLayer>& shaderLayer, float scale)
{
    // Expects both renderers to exist and applyRequests to have run for this frame. One moving
    // part is enough for false.
    RenderState& render = state();
    Requests& asked = requests();
    Sources& shared = sources();
    for (int32_t deck = 0; deck < 2; ++deck) {
        const ZBVideoSourceRenderer& renderer = *render.renderers[deck];
        if (renderer.isRunning() || !renderer.isShowingPlaceholder() || asked.effectIndex[deck].load() != 0)
            return false;
    }
    // A missing output is never still, since there is no picture to keep; a missing shader texture
    // does not count against it.
    if (!fitsOutput(render.mainTexture, scale) || (render.shaderTexture && !fitsOutput(render.shaderTexture, scale)))
        return false;
    if (shaderLayer && !shaderLayer->isStill())
        return false;
    // Items that wait to be taken over must also end the stillness, because drawOwnItems runs only
    // in a composed frame.
    const bool ownItemsShown = asked.ownItemsEnabled.load() && render.ownCount > 0;
    if (ownItemsShown || asked.replaceRequest.load() || asked.pendingItems.load() != render.ownItems)
        return false;
    ZBOverlayGraphicsLayers* container = shared.container.load();
    // Without a container the frame has to run to its end, where makeContainerOnce is called.
    if (!container || !container->isStill())
        return false;
    ZBVideoRecorder* recorder = shared.recorder.load();
    // The recorder is fed from composed frames only, so a recording needs them even while the
    // picture stands still.
    return !recorder || !recorder->isRecording();
}

void drawWholeTarget(ZBRenderContext& context, ZBTexture* texture, float alpha, bool flip)
{
    context.drawTextureWithEffect(texture, 0, 0, 1, 1, 0, alpha, flip, true);
}

// Each renderer is stopped before it is deleted, and the running flag drops first so that
// IsVideoOutputActive no longer counts it. Forgetting the nodes makes handTexturesToSkin set them
// again for new renderers.
void deleteRenderers()
{
    RenderState& render = state();
    for (int32_t deck = 0; deck < 2; ++deck) {
        sources().rendererRunning[deck].store(false);
        if (render.renderers[deck])
            render.renderers[deck]->stop();
        render.renderers[deck].reset();
        render.deckNodes[deck] = nullptr;
        render.deckTextures[deck] = nullptr;
    }
    render.composedStill = false;
}

} // namespace

// ---- frame ---------------------------------------------------------------------------------------

void InitVideoSourceRenderers(const std::shared_ptr<ZBRenderContext>& context)
{
    // Called at the start of each frame, but does its work once: it returns as soon as deck 0 has
    // a renderer or while deck 0 has no source.
    RenderState& render = state();
    ZBAudioSource* deck0 = sources().decks[0].load();
    ZBAudioSource* deck1 = sources().decks[1].load();
    if (render.renderers[0] || !deck0)
        return;
    MIXLOG("InitVideoSourceRenderers");
    // The renderers are made as a pair, so one is not created while the other deck's source is
    // missing.
    if (!deck1 || !context)
        return;
    ZBAudioSource* decks[2] = {deck0, deck1};
    for (int32_t deck = 0; deck < 2; ++deck) {
        const ZBVideoRendererMaker& maker = rendererMaker();
        render.renderers[deck] = maker ? maker(deck, context->engine, decks[deck], onDeckVideoTexturesCreated)
                                       : std::make_unique<ZBVideoSourceRenderer>(deck, context->engine, decks[deck],
                                                                                 onDeckVideoTexturesCreated);
    }
    // Renderers exist again, so makeContainerOnce may make a container after an earlier close.
    sources().containerClosed.store(false);
}

void RenderVideoMix(double dt, const std::shared_ptr<ZBRenderContext>& context, ZBSkin* mainSkin)
{
    if (!mainSkin || !context)
        return;
    RenderState& render = state();
    Sources& shared = sources();
    InitVideoSourceRenderers(context);
    // Runs before composing, so textures made in this frame reach the skin's nodes at the next
    // one.
    handTexturesToSkin(*mainSkin);

    render.totalTime += dt;
    // A total of 314.20 goes on as about 0.04. One subtraction is enough as long as a single step
    // is shorter than the wrap.
    if (render.totalTime > kTotalTimeWrap)
        render.totalTime -= kTotalTimeWrap;

    // Without renderers the skin hand-over and the clock above still run, but nothing is composed.
    if (!render.renderers[0] || !render.renderers[1])
        return;
    for (int32_t deck = 0; deck < 2; ++deck) {
        render.renderers[deck]->update(context);
        // Published for IsVideoOutputActive, which must not touch the renderers themselves.
        shared.rendererRunning[deck].store(render.renderers[deck]->isRunning());
    }
    applyRequests();

    // A still mix composed once is kept: the output already holds this picture.
    const float scale = float(mainSkin->getScaleFactor());
    const std::shared_ptr<ZBOverlayGraphicsShaderLayer> shaderLayer = shared.shaderLayer.load();
    // Judged after update and applyRequests, so that a video that just started or a newly chosen
    // effect already counts.
    const bool still = mixIsStill(shaderLayer, scale);
    if (still && render.composedStill && render.composedFrom == stillMixNow(scale))
        return;
    // Cleared before any drawing, so that giving up the frame further down cannot leave a claim
    // about a picture that was not finished.
    render.composedStill = false;

    // Each deck's picture through its effect into its transition texture.
    for (auto& renderer : render.renderers) {
        ZBTexture* target = renderer->getTransitionTexture();
        if (!target)
            continue;
        context->setDrawToTexture(target, true);
        if (ZBTexture* effect = renderer->getEffectTexture()) {
            // The shader reads its times while drawing, so they are set before the draw.
            effect->setTimes(float(dt), float(render.totalTime));
            drawWholeTarget(*context, effect, 1, true);
        }
        context->setDrawToTexture(target, false);
    }

    // Can delete and remake the output, so the pointer to it is fetched only afterwards.
    prepareOutputTextures(context, *mainSkin);
    const float crossfader = float(requests().crossfader.load());
    // A crossfader at 0.25 gives deck 0 a share of 0.75 and deck 1 a share of 0.25.
    const float weights[2] = {1.0f - crossfader, crossfader};

    // The shader layer draws below the overlays unless it is on top (the container then has it).
    const bool shaderBelow = render.shaderTexture && shaderLayer && !shared.shadersOnTop.load();
    // The layer is drawn into its own texture before the output becomes the target, because that
    // texture is then used as a picture for one or both decks.
    if (shaderBelow) {
        context->setDrawToTexture(render.shaderTexture.get(), true);
        shaderLayer->render(dt, context, float(kVideoMixWidth), float(kVideoMixHeight));
        context->setDrawToTexture(render.shaderTexture.get(), false);
    }

    ZBTexture* output = render.mainTexture.get();
    // On a timeout nothing has been bound yet, so the frame can simply end; composedStill stays
    // false and the next frame composes again.
    if (!output || !output->acquireSync(nullptr, 0, kOutputSyncTimeoutMs))
        return;
    context->setDrawToTexture(output, true);

    // The crossfader has the last word: a value that applyRequests took from SetVideoTransitionMix
    // is brought back to it here, before the sides are drawn.
    if (std::fabs(render.transitionValue - crossfader) >= kTransitionStep)
        setTransitionMix(crossfader);

    for (int32_t deck = 0; deck < 2; ++deck) {
        ZBVideoSourceRenderer& renderer = *render.renderers[deck];
        if (ZBTexture* side = renderer.getTransitionTexture()) {
            // Each side gets the other deck's transition texture as its mask; the second argument
            // is true for deck 1 only.
            side->setMaskTexture(render.renderers[1 - deck]->getTransitionTexture(), deck != 0);
            // Drawn at full alpha for both decks, because the blend comes from the mix value in
            // the transition shaders and not from the weights.
            drawWholeTarget(*context, side, 1, false);
        }
        // The shader stands in for a deck without video, in the deck's share of the crossfader.
        if (shaderBelow && renderer.isShowingPlaceholder())
            drawWholeTarget(*context, render.shaderTexture.get(), weights[deck], false);
    }

    // Drawn after the decks and before the container, whose layers therefore cover these items.
    drawOwnItems(dt, context);

    if (ZBOverlayGraphicsLayers* container = shared.container.load())
        container->render(dt, context, float(kVideoMixWidth), float(kVideoMixHeight));
    else
        makeContainerOnce();   // drawn from the next frame on

    // Comes after all the drawing, so the recording contains the overlays, and before the release,
    // while the output is still held.
    feedRecorder(context);

    // The output stops being a drawing target before its sync is released to another user.
    context->setDrawToTexture(output, false);
    output->releaseSync(nullptr, 0);
    // The inputs are read again here, since composing may have made new textures or moved the
    // transition value since the check at the start.
    render.composedStill = still;
    render.composedFrom = stillMixNow(scale);
}

// Takes down what the mix owns when the window goes. The renderers go first and the output last
// but for the shader texture; sources and requests stay, so that a later frame can start again.
void DeinitVideoSourceRenderers()
{
    MIXLOG("DeinitVideoSourceRenderers");
    RenderState& render = state();
    Sources& shared = sources();
    deleteRenderers();
    // Set before the container is taken out, so that a later call of makeContainerOnce returns
    // null and does not make a new one.
    shared.containerClosed.store(true);
    delete shared.container.exchange(nullptr);
    // The layers belong to the application, which may still be reaching them from the GUI thread:
    // the mix only lets go of its reference.
    if (!shared.shadersOnTop.load())
        shared.shaderLayer.store(nullptr);
    releaseMainTexture();
    render.shaderTexture.reset();
    // Forgotten so that the next skin's preview node counts as new.
    render.previewNode = nullptr;
    render.previewTexture = nullptr;
}

// ---- device loss ----------------------------------------------------------------------------------

void releaseVideoMixTextures()
{
    // Deletes the textures but keeps the renderers, the layers and the requests, from which the
    // next frames build everything again.
    RenderState& render = state();
    for (auto& renderer : render.renderers)
        if (renderer)
            renderer->releaseTextures();
    releaseMainTexture();
    render.shaderTexture.reset();
    if (ZBOverlayGraphicsLayers* container = sources().container.load())
        container->resetAllGraphicsResourcesInUse();
    if (const auto layer = sources().shaderLayer.load())
        layer->resetAllGraphicsResourcesInUse();
    // The own items keep their texture counts: their next draw makes the textures again.
    for (int32_t n = 0; n < render.ownCount; ++n)
        for (ZBTexture*& texture : render.ownItems[n].textures) {
            // The item lives on and is drawn again, so the pointer must become null and not stay
            // on the deleted texture.
            delete texture;
            texture = nullptr;
        }
}

// Only the deck renderers are told; the output textures are left to prepareOutputTextures.
void restoreVideoMixTextures()
{
    for (auto& renderer : state().renderers)
        if (renderer)
            renderer->restoreTextures();
}

// ---- effects and transitions --------------------------------------------------------------------

void onDeckVideoTexturesCreated(ZBVideoSourceRenderer* renderer)
{
    // New textures come without the chosen effect and transition, so a kept picture no longer
    // stands for them.
    state().composedStill = false;
    const int32_t deck = renderer ? renderer->getSourceIndex() : -1;
    // A call made while the renderer is still being constructed is ignored too, as the slot does
    // not hold it yet.
    if (!validDeck(deck) || state().renderers[deck].get() != renderer)
        return;
    // Passing the renderer's own api keeps shaderApiFor from reporting a mismatch.
    applyDeckEffect(renderer->getRenderApi(), deck, requests().effectIndex[deck].load());
    applyDeckTransition(renderer->getRenderApi(), deck, requests().transitionIndex.load());
}

// Puts the transition's shader for this deck's side and the current mix value on its transition
// texture. With an unknown api or index the shader stays and only the value is set.
void applyDeckTransition(int32_t api, int32_t deck, int32_t transitionIndex)
{
    ZBVideoSourceRenderer* renderer = validDeck(deck) ? state().renderers[deck].get() : nullptr;
    ZBTexture* texture = renderer ? renderer->getTransitionTexture() : nullptr;
    if (!texture) {
        // A renderer whose textures cannot be made asks again every frame.
        ZBLOG_LIMITED("error: transition texture not available for deck %d", deck);
        return;
    }
    if (knownApi(api)) {
        // Deck 0 is side A. GLSL has a text of its own for each side, while the HLSL text is the
        // same for both and the entry name picks the side.
        const bool sideA = deck == 0;
        const char* source = shaderApiFor(api, *renderer) == 0 ? getVideoTransitionShaderGLSL(transitionIndex, sideA)
                                                                : getVideoTransitionShaderHLSL(transitionIndex);
        if (source)
            texture->setShaderEffect(source, sideA ? "mix_a" : "mix_b");
    }
    texture->setMix(state().transitionValue);
}

// Stored as given, without clamping; the deck weights add up sensibly only for 0 to 1.
void SetVideoCrossfader(float position)
{
    requests().crossfader.store(double(position));
}

float GetVideoCrossfader()
{
    return float(requests().crossfader.load());
}

// Asking for the index already set does nothing, even with another api, unless force is not 0.
void SetVideoEffect(int32_t api, int32_t deck, int32_t effectIndex, int32_t force)
{
    if (!validDeck(deck))
        return;
    Requests& asked = requests();
    if (!force && asked.effectIndex[deck].load() == effectIndex)
        return;
    asked.effectIndex[deck].store(effectIndex);
    asked.effectApi[deck].store(api);
    asked.effectPending[deck].store(true, std::memory_order_release);
}

// The same index again is ignored, and there is no force here; new textures get the transition
// through onDeckVideoTexturesCreated.
void SetVideoTransition(int32_t api, int32_t transitionIndex)
{
    Requests& asked = requests();
    if (asked.transitionIndex.load() == transitionIndex)
        return;
    asked.transitionIndex.store(transitionIndex);
    asked.transitionApi.store(api);
    asked.transitionPending.store(true, std::memory_order_release);
}

void SetVideoEffectAmount(int32_t, int32_t deck, float amount)
{
    if (!validDeck(deck))
        return;
    // Kept beyond this request: an effect chosen later on the deck starts with the same amount.
    requests().effectAmount[deck].store(amount);
    requests().amountPending[deck].store(true, std::memory_order_release);
}

void SetVideoTransitionMix(float value)
{
    requests().transitionMix.store(value);
    requests().transitionMixPending.store(true, std::memory_order_release);
}

void SetVideoOverlayItems(ZBOverlayItem* items, int32_t count, int32_t replace)
{
    Requests& asked = requests();
    // The count goes in before the pointer, since the pointer is what the render thread looks at
    // first. A null array counts as empty whatever the count says.
    asked.pendingCount.store(items ? count : 0);
    asked.pendingItems.store(items, std::memory_order_release);
    asked.replaceRequest.store(replace != 0);
}

void SetVideoOverlayItemsEnabled(int32_t enabled)
{
    requests().ownItemsEnabled.store(enabled != 0);
}

// Tells what the render thread has taken over, so a newly set array shows only after the next
// composed frame.
int32_t GetVideoOverlayItemCount()
{
    return requests().ownCount.load();
}

// ---- names and queries ------------------------------------------------------------------------

namespace {

// Gives an empty string for an unknown api or index. The caller's buffer must hold the longest
// name with its zero, which is nine bytes for "ZoomBlur" or "Pixelate".
void copyName(const char* const* names, int32_t count, int32_t api, int32_t index, char* dst)
{
    if (!dst)
        return;
    dst[0] = 0;
    if (knownApi(api) && index >= 0 && index < count)
        std::strcpy(dst, names[index]);
}

} // namespace

void GetVideoEffectName(int32_t api, int32_t index, char* dst)
{
    copyName(kEffectNames, kVideoEffectCount, api, index, dst);
}

void GetVideoTransitionName(int32_t api, int32_t index, char* dst)
{
    copyName(kTransitionNames, kVideoTransitionCount, api, index, dst);
}

// An unknown api gives 0, so a loop over the names does not run at all.
int32_t GetVideoEffectCount(int32_t api)
{
    return knownApi(api) ? kVideoEffectCount : 0;
}

int32_t GetVideoTransitionCount(int32_t api)
{
    return knownApi(api) ? kVideoTransitionCount : 0;
}

// Looks only at the deck the crossfader leans to. That deck must have a source with some length
// and be playing, and then either its renderer runs or a shader stands in for the picture.
bool IsVideoOutputActive()
{
    Sources& shared = sources();
    // The middle belongs to deck 1: 0.49 asks deck 0, 0.5 asks deck 1.
    const int32_t deck = requests().crossfader.load() < 0.5 ? 0 : 1;
    ZBAudioSource* source = shared.decks[deck].load();
    if (!source || source->getLengthSamples() <= 0 || !shared.isDeckPlaying || !shared.isDeckPlaying(deck))
        return false;
    if (shared.rendererRunning[deck].load())
        return true;
    const auto layer = shared.shaderLayer.load();
    // A current shader of -1 means that none is chosen.
    return layer && layer->getCurrentShader() != -1;
}

// The first call makes the container, even before a frame was drawn. Null after the renderers were
// taken down, until they exist again.
ZBOverlayGraphicsLayers* GetOverlayGraphicsLayers()
{
    return makeContainerOnce();
}

// Reads the render state without a lock, so it belongs on the render thread. The texture stays the
// renderer's own.
ZBTexture* GetDeckVideoTexture(int32_t deck, bool transitionSide)
{
    ZBVideoSourceRenderer* renderer = validDeck(deck) ? state().renderers[deck].get() : nullptr;
    if (!renderer)
        return nullptr;
    return transitionSide ? renderer->getTransitionTexture() : renderer->getEffectTexture();
}

// ---- hand-over and seams --------------------------------------------------------------------------

void setVideoMixDecks(ZBAudioSource* deck0, ZBAudioSource* deck1, std::function<bool(int32_t deck)> isDeckPlaying)
{
    // The sources are stored last, because the next frame may make renderers from them. Renderers
    // that already exist keep the source they were made with.
    Sources& shared = sources();
    shared.isDeckPlaying = std::move(isDeckPlaying);
    shared.decks[0].store(deck0);
    shared.decks[1].store(deck1);
}

// The mix does not own the recorder: it must stay alive while it is set, and null ends the
// feeding.
void setVideoMixRecorder(ZBVideoRecorder* recorder)
{
    sources().recorder.store(recorder);
}

void setVideoMixShaderLayer(std::shared_ptr<ZBOverlayGraphicsShaderLayer> layer, bool onTop)
{
    // Stored before the layer, so that a frame that sees the new layer also knows where it
    // belongs.
    sources().shadersOnTop.store(onTop);
    sources().shaderLayer.store(std::move(layer));
}

// Takes effect only for renderers made afterwards.
void setVideoRendererMaker(ZBVideoRendererMaker maker)
{
    rendererMaker() = std::move(maker);
}

// Copies plain pointers out of the render thread's state without a lock; they hold only until the
// next release.
ZBVideoMixProbe probeVideoMix()
{
    RenderState& render = state();
    ZBVideoMixProbe probe;
    probe.mainTexture = render.mainTexture.get();
    probe.shaderTexture = render.shaderTexture.get();
    probe.container = sources().container.load();
    probe.renderers[0] = render.renderers[0].get();
    probe.renderers[1] = render.renderers[1].get();
    probe.totalTime = render.totalTime;
    probe.transitionValue = render.transitionValue;
    probe.transitionIndex = requests().transitionIndex.load();
    probe.effectIndex[0] = requests().effectIndex[0].load();
    probe.effectIndex[1] = requests().effectIndex[1].load();
    probe.recorderFrames = render.recorderFrames;
    return probe;
}

void resetVideoMix()
{
    // Renderers and textures are taken down in order before the state is overwritten below, so
    // that the published output is cleared before its texture goes.
    deleteRenderers();
    delete sources().container.exchange(nullptr);
    releaseMainTexture();
    RenderState& render = state();
    render.shaderTexture.reset();
    render = RenderState();
    Requests& asked = requests();
    asked.crossfader.store(0.5);
    for (int32_t deck = 0; deck < 2; ++deck) {
        asked.effectIndex[deck].store(0);
        asked.effectApi[deck].store(1);
        asked.effectPending[deck].store(false);
        asked.effectAmount[deck].store(1.0f);
        asked.amountPending[deck].store(false);
    }
    asked.transitionIndex.store(0);
    asked.transitionApi.store(1);
    asked.transitionPending.store(false);
    // The transitionMix value itself may stay, since it is read only when this flag is set.
    asked.transitionMixPending.store(false);
    asked.pendingItems.store(nullptr);
    asked.pendingCount.store(0);
    asked.replaceRequest.store(false);
    asked.ownItemsEnabled.store(true);
    asked.ownCount.store(0);
    Sources& shared = sources();
    shared.containerClosed.store(false);
    shared.shaderLayer.store(nullptr);
    shared.shadersOnTop.store(false);
    shared.recorder.store(nullptr);
    // Clears both sources, so the next frame makes no renderers until decks are handed over again.
    setVideoMixDecks(nullptr, nullptr, nullptr);
    rendererMaker() = nullptr;
}
