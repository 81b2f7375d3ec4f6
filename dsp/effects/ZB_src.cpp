/*
 * Raises a stereo block to the oversampled rate and brings it back, with the method chosen by
 * converterType. setConverter fixes factor and type, and upsample and downsample branch on both
 * for each block. Filters and converters keep state per channel and direction from block to block,
 * and clear resets that state without touching the configuration. For the converter types,
 * setConverter also runs silence through both directions to measure the delay that getLatency
 * reports.
 */
#include "dsp/effects/ZB_src.h"

#include <time.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

using namespace zbsrc;

namespace {

// The monotonic clock does not jump when the wall clock is set, so the log interval in processCall
// holds.
int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void copyBlock(const float* from, float* to, int32_t count)
{
    // memmove rather than memcpy, since the two blocks may overlap in part.
    if (from != to)
        std::memmove(to, from, static_cast<size_t>(count) * sizeof(float));
}

} // namespace

ZB_src::ZB_src() { setConverter(1, 101); }

ZB_src::~ZB_src() { freeConverters(); }

void ZB_src::freeConverters()
{
    upL = src_free(upL);
    upR = src_free(upR);
    downL = src_free(downL);
    downR = src_free(downR);
}

bool ZB_src::haveAllConverters() const { return upL && upR && downL && downR; }

void ZB_src::setConverter(int32_t newFactor, int32_t type)
{
    latency = 0;
    if (!src_ratio_ok(static_cast<double>(newFactor))) {
        std::fprintf(stderr, "libsamplerate: Sample rate change out of valid range:%ld\n", static_cast<long>(newFactor));
        return;
    }
    std::fprintf(stderr, "libsamplerate: ratio = %f converter_type = %ld\n", static_cast<double>(newFactor), static_cast<long>(type));
    factor = newFactor;
    converterType = type;
    freeConverters();
    if (factor == 1)
        return;
    // Frequencies are relative to the caller's Nyquist limit, which is 1; the oversampled rate is
    // then 2 * factor. With factor 4 the cutoff is 1/8 of that rate, 24 kHz when 48 kHz runs at
    // 192 kHz.
    const float fs = 2.0f * static_cast<float>(factor);
    if (type == 100) {
        for (ZB_firstorder* f : {&firstUpL, &firstUpR, &firstDownL, &firstDownR})
            f->setLowpass(1.0f, fs);
    } else if (type == 101) {
        secondUpL.setLowpass(1.0f, bandwidth, fs);
        for (ZB_biquad* b : {&secondUpR, &secondDownL, &secondDownR}) {
            b->a1 = secondUpL.a1;
            b->a2 = secondUpL.a2;
            b->b0 = secondUpL.b0;
            b->b1 = secondUpL.b1;
            b->b2 = secondUpL.b2;
        }
    } else if (type != 3) {
        upL = src_new(type, 1, &leftError);
        upR = src_new(type, 1, &rightError);
        // The down pair writes the same error variables, so it is created only if the up pair
        // exists; otherwise the codes to be logged would be overwritten.
        if (upL && upR) {
            downL = src_new(type, 1, &leftError);
            downR = src_new(type, 1, &rightError);
        }
        if (!haveAllConverters()) {
            std::fprintf(stderr, "src_new(): %s|%s.\n\n", src_error_text(leftError), src_error_text(rightError));
            freeConverters();
            return;
        }
        upCallL.src_ratio = upCallR.src_ratio = static_cast<double>(factor);
        downCallL.src_ratio = downCallR.src_ratio = 1.0 / factor;
        // Prime the converters with silence and count the frames they hold back.
        std::fprintf(stderr, "filling SRC:");
        float zeroL = 0.0f, zeroR = 0.0f, outL = 0.0f, outR = 0.0f;
        float upBufferL[256], upBufferR[256];
        long upDeficit = 0, downDeficit = 0;
        // Each turn sends one silent frame up and back down. The outputs are preset to 1, so only
        // frames really written by downsample can show 0 and end the loop. One frame yields at
        // most factor samples, which the 256-sample buffers hold.
        for (;;) {
            std::memset(upBufferL, 0, sizeof upBufferL);
            std::memset(upBufferR, 0, sizeof upBufferR);
            const int32_t produced = upsample(&zeroL, &zeroR, upBufferL, upBufferR, 1);
            std::fprintf(stderr, "%ld>", static_cast<long>(produced));
            outL = outR = 1.0f;
            const int32_t delivered = downsample(upBufferL, upBufferR, &outL, &outR, 1);
            std::fprintf(stderr, "%ld,", static_cast<long>(delivered));
            upDeficit += factor - produced;
            downDeficit += 1 - delivered;
            if (produced > 0 && delivered >= 1 && outL == 0.0f && outR == 0.0f)
                break;
        }
        // upDeficit counts frames at the high rate and is divided down; downDeficit is already at
        // the caller's rate. With factor 2, deficits of 6 and 3 give a latency of 6.
        latency = static_cast<int32_t>(upDeficit / factor + downDeficit);
        std::fprintf(stderr, "latency: %ld/%ld,%ld\n", upDeficit, downDeficit, static_cast<long>(latency));
    }
    for (ZB_firstorder* f : {&firstUpL, &firstUpR, &firstDownL, &firstDownR})
        f->clear();
    for (ZB_biquad* b : {&secondUpL, &secondUpR, &secondDownL, &secondDownR})
        b->clear();
    if (haveAllConverters())
        for (SRC_STATE* s : {upL, upR, downL, downR})
            src_clear(s);
}

