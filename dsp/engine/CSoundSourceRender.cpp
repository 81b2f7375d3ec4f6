// Rendering and transport of the deck player.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/ZBPerfTimer.h"
#include "dsp/engine/CSoundSource.h"

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr int kSpliceSearchRange = 150;
constexpr int kSpliceCoarseStep = 4;
constexpr int kSpliceFineRange = 3;

int signOf(double value) { return value > 0.0 ? 1 : (value < 0.0 ? -1 : 0); }
int signOf(int value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

// Catmull-Rom through y0..y3, evaluated at t between y1 and y2 (t = 0 gives y1 exactly).
inline float cubic(float y0, float y1, float y2, float y3, float t)
{
    return y1 + 0.5f * t * (y2 - y0 + t * (2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3 + t * (3.0f * (y1 - y2) + y3 - y0)));
}

}  // namespace

float CSoundSource::sampleAt(const float* channel, int64_t frame, int len, int decodedFrames) const
{
    int64_t k = frame % len;
    if (k < 0)
        k += len;
    // Frames the decode has not written yet are silence, and are never read while being written.
    return k < decodedFrames ? channel[k] : 0.0f;
}

double CSoundSource::correlate(int64_t w, int64_t lag, const float* left, const float* right, int len,
                               int decodedFrames) const
{
    const int64_t lo = std::min(w, w + lag);
    const int64_t hi = std::max(w, w + lag) + kSpliceOverlap;
    float sums[8] = {};
    if (lo >= 0 && hi <= decodedFrames) {
        // The usual case: both windows lie in the decoded track, no wrapping.
        const float* l0 = left + w;
        const float* r0 = right + w;
        const float* l1 = left + w + lag;
        const float* r1 = right + w + lag;
        for (int i = 0; i < kSpliceOverlap; i += 8)
            for (int k = 0; k < 8; ++k)
                sums[k] += l0[i + k] * l1[i + k] + r0[i + k] * r1[i + k];
    } else {
        for (int i = 0; i < kSpliceOverlap; ++i) {
            sums[i & 7] += sampleAt(left, w + i, len, decodedFrames) * sampleAt(left, w + i + lag, len, decodedFrames)
                           + sampleAt(right, w + i, len, decodedFrames) * sampleAt(right, w + i + lag, len, decodedFrames);
        }
    }
    double total = 0.0;
    for (float s : sums)
        total += s;
    return total;
}

int CSoundSource::searchSplice(int64_t w, int splice, const float* left, const float* right, int len,
                               int decodedFrames) const
{
    // The stem weight scales every correlation alike; only a silent stem (all zero) matters.
    const float weight = stemVolumes[0].load(relaxed);
    if (weight == 0.0f)
        return 0;
    int best = 0;
    double largest = 0.0;
    // The coarse offsets are the multiples of the step inside the range (-148 ... 148).
    const int coarseLimit = kSpliceSearchRange / kSpliceCoarseStep * kSpliceCoarseStep;
    for (int j = -coarseLimit; j <= coarseLimit; j += kSpliceCoarseStep) {
        const double c = correlate(w, int64_t(j) - splice, left, right, len, decodedFrames);
        if (c > largest) {
            largest = c;
            best = j;
        }
    }
    const int coarse = best;
    for (int j = coarse - kSpliceFineRange; j <= coarse + kSpliceFineRange; ++j) {
        const double c = correlate(w, int64_t(j) - splice, left, right, len, decodedFrames);
        if (c > largest) {
            largest = c;
            best = j;
        }
    }
    return best;
}

void CSoundSource::render(float* out, int frames)
{
    // Published before the open flag is read: a closing worker either sees this render running
    // or this render sees the track closed (both sides use sequentially consistent order).
    inRender.store(true, std::memory_order_seq_cst);

    if (playing.load(relaxed)) {
        playedTotal.fetch_add(frames, relaxed);
        playedAccumulator.fetch_add(frames, relaxed);
    }
    float delay = startDelay.load(relaxed);
    if (delay >= 0.0f) {
        delay += float(frames) / kSampleRate;
        if (delay >= kAutoplayDelaySeconds) {
            startDelay.store(-1.0f, relaxed);
            if (!shuttingDown.load(relaxed) && playing.exchange(1) == 0)
                setPlayingFrom(1, true);
        } else {
            startDelay.store(delay, relaxed);
        }
    }

    renderDirect(out, frames);
    lastRenderNanos.store(ZBPerfTimer::readCounter(), relaxed);

    inRender.store(false, std::memory_order_seq_cst);
}

