/*
 * Splits the block into three bands, scales each by its own gain and writes back the sum.
 * setParameter publishes a target per band and bumps a serial number; process() picks up changed
 * serials at the start of a block, and processPiece glides each gain to its target. Band values
 * are held as gain + 1, so that a geometric glide can start from or approach silence without
 * meeting zero.
 */
#include "dsp/effects/CEffectEqualizerIIR.h"

#include <algorithm>
#include <cmath>

#include "common/ZBTextUtils.h"

CEffectEqualizerIIR::CEffectEqualizerIIR(void* ownerObject, ZBAudioSource* tempoSource) : CEffect(ownerObject, tempoSource)
{
    for (int b = 0; b < 3; ++b) {
        filters[b].init(b);
        bandBuffers[b].reset(new float[2 * kMaxBlockFrames]());
        // 0 dB from silence: the gain factor rises from 0 to 1 over the first ramp.
        bands[b].target = 2.0;
        bands[b].current = 1.0;
        bands[b].gain = 1.0f;
        bands[b].ramp = getGeometricRatio(1.0, 2.0, kRampSteps);
    }
}

CEffectEqualizerIIR::~CEffectEqualizerIIR() = default;

void CEffectEqualizerIIR::reserved6() {}

void CEffectEqualizerIIR::start() { running.store(1, std::memory_order_release); }
void CEffectEqualizerIIR::stop() { running.store(0, std::memory_order_release); }
// Nothing to clear: the band filters keep their history so a restart does not click.
void CEffectEqualizerIIR::reset() {}
bool CEffectEqualizerIIR::hasDryWet() { return false; }

// A constant above 0 makes processByAmount treat the equaliser as audible at every block.
int CEffectEqualizerIIR::getParameter(int index) { return index == 0 ? 1000 : 0; }

float CEffectEqualizerIIR::getBandGainDb(int index) const
{
    return index >= 1 && index <= 3 ? bandGainDb[index - 1].load(std::memory_order_relaxed) : 0.0f;
}

void CEffectEqualizerIIR::setParameter(int index, int value)
{
    // Anything below -34 dB drops to -100 dB, a factor of 0.00001: -34 still gives about 0.02, -35
    // is practically silent.
    const float g = value < -34 ? -100.0f : static_cast<float>(value);
    int band = 0;
    if (index >= 1 && index <= 3) {
        band = index - 1;
        bandGainDb[band].store(g, std::memory_order_relaxed);
    }
    const float linear = g > -318.8f ? std::pow(10.0f, g * 0.05f) : 0.0f;
    // Stored as gain + 1, so 0 dB becomes 2 and +6 dB about 2.995. The target must be written
    // before the serial, whose release order makes it visible to the audio thread.
    publishedTarget[band].store(static_cast<double>(linear + 1.0f), std::memory_order_relaxed);
    publishedSerial[band].fetch_add(1, std::memory_order_release);
}

void CEffectEqualizerIIR::takeNewTargets()
{
    for (int b = 0; b < 3; ++b) {
        Band& band = bands[b];
        // Comparing serials catches every new request since the last block, and several requests
        // collapse into the latest target. If a target arrives ahead of its serial, the next block
        // merely computes the ramp again.
        const uint32_t serial = publishedSerial[b].load(std::memory_order_acquire);
        if (serial == band.seenSerial)
            continue;
        band.seenSerial = serial;
        band.target = publishedTarget[b].load(std::memory_order_relaxed);
        // Starts from the level reached so far, so a change in the middle of a glide continues
        // without a jump.
        band.ramp = getGeometricRatio(band.current, band.target, kRampSteps);
        if (band.ramp == 1.0) { // too close to glide: a ramp of 1 would never arrive
            band.current = band.target;
            band.gain = static_cast<float>(band.current - 1.0);
        }
    }
}

void CEffectEqualizerIIR::process(float* block, int frames, float)
{
    if (!isRunning())
        return;
    // Comes after the running check, so targets set while stopped wait and are glided to once the
    // effect runs again.
    takeNewTargets();
    for (int done = 0; done < frames; done += kMaxBlockFrames)
        processPiece(block + 2 * done, std::min(kMaxBlockFrames, frames - done));
}

void CEffectEqualizerIIR::processPiece(float* block, int frames)
{
    const int count = 2 * frames;
    // All three filters must read the piece before the loops below overwrite it with the sum.
    // count is in floats, covering both channels.
    for (int b = 0; b < 3; ++b)
        filters[b].process(block, bandBuffers[b].get(), count);
    const float* low = bandBuffers[0].get();
    const float* middle = bandBuffers[1].get();
    const float* high = bandBuffers[2].get();

    int k = 0;
    // While any band glides, every float steps the glides (left and right each count).
    while (k < count && (bands[0].target != bands[0].current || bands[1].target != bands[1].current
                         || bands[2].target != bands[2].current)) {
        float sum = 0.0f;
        const float* inputs[3] = {low, middle, high};
        for (int b = 0; b < 3; ++b) {
            Band& band = bands[b];
            if (band.target != band.current) {
                band.current *= band.ramp;
                // Repeated multiplication seldom lands exactly on the target. Without this snap
                // the value would run past it, the inequality would stay true and the glide would
                // never end. The direction comes from the ramp: above 1 rises, otherwise falls.
                if ((band.ramp > 1.0 && band.current > band.target) || (band.ramp <= 1.0 && band.current < band.target))
                    band.current = band.target;
                band.gain = static_cast<float>(band.current - 1.0);
            }
            // A band that has already settled still adds its share, with its last gain.
            sum += inputs[b][k] * band.gain;
        }
        block[k] = sum;
        ++k;
    }
    // Settled: the same sums with fixed gains, in a loop the compiler can vectorise.
    const float g0 = bands[0].gain, g1 = bands[1].gain, g2 = bands[2].gain;
    // Continues at the k where the glides ended, or at 0 when none was active, so each float is
    // written once.
    for (; k < count; ++k) {
        float sum = 0.0f;
        sum += low[k] * g0;
        sum += middle[k] * g1;
        sum += high[k] * g2;
        block[k] = sum;
    }
}
