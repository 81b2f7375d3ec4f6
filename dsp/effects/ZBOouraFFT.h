#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/effects/ZBAudioFFTBase.h"
#include "dsp/effects/ZBLargeBuffers.h"

template <int Sections>
class ZBMonoGainRun;

// The analysers' real FFT: single-precision buffers outside, double precision inside (or single
// precision, for callers whose results stand its rounding).
//
// A real transform of n points runs as a complex transform of n/2 points over the even and odd
// samples (radix-4 Stockham stages with one radix-2 stage when needed, so no bit reversal),
// followed by the usual split step that separates the two interleaved spectra. Twiddles are
// computed once per size and shared; the largest sizes compute some as they go and run in
// pieces after in-place first steps, to hold less memory. The butterflies work on 128-bit
// registers (two doubles or four floats) everywhere, on 256-bit ones on processors with AVX2, or
// on 512-bit ones on processors with AVX-512; every set gives the same bits.
class ZBOouraFFT : public ZBAudioFFTBase {
public:
    ZBOouraFFT();
    ~ZBOouraFFT() override;

    // How the transform computes inside: double precision, or single precision where the
    // caller's results stand float rounding (about twice as fast).
    enum class Precision { Double, Single };

    // Sizes that are not a power of two of at least 2 are refused with a log line; the transform
    // then stays unprepared and forward/inverse do nothing. setup(size) is double precision.
    void setup(uint64_t size) override;
    void setup(uint64_t size, Precision precision);
    // Each reads all of its input before it writes: the input may share memory with the
    // output (re and im of n/2 + 1 values each in one buffer of n + 2, holding the input first
    // and later the output).
    void forward(const float* input, float* re, float* im) override;
    void inverse(float* output, const float* re, const float* im) override;
    // The forward transform writing only bins from .. to (inclusive) of re and im, the same
    // values forward() gives them; the other bins are not touched. For callers that read a band.
    void forwardBins(const float* input, float* re, float* im, int from, int to);
    // forwardBins of input[i] * window[i] (n products in single precision): the same bits as
    // windowing into a buffer first, without the buffer. window null: no window.
    void forwardWindowedBins(const float* input, const float* window, float* re, float* im, int from, int to);
    // forwardWindowedBins stepping a mono loudness filter (Sections 2 or 4) inside its loops, once
    // per group of butterflies (about a hundred times for 2048 points in single precision; never
    // in double precision). The filter spends most of each sample waiting on its chain of
    // additions, and the butterflies fill those waits.
    template <int Sections>
    void forwardWindowedBins(const float* input, const float* window, float* re, float* im, int from, int to,
                             ZBMonoGainRun<Sections>& beside);

    uint64_t size() const { return fftSize; }

    // The kernel sets: Widest is the widest one this processor runs, the one transforms use.
    enum class KernelSet { Widest, TwoLanes, Avx2, Avx512 };
    static bool kernelSetRunsHere(KernelSet set);
    // The set transforms run with now (never Widest): code beside the transforms with kernels of
    // its own picks the same set, so the testing choice below reaches it too.
    static KernelSet kernelSetInUse();
    // Tests and benchmarks only: transforms run with the given set from now on (Widest restores
    // the usual choice); a set this processor cannot run is not taken.
    static void useKernelSetForTesting(KernelSet set);
    // Tests only: transforms set up afterwards run as the largest sizes do, in pieces of at most
    // pieceLength complex points with the twiddles of the first and the split step computed
    // block by block, even where tables are kept; 0 restores the usual way.
    static void runAsLargestSizesForTesting(int pieceLength);

    // One radix step of the complex transform, in execution order.
    struct Stage {
        int32_t length;        // points per sub-transform at this step (n in the recurrence)
        int32_t stride;        // number of interleaved sub-transforms (s)
        int32_t twiddleOffset; // into the trig table: 6 * length/4 values (w^p, w^2p, w^3p as re/im
                               // runs); -1 where they are computed as the step runs
    };
    // The steps and trigonometric tables of one size, shared by every transform of that size.
    struct Tables;

private:
    uint64_t fftSize;
    std::shared_ptr<const Tables> tables;
    Precision precision = Precision::Double;
    int pieceLength = 0;           // > 0: the transform runs in pieces of at most this many points
    // Two ping-pong complex buffers, re and im runs of n/2 each; for a transform in pieces, one
    // such buffer and a piece-sized one.
    ZBLargeVector<double> workData;
    ZBLargeVector<float> workSingle; // the same in single precision
};
