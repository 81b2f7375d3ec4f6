/*
 * Mixes the sources, the microphone and the headphone signal block by block, and runs the timed
 * automatic crossfade. Setters turn fader positions into linear gains and store them in atomics,
 * so the rendering code reads finished numbers and computes no curves. render and renderOutputs
 * are two alternative paths for a block: both sync and render the sources, meter them before their
 * gains, glide to new gains, add the microphone and finish with the master channel, balance and
 * output mode. The automix part is driven by tickAutomix and reports its position through a
 * callback; it does not set the crossfader itself.
 */
#include "dsp/engine/ZBMixer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "common/ZBTextUtils.h"
#include "dsp/effects/ZBVectorOps.h"
#include "dsp/engine/ZBAudioSource.h"
#include "dsp/engine/ZBLevelMath.h"
#include "dsp/engine/ZBMixerChannel.h"

namespace {

// Lies above the -320 dB that the curves use for their bottom step, so that step becomes a gain of
// exactly 0 when no offset raises it.
constexpr float kSilentDb = -318.8f;
constexpr float kTalkOverGain = 0.25118864f; // 10^-0.6: -12 dB under the microphone
constexpr float kBypassMasterShare = 0.75f;

float dbToGain(float dB) { return dB <= kSilentDb ? 0.0f : std::pow(10.0f, dB / 20.0f); }

// Enough for gains and flags that stand alone. The source count and the channel pointers, which
// announce other memory, are stored with release and loaded with acquire instead.
constexpr auto relaxed = std::memory_order_relaxed;

} // namespace

// --- Level meters -------------------------------------------------------------------------------

void ZBMixer::LevelMeter::beginBlock()
{
    // The plain load comes first so that a block without a pending request avoids the costlier
    // exchange. The count restarts at 1, which keeps the divisor of the mean above zero.
    if (resetRequested.load(relaxed) && resetRequested.exchange(false, std::memory_order_acquire)) {
        sumLeft = 0;
        sumRight = 0;
        count = 1;
    }
}

void ZBMixer::LevelMeter::add(float left, float right)
{
    // The small constant keeps the sum of a silent block above zero and out of the denormal range;
    // pure silence then reads about -250 dB once meterRead has halved the logarithm.
    sumLeft += left * left + 1e-25f;
    sumRight += right * right + 1e-25f;
    // A meter nobody reads (a source without a display, the headphones) would sum for hours:
    // the float sums would stop growing and the count overflow. Halving both keeps the mean, with
    // the recent audio weighing more.
    if (++count >= kMaxMeterFrames) {
        sumLeft *= 0.5f;
        sumRight *= 0.5f;
        count /= 2;
    }
}

void ZBMixer::LevelMeter::addBlock(const float* block, int frames)
{
    for (int i = 0; i < frames; ++i)
        add(block[2 * i], block[2 * i + 1]);
}

