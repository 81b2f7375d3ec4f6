/*
 * Converts samples between float and packed integer or floating-point bytes, and holds the byte
 * swapping, 80-bit float, linear resampling and scaling arithmetic that go with it. The two format
 * converters mirror each other and handle one channel per call: the float side is interleaved, the
 * byte side holds that channel alone. Integer samples are built by shifts through a 32-bit value,
 * with 24-bit ones in its upper three bytes. The functions share no state, and the caller provides
 * buffers large enough for the counts it passes.
 */
#include "codecs/ZBSampleFormats.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// The largest float below 2^31: full scale +1 cannot overflow a signed 32-bit sample.
constexpr double kInt32Scale = 2147483392.0;

// NaN fails both tests and comes back as NaN; the integer formats then turn it into 0 in
// roundToInt32.
float clampUnit(float x)
{
    if (x < -1.0f)
        return -1.0f;
    if (x > 1.0f)
        return 1.0f;
    return x;
}

// Round to nearest, ties to even, already inside the int32 range.
int32_t roundToInt32(double value)
{
    // Converting NaN to an integer is undefined, so it becomes silence here.
    if (std::isnan(value))
        return 0;
    return static_cast<int32_t>(std::nearbyint(value));
}

// b0 is the lowest byte. 24-bit callers pass 0 for it, which puts their sign bit in bit 31, so no
// separate sign extension is needed.
int32_t bytesToInt32(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    const uint32_t u = uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24;
    return static_cast<int32_t>(u);
}

constexpr float kInvInt31 = 1.0f / 2147483648.0f;
// Reading divides by 32768 while writing multiplies by 32767, so 1.0 comes back as about 0.99997,
// and -32768 reads as exactly -1.
constexpr float kInvInt15 = 1.0f / 32768.0f;

} // namespace

// Sample i is read from source[channel + stride * i]: with stride 2 and channel 1 these are
// elements 1, 3, 5. The output is packed without gaps.
void floatToSampleFormat(void* destination, int type, const float* source, int stride, int channel,
                         int count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (int i = 0; i < count; ++i) {
        const float x = source[channel + stride * i];
        switch (type) {
        case kZBSampleInt16LSB: {
            // The product is clamped, not the input, so -1.0 gives -32767 and only lower values
            // reach -32768. 0.5 gives 16383.5, which rounds to 16384, stored as 00 40.
            double scaled = std::clamp(double(x) * 32767.0, -32768.0, 32767.0);
            const int32_t v = roundToInt32(scaled);
            out[2 * i] = uint8_t(v);
            out[2 * i + 1] = uint8_t(v >> 8);
            break;
        }
        case kZBSampleInt24LSB: {
            // Rounded at 32 bits, then the low byte is dropped. 1.0 becomes 0x7FFFFF00, stored as
            // FF FF 7F.
            const int32_t v = roundToInt32(double(clampUnit(x)) * kInt32Scale);
            out[3 * i] = uint8_t(v >> 8);
            out[3 * i + 1] = uint8_t(v >> 16);
            out[3 * i + 2] = uint8_t(v >> 24);
            break;
        }
        case kZBSampleInt24MSB: {
            const int32_t v = roundToInt32(double(clampUnit(x)) * kInt32Scale);
            out[3 * i] = uint8_t(v >> 24);
            out[3 * i + 1] = uint8_t(v >> 16);
            out[3 * i + 2] = uint8_t(v >> 8);
            break;
        }
        case kZBSampleInt32LSB: {
            const uint32_t v = uint32_t(roundToInt32(double(clampUnit(x)) * kInt32Scale));
            out[4 * i] = uint8_t(v);
            out[4 * i + 1] = uint8_t(v >> 8);
            out[4 * i + 2] = uint8_t(v >> 16);
            out[4 * i + 3] = uint8_t(v >> 24);
            break;
        }
        case kZBSampleFloat32LSB: {
            const float v = clampUnit(x);
            // memcpy, because the destination bytes need not be aligned for a float.
            std::memcpy(out + 4 * i, &v, 4);
            break;
        }
        case kZBSampleFloat64LSB: {
            const double v = clampUnit(x);
            std::memcpy(out + 8 * i, &v, 8);
            break;
        }
        // An unknown type ends the call at the first sample, with nothing written.
        default:
            return;
        }
    }
}

