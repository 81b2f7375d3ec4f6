#include "main_dj/VideoMixConnection.h"

#include "dsp/engine/CSoundSource.h"
#include "main_dj/EngineGlobals.h"
#include "main_dj/VideoControls.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"
#include "opengl_directx/ZBVideoMix.h"

void connectVideoMix()
{
    setVideoMixDecks(deckPlayers[0], deckPlayers[1], [](int32_t deck) {
        CSoundSource* player = deck == 0 || deck == 1 ? deckPlayers[deck] : nullptr;
        return player && player->isPlaying();
    });
    setVideoMixRecorder(videoRecorder);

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
    setVideoMixShaderLayer(nullptr, false);
    setVideoMixRecorder(nullptr);
    setVideoMixDecks(nullptr, nullptr, nullptr);
    resetVideoMixLink();
}