// A sequence count around the three values lets a reader see one block's sums whole; only the
// reader ever retries, the audio thread never waits.
void ZBMixer::LevelMeter::publish()
{
    // The sequence is odd while the three values change and even when they belong together. A
    // plain load and store will do because the audio thread is the one writer; the fence keeps the
    // new values from becoming visible ahead of the odd number.
    const uint32_t s = sequence.load(relaxed);
    sequence.store(s + 1, relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    publishedLeft.store(sumLeft, relaxed);
    publishedRight.store(sumRight, relaxed);
    publishedCount.store(count, relaxed);
    sequence.store(s + 2, std::memory_order_release);
}

void ZBMixer::LevelMeter::read(float& left, float& right, int& frames)
{
    for (;;) {
        const uint32_t before = sequence.load(std::memory_order_acquire);
        left = publishedLeft.load(relaxed);
        right = publishedRight.load(relaxed);
        frames = publishedCount.load(relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // An odd or changed sequence means the copies may mix two blocks, so they are read again.
        if ((before & 1u) == 0 && sequence.load(relaxed) == before)
            break;
    }
    // Reading also asks for fresh sums, which beginBlock grants at the next block. A reading
    // therefore covers the audio since the previous one, and two readers of one meter would
    // shorten each other's span.
    resetRequested.store(true, std::memory_order_release);
}

void ZBMixer::meterRead(LevelMeter& meter, float trimDb, float& left, float& right)
{
    float sumLeft = 0, sumRight = 0;
    int count = 1;
    meter.read(sumLeft, sumRight, count);
    const float frames = static_cast<float>(std::max(count, 1));
    // The sums hold squares, so the logarithm of their mean is twice the RMS level and is halved.
    // A constant 0.5 has a mean square of 0.25, about -12 dB, and reads about -6 dB.
    left = fastLinearToDb(sumLeft / frames) * 0.5f + trimDb;
    right = fastLinearToDb(sumRight / frames) * 0.5f + trimDb;
}

// --- Construction and sources -------------------------------------------------------------------

ZBMixer::ZBMixer(int maximumFrames) : maxFrames(std::max(maximumFrames, 32))
{
    setCrossfader(0);
    setVolumeSteps(128);
    crossfaderBase.store(std::pow(91.0f, 1.0f / 127.0f), relaxed);
}

ZBMixer::~ZBMixer() = default;

int ZBMixer::addSource(ZBAudioSource* source)
{
    // The index handed out here decides the routing in renderOutputs: 0 and 1 are the decks, 2 is
    // heard in the headphones alone, and 3 upwards feed aux. The order in which sources are added
    // therefore matters.
    const int index = sourceCount.load(relaxed);
    if (index >= kMaxSources)
        return -1;
    Source& slot = sources[static_cast<size_t>(index)];
    slot.source = source;
    // Holds maxFrames stereo frames, the upper limit for the frames argument of both render
    // methods. If the allocation fails the count stays as it is, and the next call fills the same
    // slot again.
    slot.buffer.reset(new (std::nothrow) float[2 * static_cast<size_t>(maxFrames)]());
    if (!slot.buffer)
        return -1;
    // Published last, with release: a render that loads the new count also sees the slot's pointer
    // and buffer.
    sourceCount.store(index + 1, std::memory_order_release);
    float left, right;
    int count;
    slot.meter.read(left, right, count); // starts from empty sums
    return index;
}

int ZBMixer::getSourceCount() const { return sourceCount.load(std::memory_order_acquire); }

ZBAudioSource* ZBMixer::getSource(int index) const
{
    return index >= 0 && index < getSourceCount() ? sources[size_t(index)].source : nullptr;
}

bool ZBMixer::setMicChannel(ZBMixerChannel* channel)
{
    micBuffer.reset(new (std::nothrow) float[2 * static_cast<size_t>(maxFrames)]());
    // The buffer is made before the channel is published, so a block that sees the channel finds
    // somewhere to render it. Without a buffer the channel stays null and the microphone is
    // skipped.
    micChannel.store(micBuffer ? channel : nullptr, std::memory_order_release);
    return micBuffer != nullptr;
}

void ZBMixer::setMasterChannel(ZBMixerChannel* channel) { masterChannel.store(channel, std::memory_order_release); }

// --- Curves -------------------------------------------------------------------------------------

// Step S - 1 is 0 dB, step 0 -320 dB, step p -(B^(S - 1 - p) - 1) dB: about -87 dB one step above
// the bottom with 128 steps.
float ZBMixer::curveDb(int position) const
{
    // Positions are expected within 0..S - 1 and are not clamped here. With 128 steps, position 64
    // has the exponent 63, so 91^(63/127) is about 9.4 and the result about -8.4 dB.
    const int steps = volumeSteps.load(relaxed);
    if (position == steps - 1)
        return 0.0f;
    if (position == 0)
        return -320.0f;
    return -(std::pow(volumeBase.load(relaxed), static_cast<float>(steps - 1 - position)) - 1.0f);
}

float ZBMixer::faderGain(int position, float offsetDb) const
{
    // The offset is added in decibels, so it multiplies the linear gain: the top step with an
    // offset of -6 dB gives about 0.5.
    return dbToGain(curveDb(position) + offsetDb);
}

// Side 0 (A) or 1 (B) at a crossfader position under the current curve.
float ZBMixer::crossfaderSideGain(int side, int position) const
{
    const int positions = crossfaderPositions.load(relaxed);
    const int curve = crossfaderCurve.load(relaxed);
    // Curve -1 is a hard cut: with 128 positions side A is full on 0..63 and silent from 64, and
    // side B is the reverse.
    if (curve == -1) {
        const bool onA = position < positions / 2;
        return (side == 0) == onA ? 1.0f : 0.0f;
    }
    // The curve value is the width of the stretch where a side stays at full gain. With 128
    // positions and curve 10, side A is full up to position 10 and side B from position 117;
    // beyond that the distance grows by one per step.
    const int distance = side == 0 ? std::max(0, position - curve) : std::max(0, positions - position - 1 - curve);
    if (distance == 0)
        return 1.0f;
    // The formula alone would end at about -90 dB, so the last position is forced down to real
    // silence.
    const bool farEnd = side == 0 ? position == positions - 1 : position == 0;
    const float dB = farEnd ? -320.0f : -(std::pow(crossfaderBase.load(relaxed), static_cast<float>(distance)) - 1.0f);
    return dbToGain(dB);
}

float ZBMixer::cueCurveGain(int distance) const
{
    // Has no silent end position: at full distance a small gain remains, about -90 dB. Negative
    // distances, from positions inside the full-gain stretch, count as 0.
    return dbToGain(-(std::pow(crossfaderBase.load(relaxed), static_cast<float>(std::max(0, distance))) - 1.0f));
}

void ZBMixer::setVolumeSteps(int steps)
{
    // At least two steps, because the base divides by steps - 1. Stored positions are not
    // rescaled; they keep their numbers and are read on the new scale when the gains are
    // refreshed.
    steps = std::max(steps, 2);
    volumeSteps.store(steps, relaxed);
    volumeBase.store(std::pow(91.0f, 1.0f / static_cast<float>(steps - 1)), relaxed);
    updateFaderGains();
}

void ZBMixer::updateFaderGains()
{
    // Runs over unused slots too, so that a source added later starts with gains that match the
    // current scale.
    for (Source& slot : sources) {
        slot.volumeGain.store(faderGain(slot.volumePosition.load(relaxed), 0.0f), relaxed);
        slot.cueGain.store(faderGain(slot.cuePosition.load(relaxed), 0.0f), relaxed);
    }
    refreshFader(masterFader);
    refreshFader(monitorFader);
    refreshFader(micFader);
}

// --- Per-source settings ------------------------------------------------------------------------

void ZBMixer::setSourceGainDb(int index, float dB)
{
    if (validIndex(index))
        sources[static_cast<size_t>(index)].trim.store(dbToGain(dB), relaxed);
}

float ZBMixer::getSourceGainDb(int index)
{
    // Reads back through the quick approximation, so the result can differ slightly from the value
    // that was set; a trim of 0 gives -318.7.
    return validIndex(index) ? fastLinearToDb(sources[static_cast<size_t>(index)].trim.load(relaxed)) : -320.0f;
}

void ZBMixer::setSourceVolume(int index, int position)
{
    if (!validIndex(index))
        return;
    Source& slot = sources[static_cast<size_t>(index)];
    slot.volumePosition.store(position, relaxed);
    slot.volumeGain.store(faderGain(position, 0.0f), relaxed);
}

float ZBMixer::getSourceVolumeDb(int index)
{
    return validIndex(index) ? fastLinearToDb(sources[static_cast<size_t>(index)].volumeGain.load(relaxed)) : -320.0f;
}

void ZBMixer::setSourceCueLevel(int index, int position)
{
    if (!validIndex(index))
        return;
    Source& slot = sources[static_cast<size_t>(index)];
    slot.cuePosition.store(position, relaxed);
    slot.cueGain.store(faderGain(position, 0.0f), relaxed);
}

void ZBMixer::setSourceOption(int index, int flag)
{
    // A nonzero flag makes the headphones take this source at its cue level without the cue share
    // of the cue/program mix.
    if (validIndex(index))
        sources[static_cast<size_t>(index)].fullCueLevel.store(flag, relaxed);
}

void ZBMixer::setCrossfaderAssign(int side, int index)
{
    if (!validIndex(index))
        return;
    // Anything other than 0 or 1 ends up as -1, a source the crossfader leaves at gain 1. The
    // crossfader gain is cached per slot, so the current position is applied again on the next
    // line.
    sources[static_cast<size_t>(index)].side.store(side < -1 || side > 1 ? -1 : side, relaxed);
    setCrossfader(crossfaderPosition.load(relaxed));
}

int ZBMixer::getCrossfaderAssign(int index)
{
    if (!validIndex(index))
        return -1;
    const int side = sources[static_cast<size_t>(index)].side.load(relaxed);
    return side < -1 || side > 1 ? -1 : side;
}

// --- Crossfader and headphone mix ----------------------------------------------------------------

void ZBMixer::setCrossfader(int position)
{
    crossfaderPosition.store(position, relaxed);
    for (Source& slot : sources) {
        const int side = slot.side.load(relaxed);
        // Worked out here for all slots, so that rendering multiplies by a stored number instead
        // of calling pow.
        slot.crossfaderGain.store(side == 0 || side == 1 ? crossfaderSideGain(side, position) : 1.0f, relaxed);
    }
}

int ZBMixer::getCrossfader() const { return crossfaderPosition.load(relaxed); }

void ZBMixer::setCrossfaderCurve(int curve, bool customTables)
{
    customCrossfaderTables.store(customTables ? 1 : 0, relaxed);
    const int positions = crossfaderPositions.load(relaxed);
    // With 128 positions the accepted curves are -1..125. A rejected curve leaves the gains alone,
    // though the table flag above has been stored by then.
    if (curve < -1 || curve > positions - 3)
        return;
    crossfaderCurve.store(curve, relaxed);
    // Chosen so that the greatest distance, positions - 1 - curve, gives 91, which is -90 dB. The
    // hard cut needs no base, so the previous one stays and goes on serving the cue curves.
    if (curve != -1)
        crossfaderBase.store(std::pow(91.0f, 1.0f / static_cast<float>(positions - curve - 1)), relaxed);
    setCrossfader(crossfaderPosition.load(relaxed));
    updateCuePgmGains();
}

void ZBMixer::setCrossfaderSteps(int positions)
{
    positions = std::max(positions, 2);
    crossfaderPositions.store(positions, relaxed);
    customCrossfaderTables.store(0, relaxed);
    const int curve = crossfaderCurve.load(relaxed);
    // A curve that does not fit the new number of positions ends the call before the base and the
    // gains are touched.
    if (curve < -1 || curve > positions - 3)
        return;
    if (curve != -1)
        crossfaderBase.store(std::pow(91.0f, 1.0f / static_cast<float>(positions - curve - 1)), relaxed);
    setCrossfader(crossfaderPosition.load(relaxed));
    updateCuePgmGains();
}

void ZBMixer::updateCuePgmGains()
{
    const int y = cuePgmPosition.load(relaxed);
    const int curve = crossfaderCurve.load(relaxed);
    const int positions = crossfaderPositions.load(relaxed);
    // The two parts mirror each other. With 128 positions and curve 0, position 0 gives full cue
    // and program at about -90 dB, position 127 the opposite, and the middle leaves both between
    // -8 and -9 dB.
    cuePart.store(cueCurveGain(y - curve), relaxed);
    programPart.store(cueCurveGain(positions - y - 1 - curve), relaxed);
}

void ZBMixer::setCuePgmMix(int position)
{
    cuePgmPosition.store(position, relaxed);
    updateCuePgmGains();
}

void ZBMixer::setCueCrossfader(int position)
{
    // Writes the same cueGain as setSourceCueLevel, so the later call wins. The cue positions stay
    // untouched, and updateFaderGains goes back to them; sources on neither side keep their cue
    // gain.
    cueCrossfaderPosition.store(position, relaxed);
    const int curve = crossfaderCurve.load(relaxed);
    const int positions = crossfaderPositions.load(relaxed);
    for (Source& slot : sources) {
        const int side = slot.side.load(relaxed);
        if (side == 0)
            slot.cueGain.store(cueCurveGain(position - curve), relaxed);
        else if (side == 1)
            slot.cueGain.store(cueCurveGain(positions - position - 1 - curve), relaxed);
    }
}

// --- Master, headphones, microphone -------------------------------------------------------------

void ZBMixer::setFaderPosition(OutputFader& fader, int position)
{
    fader.position.store(position, relaxed);
    refreshFader(fader);
}

void ZBMixer::setFaderGainDb(OutputFader& fader, float dB)
{
    fader.gainDb.store(dB, relaxed);
    refreshFader(fader);
}

void ZBMixer::refreshFader(OutputFader& fader)
{
    // Position and decibel gain are kept apart and combined here, so either can change, or the
    // step count can, without losing the other.
    fader.linear.store(faderGain(fader.position.load(relaxed), fader.gainDb.load(relaxed)), relaxed);
}

void ZBMixer::setMasterVolume(int position) { setFaderPosition(masterFader, position); }
void ZBMixer::setMasterGain(float dB) { setFaderGainDb(masterFader, dB); }
float ZBMixer::getMasterGain() { return masterFader.gainDb.load(relaxed); }

void ZBMixer::setMonitorVolume(int position) { setFaderPosition(monitorFader, position); }
void ZBMixer::setMonitorGain(float dB) { setFaderGainDb(monitorFader, dB); }
float ZBMixer::getMonitorGain() { return monitorFader.gainDb.load(relaxed); }

void ZBMixer::setMicVolume(int position) { setFaderPosition(micFader, position); }
void ZBMixer::setMicGain(float dB) { setFaderGainDb(micFader, dB); }

// Gives the level of the whole fader, position and gain together, whereas getMasterGain and
// getMonitorGain return just the decibels that were set.
float ZBMixer::getMicGainDb() { return fastLinearToDb(micFader.linear.load(relaxed)); }

void ZBMixer::setMasterBalance(float value)
{
    value = std::clamp(value, -1.0f, 1.0f);
    balance.store(value, relaxed);
    // Balance lowers the opposite channel and does not raise its own: 0.25 gives left 0.75 and
    // right 1.
    balanceLeft.store(value > 0.0f ? 1.0f - value : 1.0f, relaxed);
    balanceRight.store(value < 0.0f ? 1.0f + value : 1.0f, relaxed);
}

void ZBMixer::setMasterKaraokeMode(int mode) { outputMode.store(mode, relaxed); }
int ZBMixer::getMasterKaraokeMode() { return outputMode.load(relaxed); }
void ZBMixer::setPhonesSplit(int flag) { phonesSplit.store(flag, relaxed); }
void ZBMixer::setOnAir(int flag) { onAir.store(flag, relaxed); }
void ZBMixer::setTalkOver(int flag) { talkOver.store(flag, relaxed); }
void ZBMixer::setCrossfaderAndVolumesEnabled(int flag) { crossfaderAndVolumes.store(flag, relaxed); }

// --- Meters -------------------------------------------------------------------------------------

void ZBMixer::getSourceVuLevel(int index, float& left, float& right)
{
    if (!validIndex(index)) {
        left = right = -320.0f;
        return;
    }
    Source& slot = sources[static_cast<size_t>(index)];
    // The meter taps the source ahead of its trim, so the trim is added here in decibels. Volume
    // and crossfader do not show in this reading.
    meterRead(slot.meter, fastLinearToDb(slot.trim.load(relaxed)), left, right);
}

void ZBMixer::getMasterVuLevel(float& left, float& right) { meterRead(masterMeter, 0.0f, left, right); }
void ZBMixer::getMicVuLevel(float& left, float& right) { meterRead(micMeter, 0.0f, left, right); }

// --- Rendering ----------------------------------------------------------------------------------

void ZBMixer::flushDenormals(float* block, int frames)
{
    // Adding and taking away 1e-18 turns anything far below audibility into an exact 0.
    for (int i = 0; i < 2 * frames; ++i)
        block[i] = (block[i] + 1e-18f) - 1e-18f;
}

// Each source's total gain (trim x volume x crossfader) is taken once per block; a change starts
// a glide of kRampFrames frames from wherever the last one got to, held as gain + 1 so it can
// start from or end at silence.
void ZBMixer::takeSourceGains(int)
{
    const int count = sourceCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        Source& slot = sources[static_cast<size_t>(i)];
        const float total = slot.trim.load(relaxed) * slot.volumeGain.load(relaxed) * slot.crossfaderGain.load(relaxed);
        const double target = static_cast<double>(total) + 1.0;
        // Compares with the last target, not with the gain reached so far: while the settings
        // stand still, a glide under way keeps its factor.
        if (target == slot.target)
            continue;
        slot.target = target;
        // Starts from current, so a change in the middle of a glide bends it without a jump. A
        // gain of 0 is held as 1.0 and a gain of 1 as 2.0, which keeps the ratio finite.
        slot.factor = getGeometricRatio(slot.current, target, kRampFrames);
    }
}

float ZBMixer::smoothedGain(Source& slot)
{
    // Each call moves the glide by one frame, so callers fetch the gain once per frame and use it
    // for both channels.
    if (slot.current != slot.target) {
        slot.current *= slot.factor;
        // Repeated multiplication rarely lands exactly on the target. Once it has passed it in the
        // direction of travel the value is pinned, which ends the glide.
        if ((slot.factor > 1.0 && slot.current > slot.target) || (slot.factor <= 1.0 && slot.current < slot.target))
            slot.current = slot.target;
    }
    return static_cast<float>(slot.current - 1.0);
}

void ZBMixer::applyBalanceAndMode(float* master, int frames)
{
    const float left = balanceLeft.load(relaxed), right = balanceRight.load(relaxed);
    if (left != 1.0f)
        for (int i = 0; i < frames; ++i)
            master[2 * i] *= left;
    if (right != 1.0f)
        for (int i = 0; i < frames; ++i)
            master[2 * i + 1] *= right;
    // The modes work on the balanced signal: 1 swaps the channels, 2 puts their average on both, 3
    // copies left to right and 4 copies right to left. Other values leave the stereo signal as it
    // is.
    switch (outputMode.load(relaxed)) {
    case 1:
        for (int i = 0; i < frames; ++i)
            std::swap(master[2 * i], master[2 * i + 1]);
        break;
    case 2:
        for (int i = 0; i < frames; ++i)
            master[2 * i] = master[2 * i + 1] = (master[2 * i] + master[2 * i + 1]) / 2.0f;
        break;
    case 3:
        for (int i = 0; i < frames; ++i)
            master[2 * i + 1] = master[2 * i];
        break;
    case 4:
        for (int i = 0; i < frames; ++i)
            master[2 * i] = master[2 * i + 1];
        break;
    default: break;
    }
}

void ZBMixer::renderOutputs(float* deckOut[2], float* aux, float* phones, float* master, int frames)
{
    // deckOut, its entries, aux and phones may be null; the mix below writes to master without a
    // test. The outputs start at zero because the sources are added onto them.
    const int floats = 2 * frames;
    for (int d = 0; d < 2; ++d)
        if (deckOut != nullptr && deckOut[d] != nullptr)
            std::fill(deckOut[d], deckOut[d] + floats, 0.0f);
    for (float* out : {aux, phones, master})
        if (out != nullptr)
            std::fill(out, out + floats, 0.0f);

    const int count = sourceCount.load(std::memory_order_acquire);
    // All sources finish one pass before the next pass begins, and all three passes are over
    // before anything is rendered.
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 0; i < count; ++i)
            if (ZBAudioSource* source = sources[static_cast<size_t>(i)].source)
                source->syncPhase(pass);

    takeSourceGains(frames);
    const bool talkingOver = talkOver.load(relaxed) != 0;
    const float masterGain = masterFader.linear.load(relaxed);
    // The deck and aux outputs leave this method without a later fader stage, so the master gain
    // and the talk-over reduction are multiplied in directly. The master sum gets both further
    // down and must not receive them here.
    const float musicGain = masterGain * (talkingOver ? kTalkOverGain : 1.0f);
    const bool fadersOn = crossfaderAndVolumes.load(relaxed) != 0;

    for (int i = 0; i < count; ++i) {
        Source& slot = sources[static_cast<size_t>(i)];
        float* buffer = slot.buffer.get();
        if (slot.source != nullptr)
            slot.source->render(buffer, frames);
        else
            std::fill(buffer, buffer + floats, 0.0f);
        flushDenormals(buffer, frames);
        slot.meter.beginBlock();
        slot.meter.addBlock(buffer, frames);
        slot.meter.publish();

        if (i < 2) {
            float* out = deckOut != nullptr ? deckOut[i] : nullptr;
            // A deck without an output buffer is missing from master too, and its glide stands
            // still for this block, since smoothedGain is not called.
            if (out == nullptr)
                continue;
            if (fadersOn) {
                for (int f = 0; f < frames; ++f) {
                    const float s = smoothedGain(slot);
                    for (int c = 0; c < 2; ++c) {
                        const float v = s * buffer[2 * f + c];
                        out[2 * f + c] = v * musicGain;
                        master[2 * f + c] += v;
                    }
                }
            } else {
                // With the faders off a deck output carries the trim alone, without glide, volume,
                // crossfader or master gain. Two decks at full scale add up to 1.5 on master
                // instead of 2.
                const float trim = slot.trim.load(relaxed);
                for (int k = 0; k < floats; ++k) {
                    out[k] = buffer[k] * trim;
                    master[k] += kBypassMasterShare * out[k];
                }
            }
        } else if (i >= 3 && aux != nullptr) {
            // These sources reach master together with aux; without an aux buffer they are heard
            // on neither.
            for (int f = 0; f < frames; ++f) {
                const float s = smoothedGain(slot);
                for (int c = 0; c < 2; ++c) {
                    const float v = s * buffer[2 * f + c];
                    aux[2 * f + c] += v * musicGain;
                    master[2 * f + c] += v;
                }
            }
        }
        // Index 2, the pre-listen player, is heard in the headphones only.
    }

    if (ZBMixerChannel* mic = micChannel.load(std::memory_order_acquire)) {
        if (talkingOver)
            vectorScale(master, kTalkOverGain, floats);
        float* micSamples = micBuffer.get();
        micMeter.beginBlock();
        // Off air the channel is not rendered and the meter gets no frames. It is still published,
        // so after a reader's reset it falls to zero sums over a count of 1.
        if (onAir.load(relaxed) == 0) {
            std::fill(micSamples, micSamples + floats, 0.0f);
        } else {
            mic->render(micSamples, frames);
            const float micGain = micFader.linear.load(relaxed);
            for (int f = 0; f < frames; ++f) {
                float m[2];
                for (int c = 0; c < 2; ++c) {
                    m[c] = micGain * micSamples[2 * f + c];
                    if (aux != nullptr)
                        aux[2 * f + c] += m[c] * masterGain;
                    if (phones != nullptr)
                        phones[2 * f + c] += m[c];
                    master[2 * f + c] += m[c];
                }
                micMeter.add(m[0], m[1]);
            }
        }
        micMeter.publish();
    }

    if (phones != nullptr) {
        const float cue = cuePart.load(relaxed);
        for (int i = 0; i < count; ++i) {
            Source& slot = sources[static_cast<size_t>(i)];
            const float k = slot.fullCueLevel.load(relaxed) != 0 ? 1.0f : cue;
            // The slot buffers still hold the sources as rendered, so cueing ignores volume and
            // crossfader; a closed channel can be heard in the headphones.
            const float gain = slot.cueGain.load(relaxed) * slot.trim.load(relaxed) * k;
            if (gain == 0.0f)
                continue;
            const float* buffer = slot.buffer.get();
            for (int j = 0; j < floats; ++j)
                phones[j] += buffer[j] * gain;
        }
        // Master has not been scaled by its fader at this point, so the program level in the
        // headphones does not follow the master volume. In render the order is the other way
        // round.
        const float program = programPart.load(relaxed);
        if (program > 0.0f)
            for (int j = 0; j < floats; ++j)
                phones[j] += master[j] * program;
        vectorScale(phones, monitorFader.linear.load(relaxed), floats);
        flushDenormals(phones, frames);
        phonesMeter.beginBlock();
        phonesMeter.addBlock(phones, frames);
        phonesMeter.publish();
    }

    // The master channel gets the signal after the fader on this path; render runs the channel
    // first and scales afterwards.
    vectorScale(master, masterGain, floats);
    if (ZBMixerChannel* channel = masterChannel.load(std::memory_order_acquire))
        channel->render(master, frames);
    flushDenormals(master, frames);
    masterMeter.beginBlock();
    masterMeter.addBlock(master, frames);
    masterMeter.publish();
    // Comes last, so the meter and the headphones carry the master without balance or output mode.
    applyBalanceAndMode(master, frames);
}