// Writes only the chosen channel, so calling it once per channel fills an interleaved buffer.
// Floating-point input is taken over without clamping.
void sampleFormatToFloat(const void* source, int type, float* destination, int stride, int channel,
                         int count)
{
    const uint8_t* in = static_cast<const uint8_t*>(source);
    for (int i = 0; i < count; ++i) {
        float& out = destination[channel + stride * i];
        switch (type) {
        case kZBSampleInt16LSB:
            // The cast to int16_t restores the sign: bytes 00 80 give 0x8000, which is -32768 and
            // so -1.0.
            out = float(int16_t(uint16_t(in[2 * i] | in[2 * i + 1] << 8))) * kInvInt15;
            break;
        case kZBSampleInt24LSB:
            // Bytes FF FF FF become 0xFFFFFF00, which is -256, the smallest negative 24-bit step.
            out = float(bytesToInt32(0, in[3 * i], in[3 * i + 1], in[3 * i + 2])) * kInvInt31;
            break;
        case kZBSampleInt24MSB:
            out = float(bytesToInt32(0, in[3 * i + 2], in[3 * i + 1], in[3 * i])) * kInvInt31;
            break;
        case kZBSampleInt32LSB:
            // A float keeps 24 significant bits, so the largest 32-bit sample rounds up and reads
            // as exactly 1.0.
            out = float(bytesToInt32(in[4 * i], in[4 * i + 1], in[4 * i + 2], in[4 * i + 3])) * kInvInt31;
            break;
        case kZBSampleFloat32LSB:
            std::memcpy(&out, in + 4 * i, 4);
            break;
        case kZBSampleFloat64LSB: {
            double v;
            std::memcpy(&v, in + 8 * i, 8);
            out = float(v);
            break;
        }
        default:
            return;
        }
    }
}

float int24ToFloat(const uint8_t* bytes)
{
    return float(bytesToInt32(0, bytes[0], bytes[1], bytes[2])) * kInvInt31;
}

// Works in place; count is in samples over all channels, not in frames or bytes. The middle byte
// of a 24-bit sample stays where it is, and other widths leave the data untouched.
void swapSampleBytes(void* samples, int count, int bitsPerSample)
{
    uint8_t* p = static_cast<uint8_t*>(samples);
    switch (bitsPerSample) {
    case 16:
        for (int i = 0; i < count; ++i, p += 2)
            std::swap(p[0], p[1]);
        break;
    case 24:
        for (int i = 0; i < count; ++i, p += 3)
            std::swap(p[0], p[2]);
        break;
    case 32:
        for (int i = 0; i < count; ++i, p += 4) {
            std::swap(p[0], p[3]);
            std::swap(p[1], p[2]);
        }
        break;
    default:
        break;
    }
}

// The shifts work on int, and the cast drops what lies above 16 bits: 0x1234 gives 0x123412, cut
// to 0x3412.
void swapBytes16(uint16_t* value)
{
    *value = uint16_t(*value >> 8 | *value << 8);
}

void swapBytesUInt32(uint32_t* value)
{
    *value = __builtin_bswap32(*value);
}

void swapBytesInt32(int32_t* value)
{
    *value = int32_t(__builtin_bswap32(uint32_t(*value)));
}

// Writes big-endian: the sign and a 15-bit exponent biased by 16383, then a 64-bit mantissa whose
// leading 1 is stored. Expects a finite value. 44100 has exponent 15 + 16383 = 0x400E and mantissa
// AC44 followed by zeros, giving 40 0E AC 44 and six zero bytes.
void doubleToIeeeExtended(double value, uint8_t output[10])
{
    std::memset(output, 0, 10);
    if (value == 0.0)
        return;
    // frexp gives the binary exponent exactly; a logarithm quotient can land one below a power
    // of two and overflow the mantissa.
    int binaryExponent = 0;
    const double fraction = std::frexp(std::fabs(value), &binaryExponent);  // in [0.5, 1)
    const int exponent = binaryExponent - 1 + 16383;
    const double mantissa = std::ldexp(fraction, 32);                        // in [2^31, 2^32)
    const uint32_t hi = uint32_t(mantissa);
    // hi took 32 of the double's 53 significant bits; the 21 left over fit here without loss.
    const uint32_t lo = uint32_t((mantissa - hi) * 4294967296.0);
    output[0] = uint8_t((exponent >> 8) & 0x7F) | (value < 0 ? 0x80 : 0);
    output[1] = uint8_t(exponent);
    for (int i = 0; i < 4; ++i) {
        output[2 + i] = uint8_t(hi >> (24 - 8 * i));
        output[6 + i] = uint8_t(lo >> (24 - 8 * i));
    }
}

