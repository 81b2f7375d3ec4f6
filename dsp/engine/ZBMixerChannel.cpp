/*
 * Passes audio blocks from a wrapped source through a chain of effects, and answers questions
 * about position, length and tempo by asking that source. render() first takes over a source left
 * in pendingSource, lets it fill the block, then runs the slots in index order and the inserts
 * over the same buffer. The setters look effects up through effectAt(), which gives null for an
 * empty or out-of-range slot, so on a plain channel they do nothing. A channel built while no
 * registry exists works the same but is not listed.
 */
#include "dsp/engine/ZBMixerChannel.h"

#include <cmath>
#include <cstring>

#include "dsp/effects/CEffectAmplitudes.h"
#include "dsp/effects/CEffectBeatSplice.h"
#include "dsp/effects/CEffectBitCrusher.h"
#include "dsp/effects/CEffectCutoffFilter.h"
#include "dsp/effects/CEffectEqualizerIIR.h"
#include "dsp/effects/CEffectFlangers.h"
#include "dsp/effects/CEffectPhaser.h"
#include "dsp/effects/CEffectPlateReverb.h"
#include "dsp/effects/CEffectReverbs.h"

namespace {

std::unique_ptr<ZBLockedList> registry;

// Effect parameters count in thousandths: 0.7 becomes 700, and the getters divide by 1000 again.
// Rounding keeps a product that lands just below a whole number from losing a step. The range is
// not checked here.
int toParameter(float value) { return static_cast<int>(std::lrintf(value * 1000.0f)); }

} // namespace

void createMixerChannelRegistry()
{
    // A second call keeps the existing list, and with it the channels already entered.
    if (!registry)
        registry = std::make_unique<ZBLockedList>();
}

void destroyMixerChannelRegistry() { registry.reset(); }

ZBLockedList* getMixerChannelRegistry() { return registry.get(); }

ZBMixerChannel::ZBMixerChannel(ZBAudioSource* wrapped, void* ownerContext, bool plainChannel)
    : inserts(std::make_unique<ZBLockedList>()), plain(plainChannel), source(wrapped), owner(ownerContext)
{
    if (!plain) {
        // A negative variant means that parameter 0 is left as the effect's constructor set it.
        auto build = [&](int slot, std::unique_ptr<CEffect> effect, int variant) {
            if (variant >= 0)
                effect->setParameter(0, variant);
            slots[static_cast<size_t>(slot)] = std::move(effect);
        };
        build(0, std::make_unique<CEffectAmplitudes>(owner, this), 0);
        build(1, std::make_unique<CEffectAmplitudes>(owner, this), 1);
        build(2, std::make_unique<CEffectFlangers>(owner, this), 5);
        // Slots 3 to 7 take variants 0 to 4; variant 5 sits in front of them in slot 2. Slots 12
        // to 14 and 20 to 31 stay empty.
        for (int variant = 0; variant <= 4; ++variant)
            build(3 + variant, std::make_unique<CEffectFlangers>(owner, this), variant);
        build(8, std::make_unique<CEffectPlateReverb>(owner, this), -1);
        build(9, std::make_unique<CEffectReverbs>(owner, this), 1);
        build(10, std::make_unique<CEffectPhaser>(owner, this), -1);
        build(kEqualizerSlot, std::make_unique<CEffectEqualizerIIR>(owner, this), -1);
        slots[kEqualizerSlot]->start();
        build(15, std::make_unique<CEffectBitCrusher>(owner, this), 0);
        build(16, std::make_unique<CEffectBeatSplice>(owner, this), -1);
        for (const auto& [slot, type] : {std::pair{17, 1}, std::pair{18, 2}, std::pair{kFilterKnobSlot, 0}}) {
            auto filter = std::make_unique<CEffectCutoffFilter>(owner, this);
            filter->setParameter(10, type);
            // The two fixed cutoff filters get parameter 0 set to 0 here; the filter knob's slot
            // keeps its own starting value.
            if (slot != kFilterKnobSlot)
                filter->setParameter(0, 0);
            build(slot, std::move(filter), -1);
        }
        slots[kFilterKnobSlot]->start();
        // Runs after all slots are built, so it also mutes the filter knob's slot, which was
        // started just above. The equalizer is left out because its bands have to act on the whole
        // signal.
        for (int slot = 0; slot < kSlotCount; ++slot)
            if (slots[static_cast<size_t>(slot)] && slot != kEqualizerSlot)
                slots[static_cast<size_t>(slot)]->setMix(0.0f);
    }
    // Entered last, when the slots are filled, so whoever walks the registry finds a fully built
    // channel.
    if (ZBLockedList* channels = getMixerChannelRegistry())
        channels->insert(this, -1, -1, -1);
}