void ZBMixer::render(float* master, float* phones, int frames)
{
    const int floats = 2 * frames;
    std::fill(master, master + floats, 0.0f);
    if (phones != nullptr)
        std::fill(phones, phones + floats, 0.0f);
    const int count = sourceCount.load(std::memory_order_acquire);
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 0; i < count; ++i)
            if (ZBAudioSource* source = sources[static_cast<size_t>(i)].source)
                source->syncPhase(pass);
    takeSourceGains(frames);

    for (int i = 0; i < count; ++i) {
        Source& slot = sources[static_cast<size_t>(i)];
        float* buffer = slot.buffer.get();
        if (slot.source != nullptr)
            slot.source->render(buffer, frames);
        else
            std::fill(buffer, buffer + floats, 0.0f);
        flushDenormals(buffer, frames);
        slot.meter.beginBlock();
        slot.meter.addBlock(buffer, frames);
        slot.meter.publish();
        // All sources go to master on this path, index 2 included, and the switch that turns
        // crossfader and volumes off is not consulted.
        for (int f = 0; f < frames; ++f) {
            const float s = smoothedGain(slot);
            master[2 * f] += s * buffer[2 * f];
            master[2 * f + 1] += s * buffer[2 * f + 1];
        }
    }

    ZBMixerChannel* mic = micChannel.load(std::memory_order_acquire);
    // Read once per block: the headphone section reuses the samples rendered below, so both places
    // must agree even if the flag changes in between.
    const bool micOnAir = mic != nullptr && onAir.load(relaxed) != 0;
    const float micGain = micFader.linear.load(relaxed);
    if (mic != nullptr) {
        float* micSamples = micBuffer.get();
        if (micOnAir)
            mic->render(micSamples, frames);
        else
            std::fill(micSamples, micSamples + floats, 0.0f);
        // Depends on a microphone channel being set, not on it being on air. As in renderOutputs,
        // the music is lowered before the voice is added.
        if (talkOver.load(relaxed) != 0)
            vectorScale(master, kTalkOverGain, floats);
        micMeter.beginBlock();
        if (micOnAir) {
            for (int f = 0; f < frames; ++f) {
                const float left = micGain * micSamples[2 * f], right = micGain * micSamples[2 * f + 1];
                master[2 * f] += left;
                master[2 * f + 1] += right;
                micMeter.add(left, right);
            }
        }
        micMeter.publish();
    }

    if (ZBMixerChannel* channel = masterChannel.load(std::memory_order_acquire))
        channel->render(master, frames);
    // Scaled ahead of the headphone mix, so the program part heard there follows the master
    // volume.
    vectorScale(master, masterFader.linear.load(relaxed), floats);
    flushDenormals(master, frames);
    masterMeter.beginBlock();
    masterMeter.addBlock(master, frames);
    masterMeter.publish();

    if (phones != nullptr) {
        const bool split = phonesSplit.load(relaxed) != 0;
        const float cue = cuePart.load(relaxed);
        for (int i = 0; i < count; ++i) {
            Source& slot = sources[static_cast<size_t>(i)];
            const float* buffer = slot.buffer.get();
            const float trim = slot.trim.load(relaxed);
            const int side = slot.side.load(relaxed);
            // In split mode the assigned sources bypass cue level and cue share and carry just
            // their trim. Sources on neither side fall through and play in both ears by their cue
            // gain.
            if (split && (side == 0 || side == 1)) {
                // Split headphones: side A in the left ear, side B in the right, each in mono.
                for (int f = 0; f < frames; ++f)
                    phones[2 * f + side] += (buffer[2 * f] + buffer[2 * f + 1]) / 2.0f * trim;
                continue;
            }
            const float k = slot.fullCueLevel.load(relaxed) != 0 ? 1.0f : cue;
            const float gain = slot.cueGain.load(relaxed) * trim * k;
            for (int j = 0; j < floats; ++j)
                phones[j] += buffer[j] * gain;
        }
        const float program = programPart.load(relaxed);
        // The program is left out in split mode, where it would put both sides into both ears; the
        // microphone below is added either way.
        if (!split && program > 0.0f)
            for (int j = 0; j < floats; ++j)
                phones[j] += master[j] * program;
        if (micOnAir) {
            const float* micSamples = micBuffer.get();
            for (int j = 0; j < floats; ++j)
                phones[j] += micGain * micSamples[j];
        }
        vectorScale(phones, monitorFader.linear.load(relaxed), floats);
        flushDenormals(phones, frames);
        phonesMeter.beginBlock();
        phonesMeter.addBlock(phones, frames);
        phonesMeter.publish();
    }
    applyBalanceAndMode(master, frames);
}

