#pragma once

#include <cstdint>

// In-place routines on float arrays shared by the mixer, the effects and the analysers. Each has
// a plain loop and a four-wide SSE path; both give the same values. The path is chosen once by
// detectCpuFeatures() at start-up. Lengths of zero or less leave the arrays untouched. They keep
// no state, allocate nothing and lock nothing: any thread, including the audio thread.

// Main thread, first thing at start-up, before any audio object or worker exists. Chooses the
// path and, where the processor has it, switches denormals off (flush-to-zero and
// denormals-are-zero) for the calling thread. Later calls do nothing.
void detectCpuFeatures();

// 1 when the four-wide path is in use (any thread, after detectCpuFeatures).
int32_t vectorPathIsEnabled();

void vectorAdd(float* dst, const float* src, int n);         // dst[i] += src[i]
void vectorAddScalar(float* values, float x, int n);          // values[i] += x
void vectorScale(float* values, float x, int n);              // values[i] *= x
void vectorMultiply(float* dst, const float* src, int n);    // dst[i] *= src[i]

// Scales the array so that its largest element (signed: negative spikes do not count, and the
// peak is at least 0.01) becomes `target`.
void normalizeToPeak(float* values, int n, float target);

// Large work buffers of the analysers: C heap, optionally zeroed; null when the heap refuses.
void* allocMemory(uint64_t size, bool zero);
void freeMemory(void* block);

// Tests only: forces one path regardless of the processor (0 plain, 1 four-wide where built).
void setVectorPathForTesting(int32_t enabled);