double ieeeExtendedToDouble(const uint8_t input[10])
{
    const int exponent = (input[0] & 0x7F) << 8 | input[1];
    uint32_t hi = 0;
    uint32_t lo = 0;
    for (int i = 0; i < 4; ++i) {
        hi = hi << 8 | input[2 + i];
        lo = lo << 8 | input[6 + i];
    }
    if (exponent == 0 && hi == 0 && lo == 0)
        return 0.0;  // a negative zero too
    // The mantissa's top bit stands for 2^(exponent - 16383), so hi as an integer is scaled by 31
    // less and lo by 63 less. For 44100, 0xAC440000 * 2^(15 - 31) gives the value back.
    const double magnitude =
        std::ldexp(double(hi), exponent - 16383 - 31) + std::ldexp(double(lo), exponent - 16383 - 63);
    return (input[0] & 0x80) ? -magnitude : magnitude;
}

void resampleInterleavedLinear(const float* source, int sourceFrames, float* destination,
                               int destinationFrames, int channels)
{
    if (sourceFrames < 1 || destinationFrames < 1 || channels < 1)
        return;
    const int lastSource = sourceFrames - 1;
    // Going from 4 frames to 8 the step is 0.5: output 1 is the mean of frames 0 and 1, and output
    // 6 falls exactly on frame 3.
    const double step = double(sourceFrames) / double(destinationFrames);
    for (int j = 0; j < destinationFrames - 1; ++j) {
        const double p = double(j) * step;
        const int k = int(p);
        const float f = float(p - k);
        // At the last source frame there is no next one, so it is blended with itself.
        const int k1 = std::min(k + 1, lastSource);
        const float* a = source + channels * k;
        const float* b = source + channels * k1;
        float* out = destination + channels * j;
        for (int ch = 0; ch < channels; ++ch)
            out[ch] = (1.0f - f) * a[ch] + f * b[ch];
    }
    // The last output is the last source frame itself, not an interpolated one. When a single
    // frame is wanted the loop does not run and this is the whole result.
    std::memmove(destination + channels * (destinationFrames - 1), source + channels * lastSource,
                 sizeof(float) * channels);
}

// Steps through source by a / b samples per output and writes c outputs. Returns the last sample
// written, or 0 when it writes nothing.
float resampleLinear(int a, int b, int c, const float* source, float* destination)
{
    if (b == 0 || c < 1)
        return 0.0f;
    const double r = double(a) / double(b);
    // The number of source samples that c outputs span. With a = 2, b = 1, c = 4 it is 8, and the
    // outputs are samples 0, 2, 4 and then 7.
    const int last = int(std::floor(double(c) * r));
    if (last < 1)
        return 0.0f;
    for (int i = 0; i < c - 1; ++i) {
        const double p = r * i;
        const int k = int(std::floor(p));
        const float f = float(p - k);
        const int k1 = std::min(k + 1, last - 1);
        destination[i] = (1.0f - f) * source[k] + f * source[k1];
    }
    destination[c - 1] = source[last - 1];
    return destination[c - 1];
}

// Computes b * c / a, so the first argument is the divisor: (2, 5, 1) gives 2.5, rounded to the
// even 2.
int32_t mulDivRound(double a, double b, double c)
{
    // Written as negated comparisons so that NaN is turned away together with zero and negative
    // values.
    if (!(a > 0.0) || !(b > 0.0) || !(c > 0.0))
        return 0;
    const double result = std::nearbyint(b * c / a);
    // Limited before the cast, because converting a double beyond the int range is undefined.
    return result >= 2147483647.0 ? INT32_MAX : int32_t(result);
}