// --- Automix ------------------------------------------------------------------------------------

void ZBMixer::setAutomixCallbacks(AutomixEventCallback onEvent, AutomixStartCallback onStart, void* owner)
{
    automixOwner = owner;
    automixEventCallback = std::move(onEvent);
    automixStartCallback = std::move(onStart);
}

void ZBMixer::setAutomixParams(bool enabled, float fadeSeconds, bool callbackFlag, float leadSeconds)
{
    // A fade under way keeps its speed, which was fixed when it started. A negative lead
    // suppresses the advance event in checkAutomixTrigger.
    automixEnabled = enabled;
    automixFadeSeconds = fadeSeconds;
    automixCallbackFlag = callbackFlag;
    automixLeadSeconds = leadSeconds;
}

void ZBMixer::startAutomix(int mode, float fadeSeconds, bool flag)
{
    if (fadeSeconds < 0.0f)
        fadeSeconds = automixFadeSeconds;
    // A fade of no length (or none set) is a cut: the first tick reaches the far side.
    automixSpeed = fadeSeconds > 0.0f ? 128.0f / fadeSeconds : std::numeric_limits<float>::infinity();
    // The fade runs on the fixed scale 0..127 whatever crossfaderPositions says. At 4 seconds the
    // speed is 32 positions per second, and mode 0 heads for the side opposite the current
    // position.
    const int position = crossfaderPosition.load(relaxed);
    automixPosition = static_cast<float>(position);
    if (mode == 0)
        automixDirection = position < 64 ? kAutomixTowardB : kAutomixTowardA;
    else
        automixDirection = mode == 1 ? kAutomixTowardA : kAutomixTowardB;
    if (automixStartCallback) {
        const bool towardB = automixDirection == kAutomixTowardB;
        const int first = towardB ? (position < 42 ? 1 : 0) : (position <= 96 ? 1 : 0);
        automixStartCallback(first, towardB ? 1 : 0, flag, automixOwner);
    }
    automixStartFlag = flag;
    automixFading = true;
    // Makes the next tick report the start of the fade instead of progress.
    automixReportedFading = false;
}