ZBMixerChannel::~ZBMixerChannel()
{
    // Leaves the registry before anything is torn down, so the list does not lead to a channel
    // whose effects are already gone.
    if (ZBLockedList* channels = getMixerChannelRegistry())
        channels->removeAt(channels->indexOf(this));
    for (auto& effect : slots)
        effect.reset();
    // The insert list holds bare pointers and the channel owns the effects behind them, so they
    // are deleted here one by one. The caller of getInsertList() must not delete an effect that is
    // still in the list.
    void* pointer = nullptr;
    int a = 0, b = 0;
    inserts->beginWalk(false);
    while (inserts->next(pointer, a, b, false))
        delete static_cast<CEffect*>(pointer);
    inserts->endWalk(false);
}

void ZBMixerChannel::playPause(bool play)
{
    // The pointer is loaded once into a local, here and in the getters below, because the audio
    // thread may swap the source between a null check and the call.
    if (ZBAudioSource* wrapped = source.load(std::memory_order_acquire))
        wrapped->playPause(play);
}

bool ZBMixerChannel::isLoaded()
{
    ZBAudioSource* wrapped = source.load(std::memory_order_acquire);
    return wrapped != nullptr && wrapped->isLoaded();
}

double ZBMixerChannel::getPosition()
{
    ZBAudioSource* wrapped = source.load(std::memory_order_acquire);
    return wrapped != nullptr ? wrapped->getPosition() : 0.0;
}

int ZBMixerChannel::getLengthSamples()
{
    ZBAudioSource* wrapped = source.load(std::memory_order_acquire);
    return wrapped != nullptr ? wrapped->getLengthSamples() : -1;
}

double ZBMixerChannel::getLengthSeconds()
{
    ZBAudioSource* wrapped = source.load(std::memory_order_acquire);
    return wrapped != nullptr ? wrapped->getLengthSeconds() : 0.0;
}

double ZBMixerChannel::getBpm()
{
    ZBAudioSource* wrapped = source.load(std::memory_order_acquire);
    return wrapped != nullptr ? wrapped->getBpm() : 0.0;
}

bool ZBMixerChannel::getBeatInfo(double position, int& section, int& bar, int& beat, double& barPhase,
                                 double& beatPhase, double& bpm, double& barLength, double& beatLength)
{
    ZBAudioSource* wrapped = source.load(std::memory_order_acquire);
    return wrapped != nullptr
        && wrapped->getBeatInfo(position, section, bar, beat, barPhase, beatPhase, bpm, barLength, beatLength);
}

void ZBMixerChannel::syncPhase(int pass)
{
    if (ZBAudioSource* wrapped = source.load(std::memory_order_acquire))
        wrapped->syncPhase(pass);
}

// Only the latest source handed over before a block is taken. Null stands for "nothing pending",
// so passing null leaves the current source in place.
void ZBMixerChannel::setPendingSource(ZBAudioSource* newSource) { pendingSource.store(newSource, std::memory_order_release); }

void ZBMixerChannel::render(float* out, int frameCount)
{
    // The exchange takes the pending source and clears it in one step, so a source handed over at
    // the same moment is either used now or kept for the next block.
    if (ZBAudioSource* pending = pendingSource.exchange(nullptr, std::memory_order_acq_rel))
        source.store(pending, std::memory_order_release);
    // Relaxed is enough, as after construction this thread alone writes source. Without a source
    // the buffer is not cleared: the effects work on what the caller put into it.
    if (ZBAudioSource* wrapped = source.load(std::memory_order_relaxed))
        wrapped->render(out, frameCount);

    const float bpm = blockTempo();
    // Covers both channels of the interleaved block. The offset is far above the denormal range,
    // which starts near 1.2e-38, and too small to change a sample of ordinary level.
    for (int i = 0; i < 2 * frameCount; ++i)
        out[i] += 1e-25f;
    // Each effect works in place on the output of the one before, so a slot's number also decides
    // its place in the chain.
    for (const auto& effect : slots) {
        if (!effect)
            continue;
        if (effect->hasDryWet())
            effect->processMix(out, frameCount, bpm);
        else
            effect->processByAmount(out, frameCount, bpm);
    }
    // The audio thread never waits: while another thread edits the inserts, this block skips them.
    if (inserts->tryBeginWalk()) {
        void* pointer = nullptr;
        int a = 0, b = 0;
        while (inserts->next(pointer, a, b, false))
            static_cast<CEffect*>(pointer)->processMix(out, frameCount, bpm);
        inserts->endWalk(false);
    }
}

CEffect* ZBMixerChannel::getEffect(int slot) const { return effectAt(slot); }

void ZBMixerChannel::setEffectOn(int slot, bool on, bool byAmount)
{
    CEffect* effect = effectAt(slot);
    if (effect == nullptr)
        return;
    // An effect without a dry/wet mix is started or stopped even when byAmount is set.
    if (byAmount && effect->hasDryWet())
        effect->setMix(on ? 1.0f : 0.0f);
    else if (on)
        effect->start();
    else
        effect->stop();
}

