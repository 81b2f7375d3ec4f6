#include "main_dj/shell/EngineHooks.h"

#include "codecs/ZBAudioBroadcast.h"
#include "codecs/ZBVideoRecorder.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBSamplerPlayer.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "main_dj/mixer/Automix.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/lists/KeyAnalysisQueue.h"
#include "main_dj/video/VideoControls.h"

namespace {
// Steps after which a wheel scratch that the jog wheel no longer holds is ended.
constexpr int kScratchReleaseSteps = 7;
}  // namespace

// Every consumer only copies the block into a ring of its own: nothing here allocates, locks or
// logs. The consumers live from before the tap is installed until after it is removed.
int audioOutputCallback(float* master, int frames, int, void* user)
{
    auto* recorder = static_cast<ZBVideoRecorder*>(user);
    if (recorder && recorder->isRecording())
        recorder->writeAudio(master, frames);
    if (ZBAudioBroadcast* broadcast = audioBroadcast)
        broadcast->write(master, frames);
    writeSamplerRecordings(master, frames);
    pushAudioToShaderLayer(master, frames);
    return frames;
}

ZBList* createDatabaseList(const ZBString& name, int type, int subtype, void* browser)
{
    auto* node = static_cast<ZBNodeBrowser*>(browser);
    return node ? node->getOrCreateList(name, type, subtype) : nullptr;
}

void nextMixZoneTrackCallback(char* path, int capacity, float& gainDb, double& startSeconds, double& endSeconds,
                              ZBSimpleMixZone&)
{
    writeNextAutomixPath(path, capacity);
    gainDb = 0;
    startSeconds = 0;
    endSeconds = -1.0;
}

bool scratchThreadTick(void*)
{
    for (int deck = 0; deck < 2; ++deck)
        if (CSoundSource* player = deckPlayers[deck])
            player->updateScratch(kScratchReleaseSteps);
    return true;
}

bool analyzeThreadTick(void*)
{
    if (mainWindow)
        processKeyAnalysisQueue();
    return true;
}
