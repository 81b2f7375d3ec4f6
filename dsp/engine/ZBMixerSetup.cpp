/*
 * Registers the desk's sources with the mixer and then sets levels, steps and crossfader sides
 * through the indexes it got back. The order of the add calls fixes each source's place, so a new
 * source must not be put between them.
 */
#include "dsp/engine/ZBMixerSetup.h"

#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBMixerChannel.h"

bool setUpMixer(ZBMixer& mixer, const ZBMixerSources& sources)
{
    bool complete = true;
    auto add = [&](ZBAudioSource* source) {
        const int index = mixer.addSource(source);
        // One failure is remembered while the later sources are still added.
        complete = complete && index >= 0;
        return index;
    };
    const int deckA = add(sources.decks[0]);
    const int deckB = add(sources.decks[1]);
    const int preListen = add(sources.preListen);
    const int filler = add(sources.filler);
    for (ZBAudioSource* sampler : sources.samplers) {
        const int index = add(sampler);
        mixer.setSourceOption(index, 1);
        mixer.setSourceVolume(index, 127);
        mixer.setSourceCueLevel(index, 110);
    }
    // A desk without a microphone still counts as complete. The call stands first so that an
    // earlier failure does not skip it.
    if (sources.microphone != nullptr)
        complete = mixer.setMicChannel(sources.microphone) && complete;
    mixer.setMasterChannel(sources.master);

    mixer.setSourceOption(preListen, 1);
    mixer.setSourceCueLevel(preListen, 127);
    mixer.setSourceCueLevel(filler, 0);
    mixer.setVolumeSteps(128);
    mixer.setCrossfaderSteps(128);
    mixer.setCrossfaderCurve(50, false);
    mixer.setCrossfaderAssign(0, deckA);
    mixer.setCrossfaderAssign(1, deckB);
    mixer.setSourceVolume(deckA, 127);
    mixer.setSourceVolume(deckB, 127);
    return complete;
}