void ZBMixerChannel::setEffectAmount(int slot, float amount)
{
    CEffect* effect = effectAt(slot);
    if (effect == nullptr)
        return;
    // Without a dry/wet mix, parameter 0 serves as the amount: 0.35 is sent as 350.
    // getEffectAmount() makes the same choice, so both speak of the same value.
    if (effect->hasDryWet())
        effect->setMix(amount);
    else
        effect->setParameter(0, toParameter(amount));
}

float ZBMixerChannel::getEffectAmount(int slot)
{
    CEffect* effect = effectAt(slot);
    if (effect == nullptr)
        return 0.0f;
    return effect->hasDryWet() ? effect->getMix() : static_cast<float>(effect->getParameter(0)) / 1000.0f;
}

// Which parameter the first knob turns on each slot; -1 where there is none.
int ZBMixerChannel::param1Index(int slot) const
{
    switch (slot) {
    // Slots 2, 3 and 5 hold flangers too but have no first knob. They fall to the default with the
    // equalizer, the bit crusher and the beat splice: the setter ignores them and the getter reads
    // 0.
    case 0: case 1: case 4: case 6: case 7: case 8: case 9: case 17: case 18: case 19: return 1;
    case 10: return 0;
    default: return -1;
    }
}

void ZBMixerChannel::setEffectParam1(int slot, float value)
{
    CEffect* effect = effectAt(slot);
    const int index = param1Index(slot);
    if (effect != nullptr && index >= 0)
        effect->setParameter(index, toParameter(value));
}

float ZBMixerChannel::getEffectParam1(int slot)
{
    CEffect* effect = effectAt(slot);
    const int index = param1Index(slot);
    return effect != nullptr && index >= 0 ? static_cast<float>(effect->getParameter(index)) / 1000.0f : 0.0f;
}

// The setter and the getter share this test. On these slots the second knob is parameter 2, next
// to the first knob's parameter 1.
static bool hasSecondKnob(int slot) { return slot == 4 || slot == 6 || slot == 8 || slot == 9; }

void ZBMixerChannel::setEffectParam2(int slot, float value)
{
    CEffect* effect = effectAt(slot);
    if (effect != nullptr && hasSecondKnob(slot))
        effect->setParameter(2, toParameter(value));
}

float ZBMixerChannel::getEffectParam2(int slot)
{
    CEffect* effect = effectAt(slot);
    return effect != nullptr && hasSecondKnob(slot) ? static_cast<float>(effect->getParameter(2)) / 1000.0f : 0.0f;
}

bool ZBMixerChannel::getEffectParamText(int slot, int parameter, char* text, bool withBlank)
{
    CEffect* effect = effectAt(slot);
    if (effect == nullptr || text == nullptr)
        return false;
    char name[128] = {};
    char unit[128] = {};
    // The value goes straight into the caller's buffer and the unit into a local one, so that the
    // blank can be put between them. The name is filled in by the same call and dropped.
    if (effect->getParameterText(parameter, name, text, unit) != 0) {
        if (withBlank)
            std::strcat(text, " ");
        std::strcat(text, unit);
    }
    return false;
}

CEffect* ZBMixerChannel::equalizer()
{
    CEffect* eq = effectAt(kEqualizerSlot);
    // setEffectOn() can stop this slot; the next gain or kill change starts it again. Null on a
    // plain channel.
    if (eq != nullptr && !eq->isRunning())
        eq->start();
    return eq;
}

// The equalizer numbers its bands 1..3; the channel's callers number them 0..2.
void ZBMixerChannel::setEqGain(int band, float dB)
{
    CEffect* eq = equalizer();
    if (eq == nullptr || band < 0 || band > 2)
        return;
    // The gain is remembered even while the band is killed, but not sent, as that would bring the
    // band back. setEqKill() applies it on release.
    eqGainDb[band].store(dB, std::memory_order_relaxed);
    if (eqKill[band].load(std::memory_order_relaxed) == 0)
        eq->setParameter(band + 1, static_cast<int>(std::lrintf(dB)));
}

void ZBMixerChannel::setEqKill(int band, bool on)
{
    CEffect* eq = equalizer();
    if (eq == nullptr || band < 0 || band > 2)
        return;
    eqKill[band].store(on ? 1 : 0, std::memory_order_relaxed);
    // Releasing the kill sends the last gain, rounded to whole decibels: after setEqGain(0, 6.4)
    // parameter 1 goes back to 6.
    eq->setParameter(band + 1, on ? -40 : static_cast<int>(std::lrintf(eqGainDb[band].load(std::memory_order_relaxed))));
}

float ZBMixerChannel::getEqGain(int band)
{
    // Uses effectAt() rather than equalizer(), so that reading a gain does not start a stopped
    // equalizer. The gain comes back unrounded, 6.4 and not 6.
    if (effectAt(kEqualizerSlot) == nullptr || band < 0 || band > 2)
        return 0.0f;
    return eqKill[band].load(std::memory_order_relaxed) != 0 ? -90.0f : eqGainDb[band].load(std::memory_order_relaxed);
}
