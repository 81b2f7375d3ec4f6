/*
 * Renders a stereo reverb at an oversampled rate. process() upsamples into work buffers, runs the
 * kernel and downsamples the result. The kernel feeds the filtered sum of both inputs to parallel
 * combs, then to allpasses, a one-pole low-pass and a DC blocker on each side, and mixes in the
 * dry signal. setFsFactors sizes the lines, and since comb feedback depends on line length, it
 * recomputes that too.
 */
#include "dsp/effects/ZB_nrev.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace {

// Samples at kReferenceRate. With lengthScale 1 and no oversampling, a rate of 51282 Hz gives a
// factor of 2.
constexpr int32_t kCombLengths[ZB_nrev::kCombs] = {1433, 1601, 1867, 2053, 2251, 2399};
constexpr int32_t kAllpassLengths[ZB_nrev::kAllpasses] = {347, 113, 37, 59, 53, 43, 37, 29, 19};
constexpr float kReferenceRate = 25641.0f;
constexpr int32_t kStereoSpread = 13;
constexpr float kInputScale = 0.05f;

} // namespace

ZB_nrev::ZB_nrev()
{
    // No line is sized in this constructor; setFsFactors does that and then sets the decay again
    // for the new lengths.
    setDecayFeedback(roomsize * sampleRate * static_cast<float>(getOversampling()), 1);
    setAllpassFeedback(0.7f);
    setDamp(0.5f);
    setDamp2(0.5f);
    setDamp3(0.5f);
}

ZB_nrev::~ZB_nrev() { releaseWave(); }

void ZB_nrev::clear()
{
    ZB_revbase::clear();
    for (int i = 0; i < kCombs; ++i) {
        combL[i].clear();
        combR[i].clear();
    }
    for (int i = 0; i < kAllpasses; ++i) {
        allpassL[i].clear();
        allpassR[i].clear();
    }
    inputFilterState = lowpassStateL = lowpassStateR = 0.0f;
    inputBlocker.clear();
    leftBlocker.clear();
    rightBlocker.clear();
}

void ZB_nrev::process(float* inL, float* inR, float* outL, float* outR, int32_t count)
{
    if (count <= 0)
        return;
    const int32_t n = count * getOversampling();
    // The buffers must hold the oversampled block: 256 frames at factor 4 need 1024 samples.
    growWave(n);
    converter.upsample(inL, inR, inputWave.first, inputWave.second, count);
    processKernel(n, inputWave.first, inputWave.second, outputWave.first, outputWave.second);
    converter.downsample(outputWave.first, outputWave.second, outL, outR, count);
}

void ZB_nrev::printConfig()
{
    std::fprintf(stderr, "*** NRev config ***\n");
    std::fprintf(stderr, "roomsize %f damp %f damp2 %f damp3 %f\n", static_cast<double>(roomsize), static_cast<double>(damp),
                 static_cast<double>(damp2), static_cast<double>(damp3));
}

void ZB_nrev::growWave(int32_t n)
{
    // Only ever grows: a smaller block after a larger one must not reallocate on the audio thread.
    if (inputWave.size >= n)
        return;
    // Old content need not survive, because process() refills the input buffers before the kernel
    // reads them.
    releaseWave();
    try {
        ZB_revbase::growWave(n);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "nrev::growWave(%ld): bad_alloc", static_cast<long>(n));
        // Drops whatever was obtained before the failure, then lets the caller see the exception.
        releaseWave();
        throw;
    }
}

void ZB_nrev::releaseWave() { ZB_revbase::releaseWave(); }

void ZB_nrev::setFsFactors(float fs, int32_t factor)
{
    ZB_revbase::setFsFactors(fs, factor);
    const float total = fs * lengthScale * static_cast<float>(factor) / kReferenceRate;
    const int32_t spread = scaledLength(kStereoSpread, total);
    for (int i = 0; i < kCombs; ++i) {
        combL[i].setsize(scaledPrimeLength(kCombLengths[i], total));
        // The spread is added after scaling, and the factor 1.0 keeps the sum from being scaled a
        // second time.
        combR[i].setsize(scaledPrimeLength(scaledLength(kCombLengths[i], total) + spread, 1.0f));
    }
    for (int i = 0; i < kAllpasses; ++i) {
        allpassL[i].setsize(scaledPrimeLength(kAllpassLengths[i], total));
        allpassR[i].setsize(scaledPrimeLength(scaledLength(kAllpassLengths[i], total) + spread, 1.0f));
    }
    const float decay = roomsize * sampleRate * static_cast<float>(factor);
    // Must follow the resizing above, as setDecayFeedback reads the comb lengths. For a decay of
    // zero or less, the 0 switches feedback off and the 1.0 is just a harmless divisor.
    if (decay > 0.0f)
        setDecayFeedback(decay, 1);
    else
        setDecayFeedback(1.0f, 0);
    // The blockers run inside the kernel, so their cutoff is set against the oversampled rate.
    const float workingRate = fs * static_cast<float>(factor);
    inputBlocker.setCutoff(dcCutFrequency, workingRate);
    leftBlocker.setCutoff(dcCutFrequency, workingRate);
    rightBlocker.setCutoff(dcCutFrequency, workingRate);
}