void ZBMixer::startAutomixNow()
{
    // Disarms a pending restart, which would otherwise start a second fade. At 0.25 seconds the
    // speed is 512 positions per second.
    automixCountdown = -1.0f;
    startAutomix(0, 0.25f, false);
}

void ZBMixer::restartAutomix(bool force)
{
    if (automixFading || automixStopRequested.load(relaxed) || force) {
        automixCountdown = -1.0f;
        startAutomix(0, automixFadeSeconds, automixCallbackFlag);
    } else {
        // Zero arms the delay. Despite its name the value counts upwards in checkAutomixTrigger,
        // and -1 means not armed.
        automixCountdown = 0.0f;
    }
}

void ZBMixer::requestAutomixStop() { automixStopRequested.store(true, relaxed); }

bool ZBMixer::checkAutomixTrigger(int side, float elapsedSeconds)
{
    if (!validIndex(side))
        return false;
    ZBAudioSource* source = sources[static_cast<size_t>(side)].source;
    if (source == nullptr)
        return false;
    const int mixOut = static_cast<int>(source->getMixOutPosition());
    const int length = source->getLengthSamples();
    const int position = static_cast<int>(source->getPosition());
    // A mix-out point counts if it lies in the second half. With 10,000,000 frames, 9,000,000 is
    // used as the end, while 3,000,000 is passed over for the track's length.
    const int endPoint = mixOut > length / 2 ? mixOut : length;
    const int remaining = endPoint - position;
    const int fadeFrames = static_cast<int>(std::lrint(automixFadeSeconds * 44100.0));
    const int leadFrames = static_cast<int>(std::lrint(automixLeadSeconds * 44100.0));
    // The fade is due when what remains is no longer than the fade itself: 8 seconds are 352,800
    // frames.
    bool result = remaining <= fadeFrames;

    const bool armed = automixCountdown >= 0.0f;
    // The event goes out earlier than the fade by the lead time, or at once when a restart is
    // armed. The flag holds it to one event until tickAutomix clears it on arrival.
    if (!automixTriggered && (remaining <= fadeFrames + leadFrames || armed)) {
        automixTriggered = true;
        if (automixEventCallback && automixLeadSeconds >= 0.0f)
            automixEventCallback(static_cast<int>(std::lrint(automixPosition)),
                                 side == 0 ? kAutomixTowardB : kAutomixTowardA, kAutomixFadeOutPoint,
                                 automixStartFlag, automixOwner);
    }
    if (armed) {
        automixCountdown += elapsedSeconds;
        // With ticks of 0.1 seconds the sum passes 0.35 on the fourth tick, and the fade becomes
        // due wherever the track stands.
        if (automixCountdown > 0.35f) {
            automixCountdown = -1.0f;
            result = true;
        }
    }
    return result;
}

