#include "dsp/effects/ZBOouraFFT.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <type_traits>
#include <utility>

#include "common/ZBLogging.h"
#include "dsp/effects/ZBMonoGainRun.h"

// The butterflies are written once over a generic vector type: one SSE2 or NEON register (two
// doubles, or four floats in single precision) everywhere, one AVX register in the build that
// runs on processors with AVX2, one AVX-512 register in the one for processors with AVX-512.
// Every lane does the same operations in the same order as the scalar code, so all give the
// same bits. Vectors never cross a call that is not inlined.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

typedef double Vec2 __attribute__((vector_size(16)));
typedef double Vec4 __attribute__((vector_size(32)));
typedef double Vec8 __attribute__((vector_size(64)));
typedef float Floats2 __attribute__((vector_size(8)));
typedef float Floats4 __attribute__((vector_size(16)));
typedef float Floats8 __attribute__((vector_size(32)));
typedef float Floats16 __attribute__((vector_size(64)));

#define ZB_INLINE inline __attribute__((always_inline))
#define ZB_INLINE_LAMBDA __attribute__((always_inline))

// The number type of a vector's lanes: double, or float for transforms run in single precision.
template <typename V>
using Scalar = std::remove_cvref_t<decltype(std::declval<V>()[0])>;

template <typename V>
constexpr int kWidth = sizeof(V) / sizeof(Scalar<V>);

// W floats in one vector.
template <int W>
struct FloatsOfWidth;
template <>
struct FloatsOfWidth<2> {
    using Type = Floats2;
};
template <>
struct FloatsOfWidth<4> {
    using Type = Floats4;
};
template <>
struct FloatsOfWidth<8> {
    using Type = Floats8;
};
template <>
struct FloatsOfWidth<16> {
    using Type = Floats16;
};
template <int W>
using FloatsOf = typename FloatsOfWidth<W>::Type;

// The vector for strides too narrow for V: the stride-4 step of the eight- and sixteen-lane
// kernels runs on four lanes rather than one.
template <typename V>
struct NarrowerVector {
    using Type = V;
};
template <>
struct NarrowerVector<Vec8> {
    using Type = Vec4;
};
template <>
struct NarrowerVector<Floats8> {
    using Type = Floats4;
};
template <>
struct NarrowerVector<Floats16> {
    using Type = Floats4;
};
template <typename V>
using Narrower = typename NarrowerVector<V>::Type;