void ZB_nrev::setAllpassFeedback(float g)
{
    feedback = g;
    for (int i = 0; i < kAllpasses; ++i) {
        allpassL[i].setFeedback(g);
        allpassR[i].setFeedback(g);
    }
}

void ZB_nrev::setDamp(float d)
{
    damp = d;
    for (int i = 0; i < kCombs; ++i) {
        combL[i].setDamp(d);
        combR[i].setDamp(d);
    }
}

void ZB_nrev::setDecayFeedback(float decaySamples, int32_t enabled)
{
    // Each comb loses 60 dB in decaySamples.
    for (int i = 0; i < kCombs; ++i) {
        // A longer comb recirculates less often and so gets a lower gain. Length 1433 with
        // decaySamples 14330 gives 10^-0.3, about 0.5 per pass, and ten passes make 60 dB.
        combL[i].setFeedback(powf(10.0f, -3.0f * static_cast<float>(combL[i].getLength()) / decaySamples) * static_cast<float>(enabled));
        combR[i].setFeedback(powf(10.0f, -3.0f * static_cast<float>(combR[i].getLength()) / decaySamples) * static_cast<float>(enabled));
    }
}

void ZB_nrev::setRoomSize(float seconds)
{
    // Stored so that setFsFactors can derive the feedback again; the two calls may come in either
    // order.
    roomsize = seconds;
    const float decay = seconds * sampleRate * static_cast<float>(getOversampling());
    if (decay > 0.0f)
        setDecayFeedback(decay, 1);
    else
        setDecayFeedback(1.0f, 0);
}

void ZB_nrev::setDamp2(float value)
{
    damp2 = value;
    // The two weights add up to 1, which gives the low-pass in the kernel unity gain at DC.
    damp2Complement = 1.0f - value;
}

void ZB_nrev::setDamp3(float value)
{
    damp3 = value;
    damp3Complement = 1.0f - value;
}

void ZB_nrev::processKernelRear() {}

void ZB_nrev::processKernel(int32_t count, const float* inL, const float* inR, float* outL, float* outR)
{
    // The left line's length decides for both sides, so the right line must be sized along with
    // it.
    const bool wetDelayed = wetDelayL.getLength() != 0;
    const bool dryDelayed = dryDelayL.getLength() != 0;
    for (int32_t k = 0; k < count; ++k) {
        const float x = inL[k] + inR[k];
        const float d = inputBlocker.process(x);
        // The input scale applies to the fed-back term as well: with damp3 at 0.5 this is 0.025 *
        // d - 0.025 * the previous value.
        inputFilterState = kInputScale * (damp3Complement * d - damp3 * inputFilterState);
        const float h = inputFilterState;

        float yL = 0.0f;
        // The combs run in parallel on the same mono input on both sides; the stereo width starts
        // with the differing right-hand lengths.
        for (int i = 0; i < kCombs; ++i)
            yL += combL[i].process(h);
        yL = allpassL[2].process(allpassL[1].process(allpassL[0].process(yL)));
        lowpassStateL = damp2Complement * yL + damp2 * lowpassStateL;
        yL = allpassL[5].process(allpassL[3].process(lowpassStateL));
        yL = leftBlocker.process(yL);
        if (wetDelayed)
            yL = wetDelayL.process(yL);

        float yR = 0.0f;
        for (int i = 0; i < kCombs; ++i)
            yR += combR[i].process(h);
        yR = allpassR[2].process(allpassR[1].process(allpassR[0].process(yR)));
        lowpassStateR = damp2Complement * yR + damp2 * lowpassStateR;
        // The right chain ends in the left chain's sixth allpass: part of this reverb's sound.
        yR = allpassL[6].process(allpassR[3].process(lowpassStateR));
        yR = rightBlocker.process(yR);
        if (wetDelayed)
            yR = wetDelayR.process(yR);

        // Both inputs are read before either output is written, so an output array may be its own
        // channel's input array.
        float dL = inL[k], dR = inR[k];
        if (dryDelayed) {
            dL = dryDelayL.process(dL);
            dR = dryDelayR.process(dR);
        }
        // wet2 crosses the sides: at 0 each wet signal stays on its own side, and equal to wet1 it
        // makes the wet part mono.
        outL[k] = yL * wet1 + yR * wet2 + dL * dryLinear;
        outR[k] = yR * wet1 + yL * wet2 + dR * dryLinear;
    }
}