void CSoundSource::renderDirect(float* out, int frames)
{
    if (frames <= 0)
        return;
    if (frames > kMaxBlockFrames || !trackOpen.load(std::memory_order_seq_cst)) {
        std::memset(out, 0, sizeof(float) * 2 * frames);
        return;
    }
    const float* left = channels[0].load(std::memory_order_acquire);
    const float* right = channels[1].load(std::memory_order_acquire);
    const int len = length.load(std::memory_order_acquire);
    const int decodedFrames = decoded.load(std::memory_order_acquire);
    if (!left || !right || len <= 0) {
        std::memset(out, 0, sizeof(float) * 2 * frames);
        return;
    }

    double pos = position.load(relaxed);
    double speed = renderSpeed.load(relaxed);
    const int dir = direction.load(relaxed);
    if (pos <= 0.0 && speed < 0.0 && dir == 1)
        speed = rampGoal;

    if (cuePreviewStop.exchange(0, std::memory_order_acquire)) {
        // The cue button while away from the cue: stop and go back to it.
        if (playing.exchange(0, relaxed))
            setPlayingFrom(0, true);
        const double cue = cuePoints[size_t(selectedCue.load(relaxed))].load(relaxed);
        reportJump(pos, cue);
        pos = cue;
        heldAtEnd = false;
    }
    // The request stays visible until the position it leads to is stored (end of the block), so
    // that a command reading "request, else position" never sees the old place.
    const double seekTo = seekRequest.load(std::memory_order_acquire);
    if (seekTo >= 0.0) {
        reportJump(pos, seekTo);
        pos = seekTo;
        heldAtEnd = false;
    }

    const bool isPlayingNow = playing.load(relaxed) != 0;
    const bool hand = handControl.load(relaxed) != 0;
    const bool braking = brake.load(relaxed) != 0;
    const bool timecode = timecodeControl.load(relaxed) != 0;
    const bool splicing = keyLock.load(relaxed) != 0 && !hand && !braking;
    bool easingOn = easing.load(relaxed) != 0;
    const bool easingAtStart = easingOn;
    double commanded = commandedSpeed.load(relaxed);
    const float stem = stemVolumes[0].load(relaxed);

    auto fadeForSpeed = [&](double s) {
        const double a = std::fabs(s);
        if (hand || braking || timecode || a <= 0.6)
            return int(std::lrint(kFadeLength * std::min(1.0, a)));
        return kFadeLength;
    };

    const int fadeBefore = fadeCount;
    float g = float(fadeCount) / kFadeLength;
    if (isPlayingNow) {
        fadeCount = fadeForSpeed(speed);
        g = float(fadeCount) / kFadeLength;
    }
    if (isPlayingNow && stopSpeedRequest.exchange(0, relaxed)) {
        rampGoal = speed = 0.0;
        fadeCount = 0;
        g = 0.0f;
    }
    if (braking && !timecode) {
        easingOn = false;
        if (commanded != 0.0) {
            commanded = 0.0;
            commandedSpeed.store(0.0, relaxed);
        }
    }

    int i = 0;
    for (; i < frames; ++i) {
        if (!isPlayingNow) {
            out[2 * i] = g * lastFrame[0];
            out[2 * i + 1] = g * lastFrame[1];
            ++i;
            break;
        }
        if (easingOn) {
            speed = std::clamp(speed, -4.0, 4.0);
            g = (speed > 0.6 && !hand && !braking) ? 1.0f : float(std::min(1.0, std::fabs(speed)));
        }

        // Ramp start.
        if (commanded != rampGoal || easingOn) {
            rampGoal = commanded;
            double step = commanded - speed;
            const bool inside = pos > 0.0 && pos < len - 1;
            if (braking)
                step /= timecode ? 1000.0 : 62500.0;
            else if (timecode)
                step /= 1000.0;
            else if (easingOn) {
                if (inside)
                    step /= 75000.0;
            } else if (inside) {
                step /= 250.0 * std::clamp(10.0 * std::fabs(commanded), 2.0, 8.0);
            }
            speedStep = step;
        }
        // Ramp step.
        if (speed != rampGoal) {
            speed += speedStep;
            if (speedStep == 0.0 || (speedStep > 0.0 && speed > rampGoal) || (speedStep < 0.0 && speed < rampGoal))
                speed = rampGoal;
            if (easingOn && std::fabs(speed - rampGoal) < 0.01) {
                speed = rampGoal;
                easingOn = false;
            }
            fadeCount = fadeForSpeed(speed);
            g = float(fadeCount) / kFadeLength;
        }

        // Advance.
        const int sgn = signOf(speed);
        if (!splicing) {
            pos += speed;
        } else {
            pos += sgn;
            ++segmentCounter;
            if (std::abs(segmentCounter) >= kSegmentLength) {
                pos += double(sgn) * spliceLength;
                segmentCounter = 0;
                const int nominal = int(std::lrint((std::fabs(speed) - 1.0) * kSegmentLength));
                spliceLength = nominal - previousCorrection;
                const int64_t windowStart =
                    int64_t(std::lrint(pos)) + int64_t(signOf(spliceLength)) * kSpliceOverlap + kSegmentLength;
                const int best = searchSplice(windowStart, spliceLength, left, right, len, decodedFrames);
                const int correction = -(best + previousCorrection);
                previousCorrection = -best;
                spliceLength = nominal + correction;
            }
        }

        if (!hand && (loopActive.load(relaxed) || loopInPending.load(relaxed)))
            pos = loopFrame(pos);

        // The ends hold and fade; they never wrap.
        if (pos > len - 1 || pos < 0.0) {
            if (heldAtEnd) {
                // Still held from the previous block: go on with the fade instead of starting it
                // again, so small blocks do not hold the last frame forever.
                fadeCount = fadeBefore;
                g = float(fadeCount) / kFadeLength;
            }
            heldAtEnd = true;
            pos = pos < 0.0 ? 0.0 : len - 1;
            out[2 * i] = g * lastFrame[0];
            out[2 * i + 1] = g * lastFrame[1];
            ++i;
            break;
        }
        heldAtEnd = false;

        // Cubic read between frames p - 1 and p.
        const double floorPos = std::floor(pos);
        const int64_t p = int64_t(floorPos);
        const float t = float(pos - floorPos);
        float frame[2];
        const float* chans[2] = {left, right};
        const bool direct = p >= 2 && p + 1 < decodedFrames;
        for (int c = 0; c < 2; ++c) {
            const float* ch = chans[c];
            float y0, y1, y2, y3;
            if (direct) {
                y0 = ch[p - 2];
                y1 = ch[p - 1];
                y2 = ch[p];
                y3 = ch[p + 1];
            } else {
                y0 = sampleAt(ch, p - 2, len, decodedFrames);
                y1 = sampleAt(ch, p - 1, len, decodedFrames);
                y2 = sampleAt(ch, p, len, decodedFrames);
                y3 = sampleAt(ch, p + 1, len, decodedFrames);
            }
            frame[c] = cubic(y0 * stem, y1 * stem, y2 * stem, y3 * stem, t);
        }

        // Over the last frames of a segment, cross over to where the next jump lands.
        const int overlapIndex = segmentCounter + kSpliceOverlap - kSegmentLength;
        if (splicing && overlapIndex >= 0 && spliceLength != 0) {
            const int64_t target = p + int64_t(sgn) * spliceLength;
            const float fadeOut = fadeOutCurve[overlapIndex];
            const float fadeIn = fadeInCurve[overlapIndex];
            for (int c = 0; c < 2; ++c)
                frame[c] = frame[c] * fadeOut + sampleAt(chans[c], target, len, decodedFrames) * stem * fadeIn;
        }

        lastFrame[0] = frame[0] * g;
        lastFrame[1] = frame[1] * g;
        out[2 * i] = lastFrame[0];
        out[2 * i + 1] = lastFrame[1];
    }

    // What is left of the block: the held frame, fading out over 10 ms.
    for (; i < frames; ++i) {
        const float gain = float(fadeCount) / kFadeLength;
        out[2 * i] = gain * lastFrame[0];
        out[2 * i + 1] = gain * lastFrame[1];
        if (fadeCount > 0)
            --fadeCount;
        if (fadeCount == 0)
            lastFrame[0] = lastFrame[1] = 0.0f;
    }

    position.store(pos, relaxed);
    if (seekTo >= 0.0) {
        // A newer request that came during the block stays for the next one.
        double taken = seekTo;
        seekRequest.compare_exchange_strong(taken, -1.0, std::memory_order_acq_rel);
    }
    renderSpeed.store(speed, relaxed);
    if (easingAtStart && !easingOn)
        easing.store(0, relaxed);
}