template <typename V>
ZB_INLINE V load(const Scalar<V>* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
ZB_INLINE void store(Scalar<V>* p, const V& v)
{
    std::memcpy(p, &v, sizeof v);
}

template <typename V>
ZB_INLINE V broadcast(Scalar<V> x)
{
    return V{} + x;
}

// Lanes in the opposite order.
template <typename V>
ZB_INLINE V reversed(const V& v)
{
    if constexpr (kWidth<V> == 2)
        return __builtin_shufflevector(v, v, 1, 0);
    else if constexpr (kWidth<V> == 4)
        return __builtin_shufflevector(v, v, 3, 2, 1, 0);
    else if constexpr (kWidth<V> == 8)
        return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
    else
        return __builtin_shufflevector(v, v, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// Floats p[0 .. W-1] as lanes (widened to doubles in double precision), and the same read
// backwards from p down to p[-(W-1)].
template <typename V>
ZB_INLINE V loadFloats(const float* p)
{
    V v;
    for (int j = 0; j < kWidth<V>; ++j)
        v[j] = p[j];
    return v;
}

template <typename V>
ZB_INLINE V loadFloatsBackwards(const float* p)
{
    V v;
    for (int j = 0; j < kWidth<V>; ++j)
        v[j] = p[-j];
    return v;
}

template <typename V>
ZB_INLINE void storeFloats(float* p, const V& v)
{
    const FloatsOf<kWidth<V>> f = __builtin_convertvector(v, FloatsOf<kWidth<V>>);
    std::memcpy(p, &f, sizeof f);
}

// Floats p[0 .. W-1], times window[0 .. W-1] in single precision when a window is given.
template <typename Floats>
ZB_INLINE Floats loadFloatVector(const float* p, const float* window)
{
    Floats f;
    std::memcpy(&f, p, sizeof f);
    if (window) {
        Floats w;
        std::memcpy(&w, window, sizeof w);
        f *= w;
    }
    return f;
}

// Floats p[0 .. 2W-1], each times window[i] in single precision when a window is given, split
// into the even ones and the odd ones (widened to doubles in double precision).
template <typename V>
ZB_INLINE void loadPairs(const float* p, const float* window, V& even, V& odd)
{
    constexpr int W = kWidth<V>;
    using Floats = FloatsOf<W>;
    const Floats a = loadFloatVector<Floats>(p, window);
    const Floats b = loadFloatVector<Floats>(p + W, window ? window + W : nullptr);
    Floats e, o;
    if constexpr (W == 2) {
        e = __builtin_shufflevector(a, b, 0, 2);
        o = __builtin_shufflevector(a, b, 1, 3);
    } else if constexpr (W == 4) {
        e = __builtin_shufflevector(a, b, 0, 2, 4, 6);
        o = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    } else if constexpr (W == 8) {
        e = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
        o = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
    } else {
        e = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        o = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    }
    even = __builtin_convertvector(e, V);
    odd = __builtin_convertvector(o, V);
}

// Writes outputs y_t of W consecutive p to out[W*... ]: out[4j + t] = y_t[j] for lane j.
template <typename V>
ZB_INLINE void storeInterleaved4(Scalar<V>* out, const V& y0, const V& y1, const V& y2, const V& y3)
{
    constexpr int W = kWidth<V>;
    if constexpr (W == 2) {
        store(out, __builtin_shufflevector(y0, y1, 0, 2));
        store(out + 2, __builtin_shufflevector(y2, y3, 0, 2));
        store(out + 4, __builtin_shufflevector(y0, y1, 1, 3));
        store(out + 6, __builtin_shufflevector(y2, y3, 1, 3));
        return;
    } else {
        // t0 = y0[0] y1[0] y0[1] y1[1] .. of the lower half of the lanes, t1 the same of the
        // upper half; t2, t3 of y2, y3. Each output vector then takes pairs from t0 and t2 (or
        // t1 and t3) in turn.
        V t0, t1, t2, t3;
        const auto pairUp = [](const V& a, const V& b, V& low, V& high) ZB_INLINE_LAMBDA {
            if constexpr (W == 4) {
                low = __builtin_shufflevector(a, b, 0, 4, 1, 5);
                high = __builtin_shufflevector(a, b, 2, 6, 3, 7);
            } else if constexpr (W == 8) {
                low = __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
                high = __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
            } else {
                low = __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
                high = __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
            }
        };
        pairUp(y0, y1, t0, t1);
        pairUp(y2, y3, t2, t3);
        const auto pairsOf = [](const V& a, const V& b, V& low, V& high) ZB_INLINE_LAMBDA {
            if constexpr (W == 4) {
                low = __builtin_shufflevector(a, b, 0, 1, 4, 5);
                high = __builtin_shufflevector(a, b, 2, 3, 6, 7);
            } else if constexpr (W == 8) {
                low = __builtin_shufflevector(a, b, 0, 1, 8, 9, 2, 3, 10, 11);
                high = __builtin_shufflevector(a, b, 4, 5, 12, 13, 6, 7, 14, 15);
            } else {
                low = __builtin_shufflevector(a, b, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
                high = __builtin_shufflevector(a, b, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31);
            }
        };
        V o0, o1, o2, o3;
        pairsOf(t0, t2, o0, o1);
        pairsOf(t1, t3, o2, o3);
        store(out, o0);
        store(out + W, o1);
        store(out + 2 * W, o2);
        store(out + 3 * W, o3);
    }
}

// One forward radix-4 butterfly on values of type T (double or a vector). Inputs a, b, c, d are
// the four quarter-spaced points, w1..w3 the twiddles of outputs 1..3.
template <typename T>
struct Quad {
    T r0, i0, r1, i1, r2, i2, r3, i3;
};

template <typename T>
ZB_INLINE Quad<T> butterfly4(const Quad<T>& x, const T& w1r, const T& w1i, const T& w2r, const T& w2i,
                             const T& w3r, const T& w3i)
{
    const T apcR = x.r0 + x.r2, apcI = x.i0 + x.i2;
    const T amcR = x.r0 - x.r2, amcI = x.i0 - x.i2;
    const T bpdR = x.r1 + x.r3, bpdI = x.i1 + x.i3;
    // j * (b - d)
    const T jR = x.i3 - x.i1, jI = x.r1 - x.r3;
    const T t1r = amcR - jR, t1i = amcI - jI;
    const T t2r = apcR - bpdR, t2i = apcI - bpdI;
    const T t3r = amcR + jR, t3i = amcI + jI;
    return {apcR + bpdR,
            apcI + bpdI,
            t1r * w1r - t1i * w1i,
            t1r * w1i + t1i * w1r,
            t2r * w2r - t2i * w2i,
            t2r * w2i + t2i * w2r,
            t3r * w3r - t3i * w3i,
            t3r * w3i + t3i * w3r};
}

// Work a caller has stepped inside a forward transform's loops, once per group of butterflies
// (see ZBOouraFFT::forwardWindowedBins); every other transform steps this.
struct NoWorkBeside {
    void step() {}
};

template <typename S>
struct Buffers {
    const S* xr;
    const S* xi;
    S* yr;
    S* yi;
};

// Radix-4 step of length n and stride s: y[q + s(4p + t)] = w^(tp) * DFT4(x[q + s(p + lm)])[t],
// m = n/4, w = e^(-2 pi i / n). Twiddle runs in tw: w^p, w^2p, w^3p as re/im pairs of runs.
template <typename S>
ZB_INLINE void radix4Scalar(int n, int s, const Buffers<S>& b, const S* tw)
{
    const int m = n / 4;
    const int quarter = s * m;
    for (int p = 0; p < m; ++p) {
        for (int q = 0; q < s; ++q) {
            const int in = q + s * p, out = q + s * 4 * p;
            const Quad<S> x{b.xr[in], b.xi[in], b.xr[in + quarter], b.xi[in + quarter],
                                 b.xr[in + 2 * quarter], b.xi[in + 2 * quarter],
                                 b.xr[in + 3 * quarter], b.xi[in + 3 * quarter]};
            const Quad<S> y = butterfly4(x, tw[p], tw[m + p], tw[2 * m + p], tw[3 * m + p],
                                              tw[4 * m + p], tw[5 * m + p]);
            b.yr[out] = y.r0;
            b.yi[out] = y.i0;
            b.yr[out + s] = y.r1;
            b.yi[out + s] = y.i1;
            b.yr[out + 2 * s] = y.r2;
            b.yi[out + 2 * s] = y.i2;
            b.yr[out + 3 * s] = y.r3;
            b.yi[out + 3 * s] = y.i3;
        }
    }
}

// Stride of at least the vector width: neighbouring sub-transforms share each twiddle.
template <typename V, typename Beside = NoWorkBeside>
ZB_INLINE void radix4Strided(int n, int s, const Buffers<Scalar<V>>& b, const Scalar<V>* tw, Beside&& beside = Beside{})
{
    const int m = n / 4;
    const int quarter = s * m;
    for (int p = 0; p < m; ++p) {
        const V w1r = broadcast<V>(tw[p]), w1i = broadcast<V>(tw[m + p]);
        const V w2r = broadcast<V>(tw[2 * m + p]), w2i = broadcast<V>(tw[3 * m + p]);
        const V w3r = broadcast<V>(tw[4 * m + p]), w3i = broadcast<V>(tw[5 * m + p]);
        const Scalar<V>* xr = b.xr + s * p;
        const Scalar<V>* xi = b.xi + s * p;
        Scalar<V>* yr = b.yr + s * 4 * p;
        Scalar<V>* yi = b.yi + s * 4 * p;
        for (int q = 0; q < s; q += kWidth<V>) {
            beside.step();
            const Quad<V> x{load<V>(xr + q), load<V>(xi + q),
                            load<V>(xr + q + quarter), load<V>(xi + q + quarter),
                            load<V>(xr + q + 2 * quarter), load<V>(xi + q + 2 * quarter),
                            load<V>(xr + q + 3 * quarter), load<V>(xi + q + 3 * quarter)};
            const Quad<V> y = butterfly4(x, w1r, w1i, w2r, w2i, w3r, w3i);
            store(yr + q, y.r0);
            store(yi + q, y.i0);
            store(yr + q + s, y.r1);
            store(yi + q + s, y.i1);
            store(yr + q + 2 * s, y.r2);
            store(yi + q + 2 * s, y.i2);
            store(yr + q + 3 * s, y.r3);
            store(yi + q + 3 * s, y.i3);
        }
    }
}

// Stride 4 on eight or sixteen lanes: G = W/4 neighbouring p at once, lanes 4i .. 4i+3 the four
// sub-transforms of p + i. m must be a multiple of G.
template <typename V, typename Beside = NoWorkBeside>
ZB_INLINE void radix4Stride4Grouped(int n, const Buffers<Scalar<V>>& b, const Scalar<V>* tw, Beside&& beside = Beside{})
{
    using S = Scalar<V>;
    constexpr int G = kWidth<V> / 4;
    // Twiddle w[i] in lanes 4i .. 4i+3, each taken as the strided step broadcasts its twiddles
    // (0 + w), so that a twiddle of -0 gives the same bits.
    using Four = std::conditional_t<std::is_same_v<S, float>, Floats4, Vec4>;
    const auto twiddles = [](const S* w) ZB_INLINE_LAMBDA {
        const Four w0 = broadcast<Four>(w[0]), w1 = broadcast<Four>(w[1]);
        const auto pair = __builtin_shufflevector(w0, w1, 0, 1, 2, 3, 4, 5, 6, 7);
        if constexpr (G == 2) {
            return pair;
        } else {
            const Four w2 = broadcast<Four>(w[2]), w3 = broadcast<Four>(w[3]);
            const auto next = __builtin_shufflevector(w2, w3, 0, 1, 2, 3, 4, 5, 6, 7);
            return __builtin_shufflevector(pair, next, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        }
    };
    // Outputs t = 0..3 of the G butterflies to out[16i + 4t + q] (i the group, q the lane in it):
    // sixteen consecutive values per group, written as whole vectors.
    const auto storeOutputs = [](S* out, const V& y0, const V& y1, const V& y2, const V& y3) ZB_INLINE_LAMBDA {
        if constexpr (G == 2) {
            store(out, __builtin_shufflevector(y0, y1, 0, 1, 2, 3, 8, 9, 10, 11));
            store(out + 8, __builtin_shufflevector(y2, y3, 0, 1, 2, 3, 8, 9, 10, 11));
            store(out + 16, __builtin_shufflevector(y0, y1, 4, 5, 6, 7, 12, 13, 14, 15));
            store(out + 24, __builtin_shufflevector(y2, y3, 4, 5, 6, 7, 12, 13, 14, 15));
        } else {
            // a = y0 and y1 of groups 0, 1; b of groups 2, 3; c, d the same of y2 and y3.
            const V a = __builtin_shufflevector(y0, y1, 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
            const V b = __builtin_shufflevector(y0, y1, 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31);
            const V c = __builtin_shufflevector(y2, y3, 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
            const V d = __builtin_shufflevector(y2, y3, 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31);
            store(out, __builtin_shufflevector(a, c, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23));
            store(out + 16, __builtin_shufflevector(a, c, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31));
            store(out + 32, __builtin_shufflevector(b, d, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23));
            store(out + 48, __builtin_shufflevector(b, d, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31));
        }
    };
    const int m = n / 4;
    const int quarter = 4 * m;
    for (int p = 0; p < m; p += G) {
        beside.step();
        const V w1r = twiddles(tw + p), w1i = twiddles(tw + m + p);
        const V w2r = twiddles(tw + 2 * m + p), w2i = twiddles(tw + 3 * m + p);
        const V w3r = twiddles(tw + 4 * m + p), w3i = twiddles(tw + 5 * m + p);
        const S* xr = b.xr + 4 * p;
        const S* xi = b.xi + 4 * p;
        const Quad<V> x{load<V>(xr), load<V>(xi),
                        load<V>(xr + quarter), load<V>(xi + quarter),
                        load<V>(xr + 2 * quarter), load<V>(xi + 2 * quarter),
                        load<V>(xr + 3 * quarter), load<V>(xi + 3 * quarter)};
        const Quad<V> y = butterfly4(x, w1r, w1i, w2r, w2i, w3r, w3i);
        storeOutputs(b.yr + 16 * p, y.r0, y.r1, y.r2, y.r3);
        storeOutputs(b.yi + 16 * p, y.i0, y.i1, y.i2, y.i3);
    }
}

// Stride one (the first step): W consecutive p at once, outputs interleaved into place.
// read(i, re, im) gives points i .. i + W - 1 of the input.
template <typename V, typename Read, typename Beside = NoWorkBeside>
ZB_INLINE void radix4Contiguous(int n, Read read, Scalar<V>* yr, Scalar<V>* yi, const Scalar<V>* tw,
                                Beside&& beside = Beside{})
{
    const int m = n / 4;
    for (int p = 0; p < m; p += kWidth<V>) {
        beside.step();
        Quad<V> x;
        read(p, x.r0, x.i0);
        read(p + m, x.r1, x.i1);
        read(p + 2 * m, x.r2, x.i2);
        read(p + 3 * m, x.r3, x.i3);
        const Quad<V> y = butterfly4(x, load<V>(tw + p), load<V>(tw + m + p), load<V>(tw + 2 * m + p),
                                     load<V>(tw + 3 * m + p), load<V>(tw + 4 * m + p),
                                     load<V>(tw + 5 * m + p));
        storeInterleaved4(yr + 4 * p, y.r0, y.r1, y.r2, y.r3);
        storeInterleaved4(yi + 4 * p, y.i0, y.i1, y.i2, y.i3);
    }
}

template <typename V, typename Beside = NoWorkBeside>
ZB_INLINE void radix4Contiguous(int n, const Buffers<Scalar<V>>& b, const Scalar<V>* tw, Beside&& beside = Beside{})
{
    const auto read = [&b](int i, V& re, V& im) ZB_INLINE_LAMBDA {
        re = load<V>(b.xr + i);
        im = load<V>(b.xi + i);
    };
    radix4Contiguous<V>(n, read, b.yr, b.yi, tw, beside);
}

// The closing radix-2 step when n/2 is not a power of four (n = 2, no twiddles).
template <typename V>
ZB_INLINE void radix2(int s, const Buffers<Scalar<V>>& b)
{
    int q = 0;
    for (; q + kWidth<V> <= s; q += kWidth<V>) {
        const V ar = load<V>(b.xr + q), ai = load<V>(b.xi + q);
        const V br = load<V>(b.xr + q + s), bi = load<V>(b.xi + q + s);
        store(b.yr + q, ar + br);
        store(b.yi + q, ai + bi);
        store(b.yr + q + s, ar - br);
        store(b.yi + q + s, ai - bi);
    }
    for (; q < s; ++q) {
        const Scalar<V> ar = b.xr[q], ai = b.xi[q], br = b.xr[q + s], bi = b.xi[q + s];
        b.yr[q] = ar + br;
        b.yi[q] = ai + bi;
        b.yr[q + s] = ar - br;
        b.yi[q + s] = ai - bi;
    }
}

// A radix-4 step of length 4m done in place: the four quarter-spaced inputs of butterfly p are
// replaced by its four outputs, output t going where input t was. Quarter t of the buffer then
// holds sub-transform t of the next step whole, which a Stockham step of stride 4 would have
// spread over every fourth point: the same values from the same arithmetic, kept together so
// that each quarter can be finished alone. Twiddles w[0..5] (w^p, w^2p, w^3p as re/im) are
// indexed by p - from.
template <typename V>
ZB_INLINE void radix4InPlace(int m, int from, int to, Scalar<V>* re, Scalar<V>* im,
                             const Scalar<V>* const (&w)[6])
{
    int p = from;
    for (; p + kWidth<V> <= to; p += kWidth<V>) {
        const int j = p - from;
        const Quad<V> x{load<V>(re + p), load<V>(im + p),
                        load<V>(re + p + m), load<V>(im + p + m),
                        load<V>(re + p + 2 * m), load<V>(im + p + 2 * m),
                        load<V>(re + p + 3 * m), load<V>(im + p + 3 * m)};
        const Quad<V> y = butterfly4(x, load<V>(w[0] + j), load<V>(w[1] + j), load<V>(w[2] + j),
                                     load<V>(w[3] + j), load<V>(w[4] + j), load<V>(w[5] + j));
        store(re + p, y.r0);
        store(im + p, y.i0);
        store(re + p + m, y.r1);
        store(im + p + m, y.i1);
        store(re + p + 2 * m, y.r2);
        store(im + p + 2 * m, y.i2);
        store(re + p + 3 * m, y.r3);
        store(im + p + 3 * m, y.i3);
    }
    for (; p < to; ++p) {
        const int j = p - from;
        const Quad<Scalar<V>> x{re[p], im[p], re[p + m], im[p + m], re[p + 2 * m], im[p + 2 * m],
                             re[p + 3 * m], im[p + 3 * m]};
        const Quad<Scalar<V>> y = butterfly4(x, w[0][j], w[1][j], w[2][j], w[3][j], w[4][j], w[5][j]);
        re[p] = y.r0;
        im[p] = y.i0;
        re[p + m] = y.r1;
        im[p + m] = y.i1;
        re[p + 2 * m] = y.r2;
        im[p + 2 * m] = y.i2;
        re[p + 3 * m] = y.r3;
        im[p + 3 * m] = y.i3;
    }
}

template <typename S>
struct ComplexJob {
    const ZBOouraFFT::Stage* stages;
    int stageCount;
    const S* trig;
    S* re; // input, and scratch
    S* im;
    S* otherRe;
    S* otherIm;
    int strideShift; // a piece of the transform: its strides are the whole's divided by 2^strideShift
};

// Runs every step; afterwards job.re/job.im point at the result.
template <typename V, typename Beside = NoWorkBeside>
ZB_INLINE void runComplexForward(ComplexJob<Scalar<V>>& job, Beside&& beside = Beside{})
{
    for (int i = 0; i < job.stageCount; ++i) {
        const ZBOouraFFT::Stage& st = job.stages[i];
        const int stride = st.stride >> job.strideShift;
        const Buffers<Scalar<V>> b{job.re, job.im, job.otherRe, job.otherIm};
        const Scalar<V>* tw = job.trig + st.twiddleOffset;
        if (st.length == 2)
            radix2<V>(stride, b);
        else if (stride >= kWidth<V>)
            radix4Strided<V>(st.length, stride, b, tw, beside);
        else if (kWidth<V> >= 8 && stride == 4 && st.length / 4 >= kWidth<V> / 4) {
            if constexpr (kWidth<V> >= 8)
                radix4Stride4Grouped<V>(st.length, b, tw, beside);
        } else if (stride >= kWidth<Narrower<V>>)
            radix4Strided<Narrower<V>>(st.length, stride, b, tw, beside);
        else if (stride == 1 && st.length / 4 >= kWidth<V>)
            radix4Contiguous<V>(st.length, b, tw, beside);
        else if (stride == 1 && st.length / 4 >= kWidth<Narrower<V>>)
            radix4Contiguous<Narrower<V>>(st.length, b, tw, beside);
        else
            radix4Scalar(st.length, stride, b, tw);
        std::swap(job.re, job.otherRe);
        std::swap(job.im, job.otherIm);
    }
}

template <typename S>
struct RealJob {
    ComplexJob<S> complex;
    int half;                 // n/2 complex points
    const S* splitCos;        // cos(2 pi k / n), k < n/2; null: computed block by block
    const S* splitSin;
    // The largest transforms run in pieces: in-place steps until the pieces are at most
    // pieceLength points, each then finished alone in the piece-sized scratch. 0: the whole
    // transform runs as Stockham steps.
    int pieceLength;
    S* pieceRe;
    S* pieceIm;
    bool firstStepComputed;   // the first step's twiddles computed block by block
    int binFrom = 0;          // the forward transform's output bins [binFrom, binTo]; the rest is
    int binTo = 0;            // left as it was
    const float* window = nullptr; // the forward transform's input is input[i] * window[i]
};

// The angle of twiddle w^(tp) of a step of the given length, and of split twiddle k of an
// n-point transform: the formulas both the tables and the block-by-block paths use, so that the
// two give the same bits.
inline double stepAngle(int t, int p, int length)
{
    return -2.0 * std::numbers::pi * double(t * p) / length;
}

inline double splitAngle(int k, uint64_t n)
{
    return 2.0 * std::numbers::pi * double(k) / double(n);
}

// The first step of a transform run in pieces, its twiddles computed in blocks on the stack:
// cosines and sines in separate loops, as the tables are built, never fused into one sincos call
// that might round differently.
template <typename V>
ZB_INLINE void firstStepInPlaceComputed(int length, Scalar<V>* re, Scalar<V>* im)
{
    constexpr int kBlock = 512;
    Scalar<V> w[6][kBlock];
    const Scalar<V>* const runs[6] = {w[0], w[1], w[2], w[3], w[4], w[5]};
    const int m = length / 4;
    for (int from = 0; from < m; from += kBlock) {
        const int to = std::min(m, from + kBlock);
        for (int t = 1; t <= 3; ++t) {
            for (int p = from; p < to; ++p)
                w[2 * t - 2][p - from] = static_cast<Scalar<V>>(std::cos(stepAngle(t, p, length)));
            for (int p = from; p < to; ++p)
                w[2 * t - 1][p - from] = static_cast<Scalar<V>>(std::sin(stepAngle(t, p, length)));
        }
        radix4InPlace<V>(m, from, to, re, im, runs);
    }
}

// The complex transform in pieces: in-place steps split it into quarters, quarters of quarters
// and so on, until the pieces are short enough to finish one by one with the Stockham steps that
// remain (each a sub-transform the whole transform would have run at a wider stride). Returns
// the number of in-place steps; the output is then in pieceOrder.
template <typename V>
ZB_INLINE int runComplexInPieces(const RealJob<Scalar<V>>& job)
{
    using S = Scalar<V>;
    const ComplexJob<S>& whole = job.complex;
    S* const re = whole.re;
    S* const im = whole.im;
    const int N = job.half;
    int levels = 0;
    int piece = N;
    while (piece > job.pieceLength && piece >= 4 && levels < whole.stageCount) {
        const int m = piece / 4;
        if (levels == 0 && job.firstStepComputed) {
            firstStepInPlaceComputed<V>(piece, re, im);
        } else {
            const S* tw = whole.trig + whole.stages[levels].twiddleOffset;
            const S* const runs[6] = {tw, tw + m, tw + 2 * m, tw + 3 * m, tw + 4 * m, tw + 5 * m};
            for (int start = 0; start < N; start += piece)
                radix4InPlace<V>(m, 0, m, re + start, im + start, runs);
        }
        piece = m;
        ++levels;
    }
    for (int start = 0; start < N; start += piece) {
        ComplexJob<S> part{whole.stages + levels, whole.stageCount - levels, whole.trig,
                        re + start, im + start, job.pieceRe, job.pieceIm, 2 * levels};
        runComplexForward<V>(part);
        if (part.re != re + start) {
            std::memcpy(re + start, part.re, size_t(piece) * sizeof(S));
            std::memcpy(im + start, part.im, size_t(piece) * sizeof(S));
        }
    }
    return levels;
}

// Where output k of a transform taken apart by `levels` in-place steps lies: each step's quarter
// is one base-4 digit of k, lowest first; the rest of k is the place within the last piece.
struct PieceOrder {
    int half;
    int levels;

    ZB_INLINE int operator()(int k) const
    {
        int at = 0;
        int span = half;
        for (int level = 0; level < levels; ++level) {
            span /= 4;
            at += (k & 3) * span;
            k >>= 2;
        }
        return at + k;
    }
};

// Natural order: output k at k.
struct NaturalOrder {
    ZB_INLINE int operator()(int k) const { return k; }
};

// Runs split(from, to, cs, sn) over k in [1, n/2) with cs[k - from] = cos and sn[k - from] = sin
// of split twiddle k: straight from the tables, or from a block computed on the stack for
// transforms too large to keep tables of that size.
// Runs split(from, to, cs, sn) over k in [first, last) with cs[k - from] = cos and sn[k - from] =
// sin of split twiddle k: straight from the tables, or from a block computed on the stack for
// transforms too large to keep tables of that size.
template <typename S, typename Split>
ZB_INLINE void forEachSplitBlock(const RealJob<S>& job, int first, int last, Split split)
{
    if (first >= last)
        return;
    if (job.splitCos) {
        split(first, last, job.splitCos + first, job.splitSin + first);
        return;
    }
    constexpr int kBlock = 1024;
    S cs[kBlock];
    S sn[kBlock];
    const uint64_t n = 2 * uint64_t(job.half);
    for (int from = first; from < last; from += kBlock) {
        const int to = std::min(last, from + kBlock);
        for (int k = from; k < to; ++k)
            cs[k - from] = static_cast<S>(std::cos(splitAngle(k, n)));
        for (int k = from; k < to; ++k)
            sn[k - from] = static_cast<S>(std::sin(splitAngle(k, n)));
        split(from, to, cs, sn);
    }
}

// W consecutive outputs from k on, and W going down from N - k, wherever the order keeps them.
template <typename V>
ZB_INLINE V loadAhead(const Scalar<V>* z, int k, NaturalOrder)
{
    return load<V>(z + k);
}

template <typename V>
ZB_INLINE V loadBehind(const Scalar<V>* z, int N, int k, NaturalOrder)
{
    return reversed(load<V>(z + N - k - (kWidth<V> - 1)));
}

template <typename V>
ZB_INLINE V loadAhead(const Scalar<V>* z, int k, const PieceOrder& order)
{
    V v;
    for (int j = 0; j < kWidth<V>; ++j)
        v[j] = z[order(k + j)];
    return v;
}

template <typename V>
ZB_INLINE V loadBehind(const Scalar<V>* z, int N, int k, const PieceOrder& order)
{
    V v;
    for (int j = 0; j < kWidth<V>; ++j)
        v[j] = z[order(N - k - j)];
    return v;
}

// The split step of the forward transform over the complex output z, read in its order.
template <typename V, typename Order, typename Beside = NoWorkBeside>
ZB_INLINE void splitForward(const RealJob<Scalar<V>>& job, const Scalar<V>* zr, const Scalar<V>* zi, Order order, float* outRe,
                            float* outIm, Beside&& beside = Beside{})
{
    constexpr int W = kWidth<V>;
    const int N = job.half;
    if (job.binFrom <= 0) {
        outRe[0] = static_cast<float>(zr[0] + zi[0]);
        outIm[0] = 0.0f;
    }
    if (job.binTo >= N) {
        outRe[N] = static_cast<float>(zr[0] - zi[0]);
        outIm[N] = 0.0f;
    }
    const int first = std::max(1, job.binFrom), last = std::min(N, job.binTo + 1);
    using S = Scalar<V>;
    forEachSplitBlock(job, first, last, [&](int from, int to, const S* cs, const S* sn) ZB_INLINE_LAMBDA {
        int k = from;
        const V half = broadcast<V>(0.5);
        for (; k + W - 1 < to; k += W) {
            beside.step();
            const V ar = loadAhead<V>(zr, k, order), ai = loadAhead<V>(zi, k, order);
            const V br = loadBehind<V>(zr, N, k, order), bi = loadBehind<V>(zi, N, k, order);
            const V er = half * (ar + br), ei = half * (ai - bi);
            const V orr = half * (ai + bi), oi = half * (br - ar);
            const V c = load<V>(cs + (k - from)), s = load<V>(sn + (k - from));
            storeFloats(outRe + k, er + (c * orr + s * oi));
            storeFloats(outIm + k, ei + (c * oi - s * orr));
        }
        for (; k < to; ++k) {
            const S ar = zr[order(k)], ai = zi[order(k)], br = zr[order(N - k)], bi = zi[order(N - k)];
            const S er = S(0.5) * (ar + br), ei = S(0.5) * (ai - bi);
            const S orr = S(0.5) * (ai + bi), oi = S(0.5) * (br - ar);
            const S c = cs[k - from], s = sn[k - from];
            outRe[k] = static_cast<float>(er + (c * orr + s * oi));
            outIm[k] = static_cast<float>(ei + (c * oi - s * orr));
        }
    });
}

// The input as N complex points x[2k] + i x[2k+1], each x times its window value first (in
// single precision) when there is a window.
template <typename V>
ZB_INLINE void widenInput(const float* input, const float* window, int N, Scalar<V>* zr, Scalar<V>* zi)
{
    int k = 0;
    for (; k + kWidth<V> <= N; k += kWidth<V>) {
        V even, odd;
        loadPairs(input + 2 * k, window ? window + 2 * k : nullptr, even, odd);
        store(zr + k, even);
        store(zi + k, odd);
    }
    for (; k < N; ++k) {
        zr[k] = window ? input[2 * k] * window[2 * k] : input[2 * k];
        zi[k] = window ? input[2 * k + 1] * window[2 * k + 1] : input[2 * k + 1];
    }
}

// When the first step of a whole transform is a stride-one radix-4 step on full vectors, runs it
// straight from the float input (windowed when there is a window) rather than from a widened copy,
// and leaves the job at its next step. Returns whether it did.
template <typename V, typename Beside>
ZB_INLINE bool firstStepFromInput(ComplexJob<Scalar<V>>& job, const float* input, const float* window, int N,
                                  Beside&& beside)
{
    if (job.stageCount == 0)
        return false;
    const ZBOouraFFT::Stage& first = job.stages[0];
    if (first.length != N || first.length == 2 || first.stride != 1 || N / 4 < kWidth<V>)
        return false;
    const auto read = [input, window](int i, V& re, V& im) ZB_INLINE_LAMBDA {
        loadPairs(input + 2 * i, window ? window + 2 * i : nullptr, re, im);
    };
    radix4Contiguous<V>(N, read, job.otherRe, job.otherIm, job.trig + first.twiddleOffset, beside);
    ++job.stages;
    --job.stageCount;
    std::swap(job.re, job.otherRe);
    std::swap(job.im, job.otherIm);
    return true;
}

// Forward: x[2k] + i x[2k+1] -> complex FFT -> separate the even and odd spectra and combine them.
// beside is stepped in the loops of a whole transform (not one in pieces).
template <typename V, typename Beside = NoWorkBeside>
ZB_INLINE void realForward(RealJob<Scalar<V>>& job, const float* input, float* outRe, float* outIm,
                           Beside&& beside = Beside{})
{
    const int N = job.half;
    if (job.pieceLength == 0) {
        const bool started = job.window ? firstStepFromInput<V>(job.complex, input, job.window, N, beside)
                                        : firstStepFromInput<V>(job.complex, input, nullptr, N, beside);
        if (started) {
            runComplexForward<V>(job.complex, beside);
            splitForward<V>(job, job.complex.re, job.complex.im, NaturalOrder{}, outRe, outIm, beside);
            return;
        }
    }
    Scalar<V>* zr = job.complex.re;
    Scalar<V>* zi = job.complex.im;
    if (job.window)
        widenInput<V>(input, job.window, N, zr, zi);
    else
        widenInput<V>(input, nullptr, N, zr, zi);
    if (job.pieceLength > 0) {
        const PieceOrder order{N, runComplexInPieces<V>(job)};
        splitForward<V>(job, zr, zi, order, outRe, outIm);
        return;
    }
    runComplexForward<V>(job.complex, beside);
    splitForward<V>(job, job.complex.re, job.complex.im, NaturalOrder{}, outRe, outIm, beside);
}

// The inverse's output: pr holds the imaginary parts of the complex result, pi the real ones.
template <typename S, typename Order>
ZB_INLINE void unpackInverse(const S* pr, const S* pi, Order order, S scale, int N, float* output)
{
    for (int j = 0; j < N; ++j) {
        output[2 * j] = static_cast<float>(pi[order(j)] * scale);
        output[2 * j + 1] = static_cast<float>(pr[order(j)] * scale);
    }
}

// Inverse: rebuild the packed complex spectrum, run the complex transform backwards (as a
// forward transform with real and imaginary parts exchanged) and unpack even/odd samples.
template <typename V>
ZB_INLINE void realInverse(RealJob<Scalar<V>>& job, float* output, const float* inRe, const float* inIm)
{
    constexpr int W = kWidth<V>;
    const int N = job.half;
    // Real and imaginary parts trade places so that the forward kernel computes the inverse.
    using S = Scalar<V>;
    S* zi = job.complex.re;
    S* zr = job.complex.im;

    // k = 0 pairs with k = N; both are real by definition (their imaginary slots are not read).
    {
        const S ar = inRe[0], br = inRe[N];
        zr[0] = S(0.5) * (ar + br);
        zi[0] = S(0.5) * (ar - br);
    }
    forEachSplitBlock(job, 1, N, [&](int from, int to, const S* cs, const S* sn) ZB_INLINE_LAMBDA {
        int k = from;
        const V half = broadcast<V>(0.5);
        for (; k + W - 1 < to; k += W) {
            const V ar = loadFloats<V>(inRe + k), ai = loadFloats<V>(inIm + k);
            const V br = loadFloatsBackwards<V>(inRe + N - k), bi = loadFloatsBackwards<V>(inIm + N - k);
            const V er = half * (ar + br), ei = half * (ai - bi);
            const V dr = ar - br, di = ai + bi;
            const V c = load<V>(cs + (k - from)), s = load<V>(sn + (k - from));
            const V orr = half * (dr * c - di * s), oi = half * (dr * s + di * c);
            store(zr + k, er - oi);
            store(zi + k, ei + orr);
        }
        for (; k < to; ++k) {
            const S ar = inRe[k], ai = inIm[k], br = inRe[N - k], bi = inIm[N - k];
            const S er = S(0.5) * (ar + br), ei = S(0.5) * (ai - bi);
            const S dr = ar - br, di = ai + bi;
            const S c = cs[k - from], s = sn[k - from];
            const S orr = S(0.5) * (dr * c - di * s), oi = S(0.5) * (dr * s + di * c);
            zr[k] = er - oi;
            zi[k] = ei + orr;
        }
    });

    const S scale = S(1.0 / N); // 2/n: the inverse is exact, not n/2 times the input
    if (job.pieceLength > 0) {
        const PieceOrder order{N, runComplexInPieces<V>(job)};
        unpackInverse(job.complex.re, job.complex.im, order, scale, N, output);
        return;
    }
    runComplexForward<V>(job.complex);
    unpackInverse(job.complex.re, job.complex.im, NaturalOrder{}, scale, N, output);
}

// One function per kernel set and precision, each compiled for its instruction set.
#define ZB_KERNELS(name, target, DoubleVector, FloatVector)                                                   \
    target void forward##name(RealJob<double>& job, const float* input, float* re, float* im)                \
    {                                                                                                         \
        realForward<DoubleVector>(job, input, re, im);                                                        \
    }                                                                                                         \
    target void inverse##name(RealJob<double>& job, float* output, const float* re, const float* im)         \
    {                                                                                                         \
        realInverse<DoubleVector>(job, output, re, im);                                                       \
    }                                                                                                         \
    target void forwardSingle##name(RealJob<float>& job, const float* input, float* re, float* im)           \
    {                                                                                                         \
        realForward<FloatVector>(job, input, re, im);                                                         \
    }                                                                                                         \
    target void inverseSingle##name(RealJob<float>& job, float* output, const float* re, const float* im)    \
    {                                                                                                         \
        realInverse<FloatVector>(job, output, re, im);                                                        \
    }                                                                                                         \
    template <int Sections>                                                                                   \
    target void forwardSingleBeside##name(RealJob<float>& job, const float* input, float* re, float* im,     \
                                          ZBMonoGainRun<Sections>& run)                                       \
    {                                                                                                         \
        ZBMonoGainRun<Sections> local = run; /* a local the compiler keeps in registers */                    \
        realForward<FloatVector>(job, input, re, im, local);                                                  \
        run = local;                                                                                          \
    }

ZB_KERNELS(Generic, , Vec2, Floats4)
#if defined(__x86_64__)
ZB_KERNELS(Avx2, __attribute__((target("avx2"))), Vec4, Floats8)
ZB_KERNELS(Avx512, __attribute__((target("avx512f"))), Vec8, Floats16)
#endif
#undef ZB_KERNELS

template <typename S>
struct KernelsOf {
    void (*forward)(RealJob<S>&, const float*, float*, float*);
    void (*inverse)(RealJob<S>&, float*, const float*, const float*);
};

template <int Sections>
using BesideKernel = void (*)(RealJob<float>&, const float*, float*, float*, ZBMonoGainRun<Sections>&);

struct Kernels {
    KernelsOf<double> inDouble;
    KernelsOf<float> inSingle;
    BesideKernel<2> besideTwoSections;
    BesideKernel<4> besideFourSections;

    template <int Sections>
    BesideKernel<Sections> beside() const
    {
        if constexpr (Sections == 2)
            return besideTwoSections;
        else
            return besideFourSections;
    }

    template <typename S>
    const KernelsOf<S>& of() const
    {
        if constexpr (std::is_same_v<S, float>)
            return inSingle;
        else
            return inDouble;
    }
};

using KernelSet = ZBOouraFFT::KernelSet;

bool runsHere(KernelSet set)
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (set == KernelSet::Avx2)
        return __builtin_cpu_supports("avx2");
    if (set == KernelSet::Avx512)
        return __builtin_cpu_supports("avx512f");
#endif
    return set == KernelSet::TwoLanes;
}

Kernels kernelsOf(KernelSet set)
{
#if defined(__x86_64__)
    if (set == KernelSet::Avx2)
        return {{forwardAvx2, inverseAvx2}, {forwardSingleAvx2, inverseSingleAvx2},
                forwardSingleBesideAvx2<2>, forwardSingleBesideAvx2<4>};
    if (set == KernelSet::Avx512)
        return {{forwardAvx512, inverseAvx512}, {forwardSingleAvx512, inverseSingleAvx512},
                forwardSingleBesideAvx512<2>, forwardSingleBesideAvx512<4>};
#endif
    return {{forwardGeneric, inverseGeneric}, {forwardSingleGeneric, inverseSingleGeneric},
            forwardSingleBesideGeneric<2>, forwardSingleBesideGeneric<4>};
}

// The widest set this processor runs.
KernelSet chooseKernelSet()
{
    for (const KernelSet set : {KernelSet::Avx512, KernelSet::Avx2})
        if (runsHere(set))
            return set;
    return KernelSet::TwoLanes;
}

std::atomic<KernelSet> forcedKernelSet{KernelSet::Widest};
std::atomic<int> forcedPieceLength{0};

KernelSet currentKernelSet()
{
    static const KernelSet widest = chooseKernelSet();
    const KernelSet forced = forcedKernelSet.load(std::memory_order_relaxed);
    return forced == KernelSet::Widest ? widest : forced;
}

Kernels kernels() { return kernelsOf(currentKernelSet()); }

} // namespace

ZBOouraFFT::ZBOouraFFT() : fftSize(0) {}

ZBOouraFFT::~ZBOouraFFT() = default;

struct ZBOouraFFT::Tables {
    std::vector<Stage> stages;
    // Stage twiddles, then cos/sin of the split step (when kept): in double precision, or the
    // same values rounded to float for transforms in single precision (the other one empty).
    ZBLargeVector<double> trig;
    ZBLargeVector<float> trigSingle;
    int64_t splitOffset = -1; // -1: the split step computes its twiddles as it goes

    template <typename S>
    const S* twiddles() const
    {
        if constexpr (std::is_same_v<S, float>)
            return trigSingle.data();
        else
            return trig.data();
    }
};

namespace {

// Sizes above kLargestCached run in pieces of at most kPieceLength complex points (a megabyte of
// scratch) and compute the twiddles of their first step and of the split step as they go; see
// tablesFor.
constexpr uint64_t kLargestCached = uint64_t(1) << 19;
constexpr int kPieceLength = 1 << 16;

} // namespace

namespace {

using TransformTables = ZBOouraFFT::Tables;

// The largest sizes keep neither the split step's twiddles nor the first step's.
TransformTables buildTables(uint64_t size, bool largest, ZBOouraFFT::Precision precision)
{
    TransformTables tables;
    // Fewer than size stage twiddles and size split values: reserved once, the table never
    // holds a grown copy beside itself.
    tables.trig.reserve(largest ? size / 2 : 2 * size);
    const int half = static_cast<int>(size / 2);
    int length = half;
    int stride = 1;
    while (length >= 4) {
        const int m = length / 4;
        if (largest && stride == 1) {
            tables.stages.push_back({length, stride, -1});
            length /= 4;
            stride *= 4;
            continue;
        }
        tables.stages.push_back({length, stride, static_cast<int32_t>(tables.trig.size())});
        // Runs of w^p, w^2p, w^3p (re, im) for p < m, w = e^(-2 pi i / length).
        for (int t = 1; t <= 3; ++t) {
            for (int part = 0; part < 2; ++part) {
                for (int p = 0; p < m; ++p) {
                    const double angle = stepAngle(t, p, length);
                    tables.trig.push_back(part == 0 ? std::cos(angle) : std::sin(angle));
                }
            }
        }
        length /= 4;
        stride *= 4;
    }
    if (length == 2)
        tables.stages.push_back({2, stride, static_cast<int32_t>(tables.trig.size())});

    if (!largest) {
        tables.splitOffset = static_cast<int64_t>(tables.trig.size());
        for (int part = 0; part < 2; ++part) {
            for (int k = 0; k < half; ++k)
                tables.trig.push_back(part == 0 ? std::cos(splitAngle(k, size)) : std::sin(splitAngle(k, size)));
        }
    }
    if (precision == ZBOouraFFT::Precision::Single) {
        tables.trigSingle.reserve(tables.trig.size());
        for (const double value : tables.trig)
            tables.trigSingle.push_back(static_cast<float>(value));
        tables.trig = ZBLargeVector<double>();
    }
    return tables;
}

// Tables are built once per size and process: the tempo estimators set up transforms of a
// quarter of a million points and more for every track, and computing their tables costs more
// than sharing them. Sizes above kLargestCached (16 bytes of tables per point) are not kept:
// their tables leave out the first step and the split step, whose twiddles are computed block
// by block (a few per cent of such a transform), and they run in pieces, so that one of 2^21
// points needs some 20 MB while it runs rather than 56.
// Any thread.
std::shared_ptr<const TransformTables> tablesFor(uint64_t size, ZBOouraFFT::Precision precision)
{
    static std::mutex lock;
    static std::map<std::pair<uint64_t, ZBOouraFFT::Precision>, std::shared_ptr<const TransformTables>> cache;
    if (size > kLargestCached)
        return std::make_shared<const TransformTables>(buildTables(size, true, precision));
    const auto key = std::make_pair(size, precision);
    {
        std::lock_guard<std::mutex> hold(lock);
        const auto found = cache.find(key);
        if (found != cache.end())
            return found->second;
    }
    // Built outside the lock; when two threads race, the first one stored wins.
    auto built = std::make_shared<const TransformTables>(buildTables(size, false, precision));
    std::lock_guard<std::mutex> hold(lock);
    return cache.emplace(key, std::move(built)).first->second;
}

} // namespace

void ZBOouraFFT::setup(uint64_t size) { setup(size, Precision::Double); }

void ZBOouraFFT::setup(uint64_t size, Precision wanted)
{
    if (size == fftSize && wanted == precision)
        return;
    if (size < 2 || (size & (size - 1)) != 0 || size > (uint64_t(1) << 30)) {
        ZBLogging::getInstance()->log(nullptr, 0, nullptr,
                                      "error: fft size %llu is not a power of two",
                                      static_cast<unsigned long long>(size));
        fftSize = 0;
        tables.reset();
        workData = ZBLargeVector<double>();
        workSingle = ZBLargeVector<float>();
        return;
    }
    kernels(); // choose the kernels here rather than on the first transform

    const int forced = forcedPieceLength.load(std::memory_order_relaxed);
    pieceLength = forced > 0 ? forced : size > kLargestCached ? kPieceLength : 0;
    // The transform in place and the scratch its pieces are finished in, or two ping-pong
    // complex buffers.
    const uint64_t values =
        pieceLength > 0 ? size + 2 * std::min<uint64_t>(size / 2, uint64_t(pieceLength)) : size * 2;
    // Released first: a transform that changes size never holds two sizes' tables or work
    // buffers at once. Work memory large enough for the new size is kept: set up again for a
    // smaller size, the transform reuses it rather than touching fresh memory, a page fault per
    // 4 KB that on virtual machines costs more than the transform.
    tables.reset();
    if (wanted != Precision::Single || workSingle.capacity() < values)
        workSingle = ZBLargeVector<float>();
    if (wanted == Precision::Single || workData.capacity() < values)
        workData = ZBLargeVector<double>();
    tables = tablesFor(size, wanted);
    if (wanted == Precision::Single)
        workSingle.assign(values, 0.0f);
    else
        workData.assign(values, 0.0);
    fftSize = size;
    precision = wanted;
}

bool ZBOouraFFT::kernelSetRunsHere(KernelSet set) { return set == KernelSet::Widest || runsHere(set); }

ZBOouraFFT::KernelSet ZBOouraFFT::kernelSetInUse() { return currentKernelSet(); }

void ZBOouraFFT::useKernelSetForTesting(KernelSet set)
{
    forcedKernelSet.store(kernelSetRunsHere(set) ? set : KernelSet::Widest);
}

void ZBOouraFFT::runAsLargestSizesForTesting(int pieceLength) { forcedPieceLength.store(std::max(0, pieceLength)); }

namespace {

template <typename S>
RealJob<S> makeJob(const ZBOouraFFT::Tables& tables, ZBLargeVector<S>& work, uint64_t size, int pieceLength)
{
    const int half = static_cast<int>(size / 2);
    S* const data = work.data();
    const bool pieces = pieceLength > 0;
    // Whole: two ping-pong buffers. Pieces: the transform in place, then the piece-sized scratch.
    const int other = pieces ? std::min(half, pieceLength) : half;
    S* const otherRe = data + 2 * half;
    S* const otherIm = otherRe + other;
    const S* const trig = tables.twiddles<S>();
    const S* const split = tables.splitOffset >= 0 && !pieces ? trig + tables.splitOffset : nullptr;
    const ComplexJob<S> complex{tables.stages.data(), static_cast<int>(tables.stages.size()), trig,
                                data, data + half, pieces ? nullptr : otherRe, pieces ? nullptr : otherIm, 0};
    return {complex, half, split, split ? split + half : nullptr, pieceLength,
            pieces ? otherRe : nullptr, pieces ? otherIm : nullptr, pieces};
}

template <typename S>
RealJob<S> makeForwardJob(const ZBOouraFFT::Tables& tables, ZBLargeVector<S>& work, uint64_t size, int pieceLength,
                          const float* window, int from, int to)
{
    RealJob<S> job = makeJob(tables, work, size, pieceLength);
    job.binFrom = from;
    job.binTo = to;
    job.window = window;
    return job;
}

template <typename S>
void runForward(const ZBOouraFFT::Tables& tables, ZBLargeVector<S>& work, uint64_t size, int pieceLength,
                const float* input, const float* window, float* re, float* im, int from, int to)
{
    RealJob<S> job = makeForwardJob(tables, work, size, pieceLength, window, from, to);
    kernels().of<S>().forward(job, input, re, im);
}

template <typename S>
void runInverse(const ZBOouraFFT::Tables& tables, ZBLargeVector<S>& work, uint64_t size, int pieceLength,
                float* output, const float* re, const float* im)
{
    RealJob<S> job = makeJob(tables, work, size, pieceLength);
    kernels().of<S>().inverse(job, output, re, im);
}

} // namespace

void ZBOouraFFT::forward(const float* input, float* re, float* im)
{
    forwardBins(input, re, im, 0, static_cast<int>(fftSize / 2));
}

void ZBOouraFFT::forwardBins(const float* input, float* re, float* im, int from, int to)
{
    forwardWindowedBins(input, nullptr, re, im, from, to);
}

void ZBOouraFFT::forwardWindowedBins(const float* input, const float* window, float* re, float* im, int from,
                                     int to)
{
    if (fftSize == 0)
        return;
    if (precision == Precision::Single)
        runForward(*tables, workSingle, fftSize, pieceLength, input, window, re, im, from, to);
    else
        runForward(*tables, workData, fftSize, pieceLength, input, window, re, im, from, to);
}

template <int Sections>
void ZBOouraFFT::forwardWindowedBins(const float* input, const float* window, float* re, float* im, int from, int to,
                                     ZBMonoGainRun<Sections>& beside)
{
    if (precision != Precision::Single || pieceLength > 0) {
        forwardWindowedBins(input, window, re, im, from, to);
        return;
    }
    if (fftSize == 0)
        return;
    RealJob<float> job = makeForwardJob(*tables, workSingle, fftSize, pieceLength, window, from, to);
    kernels().beside<Sections>()(job, input, re, im, beside);
}

template void ZBOouraFFT::forwardWindowedBins(const float*, const float*, float*, float*, int, int, ZBMonoGainRun<2>&);
template void ZBOouraFFT::forwardWindowedBins(const float*, const float*, float*, float*, int, int, ZBMonoGainRun<4>&);

void ZBOouraFFT::inverse(float* output, const float* re, const float* im)
{
    if (fftSize == 0)
        return;
    if (precision == Precision::Single)
        runInverse(*tables, workSingle, fftSize, pieceLength, output, re, im);
    else
        runInverse(*tables, workData, fftSize, pieceLength, output, re, im);
}