void ZBMixer::tickAutomix(float elapsedSeconds)
{
    // The exchange consumes the request, so it acts once. The fade stops where it has got to,
    // without a finished event.
    if (automixStopRequested.exchange(false, relaxed)) {
        automixFading = false;
        automixCountdown = -1.0f;
    }
    if (automixEnabled && !automixFading) {
        // The side at the current crossfader position is taken as the one playing, so source 0 is
        // watched below 64 and source 1 from there on.
        const int side = crossfaderPosition.load(relaxed) >= 64 ? 1 : 0;
        if (checkAutomixTrigger(side, elapsedSeconds))
            startAutomix(0, automixFadeSeconds, automixCallbackFlag);
    }
    // An arrival further down replaces this choice, so an instant cut reports its finish without a
    // start event.
    AutomixEvent event = automixFading && !automixReportedFading ? kAutomixFadeStarted : kAutomixProgress;
    automixReportedFading = automixFading;
    if (!automixFading)
        return;
    bool arrived = false;
    // Written so that an instant fade moves the whole way even on a tick of no time (0 x infinity
    // would give no position at all), and a tick of no or negative time moves no other fade.
    const float step = std::isinf(automixSpeed) ? 128.0f : (elapsedSeconds > 0.0f ? elapsedSeconds : 0.0f) * automixSpeed;
    // A 4 second fade from 0 with ticks of 0.02 seconds moves 0.64 per tick and arrives on tick
    // 199; the clamp keeps the reported position within 0..127.
    if (automixDirection == kAutomixTowardB) {
        automixPosition += step;
        arrived = automixPosition >= 127.0f;
        if (arrived)
            automixPosition = 127.0f;
    } else {
        automixPosition -= step;
        arrived = automixPosition <= 0.0f;
        if (arrived)
            automixPosition = 0.0f;
    }
    if (arrived) {
        automixFading = false;
        automixTriggered = false;
        event = kAutomixFadeFinished;
    }
    // Called after the state has been updated, with nothing written afterwards, so a handler that
    // starts another fade from here does not have it overwritten.
    if (automixEventCallback)
        automixEventCallback(static_cast<int>(std::lrint(automixPosition)), automixDirection, event, automixStartFlag,
                             automixOwner);
}
