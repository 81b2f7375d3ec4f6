#include "dsp/effects/ZBOouraFFT.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "common/ZBLogging.h"

// Four-lane vectors through the compiler's generic vector extension: plain SSE2 pairs by
// default, one AVX register each in the AVX2 build of the kernels below. Nothing here crosses a
// non-inlined call, so the ABI note about 32-byte vectors does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

typedef double Vec4 __attribute__((vector_size(32)));
typedef float Vec4f __attribute__((vector_size(16)));
typedef long long Mask4 __attribute__((vector_size(32)));

#define ZB_INLINE inline __attribute__((always_inline))

ZB_INLINE Vec4 load4(const double* p)
{
    Vec4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

ZB_INLINE void store4(double* p, Vec4 v) { std::memcpy(p, &v, sizeof v); }

ZB_INLINE void store4f(float* p, Vec4 v)
{
    Vec4f f = __builtin_convertvector(v, Vec4f);
    std::memcpy(p, &f, sizeof f);
}

ZB_INLINE Vec4 broadcast(double x) { return Vec4{x, x, x, x}; }

ZB_INLINE Vec4 reversed(Vec4 v) { return __builtin_shuffle(v, Mask4{3, 2, 1, 0}); }

// Rows r0..r3 become columns: afterwards r_j = (old r0[j], r1[j], r2[j], r3[j]).
ZB_INLINE void transpose4(Vec4& r0, Vec4& r1, Vec4& r2, Vec4& r3)
{
    const Vec4 t0 = __builtin_shuffle(r0, r1, Mask4{0, 4, 1, 5});
    const Vec4 t1 = __builtin_shuffle(r0, r1, Mask4{2, 6, 3, 7});
    const Vec4 t2 = __builtin_shuffle(r2, r3, Mask4{0, 4, 1, 5});
    const Vec4 t3 = __builtin_shuffle(r2, r3, Mask4{2, 6, 3, 7});
    r0 = __builtin_shuffle(t0, t2, Mask4{0, 1, 4, 5});
    r1 = __builtin_shuffle(t0, t2, Mask4{2, 3, 6, 7});
    r2 = __builtin_shuffle(t1, t3, Mask4{0, 1, 4, 5});
    r3 = __builtin_shuffle(t1, t3, Mask4{2, 3, 6, 7});
}

// One forward radix-4 butterfly on values of type T (double or Vec4). Inputs a, b, c, d are the
// four quarter-spaced points, w1..w3 the twiddles of outputs 1..3.
template <typename T>
ZB_INLINE void butterfly4(T ar, T ai, T br, T bi, T cr, T ci, T dr, T di,
                          T w1r, T w1i, T w2r, T w2i, T w3r, T w3i,
                          T& y0r, T& y0i, T& y1r, T& y1i, T& y2r, T& y2i, T& y3r, T& y3i)
{
    const T apcR = ar + cr, apcI = ai + ci;
    const T amcR = ar - cr, amcI = ai - ci;
    const T bpdR = br + dr, bpdI = bi + di;
    // j * (b - d)
    const T jR = di - bi, jI = br - dr;
    y0r = apcR + bpdR;
    y0i = apcI + bpdI;
    const T t1r = amcR - jR, t1i = amcI - jI;
    const T t2r = apcR - bpdR, t2i = apcI - bpdI;
    const T t3r = amcR + jR, t3i = amcI + jI;
    y1r = t1r * w1r - t1i * w1i;
    y1i = t1r * w1i + t1i * w1r;
    y2r = t2r * w2r - t2i * w2i;
    y2i = t2r * w2i + t2i * w2r;
    y3r = t3r * w3r - t3i * w3i;
    y3i = t3r * w3i + t3i * w3r;
}

struct Buffers {
    const double* xr;
    const double* xi;
    double* yr;
    double* yi;
};

// Radix-4 step of length n and stride s: y[q + s(4p + t)] = w^(tp) * DFT4(x[q + s(p + lm)])[t],
// m = n/4, w = e^(-2 pi i / n). Twiddle runs in tw: w^p, w^2p, w^3p as re/im pairs of runs.
ZB_INLINE void radix4Scalar(int n, int s, const Buffers& b, const double* tw)
{
    const int m = n / 4;
    for (int p = 0; p < m; ++p) {
        const double w1r = tw[p], w1i = tw[m + p], w2r = tw[2 * m + p], w2i = tw[3 * m + p];
        const double w3r = tw[4 * m + p], w3i = tw[5 * m + p];
        for (int q = 0; q < s; ++q) {
            const int in = q + s * p, out = q + s * 4 * p;
            double y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
            butterfly4(b.xr[in], b.xi[in], b.xr[in + s * m], b.xi[in + s * m],
                       b.xr[in + 2 * s * m], b.xi[in + 2 * s * m], b.xr[in + 3 * s * m],
                       b.xi[in + 3 * s * m], w1r, w1i, w2r, w2i, w3r, w3i,
                       y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i);
            b.yr[out] = y0r;
            b.yi[out] = y0i;
            b.yr[out + s] = y1r;
            b.yi[out + s] = y1i;
            b.yr[out + 2 * s] = y2r;
            b.yi[out + 2 * s] = y2i;
            b.yr[out + 3 * s] = y3r;
            b.yi[out + 3 * s] = y3i;
        }
    }
}

// Stride of four or more: four neighbouring sub-transforms share each twiddle.
ZB_INLINE void radix4Strided(int n, int s, const Buffers& b, const double* tw)
{
    const int m = n / 4;
    const int quarter = s * m;
    for (int p = 0; p < m; ++p) {
        const Vec4 w1r = broadcast(tw[p]), w1i = broadcast(tw[m + p]);
        const Vec4 w2r = broadcast(tw[2 * m + p]), w2i = broadcast(tw[3 * m + p]);
        const Vec4 w3r = broadcast(tw[4 * m + p]), w3i = broadcast(tw[5 * m + p]);
        const double* xr = b.xr + s * p;
        const double* xi = b.xi + s * p;
        double* yr = b.yr + s * 4 * p;
        double* yi = b.yi + s * 4 * p;
        for (int q = 0; q < s; q += 4) {
            Vec4 y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
            butterfly4(load4(xr + q), load4(xi + q), load4(xr + q + quarter),
                       load4(xi + q + quarter), load4(xr + q + 2 * quarter),
                       load4(xi + q + 2 * quarter), load4(xr + q + 3 * quarter),
                       load4(xi + q + 3 * quarter), w1r, w1i, w2r, w2i, w3r, w3i,
                       y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i);
            store4(yr + q, y0r);
            store4(yi + q, y0i);
            store4(yr + q + s, y1r);
            store4(yi + q + s, y1i);
            store4(yr + q + 2 * s, y2r);
            store4(yi + q + 2 * s, y2i);
            store4(yr + q + 3 * s, y3r);
            store4(yi + q + 3 * s, y3i);
        }
    }
}

// Stride one (the first step): four consecutive p at once, outputs transposed into place.
ZB_INLINE void radix4Contiguous(int n, const Buffers& b, const double* tw)
{
    const int m = n / 4;
    for (int p = 0; p < m; p += 4) {
        Vec4 y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
        butterfly4(load4(b.xr + p), load4(b.xi + p), load4(b.xr + p + m), load4(b.xi + p + m),
                   load4(b.xr + p + 2 * m), load4(b.xi + p + 2 * m), load4(b.xr + p + 3 * m),
                   load4(b.xi + p + 3 * m), load4(tw + p), load4(tw + m + p),
                   load4(tw + 2 * m + p), load4(tw + 3 * m + p), load4(tw + 4 * m + p),
                   load4(tw + 5 * m + p), y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i);
        transpose4(y0r, y1r, y2r, y3r);
        transpose4(y0i, y1i, y2i, y3i);
        double* yr = b.yr + 4 * p;
        double* yi = b.yi + 4 * p;
        store4(yr, y0r);
        store4(yr + 4, y1r);
        store4(yr + 8, y2r);
        store4(yr + 12, y3r);
        store4(yi, y0i);
        store4(yi + 4, y1i);
        store4(yi + 8, y2i);
        store4(yi + 12, y3i);
    }
}

// The closing radix-2 step when n/2 is not a power of four (n = 2, no twiddles).
ZB_INLINE void radix2(int s, const Buffers& b)
{
    int q = 0;
    if (s >= 4) {
        for (; q < s; q += 4) {
            const Vec4 ar = load4(b.xr + q), ai = load4(b.xi + q);
            const Vec4 br = load4(b.xr + q + s), bi = load4(b.xi + q + s);
            store4(b.yr + q, ar + br);
            store4(b.yi + q, ai + bi);
            store4(b.yr + q + s, ar - br);
            store4(b.yi + q + s, ai - bi);
        }
    }
    for (; q < s; ++q) {
        const double ar = b.xr[q], ai = b.xi[q], br = b.xr[q + s], bi = b.xi[q + s];
        b.yr[q] = ar + br;
        b.yi[q] = ai + bi;
        b.yr[q + s] = ar - br;
        b.yi[q + s] = ai - bi;
    }
}

struct ComplexJob {
    const ZBOouraFFT::Stage* stages;
    int stageCount;
    const double* trig;
    double* re; // input, and scratch
    double* im;
    double* otherRe;
    double* otherIm;
};

// Runs every step; returns (through job.re/job.im) where the result landed.
ZB_INLINE void runComplexForward(ComplexJob& job)
{
    for (int i = 0; i < job.stageCount; ++i) {
        const ZBOouraFFT::Stage& st = job.stages[i];
        const Buffers b{job.re, job.im, job.otherRe, job.otherIm};
        const double* tw = job.trig + st.twiddleOffset;
        if (st.length == 2)
            radix2(st.stride, b);
        else if (st.stride >= 4)
            radix4Strided(st.length, st.stride, b, tw);
        else if (st.length >= 16)
            radix4Contiguous(st.length, b, tw);
        else
            radix4Scalar(st.length, st.stride, b, tw);
        std::swap(job.re, job.otherRe);
        std::swap(job.im, job.otherIm);
    }
}

struct RealJob {
    ComplexJob complex;
    int half;                 // n/2 complex points
    const double* splitCos;   // cos(2 pi k / n), k < n/2
    const double* splitSin;
};

// Forward: x[2k] + i x[2k+1] -> complex FFT -> separate the even and odd spectra and combine them.
ZB_INLINE void realForward(RealJob& job, const float* input, float* outRe, float* outIm)
{
    const int N = job.half;
    double* zr = job.complex.re;
    double* zi = job.complex.im;
    for (int k = 0; k < N; ++k) {
        zr[k] = input[2 * k];
        zi[k] = input[2 * k + 1];
    }
    runComplexForward(job.complex);
    zr = job.complex.re;
    zi = job.complex.im;

    outRe[0] = static_cast<float>(zr[0] + zi[0]);
    outIm[0] = 0.0f;
    outRe[N] = static_cast<float>(zr[0] - zi[0]);
    outIm[N] = 0.0f;

    const double* cs = job.splitCos;
    const double* sn = job.splitSin;
    int k = 1;
    const Vec4 half = broadcast(0.5);
    for (; k + 3 < N; k += 4) {
        const Vec4 ar = load4(zr + k), ai = load4(zi + k);
        const Vec4 br = reversed(load4(zr + N - k - 3)), bi = reversed(load4(zi + N - k - 3));
        const Vec4 er = half * (ar + br), ei = half * (ai - bi);
        const Vec4 orr = half * (ai + bi), oi = half * (br - ar);
        const Vec4 c = load4(cs + k), s = load4(sn + k);
        store4f(outRe + k, er + (c * orr + s * oi));
        store4f(outIm + k, ei + (c * oi - s * orr));
    }
    for (; k < N; ++k) {
        const double ar = zr[k], ai = zi[k], br = zr[N - k], bi = zi[N - k];
        const double er = 0.5 * (ar + br), ei = 0.5 * (ai - bi);
        const double orr = 0.5 * (ai + bi), oi = 0.5 * (br - ar);
        const double c = cs[k], s = sn[k];
        outRe[k] = static_cast<float>(er + (c * orr + s * oi));
        outIm[k] = static_cast<float>(ei + (c * oi - s * orr));
    }
}

// Inverse: rebuild the packed complex spectrum, run the complex transform backwards (as a
// forward transform with real and imaginary parts exchanged) and unpack even/odd samples.
ZB_INLINE void realInverse(RealJob& job, float* output, const float* inRe, const float* inIm)
{
    const int N = job.half;
    // Real and imaginary parts trade places so that the forward kernel computes the inverse.
    double* zi = job.complex.re;
    double* zr = job.complex.im;
    const double* cs = job.splitCos;
    const double* sn = job.splitSin;

    // k = 0 pairs with k = N; both are real by definition.
    {
        const double ar = inRe[0], br = inRe[N];
        zr[0] = 0.5 * (ar + br);
        zi[0] = 0.5 * (ar - br);
    }
    int k = 1;
    const Vec4 half = broadcast(0.5);
    for (; k + 3 < N; k += 4) {
        const Vec4f fr = {inRe[k], inRe[k + 1], inRe[k + 2], inRe[k + 3]};
        const Vec4f fi = {inIm[k], inIm[k + 1], inIm[k + 2], inIm[k + 3]};
        const Vec4f gr = {inRe[N - k], inRe[N - k - 1], inRe[N - k - 2], inRe[N - k - 3]};
        const Vec4f gi = {inIm[N - k], inIm[N - k - 1], inIm[N - k - 2], inIm[N - k - 3]};
        const Vec4 ar = __builtin_convertvector(fr, Vec4), ai = __builtin_convertvector(fi, Vec4);
        const Vec4 br = __builtin_convertvector(gr, Vec4), bi = __builtin_convertvector(gi, Vec4);
        const Vec4 er = half * (ar + br), ei = half * (ai - bi);
        const Vec4 dr = ar - br, di = ai + bi;
        const Vec4 c = load4(cs + k), s = load4(sn + k);
        const Vec4 orr = half * (dr * c - di * s), oi = half * (dr * s + di * c);
        store4(zr + k, er - oi);
        store4(zi + k, ei + orr);
    }
    for (; k < N; ++k) {
        const double ar = inRe[k], ai = inIm[k], br = inRe[N - k], bi = inIm[N - k];
        const double er = 0.5 * (ar + br), ei = 0.5 * (ai - bi);
        const double dr = ar - br, di = ai + bi;
        const double c = cs[k], s = sn[k];
        const double orr = 0.5 * (dr * c - di * s), oi = 0.5 * (dr * s + di * c);
        zr[k] = er - oi;
        zi[k] = ei + orr;
    }

    runComplexForward(job.complex);
    const double* pr = job.complex.re; // holds the imaginary parts of the result
    const double* pi = job.complex.im; // holds the real parts
    const double scale = 1.0 / N;      // 2/n: the inverse is exact, not n/2 times the input
    for (int j = 0; j < N; ++j) {
        output[2 * j] = static_cast<float>(pi[j] * scale);
        output[2 * j + 1] = static_cast<float>(pr[j] * scale);
    }
}

void forwardGeneric(RealJob& job, const float* input, float* re, float* im)
{
    realForward(job, input, re, im);
}

void inverseGeneric(RealJob& job, float* output, const float* re, const float* im)
{
    realInverse(job, output, re, im);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void forwardAvx2(RealJob& job, const float* input, float* re,
                                                  float* im)
{
    realForward(job, input, re, im);
}

__attribute__((target("avx2"))) void inverseAvx2(RealJob& job, float* output, const float* re,
                                                  const float* im)
{
    realInverse(job, output, re, im);
}
#endif

using ForwardFn = void (*)(RealJob&, const float*, float*, float*);
using InverseFn = void (*)(RealJob&, float*, const float*, const float*);

struct Kernels {
    ForwardFn forward;
    InverseFn inverse;
};

Kernels chooseKernels()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return {forwardAvx2, inverseAvx2};
#endif
    return {forwardGeneric, inverseGeneric};
}

const Kernels& kernels()
{
    static const Kernels chosen = chooseKernels();
    return chosen;
}

} // namespace

