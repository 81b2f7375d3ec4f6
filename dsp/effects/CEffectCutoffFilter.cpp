/*
 * Turns knob, resonance and type into a filter design and runs the audio through it. setParameter
 * only stores values and raises a dirty flag; process() takes the flag on the audio thread and
 * calls redesign(), so the filter is not touched by the control thread. redesign() also publishes
 * the resulting cutoff, which getParameterText formats for display.
 */
#include "dsp/effects/CEffectCutoffFilter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

void copyText(char* buffer, const char* text)
{
    if (buffer != nullptr)
        std::strcpy(buffer, text);
}

} // namespace

CEffectCutoffFilter::CEffectCutoffFilter(void* ownerObject, ZBAudioSource* tempoSource) : CEffect(ownerObject, tempoSource) {}

CEffectCutoffFilter::~CEffectCutoffFilter() = default;

void CEffectCutoffFilter::reserved6() {}

void CEffectCutoffFilter::start()
{
    reset();
    running.store(1, std::memory_order_release);
}

void CEffectCutoffFilter::stop() { running.store(0, std::memory_order_release); }

void CEffectCutoffFilter::reset() { requestReset(); }

bool CEffectCutoffFilter::hasDryWet() { return false; }

int CEffectCutoffFilter::getParameter(int index)
{
    switch (index) {
    case 0: return frequency.load(std::memory_order_relaxed);
    case 1: return resonance.load(std::memory_order_relaxed);
    case 10: return type.load(std::memory_order_relaxed);
    default: return 0;
    }
}

void CEffectCutoffFilter::setParameter(int index, int value)
{
    switch (index) {
    case 0: frequency.store(value, std::memory_order_relaxed); break;
    case 1: resonance.store(value, std::memory_order_relaxed); break;
    case 10: type.store(value, std::memory_order_relaxed); break;
    default: return;
    }
    // Raised after the value is stored, with release order, so the audio thread that takes the
    // flag also sees the new value.
    dirty.store(true, std::memory_order_release);
}

// Knob steps s from -64 to 63 map onto a 1.106-based exponential scale: low-pass from 34 Hz
// (s = -64) up to 19.4 kHz, off at s = 0, high-pass from 34 Hz (s = 1) up to 17.5 kHz.
void CEffectCutoffFilter::redesign()
{
    const float x = static_cast<float>(frequency.load(std::memory_order_relaxed)) / 1000.0f;
    // Resonance 0 to 1000 maps linearly to 0.207 to 5.207; the default 100 gives 0.707.
    const float q = static_cast<float>(resonance.load(std::memory_order_relaxed)) / 1000.0f * 5.0f + 0.207f;
    float newCutoff = 1000.0f;
    int32_t newLowPass = 1;
    long s = 0;
    bool mapped = true;
    // In type 0, knob 250 gives 31.75, rounded to 32, so s = -32 and 1.106^67, about 854 Hz
    // low-pass. Knob 500 gives 63.5, rounded to the even 64, so s = 0 and the filter is off. Type
    // 1 runs downwards: knob 0 is off and 1000 reaches s = -64.
    switch (type.load(std::memory_order_relaxed)) {
    case 0: s = std::lrintf(x * 127.0f) - 64; break;
    case 1: s = std::lrintf(-x * 64.0f); break;
    case 2: s = std::lrintf(x * 63.0f); break;
    // The type is stored unchecked; an unknown one ignores the knob and keeps the 1000 Hz low-pass
    // set above.
    default: mapped = false; break;
    }
    if (mapped) {
        if (s < 0) {
            newCutoff = static_cast<float>(std::pow(1.106, double(s + 99)));
            newLowPass = 1;
        } else if (s == 0) {
            newCutoff = ZBStereoCutoffFilter::kBypass;
            newLowPass = 1;
        } else {
            newCutoff = static_cast<float>(std::pow(1.106, double(s + 34)));
            newLowPass = 0;
        }
    }
    cutoff.store(newCutoff, std::memory_order_relaxed);
    lowPass.store(newLowPass, std::memory_order_relaxed);
    filter.setParams(newCutoff, newLowPass, q);
}

void CEffectCutoffFilter::process(float* block, int frames, float)
{
    // The plain load spares most blocks the costlier exchange. The flag is cleared before
    // redesign() reads the parameters, so a change arriving meanwhile raises it again and is
    // picked up at the next block.
    if (dirty.load(std::memory_order_relaxed) && dirty.exchange(false, std::memory_order_acquire))
        redesign();
    if (takeResetRequest())
        filter.reset();
    if (isRunning())
        filter.process(block, frames * 4);
}

int CEffectCutoffFilter::getParameterText(int index, char* name, char* value, char* unit)
{
    if (name == nullptr)
        return 0;
    name[0] = '\0';
    // The value and unit buffers are optional. Clearing them first leaves an empty string wherever
    // a case below writes nothing.
    if (value != nullptr)
        value[0] = '\0';
    if (unit != nullptr)
        unit[0] = '\0';
    switch (index) {
    case 0: {
        copyText(name, "Frequency");
        // Reads the cutoff published by redesign(), not the knob, so a new setting shows up only
        // after process() has run.
        const float hertz = cutoff.load(std::memory_order_relaxed);
        if (hertz == ZBStereoCutoffFilter::kBypass) {
            copyText(value, "OFF");
            break;
        }
        // Cutoffs stay below 20 kHz, so the text is at most five characters.
        const int h = static_cast<int>(std::lrintf(hertz));
        char text[32];
        if (hertz < 1000.0f) {
            std::snprintf(text, sizeof text, "%d", h);
            copyText(unit, "Hz");
        } else {
            // Integer division cuts to one decimal instead of rounding: h = 19409 gives 19 and 409
            // / 100 = 4, shown as 19.4.
            std::snprintf(text, sizeof text, "%d.%d", h / 1000, (h % 1000) / 100);
            copyText(unit, "kHz");
        }
        copyText(value, text);
        break;
    }
    case 1:
        copyText(name, "Resonance");
        copyText(unit, "%");
        break;
    case 10: {
        copyText(name, "Type");
        static const char* const kTypeNames[] = {"LP & HP", "LP", "HP"};
        const int32_t t = type.load(std::memory_order_relaxed);
        // Keeps an unknown type from indexing past the three names; the value text then stays
        // empty.
        if (t >= 0 && t <= 2)
            copyText(value, kTypeNames[t]);
        break;
    }
    default: break;
    }
    return 0;
}
