/*
 * Resamples blocks by walking a fractional read position through the input, 1/ratio input frames
 * per output frame. src_new tries sincSetup first and simpleSetup when the type is not a sinc one;
 * the chosen setup hangs its private block, step and reset functions on the SRC_STATE. src_process
 * checks the arguments, then runs the step, which writes the frames consumed and produced into the
 * SRC_DATA. Position and ratio stay in the state between calls, so a stream can be fed block by
 * block; src_clear resets them before another stream, and src_free releases both allocations.
 */
#include "dsp/effects/ZBSampleRateConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dsp/effects/ZBSincTables.h"

namespace zbsrc {

namespace {

constexpr int32_t kProcessMode = 555;
// Positions in a sinc table are fixed point with 12 fractional bits, so 4096 is one table entry.
// The longest half filter here, 17087 entries, takes 15 + 12 = 27 bits and fits an int32_t.
constexpr int kShiftBits = 12;
constexpr int32_t kFixedOne = 1 << kShiftBits;
constexpr int32_t kSincMagic = 0x026A5050;
constexpr int32_t kHoldMagic = 0x06F70A93;
constexpr int32_t kLinearMagic = 0x0787C4FC;
constexpr int kMaxSincChannels = 128;

// The values double as indices into the texts of src_error_text, so a new error needs its text at
// the same place there.
enum Error {
    kNoError = 0,
    kMallocFailed = 1,
    kBadState = 2,
    kBadData = 3,
    kBadDataOut = 4,
    kBadProcPointer = 7,
    kBadRatio = 6,
    kFilterTooLong = 9,
    kBadConverter = 10,
    kBadChannelCount = 11,
    kDataOverlap = 16,
    kBadMode = 18,
    kBadPrepareLength = 21,
};

// Fractional part in [0, 1) after rounding to the nearest integer.
double fractionOf(double x)
{
    // For 2.75, lrint gives 3 and rem is -0.25, which becomes 0.75; callers then take lrint(2.75 -
    // 0.75) = 2 as the whole frames to move.
    double rem = x - static_cast<double>(std::lrint(x));
    return rem < 0.0 ? rem + 1.0 : rem;
}

double rampedRatio(double startRatio, double endRatio, int32_t generated, int32_t total)
{
    return startRatio + generated * (endRatio - startRatio) / total;
}

// ---- sinc -----------------------------------------------------------------------------------

struct SincData {
    int32_t magic;
    int32_t channels;
    // Counted in samples, frames times channels, unlike the frame counts in SRC_DATA.
    int32_t inCount, inUsed, outCount, outGenerated;
    // halfLength is the highest table index the filter starts from; increment is the number of
    // table entries between neighbouring input frames at ratios of 1 and above.
    int32_t halfLength, increment;
    const float* coefficients;
    // Sample indices into buffer: current is the read point, end is one past the last loaded
    // sample, and realEnd is where the true input stopped, or -1 while more may come.
    int32_t current, end, realEnd, length;
    float leftSums[kMaxSincChannels];
    float rightSums[kMaxSincChannels];
    float buffer[1]; // length + channels floats follow
};

// current = 0 makes the next prepareData start half a filter into the zeroed buffer, so the first
// outputs see silence as their past. realEnd = -1 lets input in again after a flushed stream.
void sincReset(SRC_STATE* state)
{
    auto* s = static_cast<SincData*>(state->privateData);
    s->current = s->end = 0;
    s->realEnd = -1;
    std::memset(s->buffer, 0, static_cast<size_t>(s->length) * sizeof(float));
    std::memset(s->buffer + s->length, 0xAA, static_cast<size_t>(s->channels) * sizeof(float));
}

// Moves the halfChan samples before the read point and everything after it to the buffer start.
void moveToStart(SincData* s, int32_t halfChan)
{
    // Needs current >= halfChan. With current 5000, end 5600 and halfChan 100, 700 samples move
    // from 4900 to 0, current becomes 100 and end 700. The two ranges may overlap, hence memmove.
    const int32_t after = s->end - s->current;
    std::memmove(s->buffer, s->buffer + s->current - halfChan, static_cast<size_t>(halfChan + after) * sizeof(float));
    s->current = halfChan;
    s->end = halfChan + after;
}

// Tops up the buffer from data_in when sincStep has no more than halfChan samples ahead of the
// read point. It may load nothing and still return kNoError, so the caller has to measure again.
int prepareData(SincData* s, const SRC_DATA* data, int32_t halfChan)
{
    // The tail is already padded; nothing may be appended behind the zeros until a reset.
    if (s->realEnd >= 0)
        return kNoError;
    int32_t room;
    // First load after a reset: the zeros in front of current stand in for the past half of the
    // filter.
    if (s->current == 0) {
        s->current = s->end = halfChan;
        room = s->length - 2 * halfChan;
    } else if (s->end + halfChan + s->channels < s->length) {
        // Room is measured from current, not end. As end is at most halfChan ahead of current when
        // sincStep calls, end + room still stays within length.
        room = std::max(s->length - s->current - halfChan, 0);
    } else {
        // Too little space is left behind end, so the history the filter still needs goes to the
        // front and loading resumes after it.
        moveToStart(s, halfChan);
        room = std::max(s->length - 2 * halfChan, 0);
    }
    int32_t len = std::min(s->inCount - s->inUsed, room);
    // Only whole frames are loaded, otherwise the channels would change places from the next load
    // on.
    len -= len % s->channels;
    if (len < 0 || s->end + len > s->length)
        return kBadPrepareLength;
    std::memcpy(s->buffer + s->end, data->data_in + s->inUsed, static_cast<size_t>(len) * sizeof(float));
    s->end += len;
    s->inUsed += len;
    // Flushing waits until this call's input is fully taken and less than two half filters remain
    // ahead. The zeros give the future half of the filter something to read for the last real
    // samples.
    if (s->inUsed == s->inCount && s->end - s->current < 2 * halfChan && data->end_of_input) {
        // Flush the tail: pad with zeros past the real end of the input.
        if (s->length - s->end < halfChan + 5)
            moveToStart(s, halfChan);
        // Taken after a possible moveToStart, which changes end.
        s->realEnd = s->end;
        std::memset(s->buffer + s->end, 0, static_cast<size_t>(halfChan + 5) * sizeof(float));
        s->end += halfChan + 5;
    }
    return kNoError;
}

// Index 6144 is 1.5 entries: entry 1, fraction 0.5, the mean of table[1] and table[2]. It reads
// entry + 1, so the highest index may reach only the last but one entry.
float interpolatedCoefficient(const float* table, int32_t index)
{
    const int32_t entry = index >> kShiftBits;
    const float fraction = static_cast<float>(index & (kFixedOne - 1)) * (1.0f / kFixedOne);
    return table[entry] + fraction * (table[entry + 1] - table[entry]);
}

// One channel: the accumulators stay in registers.
void sincOutputMono(const SincData* s, int32_t step, int32_t start, float scale, float* out)
{
    // No index goes beyond top, so n is the number of further samples on this side that the filter
    // still covers. Adding them from the outside in ends at the read point.
    const int32_t top = s->halfLength << kShiftBits;
    const float* table = s->coefficients;
    const float* buffer = s->buffer;
    float left = 0.0f, right = 0.0f;
    int32_t n = (top - start) / step;
    int32_t index = start + n * step;
    const float* at = buffer + s->current - n;
    for (; index >= 0; index -= step, ++at)
        left += interpolatedCoefficient(table, index) * *at;
    n = (top - (step - start)) / step;
    // The future side starts at step - start, the distance to the next frame. At ratio 1 and
    // position 0.25, step is 524288 and start 131072: the current sample is weighted from entry
    // 32, the next one from entry 96.
    index = step - start + n * step;
    at = buffer + s->current + n + 1;
    // Strictly greater than zero, while the past loop includes zero: if rounding makes start equal
    // step, the past loop already takes the next sample at index 0, and it must not count twice.
    for (; index > 0; index -= step, --at)
        right += interpolatedCoefficient(table, index) * *at;
    out[0] = (left + right) * scale;
}

// Same sums as the mono version, but each coefficient is looked up once per frame and applied to
// all its channels. The sums live in fixed arrays of kMaxSincChannels, a limit sincSetup enforces.
void sincOutput(SincData* s, int32_t step, int32_t start, float scale, float* out)
{
    if (s->channels == 1) {
        sincOutputMono(s, step, start, scale, out);
        return;
    }
    const int32_t channels = s->channels;
    const int32_t top = s->halfLength << kShiftBits;
    const float* table = s->coefficients;
    for (int32_t ch = 0; ch < channels; ++ch) {
        s->leftSums[ch] = 0.0f;
        s->rightSums[ch] = 0.0f;
    }
    // Past samples, oldest first, towards the read point.
    int32_t n = (top - start) / step;
    int32_t index = start + n * step;
    int32_t at = s->current - channels * n;
    while (index >= 0) {
        const float c = interpolatedCoefficient(table, index);
        for (int32_t ch = 0; ch < channels; ++ch)
            s->leftSums[ch] += c * s->buffer[at + ch];
        index -= step;
        at += channels;
    }
    // Future samples, furthest first, back towards the read point.
    n = (top - (step - start)) / step;
    index = step - start + n * step;
    at = s->current + channels * (n + 1);
    while (index > 0) {
        const float c = interpolatedCoefficient(table, index);
        for (int32_t ch = 0; ch < channels; ++ch)
            s->rightSums[ch] += c * s->buffer[at + ch];
        index -= step;
        at -= channels;
    }
    for (int32_t ch = 0; ch < channels; ++ch)
        out[ch] = (s->leftSums[ch] + s->rightSums[ch]) * scale;
}

// Returns kNoError also when input runs out before the output is full. input_frames_used counts
// frames copied into the buffer, some of which may only be heard in later calls, so the caller
// must go on after them and not resend them.
int sincStep(SRC_STATE* state, SRC_DATA* data)
{
    auto* s = static_cast<SincData*>(state->privateData);
    const int32_t channels = s->channels;
    s->inCount = data->input_frames * channels;
    s->outCount = data->output_frames * channels;
    s->inUsed = s->outGenerated = 0;

    const double startRatio = state->lastRatio;
    double ratio = startRatio;
    // Half the filter's width in input frames. Below ratio 1 the filter is stretched, and the
    // smaller of the start and target ratios covers the whole ramp. Fastest table at 0.5: 2465 /
    // 128 / 0.5 = 38.5, rounded to 39, plus 1 gives 40 frames.
    double span = (s->halfLength + 2.0) / s->increment;
    const double smallest = std::min(startRatio, data->src_ratio);
    if (smallest < 1.0)
        span /= smallest;
    const int32_t halfChan = channels * (static_cast<int32_t>(std::lrint(span)) + 1);

    // Moves the read point by the whole frames in position and returns the fraction, which places
    // the next output between two frames.
    auto advance = [&](double position) {
        const double rem = fractionOf(position);
        s->current = (s->current + channels * static_cast<int32_t>(std::lrint(position - rem))) % s->length;
        return rem;
    };
    double position = advance(state->lastPosition);
    const double terminate = 1.0 / startRatio + 1e-20;

    while (s->outGenerated < s->outCount) {
        int32_t inHand = (s->end - s->current + s->length) % s->length;
        // The filter reads up to half its width ahead, so an output is computed only with more
        // than halfChan samples in hand. If loading does not achieve that, the loop ends and the
        // rest waits for the next call.
        if (inHand <= halfChan) {
            if (const int err = prepareData(s, data, halfChan))
                return err;
            inHand = (s->end - s->current + s->length) % s->length;
            if (inHand <= halfChan)
                break;
        }
        // Only applies once the tail is padded; without it the loop would go on turning the zeros
        // into extra output.
        if (s->realEnd >= 0 && s->realEnd <= s->current + position + terminate)
            break;
        if (s->outCount > 0 && std::fabs(startRatio - data->src_ratio) > 1e-10)
            ratio = rampedRatio(startRatio, data->src_ratio, s->outGenerated, s->outCount);
        // Below ratio 1 smaller table steps widen the filter, which lowers its cut-off to suit the
        // lower output rate. At 0.5 the increment is 64 instead of 128, twice as many samples are
        // summed, and the scale of 0.5 evens out the level.
        const float increment = static_cast<float>(s->increment * std::min(ratio, 1.0));
        const int32_t step = static_cast<int32_t>(std::lrint(increment * kFixedOne));
        const int32_t start = static_cast<int32_t>(std::lrint(position * increment * kFixedOne));
        sincOutput(s, step, start, increment / s->increment, data->data_out + s->outGenerated);
        s->outGenerated += channels;
        position = advance(position + 1.0 / ratio);
    }
    state->lastPosition = position;
    state->lastRatio = ratio;
    data->input_frames_used = s->inUsed / channels;
    data->output_frames_gen = s->outGenerated / channels;
    return kNoError;
}

// kBadConverter here only means that the type is not a sinc one; src_new then tries simpleSetup.
// Other errors are final.
int sincSetup(SRC_STATE* state, int type)
{
    const float* table = nullptr;
    int32_t entries = 0;
    switch (type) {
    case SRC_SINC_BEST_QUALITY: table = kSincBest; entries = 17089; break;
    case SRC_SINC_MEDIUM_QUALITY: table = kSincMedium; entries = 5287; break;
    case SRC_SINC_FASTEST: table = kSincFastest; entries = 2465; break;
    default: return kBadConverter;
    }
    if (state->channels > kMaxSincChannels)
        return kBadChannelCount;
    // Two less than the entry count, so that interpolating at the very top still reads the table's
    // last entry and not one past it.
    const int32_t halfLength = entries - 2;
    const int32_t increment = 128;
    // Sized for the widest stretch, ratio 1/256. Best table: 85435 frames, against two half
    // filters of 34179 frames each, which leaves 17077 frames of room per load.
    const int32_t length = std::max(static_cast<int32_t>(std::lrint(2.5 * halfLength / increment * 256.0)), 4096) * state->channels;
    const size_t bytes = sizeof(SincData) + static_cast<size_t>(length + state->channels) * sizeof(float);
    auto* s = static_cast<SincData*>(std::calloc(1, bytes));
    if (s == nullptr)
        return kMallocFailed;
    s->magic = kSincMagic;
    s->channels = state->channels;
    s->halfLength = halfLength;
    s->increment = increment;
    s->coefficients = table;
    s->length = length;
    state->privateData = s;
    state->variableStep = state->constantStep = sincStep;
    state->resetStep = sincReset;
    // Needs privateData, channels and length to be set already.
    sincReset(state);
    int bits = 0;
    for (int32_t v = halfLength; v > 0; v >>= 1)
        ++bits;
    if (bits >= 21) {
        std::free(s);
        // Cleared because src_new calls src_free on failure, which would otherwise free the block
        // a second time.
        state->privateData = nullptr;
        return kFilterTooLong;
    }
    return kNoError;
}

// ---- zero-order hold and linear ----------------------------------------------------------------

struct SimpleData {
    int32_t magic;
    int32_t channels;
    int32_t reset;
    int32_t inCount, inUsed, outCount, outGenerated;
    float lastFrame[1]; // channels floats follow
};

// The flag makes the next simpleStep with input take its first frame as lastFrame, so the output
// does not start with a slope up from zero.
void simpleReset(SRC_STATE* state)
{
    auto* s = static_cast<SimpleData*>(state->privateData);
    s->reset = 1;
    std::memset(s->lastFrame, 0, static_cast<size_t>(s->channels) * sizeof(float));
}

// One body for both kinds: Linear blends the frames on either side of the position, the hold
// repeats the earlier one.
template <bool Linear>
int simpleStep(SRC_STATE* state, SRC_DATA* data)
{
    auto* s = static_cast<SimpleData*>(state->privateData);
    const int32_t channels = s->channels;
    const float* in = data->data_in;
    float* out = data->data_out;
    if (s->reset && data->input_frames > 0) {
        std::memcpy(s->lastFrame, in, static_cast<size_t>(channels) * sizeof(float));
        s->reset = 0;
    }
    s->inCount = data->input_frames * channels;
    s->outCount = data->output_frames * channels;
    s->inUsed = s->outGenerated = 0;
    const double startRatio = state->lastRatio;
    double ratio = startRatio;
    double position = state->lastPosition;
    auto ramp = [&] {
        if (s->outCount > 0 && std::fabs(startRatio - data->src_ratio) > 1e-20)
            ratio = rampedRatio(startRatio, data->src_ratio, s->outGenerated, s->outCount);
    };
    auto skipFrames = [&] {
        const double rem = fractionOf(position);
        s->inUsed += channels * static_cast<int32_t>(std::lrint(position - rem));
        position = rem;
    };

    // Between the last frame of the previous call and the first frame of this one.
    while (position < 1.0 && s->outGenerated < s->outCount) {
        const double needed = Linear ? channels * (1.0 + position) : channels * position;
        if (s->inUsed + needed >= s->inCount)
            break;
        ramp();
        for (int32_t ch = 0; ch < channels; ++ch)
            out[s->outGenerated++] = Linear ? static_cast<float>(s->lastFrame[ch] + position * (in[ch] - s->lastFrame[ch])) : s->lastFrame[ch];
        position += 1.0 / ratio;
    }
    skipFrames();

    // Linear reads the frame at inUsed, so that frame must exist; the hold reads only the one
    // before it and may still run when inUsed equals inCount.
    auto inputLeft = [&] {
        const double at = s->inUsed + channels * position;
        return Linear ? at < s->inCount : at <= s->inCount;
    };
    while (s->outGenerated < s->outCount && inputLeft()) {
        ramp();
        for (int32_t ch = 0; ch < channels; ++ch) {
            const float previous = in[s->inUsed - channels + ch];
            out[s->outGenerated++] = Linear ? static_cast<float>(previous + position * (in[s->inUsed + ch] - previous)) : previous;
        }
        position += 1.0 / ratio;
        skipFrames();
    }
    // A long step can pass the end of the block. With 100 mono samples and inUsed at 103, the 3
    // surplus frames go into position, and the next call's skipFrames drops them from its input.
    if (s->inUsed > s->inCount) {
        position += (s->inUsed - s->inCount) / channels;
        s->inUsed = s->inCount;
    }
    state->lastPosition = position;
    // The next call interpolates from this frame, when the input pointer may be a different block.
    // If nothing was consumed, the earlier lastFrame is still the right one.
    if (s->inUsed > 0)
        std::memcpy(s->lastFrame, in + s->inUsed - channels, static_cast<size_t>(channels) * sizeof(float));
    state->lastRatio = ratio;
    data->input_frames_used = s->inUsed / channels;
    data->output_frames_gen = s->outGenerated / channels;
    return kNoError;
}

int simpleSetup(SRC_STATE* state, int type)
{
    if (type != SRC_ZERO_ORDER_HOLD && type != SRC_LINEAR)
        return kBadConverter;
    const size_t bytes = sizeof(SimpleData) + static_cast<size_t>(state->channels) * sizeof(float);
    auto* s = static_cast<SimpleData*>(std::calloc(1, bytes));
    if (s == nullptr)
        return kMallocFailed;
    s->magic = type == SRC_LINEAR ? kLinearMagic : kHoldMagic;
    s->channels = state->channels;
    state->privateData = s;
    state->variableStep = state->constantStep = type == SRC_LINEAR ? simpleStep<true> : simpleStep<false>;
    state->resetStep = simpleReset;
    simpleReset(state);
    return kNoError;
}

// Half-open ranges: buffers that merely touch do not overlap, and an empty one overlaps nothing.
bool overlaps(const float* a, int32_t aCount, const float* b, int32_t bCount)
{
    if (aCount <= 0 || bCount <= 0)
        return false;
    return a < b + bCount && b < a + aCount;
}

} // namespace

// The caller owns the result and releases it with src_free. On failure it returns nullptr, with
// the reason in error when that is not null.
SRC_STATE* src_new(int converterType, int channels, int* error)
{
    auto report = [&](int value) {
        if (error != nullptr)
            *error = value;
    };
    report(kNoError);
    if (channels <= 0) {
        report(kBadChannelCount);
        return nullptr;
    }
    auto* state = new (std::nothrow) SRC_STATE();
    if (state == nullptr) {
        report(kMallocFailed);
        return nullptr;
    }
    state->channels = channels;
    state->mode = kProcessMode;
    int result = sincSetup(state, converterType);
    if (result == kBadConverter)
        result = simpleSetup(state, converterType);
    if (result != kNoError) {
        // The Part's kinds refuse an unknown type, too many channels or too long a table alike.
        report(result == kMallocFailed ? kMallocFailed : kBadConverter);
        src_free(state);
        return nullptr;
    }
    src_clear(state);
    return state;
}

// Accepts null and a state whose setup failed. It returns nullptr so that callers can write state
// = src_free(state).
SRC_STATE* src_free(SRC_STATE* state)
{
    if (state != nullptr) {
        std::free(state->privateData);
        delete state;
    }
    return nullptr;
}

// Failed checks are only returned; state->error is written just after a step has run. A null
// data_in is reported as kBadDataOut too.
int src_process(SRC_STATE* state, SRC_DATA* data)
{
    if (state == nullptr)
        return kBadState;
    if (state->variableStep == nullptr || state->constantStep == nullptr)
        return kBadProcPointer;
    if (state->mode != kProcessMode)
        return kBadMode;
    if (data == nullptr)
        return kBadData;
    if (data->data_in == nullptr || data->data_out == nullptr)
        return kBadDataOut;
    if (!src_ratio_ok(data->src_ratio))
        return kBadRatio;
    // Negative counts become zero in the caller's struct, before the overlap test and the step use
    // them.
    data->input_frames = std::max(data->input_frames, 0);
    data->output_frames = std::max(data->output_frames, 0);
    if (overlaps(data->data_in, data->input_frames * state->channels, data->data_out, data->output_frames * state->channels))
        return kDataOverlap;
    data->input_frames_used = 0;
    data->output_frames_gen = 0;
    // src_clear leaves lastRatio at 0, below the permitted range, which marks a fresh stream: it
    // starts at the requested ratio instead of ramping from zero.
    if (state->lastRatio < 1.0 / 256.0)
        state->lastRatio = data->src_ratio;
    const bool constant = std::fabs(state->lastRatio - data->src_ratio) < 1e-15;
    const int result = (constant ? state->constantStep : state->variableStep)(state, data);
    state->error = result;
    return result;
}

// Keeps the converter type and channel count. A sinc state needs this after end_of_input, since
// prepareData takes no more input once the tail is padded.
int src_clear(SRC_STATE* state)
{
    if (state == nullptr)
        return kBadState;
    if (state->resetStep != nullptr)
        state->resetStep(state);
    state->lastRatio = 0.0;
    state->lastPosition = 0.0;
    state->error = kNoError;
    return kNoError;
}

// Returns static text that must not be freed, or nullptr for a number outside the table.
const char* src_error_text(int error)
{
    static const char* const texts[] = {
        "No error.",
        "Malloc failed.",
        "SR2_(SRC_STATE) pointer is NULL.",
        "SR2_(SRC_DATA) pointer is NULL.",
        "SR2_(SRC_DATA)->data_out is NULL.",
        "Internal error. No private data.",
        "SRC ratio outside [1/256, 256] range.",
        "Internal error. No process pointer.",
        "Internal error. SHIFT_BITS too large.",
        "Internal error. Filter length too large.",
        "Bad converter number.",
        "Channel count must be >= 1.",
        "Internal error. Bad buffer length. Please report this.",
        "Internal error. Input data / internal buffer size difference. Please report this.",
        "Internal error. Private pointer is NULL. Please report this.",
        "src_process() called without reset after end_of_input.",
        "Input and output data arrays overlap.",
        "Supplied callback function pointer is NULL.",
        "Calling mode differs from initialisation mode (ie process v callback).",
        "Callback function pointer is NULL in src_callback_read ().",
        "This converter only allows constant conversion ratios.",
        "Internal error : Bad length in prepare_data ().",
        "Placeholder. No error defined for this error number.",
    };
    if (error < 0 || error >= static_cast<int>(sizeof texts / sizeof texts[0]))
        return nullptr;
    return texts[error];
}

// Both ends are allowed, and NaN fails the comparisons. The steps rely on this when they divide by
// the ratio.
bool src_ratio_ok(double ratio) { return ratio >= 1.0 / 256.0 && ratio <= 256.0; }

} // namespace zbsrc
