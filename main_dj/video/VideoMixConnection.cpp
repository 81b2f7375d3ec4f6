#include "main_dj/video/VideoMixConnection.h"

#include "dsp/engine/CSoundSource.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/video/VideoControls.h"
#include "opengl_directx/ZBOverlayGraphicsLayers.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "opengl_directx/ZBVideoMix.h"

void connectVideoMix()
{
    setVideoMixDecks(deckPlayers[0], deckPlayers[1], [](int32_t deck) {
        CSoundSource* player = deck == 0 || deck == 1 ? deckPlayers[deck] : nullptr;
        return player && player->isPlaying();
    });
    setVideoMixRecorder(videoRecorder);

    // Only a window with a render thread runs the mix; a headless one keeps the controls' own
    // container, whose lists are taken without a frame.
    if (!dynamic_cast<ZBRenderWindow*>(mainWindow))
        return;
    ZBVideoMixLink& link = videoMixLink();
    link.setVideoEffect = SetVideoEffect;
    link.setVideoTransition = SetVideoTransition;
    link.overlayGraphicsLayers = GetOverlayGraphicsLayers;
    link.isVideoOutputActive = IsVideoOutputActive;
    // The mix holds the layer through its own reference, so the render thread never draws a layer
    // the GUI thread has let go of.
    link.setShaderLayer = [](ZBOverlayGraphicsShaderLayer* layer, bool onTop) {
        setVideoMixShaderLayer(layer && layer == shaderOverlayLayer.get() ? shaderOverlayLayer : nullptr, onTop);
    };
}

void disconnectVideoMix()
{
    // The layers belong to the video controls, which have let them go.
    if (ZBOverlayGraphicsLayers* container = GetOverlayGraphicsLayers())
        container->removeAllLayers();
    setVideoMixShaderLayer(nullptr, false);
    setVideoMixRecorder(nullptr);
    setVideoMixDecks(nullptr, nullptr, nullptr);
    resetVideoMixLink();
}