void ZB_src::processCall(SRC_STATE* state, SRC_DATA& call)
{
    const int result = src_process(state, &call);
    if (result == 0)
        return;
    const int64_t now = monotonicNs();
    // Zero means nothing was logged yet, so the first error is reported at once.
    if (lastErrorLogNs == 0 || now - lastErrorLogNs >= 1000000000LL) {
        lastErrorLogNs = now;
        std::fprintf(stderr, "src_process():%s\n", src_error_text(result));
    }
}

// For the pass-through and types 3, 100 and 101 the result is the number of input frames taken;
// the converter path returns the number of output frames produced, which can be fewer than count *
// factor.
int32_t ZB_src::upsample(const float* inL, const float* inR, float* outL, float* outR, int32_t count)
{
    if (factor == 1) {
        copyBlock(inL, outL, count);
        copyBlock(inR, outR, count);
        return count;
    }
    if (converterType == 3) {
        for (int32_t j = count - 1; j >= 0; --j) { // backwards: safe when in and out share memory
            const float l = inL[j], r = inR[j];
            for (int32_t k = 0; k < factor; ++k) {
                outL[j * factor + k] = l;
                outR[j * factor + k] = r;
            }
        }
        return count;
    }
    if (converterType == 100 || converterType == 101) {
        const int32_t n = count * factor;
        // Only one sample in factor is nonzero after stuffing, which divides the average level by
        // factor; the gain makes up for it. With factor 4 an input of 1 becomes 4, 0, 0, 0.
        const float gain = static_cast<float>(factor);
        for (int32_t j = count - 1; j >= 0; --j) {
            const float l = inL[j], r = inR[j];
            for (int32_t k = 1; k < factor; ++k)
                outL[j * factor + k] = outR[j * factor + k] = 0.0f;
            outL[j * factor] = gain * l;
            outR[j * factor] = gain * r;
        }
        for (int32_t i = 0; i < n; ++i) {
            if (converterType == 100) {
                outL[i] = firstUpL.process(outL[i]);
                outR[i] = firstUpR.process(outR[i]);
            } else {
                outL[i] = secondUpL.process(outL[i]);
                outR[i] = secondUpR.process(outR[i]);
            }
        }
        return count;
    }
    SRC_DATA* calls[2] = {&upCallL, &upCallR};
    const float* ins[2] = {inL, inR};
    float* outs[2] = {outL, outR};
    SRC_STATE* states[2] = {upL, upR};
    for (int c = 0; c < 2; ++c) {
        calls[c]->data_in = ins[c];
        calls[c]->data_out = outs[c];
        calls[c]->input_frames = count;
        calls[c]->output_frames = count * factor;
        calls[c]->end_of_input = 0;
        processCall(states[c], *calls[c]);
    }
    // Both channels run with the same ratio and frame counts, so the left count stands for both.
    return upCallL.output_frames_gen;
}

int32_t ZB_src::downsample(float* inL, float* inR, float* outL, float* outR, int32_t count)
{
    if (factor == 1) {
        copyBlock(inL, outL, count);
        copyBlock(inR, outR, count);
        return count;
    }
    if (converterType == 3) {
        // Forward order suits shared memory here: j * factor is never below j, so a write cannot
        // hit a sample still to be read.
        for (int32_t j = 0; j < count; ++j) {
            outL[j] = inL[j * factor];
            outR[j] = inR[j * factor];
        }
        return count;
    }
    if (converterType == 100 || converterType == 101) {
        const int32_t n = count * factor;
        // Each high-rate sample goes through the filter, including those dropped below, because
        // the filter's state depends on the full sequence. Filtering before picking weakens
        // content above the new Nyquist limit that would otherwise fold back.
        for (int32_t i = 0; i < n; ++i) {
            if (converterType == 100) {
                inL[i] = firstDownL.process(inL[i]);
                inR[i] = firstDownR.process(inR[i]);
            } else {
                inL[i] = secondDownL.process(inL[i]);
                inR[i] = secondDownR.process(inR[i]);
            }
        }
        for (int32_t j = 0; j < count; ++j) {
            outL[j] = inL[j * factor];
            outR[j] = inR[j * factor];
        }
        return count;
    }
    SRC_DATA* calls[2] = {&downCallL, &downCallR};
    const float* ins[2] = {inL, inR};
    float* outs[2] = {outL, outR};
    SRC_STATE* states[2] = {downL, downR};
    for (int c = 0; c < 2; ++c) {
        calls[c]->data_in = ins[c];
        calls[c]->data_out = outs[c];
        calls[c]->input_frames = count * factor;
        calls[c]->output_frames = count;
        calls[c]->end_of_input = 0;
        processCall(states[c], *calls[c]);
    }
    return downCallL.output_frames_gen;
}

int32_t ZB_src::getLatency() const
{
    if (factor == 1 || converterType == 3 || converterType == 100 || converterType == 101)
        return 0;
    return latency;
}

void ZB_src::clear()
{
    for (ZB_firstorder* f : {&firstUpL, &firstUpR, &firstDownL, &firstDownR})
        f->clear();
    for (ZB_biquad* b : {&secondUpL, &secondUpR, &secondDownL, &secondDownR})
        b->clear();
    if (haveAllConverters())
        for (SRC_STATE* s : {upL, upR, downL, downR})
            src_clear(s);
}