ZBOouraFFT::ZBOouraFFT() : fftSize(0), splitTableOffset(0) {}

ZBOouraFFT::~ZBOouraFFT() = default;

void ZBOouraFFT::setup(uint64_t size)
{
    if (size == fftSize)
        return;
    if (size < 2 || (size & (size - 1)) != 0 || size > (uint64_t(1) << 30)) {
        ZBLogging::getInstance()->log(nullptr, 0, nullptr,
                                      "error: fft size %llu is not a power of two",
                                      static_cast<unsigned long long>(size));
        fftSize = 0;
        stages.clear();
        return;
    }
    kernels(); // choose the kernels here rather than on the first transform

    const int half = static_cast<int>(size / 2);
    stages.clear();
    trigTable.clear();
    int length = half;
    int stride = 1;
    while (length >= 4) {
        const int m = length / 4;
        stages.push_back({length, stride, static_cast<int32_t>(trigTable.size())});
        // Runs of w^p, w^2p, w^3p (re, im) for p < m, w = e^(-2 pi i / length).
        for (int t = 1; t <= 3; ++t) {
            for (int part = 0; part < 2; ++part) {
                for (int p = 0; p < m; ++p) {
                    const double angle = -2.0 * std::numbers::pi * double(t * p) / length;
                    trigTable.push_back(part == 0 ? std::cos(angle) : std::sin(angle));
                }
            }
        }
        length /= 4;
        stride *= 4;
    }
    if (length == 2)
        stages.push_back({2, stride, static_cast<int32_t>(trigTable.size())});

    splitTableOffset = static_cast<int64_t>(trigTable.size());
    for (int part = 0; part < 2; ++part) {
        for (int k = 0; k < half; ++k) {
            const double angle = 2.0 * std::numbers::pi * double(k) / double(size);
            trigTable.push_back(part == 0 ? std::cos(angle) : std::sin(angle));
        }
    }
    workData.assign(size * 2, 0.0);
    fftSize = size;
}

void ZBOouraFFT::forward(const float* input, float* re, float* im)
{
    if (fftSize == 0)
        return;
    const int half = static_cast<int>(fftSize / 2);
    RealJob job{{stages.data(), static_cast<int>(stages.size()), trigTable.data(), workData.data(),
                 workData.data() + half, workData.data() + 2 * half, workData.data() + 3 * half},
                half, trigTable.data() + splitTableOffset,
                trigTable.data() + splitTableOffset + half};
    kernels().forward(job, input, re, im);
}

void ZBOouraFFT::inverse(float* output, const float* re, const float* im)
{
    if (fftSize == 0)
        return;
    const int half = static_cast<int>(fftSize / 2);
    RealJob job{{stages.data(), static_cast<int>(stages.size()), trigTable.data(), workData.data(),
                 workData.data() + half, workData.data() + 2 * half, workData.data() + 3 * half},
                half, trigTable.data() + splitTableOffset,
                trigTable.data() + splitTableOffset + half};
    kernels().inverse(job, output, re, im);
}
