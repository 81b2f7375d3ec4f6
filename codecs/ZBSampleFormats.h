#pragma once

#include <cstdint>

// Conversions between the engine's interleaved 32-bit float and the packed sample formats of
// devices and files, byte-order helpers, the 80-bit extended float of AIFF headers and linear
// resampling. Every function is allocation-free and lock-free, so the audio thread may call any
// of them.

// Sample-type codes as sound-card drivers report them per channel.
enum ZBSampleType : int {
    kZBSampleInt24MSB = 1,     // signed 24-bit, most significant byte first
    kZBSampleInt16LSB = 16,    // signed 16-bit, little-endian
    kZBSampleInt24LSB = 17,    // signed 24-bit, little-endian
    kZBSampleInt32LSB = 18,    // signed 32-bit, little-endian
    kZBSampleFloat32LSB = 19,  // 32-bit float, little-endian
    kZBSampleFloat64LSB = 20,  // 64-bit float, little-endian
};

// Writes count samples of one channel, packed one after another in the type's size; sample i
// comes from source[channel + stride * i]. Unknown types leave the destination untouched.
void floatToSampleFormat(void* destination, int type, const float* source, int stride, int channel,
                         int count);

// Reads count packed samples of one channel into destination[channel + stride * i]. Unknown types
// leave the destination untouched.
void sampleFormatToFloat(const void* source, int type, float* destination, int stride, int channel,
                         int count);

// One packed 3-byte little-endian sample to float, in -1 ... 1 - 2^-23.
float int24ToFloat(const uint8_t* bytes);

// Reverses the byte order of count samples in place for 16, 24 or 32 bits; other widths are left
// alone.
void swapSampleBytes(void* samples, int count, int bitsPerSample);

void swapBytes16(uint16_t* value);
void swapBytesUInt32(uint32_t* value);
void swapBytesInt32(int32_t* value);

// The big-endian 80-bit extended float that AIFF headers use for the sample rate.
void doubleToIeeeExtended(double value, uint8_t output[10]);
double ieeeExtendedToDouble(const uint8_t input[10]);

// Changes the frame count of an interleaved block by linear interpolation; the last destination
// frame is the last source frame. Does nothing when either count or channels is below 1.
void resampleInterleavedLinear(const float* source, int sourceFrames, float* destination,
                               int destinationFrames, int channels);

// Resamples a single channel by the ratio a / b into c values and returns the last value written.
// The source holds at least floor(c * a / b) values.
float resampleLinear(int a, int b, int c, const float* source, float* destination);

// b * c / a rounded to the nearest integer (ties to even); 0 when any argument is not above 0.
// Converts lengths and positions between sample rates: mulDivRound(oldRate, length, newRate).
int32_t mulDivRound(double a, double b, double c);
